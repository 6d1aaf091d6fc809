// PanelConfig.ini as found on disk: any bytes give settings that a second load reads again
// unchanged, without another rewrite of the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "panel/core/panel_settings.h"

namespace {

// Made on the first call and reused for every input, so a run leaves one folder and not one per
// input. mkdtemp writes the final name into its argument, which is why the template is a mutable
// string.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/nuvix-panel-fuzz-XXXXXX" : "/tmp/nuvix-panel-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return folder;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const nuvix::PanelSettings& a, const nuvix::PanelSettings& b) {
  return a.Lang == b.Lang && a.IP == b.IP && a.Port == b.Port && a.ShowFps == b.ShowFps &&
         a.UpdateCheck == b.UpdateCheck && a.CalibrationCount == b.CalibrationCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + nuvix::kPanelSettingsFileName;
  {
    // The inner scope closes the stream, so the bytes are in the file before the load opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  nuvix::PanelSettings first;
  nuvix::LoadPanelSettings(first, path);
  Check(first.ShowFps <= 1 && first.UpdateCheck <= 1);
  // Taken after the first load, which may rewrite the file, so the raw input cannot serve as the
  // baseline. That load's result is ignored, while the second one must succeed and leave this text
  // as it is.
  const std::string settled = FileText(path);
  nuvix::PanelSettings second;
  Check(nuvix::LoadPanelSettings(second, path));
  Check(Same(first, second));
  Check(FileText(path) == settled);
  return 0;
}
