// kcftool: writes, rewrites and shows KCF device configuration files.
//   kcftool default [--letter C] OUT.kcf   the default record for hardware letter C
//   kcftool roundtrip IN.kcf OUT.kcf       reads IN into a zeroed record and writes it to OUT
//   kcftool text IN.kcf                    prints the editor text of IN
#include <cstdio>
#include <cstring>
#include <string>

#include "common/hardware_dev_config.h"
#include "panel/core/kcf_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kcftool default [--letter C] OUT.kcf\n"
               "       kcftool roundtrip IN.kcf OUT.kcf\n"
               "       kcftool text IN.kcf\n");
  return 2;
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
  if (!nuvix::SaveKcfFile(&config, argv[i])) {
    std::fprintf(stderr, "kcftool: cannot write %s\n", argv[i]);
    return 1;
  }
  return 0;
}

int Roundtrip(int argc, char** argv) {
  if (argc != 4) return Usage();
  nuvix::HardwareDevConfig config{};
  if (!nuvix::LoadKcfFile(argv[2], &config)) {
    std::fprintf(stderr, "kcftool: %s is not a readable KCF file\n", argv[2]);
    return 1;
  }
  if (!nuvix::SaveKcfFile(&config, argv[3])) {
    std::fprintf(stderr, "kcftool: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

int Text(int argc, char** argv) {
  if (argc != 3) return Usage();
  nuvix::HardwareDevConfig config{};
  if (!nuvix::LoadKcfFile(argv[2], &config)) {
    std::fprintf(stderr, "kcftool: %s is not a readable KCF file\n", argv[2]);
    return 1;
  }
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
  if (command == "default") return Default(argc, argv);
  if (command == "roundtrip") return Roundtrip(argc, argv);
  if (command == "text") return Text(argc, argv);
  return Usage();
}
