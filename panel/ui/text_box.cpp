/*
 * Keeps a list of text lines and paints the newest ones that fit into a bordered box. Changes to
 * the text end in Redraw, which only tells the owner; the painting happens when the owner calls
 * Draw. Draw also writes to the list, since a path it has to shorten replaces the stored line.
 */
#include "panel/ui/text_box.h"

#include <QPainter>

#include <algorithm>

namespace nuvix {

// The owner must not be null, as its measurer is used here. The box sits one pixel inside the
// given area on each side. With h 100 and a line height of 15 the step is 18, and 90 / 18 gives 5
// lines.
CPngTextBox::CPngTextBox(WidgetOwner* owner, int x, int y, int w, int h, uint32_t textColour)
    : rect_{x + 1, y + 1, w - 2, h - 2}, owner_(owner), textColour_(textColour) {
  lineHeight_ = MeasureText(owner_->Measurer(), u"Test", fontSize_).h;
  const int step = lineGap_ + lineHeight_;
  maxLines_ = step > 0 ? (h - 10) / step : 0;
  Redraw();
}

void CPngTextBox::Redraw() {
  // The owner handles this before the call returns, and for the constructor's call that is before
  // the new box's address can be assigned.
  if (owner_) owner_->SendWidgetMessage(WM_TEXTBOX_REDRAW, reinterpret_cast<uintptr_t>(this), 0);
}

void CPngTextBox::AddLine(std::u16string_view text) {
  lines_.emplace_back(text.substr(0, kTextBoxLineChars));
  Redraw();
}

void CPngTextBox::SetText(std::string_view text) {
  size_t n = std::min(text.size(), kTextBoxSetTextBytes);
  // Never split a character: back off over continuation bytes to the start of a sequence
  // that does not fit whole.
  if (n < text.size()) {
    // If a three-byte character starts at byte 126, byte 127 is a continuation byte, so the cut
    // moves back to 126. If a character ends exactly at the limit, byte 127 starts the next one
    // and the cut stays.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    n = start;
  }
  ClearLines();
  std::u16string line = FromQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(n)));
  lines_.push_back(line.substr(0, kTextBoxLineChars));
  Redraw();
}

void CPngTextBox::ClearLines() { lines_.clear(); }

void CPngTextBox::Clear() {
  ClearLines();
  Redraw();
}

std::vector<std::u16string> CPngTextBox::ShownLines() const {
  if (lines_.empty() || maxLines_ < 1) return {};
  const size_t shown = std::min(lines_.size(), static_cast<size_t>(maxLines_));
  return std::vector<std::u16string>(lines_.end() - static_cast<ptrdiff_t>(shown), lines_.end());
}

std::vector<std::u16string> ShortenedPathForms(std::u16string_view path) {
  std::vector<std::u16string> forms;
  const size_t last = path.rfind(u'/');
  if (last == std::u16string_view::npos) return forms;
  const std::u16string_view name = path.substr(last + 1);
  std::u16string_view head = path.substr(0, last);
  // The first pass already drops one directory. A relative "a/b/f" gives just "a/.../f", as the
  // head "a" has no slash left to cut at.
  while (true) {
    const size_t cut = head.rfind(u'/');
    if (cut == std::u16string_view::npos) break;
    head = head.substr(0, cut);
    std::u16string form(head);
    form += u"/.../";
    form += name;
    forms.push_back(std::move(form));
  }
  return forms;
}

void CPngTextBox::Draw(PanelGraphics& g) {
  if (!visible) return;
  if (!g.painter) {
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  QPainter& p = *g.painter;
  FillRect(p, rect_, backColour_);
  const TextMeasurer& m = owner_->Measurer();
  if (!lines_.empty() && maxLines_ >= 1) {
    const size_t shown = std::min(lines_.size(), static_cast<size_t>(maxLines_));
    int y = rect_.y + 5;
    const int width = rect_.w - 10;
    // With 8 stored lines and room for 5, this draws indexes 3 to 7, the same choice as
    // ShownLines.
    for (size_t i = lines_.size() - shown; i < lines_.size(); ++i) {
      std::u16string& line = lines_[i];
      TextSize t = MeasureText(m, line, fontSize_);
      // A line that measures taller than the sample text gets a taller row, so the next one does
      // not overlap it.
      const int rowHeight = std::max(lineHeight_, t.h);
      if (t.w > width) {
        // The forms come longest first, so the first that fits keeps the most of the path. If none
        // fits, or the line is no path, the full text is drawn.
        for (const std::u16string& form : ShortenedPathForms(line)) {
          if (MeasureText(m, form, fontSize_).w <= width) {
            line = form;
            break;
          }
        }
      }
      DrawTextLine(g, line, UiRect{rect_.x + 5, y, width, rowHeight}, fontSize_, kFontRegular, textColour_);
      y += lineGap_ + rowHeight;
    }
  }
  StrokeRect(p, rect_, 0xB4A6A8AB);
}

bool CPngTextBox::HitTest(int x, int y) const { return visible && PointInRect(rect_, x, y); }

// True means the click was inside a visible box, even when there is no owner to tell.
bool CPngTextBox::OnClick(int x, int y) {
  if (!HitTest(x, y)) return false;
  if (owner_) owner_->SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(this), 0);
  return true;
}

}  // namespace nuvix
