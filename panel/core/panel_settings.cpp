/*
 * Reads and writes the panel's settings as small XML elements with the values in attributes. A
 * load starts from the values in the caller's struct, takes over what the file holds, fills gaps
 * from the struct and saves at most once at the end. A file that cannot be read or parsed is
 * replaced by a fresh one. An empty path, the sign that no home folder is known, makes loading and
 * saving fail at once. Creating the folder is a separate step that neither load nor save takes
 * here.
 */
#include "panel/core/panel_settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "panel/core/ipv4_text.h"
#include "panel/core/xml_text.h"

namespace nuvix {
namespace {

constexpr unsigned kSettingsFileMode = 0600;

// The 0 after the x is fixed text, not padding: 1033 is hexadecimal 409 and becomes "0x0409".
// ParseHexAfterX reads it back, as a leading zero does not change the value.
std::string FormatLang(uint16_t lang) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x0%x", unsigned(lang));
  return buf;
}

TiXmlElement* Append(TiXmlDocument& doc, const char* name) {
  auto* e = new TiXmlElement(name);
  // The document owns the element from here on and deletes it, so callers must not free the
  // returned pointer.
  doc.LinkEndChild(e);
  return e;
}

void SetLang(TiXmlElement* e, const PanelSettings& s) { e->SetAttribute("Id", FormatLang(s.Lang).c_str()); }
void SetEndpoint(TiXmlElement* e, const PanelSettings& s) {
  e->SetAttribute("IP", FormatIPv4LowFirst(s.IP).c_str());
  e->SetAttribute("Port", s.Port);
}

void BuildFresh(TiXmlDocument& doc, const PanelSettings& s, bool withUpdateCheck) {
  SetLang(Append(doc, "Lang"), s);
  SetEndpoint(Append(doc, "IPEndpoint"), s);
  Append(doc, "ShowFps")->SetAttribute("Switch", s.ShowFps);
  if (withUpdateCheck) Append(doc, "UpdateCheck")->SetAttribute("Switch", s.UpdateCheck);
  Append(doc, "Calibration")->SetAttribute("Count", s.CalibrationCount);
}

bool Save(const TiXmlDocument& doc, const std::string& path) {
  return WritePanelFile(path, PrintXmlFile(doc), kSettingsFileMode) == 0;
}

// Uses lstat so that a link is judged as itself, whatever it points to. A missing path gives
// false, which lets a first load go on and write a fresh file.
bool IsNonRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// TinyXML's boolean reading, done here: its own query aborts on an empty value.
// A value beginning with true, yes or 1 (any case) is on; false, no or 0 off.
std::optional<bool> ParseBoolean(const char* v) {
  if (v == nullptr) return std::nullopt;
  for (const char* on : {"true", "yes", "1"}) {
    if (strncasecmp(v, on, std::strlen(on)) == 0) return true;
  }
  for (const char* off : {"false", "no", "0"}) {
    if (strncasecmp(v, off, std::strlen(off)) == 0) return false;
  }
  return std::nullopt;
}

// "ShowFps" or "UpdateCheck": the boolean reading of "Switch".
void ReadSwitch(TiXmlDocument& doc, const char* name, uint8_t& field, bool& changed) {
  TiXmlElement* e = doc.FirstChildElement(name);
  if (e == nullptr) {
    Append(doc, name)->SetAttribute("Switch", field);
    changed = true;
    return;
  }
  // A missing attribute arrives as nullptr and gives nullopt like an unreadable text, so both are
  // replaced by the value in field.
  if (std::optional<bool> on = ParseBoolean(e->Attribute("Switch"))) {
    field = *on ? 1 : 0;
    return;
  }
  e->SetAttribute("Switch", field);
  changed = true;
}

// Makes a folder with mode 0700 when it is missing; true when a directory stands there.
bool MakePrivateFolder(const std::string& path, bool followLink) {
  // EEXIST does not tell what stands at the path, so the type is checked below in either case.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  const int r = followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  return r == 0 && S_ISDIR(st.st_mode);
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over, which keeps the result independent of the working directory.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home != nullptr ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) h = pw->pw_dir;
  }
  if (h.empty()) return {};
  return h + "/.config";
}

}  // namespace

bool LoadPanelSettings(PanelSettings& settings, const std::string& path) {
  // Checked before the read, because a failed read is answered by writing to the same path.
  if (path.empty() || IsNonRegular(path)) return false;
  std::string text;
  TiXmlDocument doc;
  if (ReadPanelFile(path, text) != 0 || !ParseXmlText(doc, text)) {
    TiXmlDocument fresh;
    BuildFresh(fresh, settings, true);
    Save(fresh, path);
    return false;
  }
  bool changed = false;

  if (TiXmlElement* e = doc.FirstChildElement("Lang")) {
    if (const char* id = e->Attribute("Id")) {
      // An Id that is present is taken as it is: one without hexadecimal digits gives 0, and a
      // wider value keeps its low 16 bits.
      settings.Lang = uint16_t(ParseHexAfterX(id));
    } else {
      SetLang(e, settings);
      changed = true;
    }
  } else {
    SetLang(Append(doc, "Lang"), settings);
    changed = true;
  }

  if (TiXmlElement* e = doc.FirstChildElement("IPEndpoint")) {
    if (const char* ip = e->Attribute("IP")) {
      // A bad address keeps the default for this run and is left in the file.
      if (uint32_t v = ParseIPv4LowFirst(ip); v != 0) settings.IP = v;
    } else {
      e->SetAttribute("IP", FormatIPv4LowFirst(settings.IP).c_str());
      changed = true;
    }
    if (std::optional<int32_t> port = ParseDecimalAttribute(e->Attribute("Port"))) {
      // Keeps the low 16 bits: a parsed 73086 gives 7550.
      settings.Port = uint16_t(uint32_t(*port));
    } else {
      e->SetAttribute("Port", settings.Port);
      changed = true;
    }
  } else {
    SetEndpoint(Append(doc, "IPEndpoint"), settings);
    changed = true;
  }

  ReadSwitch(doc, "ShowFps", settings.ShowFps, changed);
  ReadSwitch(doc, "UpdateCheck", settings.UpdateCheck, changed);

  if (TiXmlElement* e = doc.FirstChildElement("Calibration")) {
    if (std::optional<int32_t> count = ParseDecimalAttribute(e->Attribute("Count"))) {
      settings.CalibrationCount = *count;
    } else {
      e->SetAttribute("Count", settings.CalibrationCount);
      changed = true;
    }
  } else {
    Append(doc, "Calibration")->SetAttribute("Count", settings.CalibrationCount);
    changed = true;
  }
  // The parsed document is amended rather than rebuilt, so elements unknown to this code stay in
  // it. A failed save does not change the result, since the settings themselves were loaded.
  if (changed) Save(doc, path);
  return true;
}

bool SavePanelSettings(const PanelSettings& settings, const std::string& path) {
  if (path.empty()) return false;
  TiXmlDocument doc;
  BuildFresh(doc, settings, false);
  return Save(doc, path);
}

bool LoadPanelSettingsAtStart(PanelSettings& settings, const std::string& path) {
  if (LoadPanelSettings(settings, path)) return true;
  // A failed load has not changed settings, so ShowFps, UpdateCheck and CalibrationCount keep what
  // the caller passed in.
  const PanelSettings defaults;
  settings.Lang = defaults.Lang;
  settings.IP = defaults.IP;
  settings.Port = defaults.Port;
  SavePanelSettings(settings, path);
  return false;
}

int ParseHexAfterX(std::string_view text) {
  const size_t x = text.rfind('x');
  // Only a lower-case x is searched for. "0X409" has none, so reading starts at index 1, skips the
  // X and still gives 0x409. An empty text gives 0.
  const size_t first = x == std::string_view::npos ? 1 : x + 1;
  uint32_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) continue;
    // Unsigned arithmetic wraps, so of more than eight digits the last eight count.
    value = value * 16 + uint32_t(digit);
  }
  return int(value);
}

std::string PanelSettingsPath() {
  const std::string home = ConfigHome();
  if (home.empty()) return {};
  return home + "/" + kPanelSettingsFolderName + "/" + kPanelSettingsFileName;
}

bool EnsurePanelSettingsFolder() {
  const std::string home = ConfigHome();
  if (home.empty()) return false;
  // The configuration folder itself may be a link (a common home layout); ours may not.
  if (!MakePrivateFolder(home, true)) return false;
  // Comes second because mkdir makes one level at a time and needs the parent in place.
  return MakePrivateFolder(home + "/" + kPanelSettingsFolderName, false);
}

}  // namespace nuvix
