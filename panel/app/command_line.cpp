/*
 * Turns the argument words into a PanelStart and flips the autostart entry. The parser tries the
 * forms in order: help wins over everything, then an empty list, -h, a misplaced --lang, and last
 * an action word with its second word. A refusal returns a fresh PanelStart, so nothing parsed
 * before it reaches the caller.
 */
#include "panel/app/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "panel/core/lang_strings.h"
#include "platform/autorun_value.h"

namespace nuvix {

namespace {

bool IsActionWord(const std::string& w) { return w == "cal" || w == "service" || w == "hid" || w == "usb"; }

// A signed decimal number; text that is no number gives 0 (as does one out of range).
int32_t ReadId(const std::string& text) {
  // strtoll sets errno on overflow but never clears it, so an older ERANGE would turn a good
  // number into 0.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// "cal" takes any second word; the others "-check" or "-reinstall". false for another.
bool Queue(PanelStart& s, const std::string& word, const std::string& second) {
  if (word == "cal") {
    s.actions.push_back(kActionCalibrate);
    return true;
  }
  // Each reinstall code is its check code plus one ("hid -reinstall" gives 4 + 1 = 5), so the
  // pairs in PanelAction must stay adjacent.
  const int base = word == "service" ? kActionServiceCheck
                   : word == "hid"   ? kActionHidCheck
                                     : kActionUsbCheck;
  if (second == "-check")
    s.actions.push_back(base);
  else if (second == "-reinstall")
    s.actions.push_back(base + 1);
  else
    return false;
  return true;
}

PanelStart Refused(std::string why) {
  PanelStart s;
  s.error = std::move(why);
  return s;
}

}  // namespace

PanelStart ParsePanelCommandLine(const std::vector<std::string>& args) {
  PanelStart s;
  for (const std::string& a : args) s.help = s.help || a == "--help";
  if (s.help || args.empty()) return s;
  if (args[0] == "-h") {
    if (args.size() > 1) return Refused("unknown argument " + args[1] + " (-h takes nothing more)");
    s.hidden = true;
    return s;
  }
  for (const std::string& a : args)
    if (a == "--lang")
      return Refused(
          "--lang goes with --render-page or --render-dialog; the panel runs in its settings' language");
  if (!IsActionWord(args[0])) return Refused("unknown argument " + args[0]);
  if (args.size() == 1) return Refused(args[0] + " needs a second word");
  if (args.size() > 3) return Refused("unknown argument " + args[3]);
  s.actionMode = true;
  if (args.size() == 3) {
    // Loading is queued first, so the device is chosen before the action runs: "hid -check 7"
    // queues 0, then 4, with deviceId 7.
    s.actions.push_back(kActionLoadDevice);
    s.deviceId = ReadId(args[2]);
  }
  if (!Queue(s, args[0], args[1])) return Refused("unknown argument " + args[1] + " (-check or -reinstall)");
  return s;
}

bool IsPanelLanguage(int id) { return id == kLangEnglish || id == kLangRussian || id == kLangChinese; }

bool ToggleAutostart(const std::string& executablePath, const std::string& folder) {
  if (QueryAutoRunValue(executablePath, folder))
    DeleteAutoRunValue(executablePath, folder);
  else
    SetAutoRunValue(executablePath, folder);
  // Asks again, so a failed write or removal still reports the real state.
  return QueryAutoRunValue(executablePath, folder);
}

}  // namespace nuvix
