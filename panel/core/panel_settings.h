#pragma once
// The panel's own settings, "PanelConfig.ini": an XML file of top-level elements without a
// root. It is kept per user ($XDG_CONFIG_HOME/NuvixV7, else ~/.config/NuvixV7), since a
// desktop user cannot write the service's data folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvix {

inline constexpr const char* kPanelSettingsFileName = "PanelConfig.ini";
inline constexpr const char* kPanelSettingsFolderName = "NuvixV7";

struct PanelSettings {
  uint16_t Lang = 1033;          // 1033 English, 1049 Russian, 2052 Chinese (simplified)
  uint32_t IP = 0x0100007Fu;     // touch service address, first octet in the lowest byte
  uint16_t Port = 7550;          // touch service UDP port
  uint8_t ShowFps = 0;           // 1 draws the frame-rate overlay
  uint8_t UpdateCheck = 1;       // kept in the file only
  int32_t CalibrationCount = 0;  // kept in the file only
};

// Loads the file, adding every missing or unreadable element or attribute with the value
// held in settings and writing the file back when something was added. False when the
// file cannot be loaded (missing, unreadable, larger than 1 MiB or not well-formed XML):
// then a fresh file with all five elements has been written from settings. A link, folder
// or other non-regular file at path is refused: false, nothing written.
bool LoadPanelSettings(PanelSettings& settings, const std::string& path);

// Writes a fresh file with Lang, IPEndpoint, ShowFps and Calibration (no UpdateCheck).
bool SavePanelSettings(const PanelSettings& settings, const std::string& path);

// The main window's start: loads the file; when that fails, Lang, IP and Port go back to
// their defaults and a fresh file is saved with SavePanelSettings, so a first start leaves
// four elements and the next load appends UpdateCheck. False when the load failed.
bool LoadPanelSettingsAtStart(PanelSettings& settings, const std::string& path);

// The hexadecimal digits after the last 'x' of the text (without an 'x': all but the first
// character), the last character lowest; characters that are not hexadecimal digits are
// skipped.
int ParseHexAfterX(std::string_view text);

// $XDG_CONFIG_HOME/NuvixV7/PanelConfig.ini when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/NuvixV7/PanelConfig.ini; empty when no home folder is known.
std::string PanelSettingsPath();

// Makes the folder of PanelSettingsPath() (mode 0700, and its configuration folder when
// that is missing). True when the folder is a real directory afterwards; a link in its
// place is refused.
bool EnsurePanelSettingsFolder();

}  // namespace nuvix
