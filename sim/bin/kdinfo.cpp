// kdinfo: checks a KD diagnosis file section by section (table, types, lengths, order, frame
// headers) and prints "section <type> <length>" per section and "frames <count>". Exit 0
// when the file is consistent, 1 at the first inconsistency (named on standard error), 2 on
// a usage or read error.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/kd_file.h"
#include "platform/safe_file.h"

namespace {

constexpr size_t kMaxKdFileBytes = size_t(1) << 31;

// The one file the command line names; null, with the usage on standard error, for anything
// else (no file, more than one, an option).
const char* ParseKdinfoOptions(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: kdinfo FILE\n");
    return nullptr;
  }
  return argv[1];
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = ParseKdinfoOptions(argc, argv);
  if (!path) return 2;
  const nuvix::FileBytes f = nuvix::ReadRegularFile(path, kMaxKdFileBytes);
  if (f.error != 0) {
    std::fprintf(stderr, "kdinfo: %s: %s\n", path, std::strerror(f.error));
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
