#pragma once
// The panel's command line: an ordinary start, "-h" (start hidden in the tray) or an
// action mode ("cal", "service", "hid", "usb" and a second word, optionally a device
// identifier) whose actions wait until the service answers or 3 s have passed. "--help"
// asks for the usage; any other argument is refused by name.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix {

enum PanelAction : int {
  kActionLoadDevice = 0,
  kActionCalibrate = 1,
  kActionServiceCheck = 2,
  kActionServiceReinstall = 3,
  kActionHidCheck = 4,
  kActionHidReinstall = 5,
  kActionUsbCheck = 6,
  kActionUsbReinstall = 7,
};

struct PanelStart {
  bool actionMode = false;  // skips the single-instance test
  bool hidden = false;
  std::vector<int> actions;  // at most two
  int32_t deviceId = 0;
  bool help = false;  // "--help": print the usage and end
  std::string error;  // not empty: the arguments start nothing (exit 2)
};

// args: the arguments after the program path.
PanelStart ParsePanelCommandLine(const std::vector<std::string>& args);

// The panel's languages: 1033 English, 1049 Russian, 2052 Chinese.
bool IsPanelLanguage(int id);
inline constexpr const char* kLangArgumentError =
    "--lang takes 1033 (English), 1049 (Russian) or 2052 (Chinese)";

// The queue of the actions: each runs once, in order, then the queue is empty.
class ActionQueue {
 public:
  void Set(const PanelStart& start) {
    actions_ = start.actions;
    deviceId_ = start.deviceId;
  }
  // run(code, deviceId) for each entry.
  template <typename F>
  void RunQueuedActions(F&& run) {
    const std::vector<int> now = std::move(actions_);
    actions_.clear();
    for (int code : now) run(code, deviceId_);
  }
  size_t size() const { return actions_.size(); }

 private:
  std::vector<int> actions_;
  int32_t deviceId_ = 0;
};

// The tray menu's autostart command: removes the entry when there is one, else writes it.
// Whether the entry is there afterwards (the menu's check mark).
bool ToggleAutostart(const std::string& executablePath, const std::string& folder);

}  // namespace nuvix
