#pragma once
// What the shortcut-icon dialog does, apart from its widgets: the strips of printed icons
// along the frame's sides, the icon rows being edited, and Read, Save and OK. The dialog
// shows this state and passes every edit on; message boxes go through IDialogs.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "panel/core/message_action.h"
#include "panel/core/panel_dialogs.h"

namespace nuvix {

// Side bits of the four check boxes and the strip place (ButtonPos) of each side.
inline constexpr uint8_t kSideLeft = 1;
inline constexpr uint8_t kSideRight = 2;
inline constexpr uint8_t kSideTop = 4;
inline constexpr uint8_t kSideBottom = 8;
inline constexpr std::array<uint8_t, 4> kSideOrder = {kSideLeft, kSideRight, kSideTop, kSideBottom};
inline constexpr uint8_t kPlaceLeft = 0;
inline constexpr uint8_t kPlaceTop = 1;
inline constexpr uint8_t kPlaceRight = 2;
inline constexpr uint8_t kPlaceBottom = 3;
// The place of a side bit, 0xFF for anything else.
uint8_t SidePlace(uint8_t sideBit);
// Text id of a side's name (187, 190, 193, 194).
uint32_t SideTextId(uint8_t sideBit);

// Action types of an icon row, as its list orders them; -1: none chosen.
inline constexpr int kIconTypeNone = -1;
inline constexpr int kIconTypeKeys = 0;
inline constexpr int kIconTypeBroadcast = 1;
inline constexpr int kIconTypeWindow = 2;
// Text ids of the three type names (228, 229, 265).
uint32_t IconTypeTextId(int type);

inline constexpr int kIconRows = 32;
// The longest strip whose positions fit the 16-bit fields, in tenths of a millimetre.
inline constexpr int kMaxStripLength = 32767;

struct IconRow {
  bool enabled = false;
  int type = kIconTypeNone;
  std::u16string action;   // the action field: key names or the message
  std::u16string spacing;  // millimetres to the next icon
  bool spacingReadOnly = false;
  IconActionRecord record;
};

// Fields the dialog puts the focus on after a refused Save.
enum class EditorField { kNone, kSideList, kCount, kWidth, kHeight, kRowType, kRowAction, kRowSpacing };
struct EditorFocus {
  EditorField field = EditorField::kNone;
  int row = 0;
};

// How OK ends: the dialog stays open (a box was shown), or it ends with IDOK / IDCANCEL.
enum class EditorEnd { kStay, kOk, kCancel };

class ShortcutIconEditor {
 public:
  // given: the caller's configuration, which OK fills with the strips.
  ShortcutIconEditor(HardwareDevConfig& given, IDialogs& dialogs);

  // The state at opening: the sides of the given strips ticked, nothing chosen.
  void Init();

  // Side check boxes: the list of ticked sides is rebuilt without a choice.
  void SetSide(uint8_t sideBit, bool ticked);
  // The side list's choice (0: none); a choice enables the strip's fields.
  void ChooseSide(uint8_t sideBit);

  // Edits of the count, width and height fields; each returns what the field shows after
  // its check (the text itself, empty, or the previous value).
  std::u16string EditCount(std::u16string_view text);
  std::u16string EditWidth(std::u16string_view text);
  std::u16string EditHeight(std::u16string_view text);

  void SetRowType(int row, int type);
  void SetAllType(int type);
  void EditSpacing(int row, std::u16string_view text);
  void EditAllSpacing(std::u16string_view text);

  // A key-down in row's action field: true when it was taken as the row's keys.
  bool CaptureKey(int row, bool ctrl, bool alt, bool shift, const std::function<bool(int code)>& isDown,
                  int keyDownCode);
  // A double click in row's action field opens the message dialog on the returned record
  // when the row's type is a message.
  bool RowTakesMessage(int row) const;
  // The message dialog's OK.
  void SetRowMessage(int row, const IconActionRecord& record);

  // Loads the chosen side's strip into the fields; false when it shows a box instead.
  bool Read();
  // Builds the chosen side's strip from the fields; false when a check refused it (focus
  // says where).
  bool Save(EditorFocus* focus = nullptr);
  EditorEnd Ok();

  // What the widgets show.
  uint8_t sideMask() const { return sideMask_; }
  const std::vector<uint8_t>& sideList() const { return sideList_; }
  uint8_t chosenSide() const { return chosenSide_; }
  bool fieldsEnabled() const { return fieldsEnabled_; }
  bool calibrationEnabled() const { return sideMask_ != 0; }
  const std::u16string& countText() const { return countText_; }
  const std::u16string& widthText() const { return widthText_; }
  const std::u16string& heightText() const { return heightText_; }
  const std::u16string& allSpacingText() const { return allSpacingText_; }
  int allType() const { return allType_; }
  int count() const { return count_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const IconRow& row(int i) const { return rows_[size_t(i)]; }
  // The working copy: strip place k holds the strip of ButtonPos k. The calibration dialog
  // writes its touch mappings here.
  HardwareDevConfig& working() { return working_; }
  const HardwareDevConfig& given() const { return given_; }

 private:
  void SideChanged();
  void SetCount(int count);
  void RefreshRows();
  void Warn(std::u16string text, uint32_t captionId);
  bool RefuseEmpty(uint32_t labelId, EditorField field, int row, EditorFocus* focus);

  HardwareDevConfig& given_;
  IDialogs& dialogs_;
  HardwareDevConfig working_{};
  uint8_t sideMask_ = 0;
  std::vector<uint8_t> sideList_;
  uint8_t chosenSide_ = 0;
  bool fieldsEnabled_ = false;
  std::u16string countText_, widthText_, heightText_, allSpacingText_;
  int allType_ = kIconTypeNone;
  int count_ = 0, width_ = 0, height_ = 0;
  std::array<IconRow, kIconRows> rows_{};
};

// The text of a string-table id in the panel's language (empty when there is none).
std::u16string PanelText(uint32_t id);

}  // namespace nuvix
