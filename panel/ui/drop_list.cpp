/*
 * Keeps a list of devices, lays it out as a header with a drop-down part, and turns clicks into
 * opening, scrolling and selecting. items_ owns the entries, while selected_ and firstVisible_ are
 * plain pointers into it that must be reset when their entry goes. State changes and selections
 * run through Relayout, which computes the rectangles, and then Redraw, which paints nothing
 * itself but sends the owner a message. Draw and the click handlers read the same rectangles, so
 * the hit areas follow the last layout.
 */
#include "panel/ui/drop_list.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace nuvix {

namespace {

// The 15 bytes fill places 0 to 14 and the NUL takes place 15, the last one. A zero byte inside
// the name ends the text early, because Text() stops at the first NUL.
void Widen(const std::array<uint8_t, kDropListNameBytes>& name, std::array<char16_t, 16>& text) {
  for (size_t i = 0; i < kDropListNameBytes; ++i) text[i] = static_cast<char16_t>(name[i]);
  text[kDropListNameBytes] = u'\0';
}

QPolygonF Triangle(const std::array<QPointF, 3>& t, double offset) {
  QPolygonF poly;
  for (const QPointF& p : t) poly << QPointF(p.x() + offset, p.y() + offset);
  return poly;
}

void FillTriangle(QPainter& p, const std::array<QPointF, 3>& t, uint32_t argb) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Argb(argb));
  p.drawPolygon(Triangle(t, 0.0));
  p.restore();
}

void OutlineTriangle(QPainter& p, const std::array<QPointF, 3>& t, uint32_t argb) {
  p.save();
  p.setPen(QPen(Argb(argb), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel shift puts the corners on pixel centres, where a pen one pixel wide covers
  // whole pixels. The filled form has no pen and needs no shift.
  p.drawPolygon(Triangle(t, 0.5));
  p.restore();
}

}  // namespace

std::u16string DropListItem::Text() const {
  size_t n = 0;
  while (n < text.size() && text[n] != u'\0') ++n;
  return std::u16string(text.data(), n);
}

CPngDropList::CPngDropList(WidgetOwner* owner, int x, int y) : owner_(owner) {
  headerRect_ = UiRect{x, y, kWidth, 40};
  outerRect_ = headerRect_;
  listRect_ = UiRect{x, y + 40 + kGap, kWidth, 0};
  rowsRect_ = UiRect{x, listRect_.y, kWidth - 20, 0};
  upRect_ = UiRect{x + 239, listRect_.y, 20, 20};
  downRect_ = UiRect{x + 239, listRect_.y + listRect_.h - 21, 20, 20};
  headerTriangle_ = {QPointF(x + 245, y + 15), QPointF(x + 255, y + 15), QPointF(x + 250, y + 25)};
  upTriangle_ = {QPointF(upRect_.x + 5, upRect_.y + 15), QPointF(upRect_.x + 15, upRect_.y + 15),
                 QPointF(upRect_.x + 10, upRect_.y + 5)};
  state_ = kDropListClosed;
  previousState_ = kDropListClosed;
  Relayout(kDropListClosed);
  Redraw();
  enabled = true;
}

int CPngDropList::IndexOf(const DropListItem* entry) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == entry) return static_cast<int>(i);
  return -1;
}

// An unset first row counts as 0 remaining, which leaves the down arrow outlined and stops
// scrolling down.
int CPngDropList::RemainingFromFirstVisible() const {
  const int first = IndexOf(firstVisible_);
  return first < 0 ? 0 : Count() - first;
}

void CPngDropList::Redraw() {
  if (owner_) owner_->SendWidgetMessage(WM_DROPLIST_REDRAW, reinterpret_cast<uintptr_t>(this), state_);
}

void CPngDropList::AddItem(uint32_t deviceId, const std::array<uint8_t, kDropListNameBytes>& name,
                           bool select) {
  // A known id is ignored completely: its name stays, and it is not selected even when select is
  // true.
  for (const auto& item : items_)
    if (item->deviceId == deviceId) return;
  auto item = std::make_unique<DropListItem>();
  item->deviceId = deviceId;
  Widen(name, item->text);
  DropListItem* added = item.get();
  items_.push_back(std::move(item));
  if (select) Select(added);
}

void CPngDropList::RenameItem(uint32_t deviceId, const std::array<uint8_t, kDropListNameBytes>& name) {
  for (const auto& item : items_) {
    if (item->deviceId != deviceId) continue;
    Widen(name, item->text);
    Redraw();
    return;
  }
}

std::unique_ptr<DropListItem> CPngDropList::RemoveItem(uint32_t deviceId) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if ((*it)->deviceId != deviceId) continue;
    // Ownership moves out before the erase, so the address is still valid for the comparisons
    // below. The caller then owns the entry, and dropping the result destroys it.
    std::unique_ptr<DropListItem> removed = std::move(*it);
    const auto index = it - items_.begin();
    items_.erase(it);
    // No pointer into the list may outlive the entry.
    if (selected_ == removed.get()) selected_ = nullptr;
    // The entry that moves into the gap becomes the first visible one, or the new last entry if
    // the tail was removed. Removing index 2 of 3 leaves two entries, and min(2, 1) picks index 1.
    if (firstVisible_ == removed.get())
      firstVisible_ = items_.empty()
                          ? nullptr
                          : items_[static_cast<size_t>(std::min<ptrdiff_t>(index, Count() - 1))].get();
    return removed;
  }
  return nullptr;
}

// Both pointers are reset before the owner gets a message, so its handler cannot reach a destroyed
// entry through them.
void CPngDropList::Clear() {
  items_.clear();
  firstVisible_ = nullptr;
  selected_ = nullptr;
  if (owner_) owner_->SendWidgetMessage(WM_DROPLIST_SELECT, 0, 0);
  previousState_ = state_;
  Relayout(state_);
  Redraw();
}

// The entry must belong to this list or be null, which clears the selection; this is not checked.
// The open or closed state stays as it is, and the owner is told even if the entry was already
// selected.
void CPngDropList::Select(DropListItem* entry) {
  selected_ = entry;
  if (owner_) owner_->SendWidgetMessage(WM_DROPLIST_SELECT, reinterpret_cast<uintptr_t>(entry), 0);
  previousState_ = state_;
  Relayout(state_);
  Redraw();
}

// An id that is not in the list clears the selection.
void CPngDropList::SelectById(uint32_t deviceId) {
  DropListItem* found = nullptr;
  for (const auto& item : items_)
    if (item->deviceId == deviceId) found = item.get();
  Select(found);
}

void CPngDropList::SetState(int s) {
  previousState_ = state_;
  state_ = s;
  Relayout(s);
  Redraw();
}

void CPngDropList::Open() { SetState(kDropListOpen); }
void CPngDropList::Close() { SetState(kDropListClosed); }

void CPngDropList::Relayout(int s) {
  // Saved before the height changes, so that after closing the owner can still find the larger
  // area the list has left.
  previousOuterRect_ = outerRect_;
  if (s == kDropListOpen) {
    visibleRows_ = std::min(Count(), kMaxRows);
    // A third of a row is added below the last one. Three entries give 3 * 35 + 11 = 116 pixels,
    // and the outer height becomes 40 + 116 + 5 = 161.
    listRect_.h = visibleRows_ * kRowHeight + kRowHeight / 3;
    outerRect_.h = headerRect_.h + listRect_.h + kGap;
    rowsRect_.h = listRect_.h;
    downRect_.y = listRect_.y + listRect_.h - 20 - 1;
    downTriangle_ = {QPointF(downRect_.x + 10, downRect_.y + 15), QPointF(downRect_.x + 5, downRect_.y + 5),
                     QPointF(downRect_.x + 15, downRect_.y + 5)};
    if (!firstVisible_ && !items_.empty()) firstVisible_ = items_.front().get();
  } else {
    // Forgetting the first row makes the next opening start at the top of the list.
    firstVisible_ = nullptr;
    listRect_.h = rowsRect_.h = 0;
    outerRect_.h = headerRect_.h;
  }
}

void CPngDropList::Scroll(bool up) {
  previousOuterRect_ = outerRect_;
  const int first = IndexOf(firstVisible_);
  if (first < 0) return;
  if (up) {
    if (first == 0) return;
    firstVisible_ = items_[static_cast<size_t>(first - 1)].get();
  } else {
    // Scrolling down stops once the rest fits into eight rows. With 10 entries the first row can
    // move from index 0 to 2, where exactly 8 remain.
    if (RemainingFromFirstVisible() <= kMaxRows) return;
    firstVisible_ = items_[static_cast<size_t>(first + 1)].get();
  }
  state_ = kDropListOpen;
  Relayout(kDropListOpen);
  Redraw();
}

// front() needs a list that is not empty. A set firstVisible_ ensures that, since Clear and
// RemoveItem reset it when the last entry goes.
bool CPngDropList::UpArrowFilled() const { return firstVisible_ && firstVisible_ != items_.front().get(); }
bool CPngDropList::DownArrowFilled() const { return RemainingFromFirstVisible() > kMaxRows; }

void CPngDropList::Draw(PanelGraphics& g) const {
  if (!g.painter) {
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  QPainter& p = *g.painter;
  const bool open = state_ == kDropListOpen;
  // Being disabled outranks being open: the background is then the faintest, and no rows are drawn
  // even in the open state.
  FillRect(p, outerRect_, !enabled ? 0x14000000u : open ? 0x6E000000u : 0x32000000u);
  const bool showRows = open && enabled;
  // The line under the header ends inside the list's own width, so closing the list
  // restores every pixel it drew.
  if (showRows)
    StrokeLine(p, headerRect_.x, headerRect_.Bottom(), headerRect_.Right() - 1, headerRect_.Bottom(),
               0x32FFFFFF);

  const uint32_t headerColour = enabled ? 0xFEFFFFFFu : 0xFEC8C8C8u;
  if (selected_) {
    p.save();
    p.setFont(PanelFont(24, kFontRegular));
    p.setPen(Argb(headerColour));
    p.drawText(QRectF(headerRect_.x + 5, headerRect_.y + 5, 4000, 400), Qt::AlignLeft | Qt::AlignTop,
               ToQString(selected_->Text()));
    p.restore();
  }
  if (open)
    OutlineTriangle(p, headerTriangle_, 0xFEFFFFFF);
  else
    FillTriangle(p, headerTriangle_, headerColour);
  if (!showRows) return;

  const int first = IndexOf(firstVisible_);
  int y = listRect_.y;
  // visibleRows_ dates from the last layout, and entries may have been removed since, so the index
  // is also checked against Count(). An unset first row gives -1 and draws nothing.
  for (int row = 0; first >= 0 && row < visibleRows_ && first + row < Count(); ++row) {
    const DropListItem* item = items_[static_cast<size_t>(first + row)].get();
    SetSmoothing(p, Smoothing::HighQuality);
    const TextSize t = g.measurer ? g.measurer->Measure(item->Text(), 20, kFontRegular) : TextSize{};
    DrawTextLine(g, item->Text(), UiRect{rowsRect_.x + 5, y, rowsRect_.w, kRowHeight}, 24,
                 item == selected_ ? kFontBold : kFontRegular, 0xFEFFFFFF);
    SetSmoothing(p, Smoothing::None);
    // The underline runs 15 pixels past the measured width: a width of 100 gives a line from x + 5
    // to x + 120.
    StrokeLine(p, rowsRect_.x + 5, y + t.h + 4, rowsRect_.x + 20 + t.w, y + t.h + 4, 0x64FFFFFF, 3);
    y += kRowHeight;
  }
  if (Count() > kMaxRows) {
    StrokeLine(p, upRect_.x, upRect_.y + 2, downRect_.x, downRect_.Bottom() - 2, 0x32FFFFFF);
    if (UpArrowFilled())
      FillTriangle(p, upTriangle_, 0xFFFFFFFF);
    else
      OutlineTriangle(p, upTriangle_, 0xFEFFFFFF);
    if (DownArrowFilled())
      FillTriangle(p, downTriangle_, 0xFFFFFFFF);
    else
      OutlineTriangle(p, downTriangle_, 0xFEFFFFFF);
    StrokeRect(p, upRect_, 0x32FFFFFF);
    StrokeRect(p, downRect_, 0x32FFFFFF);
  }
}

bool CPngDropList::OnLButtonUp(int x, int y) {
  const bool inside = PointInRect(outerRect_, x, y);
  // A disabled list still claims clicks on its area but does not act on them.
  if (!enabled) return inside;
  if (!inside) {
    if (state_ == kDropListOpen) Close();
    return false;
  }
  if (PointInRect(headerRect_, x, y)) {
    if (state_ == kDropListClosed)
      Open();
    else
      Close();
    return true;
  }
  // The gap between header and list belongs to the outer rectangle, so a click there is consumed
  // without effect.
  if (!PointInRect(listRect_, x, y)) return true;
  if (PointInRect(rowsRect_, x, y)) {
    // The strip below the last row also yields a row number. With three entries, an offset of 110
    // gives row 3, which fails the Count() check, so the list stays open.
    const int row = (y - listRect_.y) / kRowHeight;
    const int first = IndexOf(firstVisible_);
    if (first >= 0 && first + row < Count()) {
      // Selecting comes first because closing resets firstVisible_, from which the clicked entry
      // was worked out.
      Select(items_[static_cast<size_t>(first + row)].get());
      Close();
    }
    return true;
  }
  if (PointInRect(downRect_, x, y))
    Scroll(false);
  else if (PointInRect(upRect_, x, y))
    Scroll(true);
  return true;
}

// A press inside is only claimed; the action follows on release. A press outside closes an open
// list at once and returns false.
bool CPngDropList::OnLButtonDown(int x, int y) {
  const bool inside = PointInRect(outerRect_, x, y);
  if (inside) return true;
  if (enabled && state_ == kDropListOpen) Close();
  return false;
}

}  // namespace nuvix
