// kdinfo: checks a KD diagnosis file section by section (table, types, lengths, order, frame
// headers) and prints "section <type> <length>" per section and "frames <count>". Exit 0
// when the file is consistent, 1 at the first inconsistency (named on standard error), 2 on
// a usage or read error.
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "common/kd_file.h"
#include "platform/safe_file.h"

namespace {

// A recording of the service holds at most 12,000 frames of at most 64 KiB each.
constexpr size_t kMaxKdFileBytes = size_t(1) << 30;

constexpr const char* kUsage =
    "usage: kdinfo FILE\n"
    "  checks the KD diagnosis recording FILE section by section and lists its sections;\n"
    "  exit 0 when it is consistent, 1 at the first inconsistency, 2 on a usage or read error\n";

// The one file the command line names, or the exit code: 0 after --help (the usage on
// standard output), 2 for anything else than one file (the reason on standard error).
std::variant<const char*, int> ParseKdinfoOptions(int argc, char** argv) {
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kdinfo: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
    if (file != nullptr) {
      std::fprintf(stderr, "kdinfo: one file only (%s and %s)\n%s", file, a.c_str(), kUsage);
      return 2;
    }
    file = argv[i];
  }
  if (file == nullptr) std::fputs(kUsage, stderr);
  return file != nullptr ? std::variant<const char*, int>(file) : std::variant<const char*, int>(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::variant<const char*, int> parsed = ParseKdinfoOptions(argc, argv);
  if (const int* exit = std::get_if<int>(&parsed)) return *exit;
  const char* path = std::get<const char*>(parsed);
  const nuvix::FileBytes f = nuvix::ReadToolFile(path, kMaxKdFileBytes);
  if (f.error != 0) {
    std::fprintf(stderr, "kdinfo: %s\n", nuvix::ToolFileError(path, f.error, kMaxKdFileBytes).c_str());
    return 2;
  }
  const nuvix::KdFileInfo info = nuvix::ReadKdFile(f.bytes);
  // What was read before an inconsistency is printed too, so the place is easy to find.
  for (const nuvix::KdSectionInfo& s : info.sections)
    std::printf("section %u %u\n", unsigned(s.type), unsigned(s.length));
  if (!info.ok) {
    std::fflush(stdout);
    std::fprintf(stderr, "kdinfo: %s: %s\n", path, info.error.c_str());
    return 1;
  }
  std::printf("frames %zu\n", info.frames.size());
  return 0;
}
