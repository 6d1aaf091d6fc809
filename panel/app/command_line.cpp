#include "panel/app/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "platform/autorun_value.h"

namespace nuvix {

namespace {

bool IsActionWord(const std::string& w) { return w == "cal" || w == "service" || w == "hid" || w == "usb"; }

// A signed decimal number; text that is no number gives 0 (as does one out of range).
int32_t ReadId(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

void Queue(PanelStart& s, const std::string& word, const std::string& second) {
  if (word == "cal") {
    s.actions.push_back(kActionCalibrate);
    return;
  }
  const int base = word == "service" ? kActionServiceCheck
                   : word == "hid"   ? kActionHidCheck
                   : word == "usb"   ? kActionUsbCheck
                                     : -1;
  if (base < 0) return;
  if (second == "-check")
    s.actions.push_back(base);
  else if (second == "-reinstall")
    s.actions.push_back(base + 1);
}

}  // namespace

PanelStart ParsePanelCommandLine(const std::vector<std::string>& args) {
  PanelStart s;
  s.actionMode = args.size() >= 2 && IsActionWord(args[0]);
  if (args.size() == 2 || args.size() == 3) {
    if (args.size() == 3) {
      s.actions.push_back(kActionLoadDevice);
      s.deviceId = ReadId(args[2]);
    }
    Queue(s, args[0], args[1]);
  }
  s.hidden = args.size() == 1 && args[0] == "-h";
  return s;
}

bool ToggleAutostart(const std::string& executablePath, const std::string& folder) {
  if (QueryAutoRunValue(executablePath, folder))
    DeleteAutoRunValue(executablePath, folder);
  else
    SetAutoRunValue(executablePath, folder);
  return QueryAutoRunValue(executablePath, folder);
}

}  // namespace nuvix
