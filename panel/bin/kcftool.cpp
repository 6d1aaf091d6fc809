// kcftool: writes, rewrites and shows KCF device configuration files.
//   kcftool default [--letter C] OUT.kcf   the default record for hardware letter C
//   kcftool roundtrip IN.kcf OUT.kcf       reads IN into a zeroed record and writes it to OUT
//   kcftool text IN.kcf                    prints the editor text of IN
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "common/hardware_dev_config.h"
#include "panel/core/kcf_file.h"
#include "panel/core/xml_text.h"

namespace {

constexpr const char* kUsage =
    "usage: kcftool default [--letter C] OUT.kcf   write the default configuration of hardware letter C\n"
    "       kcftool roundtrip IN.kcf OUT.kcf       read IN and write it again to OUT\n"
    "       kcftool text IN.kcf                    print the configuration editor's text of IN\n"
    "       kcftool --help\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Exit 2 with the reason for an argument that is none of the command's.
int Unknown(const char* what, const char* arg) {
  std::fprintf(stderr, "kcftool: unknown %s %s\n", what, arg);
  return Usage();
}

// The first option among the command's arguments (from index 2) other than the allowed
// one, or null. A lone "-" is a file name.
const char* StrayOption(int argc, char** argv, const char* allowed) {
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0' && (allowed == nullptr || std::strcmp(argv[i], allowed) != 0))
      return argv[i];
  return nullptr;
}

// Reads path into the record; false with the reason on standard error (the file missing or
// unreadable with errno's reason, a folder, one over the size cap, or text that is no KCF).
bool Load(const char* path, nuvix::HardwareDevConfig* config) {
  std::string text;
  if (const int error = nuvix::ReadPanelFile(path, text)) {
    if (error == EISDIR)
      std::fprintf(stderr, "kcftool: %s is a folder, not a KCF file\n", path);
    else if (error == EFBIG)
      std::fprintf(stderr, "kcftool: %s is larger than %zu bytes, more than a KCF file holds\n", path,
                   nuvix::kMaxPanelFileBytes);
    else
      std::fprintf(stderr, "kcftool: cannot read %s: %s\n", path, std::strerror(error));
    return false;
  }
  if (!nuvix::ParseKcfText(text, config)) {
    std::fprintf(stderr, "kcftool: %s is not a KCF file (not well-formed XML or a value out of range)\n",
                 path);
    return false;
  }
  return true;
}

// Writes the record to path; false with errno's reason on standard error.
bool Save(const nuvix::HardwareDevConfig& config, const char* path) {
  TiXmlDocument doc;
  nuvix::BuildKcfXml(&config, &doc, true);
  if (const int error = nuvix::WritePanelFile(path, nuvix::PrintXmlFile(doc), 0644)) {
    std::fprintf(stderr, "kcftool: cannot write %s: %s\n", path,
                 error == EISDIR ? "a folder stands there" : std::strerror(error));
    return false;
  }
  return true;
}

int Default(int argc, char** argv) {
  uint8_t letter = 0;
  int i = 2;
  if (i < argc && std::strcmp(argv[i], "--letter") == 0) {
    if (i + 1 >= argc || std::strlen(argv[i + 1]) != 1) return Usage();
    letter = static_cast<uint8_t>(argv[i + 1][0]);
    i += 2;
  }
  if (i + 1 != argc) return Usage();
  const nuvix::HardwareDevConfig config = nuvix::MakeDefaultHardwareDevConfigForLetter(letter);
  return Save(config, argv[i]) ? 0 : 1;
}

int Roundtrip(int argc, char** argv) {
  if (argc != 4) return Usage();
  nuvix::HardwareDevConfig config{};
  if (!Load(argv[2], &config)) return 1;
  return Save(config, argv[3]) ? 0 : 1;
}

int Text(int argc, char** argv) {
  if (argc != 3) return Usage();
  nuvix::HardwareDevConfig config{};
  if (!Load(argv[2], &config)) return 1;
  std::string text;
  if (!nuvix::KcfToText(&config, text)) {
    std::fprintf(stderr, "kcftool: %s gives no text\n", argv[2]);
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool known = command == "default" || command == "roundtrip" || command == "text";
  if (!known) return Unknown(command[0] == '-' ? "option" : "command", argv[1]);
  if (const char* stray = StrayOption(argc, argv, command == "default" ? "--letter" : nullptr))
    return Unknown("option", stray);
  if (command == "default") return Default(argc, argv);
  if (command == "roundtrip") return Roundtrip(argc, argv);
  return Text(argc, argv);
}
