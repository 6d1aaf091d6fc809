#pragma once
// The device chooser of the title bar: a header with the selected device's name and, when
// open, up to eight rows with scroll arrows for more. It has no window: the owner feeds it
// clicks, draws it and handles WM_DROPLIST_SELECT (wParam the entry or 0) and
// WM_DROPLIST_REDRAW (wParam the list, lParam the new state).
#include <QPointF>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panel/ui/panel_graphics.h"
#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

namespace nuvix {

inline constexpr int kDropListClosed = 1;
inline constexpr int kDropListOpen = 2;
inline constexpr size_t kDropListNameBytes = 15;

struct DropListItem {
  uint32_t deviceId = 0;
  std::array<char16_t, 16> text{};  // 15 characters and a NUL
  std::u16string Text() const;
};

class CPngDropList {
 public:
  CPngDropList(WidgetOwner* owner, int x, int y);
  CPngDropList(const CPngDropList&) = delete;
  CPngDropList& operator=(const CPngDropList&) = delete;

  // The name is the device's 15 serial bytes, each widened to one character.
  void AddItem(uint32_t deviceId, const std::array<uint8_t, kDropListNameBytes>& name, bool select);
  void RenameItem(uint32_t deviceId, const std::array<uint8_t, kDropListNameBytes>& name);
  // Unlinks the entry and hands it over; nullptr when absent.
  std::unique_ptr<DropListItem> RemoveItem(uint32_t deviceId);
  void Clear();
  void Select(DropListItem* entry);
  void SelectById(uint32_t deviceId);
  void Open();
  void Close();
  void Draw(PanelGraphics& g) const;
  bool OnLButtonDown(int x, int y);
  bool OnLButtonUp(int x, int y);

  int Count() const { return static_cast<int>(items_.size()); }
  DropListItem* Item(int index) const { return items_[static_cast<size_t>(index)].get(); }
  DropListItem* selected() const { return selected_; }
  DropListItem* firstVisible() const { return firstVisible_; }
  int state() const { return state_; }
  int previousState() const { return previousState_; }
  int visibleRows() const { return visibleRows_; }
  const UiRect& headerRect() const { return headerRect_; }
  const UiRect& listRect() const { return listRect_; }
  const UiRect& rowsRect() const { return rowsRect_; }
  const UiRect& upRect() const { return upRect_; }
  const UiRect& downRect() const { return downRect_; }
  const UiRect& outerRect() const { return outerRect_; }
  const UiRect& previousOuterRect() const { return previousOuterRect_; }
  // Whether the arrows are drawn filled (true) or outlined.
  bool UpArrowFilled() const;
  bool DownArrowFilled() const;

  bool enabled = false;  // set directly by the owner

 private:
  static constexpr int kWidth = 260;
  static constexpr int kGap = 5;
  static constexpr int kMaxRows = 8;
  static constexpr int kRowHeight = 35;

  void Relayout(int state);
  void Scroll(bool up);
  void SetState(int state);
  void Redraw();
  int IndexOf(const DropListItem* entry) const;
  int RemainingFromFirstVisible() const;

  WidgetOwner* owner_ = nullptr;
  std::vector<std::unique_ptr<DropListItem>> items_;
  DropListItem* selected_ = nullptr;
  DropListItem* firstVisible_ = nullptr;
  UiRect headerRect_, listRect_, rowsRect_, upRect_, downRect_, outerRect_, previousOuterRect_;
  int visibleRows_ = 0;
  std::array<QPointF, 3> headerTriangle_, downTriangle_, upTriangle_;
  int state_ = kDropListClosed;
  int previousState_ = kDropListClosed;
};

}  // namespace nuvix
