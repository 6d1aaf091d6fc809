#pragma once
// The texts the panel shows that are not translated and so stand outside the string tables.
namespace nuvix {

// Caption of the panel's message boxes (and its main window's title).
inline constexpr const char16_t* kPanelWindowTitle = u"ZivavAvororE7";
// One entry of the touch-area list; the number is the area's index + 1.
inline constexpr const char* kTouchRectItemFormat = "Touch Rect %d";
// A protocol port that is no integer of 0..32767 (the dialog framework's own wording).
inline constexpr const char16_t* kPortRangeMessage = u"Please enter an integer between 0 and 32767.";

// File-dialog filters: the description, then the pattern.
inline constexpr const char16_t* kKtsFileFilter = u"KTS file(*.kts)|*.kts||";
inline constexpr const char16_t* kKspFileFilter = u"KSP file(*.ksp)|*.ksp||";
inline constexpr const char16_t* kKcfFileFilter = u"KCF file(*.kcf)|*.kcf||";
inline constexpr const char16_t* kReportFileFilterName = u"Report Files(*.kd)";
inline constexpr const char16_t* kReportFilePattern = u"*.kd";

}  // namespace nuvix
