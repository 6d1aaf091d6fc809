/*
 * Keeps the state of a dialog that edits shortcut-icon strips, one per screen side. Init sorts the
 * given strips into a working copy by place, Read turns the chosen side's strip into text fields
 * and rows, and Save checks those and rebuilds the strip in the working copy. Ok alone writes to
 * the given configuration, and only when each ticked strip has its sizes and a touch mapping. Save
 * does not set that mapping, so it must come from elsewhere before Ok. The fields count in units
 * of ten strip units.
 */
#include "panel/core/shortcut_icon_editor.h"

#include <string>

#include "panel/core/lang_strings.h"
#include "panel/core/shortcut_keys.h"

namespace nuvix {
namespace {

constexpr uint32_t kTextCaption = 169;
constexpr uint32_t kTextIconPosition = 186;
constexpr uint32_t kTextCount = 214;
constexpr uint32_t kTextWidth = 219;
constexpr uint32_t kTextHeight = 220;
constexpr uint32_t kTextSpacing = 221;
constexpr uint32_t kTextMessageType = 234;
constexpr uint32_t kTextCannotBeEmpty = 232;
constexpr uint32_t kTextUnconfigured = 153;
constexpr uint32_t kTextReadFailed = 154;
constexpr uint32_t kTextNotSaved = 240;
constexpr uint32_t kTextNotCalibrated = 231;
constexpr uint32_t kTextStripTooLong = 135;

std::u16string Decimal(int value) {
  std::u16string out;
  for (char c : std::to_string(value)) out += char16_t(c);
  return out;
}

bool AllDigits(std::u16string_view text) {
  // An empty text passes, so callers test for it separately.
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Digits only, at most 9 of them so the value fits an int; -1 for anything else.
int DigitsValue(std::u16string_view text) {
  if (text.empty() || text.size() > 9 || !AllDigits(text)) return -1;
  int v = 0;
  for (char16_t c : text) v = v * 10 + (c - u'0');
  return v;
}

uint8_t TypeFlag(int type) {
  switch (type) {
    case kIconTypeKeys:
      return KeyConfigBit::Key;
    case kIconTypeBroadcast:
      return KeyConfigBit::Broadcast;
    case kIconTypeWindow:
      return KeyConfigBit::Window;
    default:
      return 0;
  }
}

int TypeOf(uint8_t flags) {
  switch (ButtonKindOf(flags)) {
    case ButtonKind::Key:
      return kIconTypeKeys;
    case ButtonKind::Broadcast:
      return kIconTypeBroadcast;
    case ButtonKind::Window:
      return kIconTypeWindow;
    default:
      return kIconTypeNone;
  }
}

// Left and right strips stack their icons along Top and Bottom, the others along Left and Right.
// Read and Save must agree on this.
bool Vertical(uint8_t place) { return place == kPlaceLeft || place == kPlaceRight; }

bool StripSized(const ButtonRect& s) {
  return s.ButtonRow && s.ButtonCol && s.ButtonWidth && s.ButtonHeight && s.RectWidth && s.RectHeight;
}

// One value other than zero is enough; a mapping of zeros throughout counts as not calibrated.
bool StripMapped(const ButtonRect& s) {
  return s.TouchCoordinateX || s.TouchCoordinateY || s.TouchHorCoordinateDx || s.TouchHorCoordinateDy ||
         s.TouchVerCoordinateDx || s.TouchVerCoordinateDy;
}

}  // namespace

std::u16string PanelText(uint32_t id) {
  char16_t buffer[512];
  int length = 0;
  // An unknown text yields an empty string, so a message box is still shown, just without that
  // text.
  if (!LoadLangString(id, buffer, 512, &length)) return {};
  return std::u16string(buffer, size_t(length));
}

// Takes exactly one side bit. Zero or a combination gives 0xFF, which Read and Save test before
// they use the place as an index.
uint8_t SidePlace(uint8_t sideBit) {
  switch (sideBit) {
    case kSideLeft:
      return kPlaceLeft;
    case kSideRight:
      return kPlaceRight;
    case kSideTop:
      return kPlaceTop;
    case kSideBottom:
      return kPlaceBottom;
    default:
      return 0xFF;
  }
}

uint32_t SideTextId(uint8_t sideBit) {
  switch (sideBit) {
    case kSideLeft:
      return 187;
    case kSideRight:
      return 190;
    case kSideTop:
      return 193;
    case kSideBottom:
      return 194;
    default:
      return 0;
  }
}

uint32_t IconTypeTextId(int type) {
  switch (type) {
    case kIconTypeKeys:
      return 228;
    case kIconTypeBroadcast:
      return 229;
    case kIconTypeWindow:
      return 265;
    default:
      return 0;
  }
}

ShortcutIconEditor::ShortcutIconEditor(HardwareDevConfig& given, IDialogs& dialogs)
    : given_(given), dialogs_(dialogs) {}

void ShortcutIconEditor::Init() {
  working_ = HardwareDevConfig{};
  rows_ = {};
  sideMask_ = 0;
  // The given count may claim more strips than the four places hold.
  const int strips = given_.ButtonRectCount < kMaxButtonRects ? given_.ButtonRectCount : kMaxButtonRects;
  for (int k = 0; k < strips; ++k) {
    const ButtonRect& strip = given_.ButtonRects[size_t(k)];
    // Keeps the index below inside the four places. Strips are stored by their own place, not by
    // their position in the given array, so a later strip with the same place replaces an earlier
    // one.
    if (strip.ButtonPos > kPlaceBottom) continue;
    for (uint8_t bit : kSideOrder)
      if (SidePlace(bit) == strip.ButtonPos) sideMask_ |= bit;
    working_.ButtonRects[strip.ButtonPos] = strip;
  }
  working_.ButtonRectCount = given_.ButtonRectCount;
  fieldsEnabled_ = false;
  countText_.clear();
  widthText_.clear();
  heightText_.clear();
  width_ = height_ = 0;
  // A count of zero disables and clears the rows left from an earlier use.
  SetCount(0);
  // Must follow the loop, since the side list and the strip count are derived from the finished
  // mask.
  SideChanged();
}

void ShortcutIconEditor::SetSide(uint8_t sideBit, bool ticked) {
  if (SidePlace(sideBit) == 0xFF) return;
  // Unticking clears just the bit. The strip stays in the working copy and is there again when the
  // side is ticked once more.
  sideMask_ = ticked ? uint8_t(sideMask_ | sideBit) : uint8_t(sideMask_ & ~sideBit);
  SideChanged();
}

void ShortcutIconEditor::SideChanged() {
  sideList_.clear();
  for (uint8_t bit : kSideOrder)
    if (sideMask_ & bit) sideList_.push_back(bit);
  // Any change of the ticks drops the choice, even if that side is still ticked, so Read and Save
  // need a new ChooseSide first.
  chosenSide_ = 0;
  working_.ButtonRectCount = uint8_t(sideList_.size());
}

void ShortcutIconEditor::ChooseSide(uint8_t sideBit) {
  // Zero is accepted and clears the choice; a side that is not ticked is ignored.
  if (sideBit && !(sideMask_ & sideBit)) return;
  chosenSide_ = sideBit;
  if (sideBit) fieldsEnabled_ = true;
}

// Returns the text the field should show afterwards. An empty or non-numeric entry empties the
// field and clears the rows, while a number out of range puts the current count back.
std::u16string ShortcutIconEditor::EditCount(std::u16string_view text) {
  if (text.empty() || !AllDigits(text)) {
    countText_.clear();
    SetCount(0);
    return countText_;
  }
  const int n = DigitsValue(text);
  if (n < 1 || n > kIconRows) {
    countText_ = Decimal(count_);
    return countText_;
  }
  // Kept as typed, so "01" stays "01" with a count of 1.
  countText_ = std::u16string(text);
  SetCount(n);
  return countText_;
}

std::u16string ShortcutIconEditor::EditWidth(std::u16string_view text) {
  if (text.empty() || !AllDigits(text)) {
    widthText_.clear();
    width_ = 0;
  } else if (const int v = DigitsValue(text); v > 0) {
    widthText_ = std::u16string(text);
    width_ = v;
  } else {
    // Reached for zero and for more than nine digits. With a width of 40, typing "0" brings "40"
    // back, whereas "4a" empties the field above.
    widthText_ = Decimal(width_);
  }
  return widthText_;
}

std::u16string ShortcutIconEditor::EditHeight(std::u16string_view text) {
  if (text.empty() || !AllDigits(text)) {
    heightText_.clear();
    height_ = 0;
  } else if (const int v = DigitsValue(text); v > 0) {
    heightText_ = std::u16string(text);
    height_ = v;
  } else {
    // Same rule as for the width: the last accepted height returns.
    heightText_ = Decimal(height_);
  }
  return heightText_;
}

void ShortcutIconEditor::SetCount(int count) {
  count_ = count;
  RefreshRows();
}

// Rows within the count keep their type and action, but their spacing starts afresh. The last one
// is fixed at "0" because no icon follows it. Going from three icons to four therefore unlocks the
// third row and empties its spacing.
void ShortcutIconEditor::RefreshRows() {
  for (int i = 0; i < kIconRows; ++i) {
    IconRow& r = rows_[size_t(i)];
    if (i < count_) {
      r.enabled = true;
      const bool last = i == count_ - 1;
      r.spacing = last ? u"0" : u"";
      r.spacingReadOnly = last;
    } else {
      r.enabled = false;
      r.action.clear();
      r.spacing.clear();
      r.spacingReadOnly = false;
      r.type = kIconTypeNone;
      r.record.flags = 0;
      r.record.key1 = r.record.key2 = 0;
    }
  }
}

void ShortcutIconEditor::SetRowType(int row, int type) {
  // The range test relies on the type constants from keys to window being consecutive.
  if (row < 0 || row >= kIconRows || type < kIconTypeKeys || type > kIconTypeWindow) return;
  IconRow& r = rows_[size_t(row)];
  r.type = type;
  // Picking the type a row already has keeps its action. A real change leaves the action empty,
  // which makes Save refuse the row until a new one is entered.
  if (TypeOf(r.record.flags) != type) {
    r.action.clear();
    r.record = IconActionRecord{};
    r.record.flags = TypeFlag(type);
  }
}

void ShortcutIconEditor::SetAllType(int type) {
  if (type < kIconTypeKeys || type > kIconTypeWindow) return;
  allType_ = type;
  for (int i = 0; i < count_; ++i) SetRowType(i, type);
  // Also resets the spacing of the rows in use, so spacing is best entered after the common type.
  RefreshRows();
}

void ShortcutIconEditor::EditSpacing(int row, std::u16string_view text) {
  if (row < 0 || row >= kIconRows || rows_[size_t(row)].spacingReadOnly) return;
  // The text is cut to three characters but not checked for digits here.
  rows_[size_t(row)].spacing = std::u16string(text.substr(0, 3));
}

void ShortcutIconEditor::EditAllSpacing(std::u16string_view text) {
  allSpacingText_ = std::u16string(text.substr(0, 10));
  // Stops before the last row, whose spacing stays "0": with four icons, rows 0 to 2 are set.
  for (int i = 0; i + 1 < count_; ++i) rows_[size_t(i)].spacing = allSpacingText_;
}

bool ShortcutIconEditor::CaptureKey(int row, bool ctrl, bool alt, bool shift,
                                    const std::function<bool(int code)>& isDown, int keyDownCode) {
  if (row < 0 || row >= kIconRows) return false;
  IconRow& r = rows_[size_t(row)];
  // A row without a type may capture keys and becomes a key row. Message rows refuse, so a key
  // press cannot replace their message.
  if (!r.enabled || (r.type != kIconTypeKeys && r.type != kIconTypeNone)) return false;
  const CapturedKeys keys = CaptureShortcutKeys(ctrl, alt, shift, isDown, keyDownCode);
  // Starts from a blank record so that no message text or parameters remain beside the keys.
  r.record = IconActionRecord{};
  r.record.flags = keys.flags;
  r.record.key1 = keys.key1;
  r.record.key2 = keys.key2;
  r.action = keys.text;
  r.type = kIconTypeKeys;
  return true;
}

bool ShortcutIconEditor::RowTakesMessage(int row) const {
  if (row < 0 || row >= kIconRows) return false;
  const IconRow& r = rows_[size_t(row)];
  return r.enabled && (r.type == kIconTypeBroadcast || r.type == kIconTypeWindow);
}

// Does not look at the row's type; RowTakesMessage is the test for that. Save decides by the
// record's flags what to write, so the record must carry the flag of its kind.
void ShortcutIconEditor::SetRowMessage(int row, const IconActionRecord& record) {
  if (row < 0 || row >= kIconRows) return;
  IconRow& r = rows_[size_t(row)];
  r.record = record;
  // Cut before the action is formatted, so the row shows the text that is stored.
  if (r.record.text.size() > size_t(kMessageNameMaxUnits)) r.record.text.resize(size_t(kMessageNameMaxUnits));
  r.action = FormatMessageAction(r.record.text, r.record.msgId, r.record.wParam, r.record.lParam);
}

void ShortcutIconEditor::Warn(std::u16string text, uint32_t captionId) {
  dialogs_.MessageBox(text, PanelText(captionId), BoxIcon::kWarning, BoxButtons::kOk);
}

bool ShortcutIconEditor::Read() {
  const uint8_t place = SidePlace(chosenSide_);
  if (place == 0xFF) return false;
  const ButtonRect& strip = working_.ButtonRects[place];
  const int n = strip.CellCount();
  // Refused before any field changes, so the editor keeps what it showed.
  if (n == 0 || n > kIconRows) {
    Warn(PanelText(kTextUnconfigured), kTextReadFailed);
    return false;
  }
  // Whole tens only: a stored 405 shows as 40, and a later Save writes 400.
  width_ = strip.ButtonWidth / 10;
  height_ = strip.ButtonHeight / 10;
  widthText_ = Decimal(width_);
  heightText_ = Decimal(height_);
  countText_ = Decimal(n);
  // Must come before the loop, as it enables the rows and resets the spacings that the loop fills
  // in.
  SetCount(n);
  for (int i = 0; i < n; ++i) {
    const ButtonInfo& b = strip.Buttons[size_t(i)];
    IconRow& r = rows_[size_t(i)];
    switch (b.Kind()) {
      case ButtonKind::Key:
        r.action = ShortcutKeyText(b.KeyConfig, b.Key1(), b.Key2());
        r.type = kIconTypeKeys;
        r.record = IconActionRecord{};
        r.record.flags = b.KeyConfig;
        r.record.key1 = b.Key1();
        r.record.key2 = b.Key2();
        break;
      case ButtonKind::Broadcast:
      case ButtonKind::Window: {
        const bool window = b.Kind() == ButtonKind::Window;
        r.type = window ? kIconTypeWindow : kIconTypeBroadcast;
        r.record = IconActionRecord{};
        r.record.configured = 1;
        r.record.flags = b.KeyConfig;
        r.record.text = b.Text();
        // A broadcast carries no message number of its own here; Save likewise writes MsgId for
        // windows only.
        r.record.msgId = window ? b.MsgId : 0;
        r.record.wParam = b.WPARAM;
        r.record.lParam = b.LPARAM;
        r.action = FormatMessageAction(r.record.text, r.record.msgId, b.WPARAM, b.LPARAM);
        break;
      }
      case ButtonKind::None:
        break;
    }
    if (i == n - 1) {
      r.spacing = u"0";
    } else {
      const ButtonInfo& next = strip.Buttons[size_t(i) + 1];
      // The free space between this icon's end and the next one's start. A Bottom of 400 and a
      // next Top of 450 leave 50, shown as "5".
      const int gap = Vertical(place) ? next.Top - b.Bottom : next.Left - b.Right;
      r.spacing = Decimal(gap / 10);
    }
  }
  return true;
}

bool ShortcutIconEditor::RefuseEmpty(uint32_t labelId, EditorField field, int row, EditorFocus* focus) {
  Warn(u"[" + PanelText(labelId) + u"] " + PanelText(kTextCannotBeEmpty), kTextCaption);
  // The focus pointer is optional; when given, it tells the dialog which field to return to.
  if (focus) *focus = EditorFocus{field, row};
  return false;
}

bool ShortcutIconEditor::Save(EditorFocus* focus) {
  const uint8_t place = SidePlace(chosenSide_);
  if (place == 0xFF) return RefuseEmpty(kTextIconPosition, EditorField::kSideList, 0, focus);
  if (countText_.empty()) return RefuseEmpty(kTextCount, EditorField::kCount, 0, focus);
  if (widthText_.empty()) return RefuseEmpty(kTextWidth, EditorField::kWidth, 0, focus);
  if (heightText_.empty()) return RefuseEmpty(kTextHeight, EditorField::kHeight, 0, focus);
  // Stops at the first gap, so the user gets one message at a time. The working copy is not
  // changed until these checks and the length check have passed.
  for (int i = 0; i < count_; ++i) {
    const IconRow& r = rows_[size_t(i)];
    if (r.type == kIconTypeNone) return RefuseEmpty(kTextMessageType, EditorField::kRowType, i, focus);
    if (r.action.empty()) return RefuseEmpty(IconTypeTextId(r.type), EditorField::kRowAction, i, focus);
    if (r.spacing.empty()) return RefuseEmpty(kTextSpacing, EditorField::kRowSpacing, i, focus);
  }

  // The whole strip is laid out first: positions are 16-bit, so a strip that does not fit
  // is refused rather than wrapped.
  const bool vertical = Vertical(place);
  const int w = width_ * 10, h = height_ * 10;
  std::array<int, kIconRows> start{};
  int p = 0;
  for (int i = 0; i < count_; ++i) {
    start[size_t(i)] = p;
    // A spacing that is not a number of at most nine digits counts as 0.
    const int spacing = DigitsValue(rows_[size_t(i)].spacing);
    // Three icons of width 40 with spacings 5, 5 and 0 start at 0, 450 and 900 and end at 1300.
    // The fixed "0" makes the strip end with its last icon.
    p += ((vertical ? height_ : width_) + (spacing > 0 ? spacing : 0)) * 10;
  }
  if (p > kMaxStripLength || w > kMaxStripLength || h > kMaxStripLength) {
    Warn(PanelText(kTextStripTooLong), kTextCaption);
    return false;
  }

  ButtonRect& strip = working_.ButtonRects[place];
  // The area number follows from the place: 0xB0 for place 0, 0xB3 for place 3.
  strip.AreaId = uint8_t(0xB0 + place);
  strip.ButtonPos = place;
  strip.ButtonWidth = uint16_t(w);
  strip.ButtonHeight = uint16_t(h);
  // Three icons make three rows by one column on a vertical strip, one row by three columns on a
  // horizontal one.
  strip.ButtonRow = uint8_t(vertical ? count_ : 1);
  strip.ButtonCol = uint8_t(vertical ? 1 : count_);
  strip.RectWidth = uint16_t(vertical ? w : p);
  strip.RectHeight = uint16_t(vertical ? p : h);
  // Blanks the cells first, so icons of a formerly longer strip do not remain behind the new ones.
  strip.Buttons = {};
  for (int i = 0; i < count_; ++i) {
    ButtonInfo& b = strip.Buttons[size_t(i)];
    const int s = start[size_t(i)];
    // Edges are relative to the strip. On a horizontal strip the second icon of width 40 after a
    // spacing of 5 runs from 450 to 850.
    b.Left = int16_t(vertical ? 0 : s);
    b.Top = int16_t(vertical ? s : 0);
    b.Right = int16_t(vertical ? w : s + w);
    b.Bottom = int16_t(vertical ? s + h : h);
    const IconActionRecord& rec = rows_[size_t(i)].record;
    b.KeyConfig = rec.flags;
    switch (ButtonKindOf(rec.flags)) {
      case ButtonKind::Key:
        b.SetKeys(uint8_t(rec.key1), uint8_t(rec.key2), 0);
        break;
      case ButtonKind::Window:
        b.MsgId = rec.msgId;
        // A window message differs from a broadcast by its number alone; text and parameters are
        // stored the same way.
        [[fallthrough]];
      case ButtonKind::Broadcast:
        b.SetText(rec.text);
        b.WPARAM = rec.wParam;
        b.LPARAM = rec.lParam;
        break;
      case ButtonKind::None:
        break;
    }
  }
  return true;
}

EditorEnd ShortcutIconEditor::Ok() {
  // Points into the working copy, which stays unchanged until the strips have been copied out
  // below.
  std::vector<const ButtonRect*> packed;
  for (uint8_t bit : kSideOrder) {
    if (!(sideMask_ & bit)) continue;
    const ButtonRect& strip = working_.ButtonRects[SidePlace(bit)];
    // Both checks look at ticked sides only and come before the first write to the given
    // configuration, so kStay leaves that as it was.
    if (!StripSized(strip)) {
      Warn(PanelText(kTextNotSaved), kTextCaption);
      return EditorEnd::kStay;
    }
    if (!StripMapped(strip)) {
      Warn(PanelText(kTextNotCalibrated), kTextCaption);
      return EditorEnd::kStay;
    }
    packed.push_back(&strip);
  }
  // Compared as OK would write them: the ticked sides' strips packed from the first place.
  bool changed = given_.ButtonRectCount != packed.size();
  // The order of the sides matters: the same strips in another order count as a change.
  for (size_t k = 0; k < packed.size() && !changed; ++k) changed = !(*packed[k] == given_.ButtonRects[k]);
  // Nothing to write, so the caller gets the same result as for a cancelled dialog.
  if (!changed) return EditorEnd::kCancel;
  given_.ButtonRectCount = uint8_t(packed.size());
  // With two sides ticked, entries 0 and 1 are written. Entries past the new count keep their old
  // contents, and the count marks them as not in use.
  for (size_t k = 0; k < packed.size(); ++k) given_.ButtonRects[k] = *packed[k];
  return EditorEnd::kOk;
}

}  // namespace nuvix
