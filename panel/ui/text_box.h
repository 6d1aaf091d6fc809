#pragma once
// The panel's read-only text field: lines of text on a dark box, newest at the bottom.
// A file path too wide for the box is shortened in the middle ("/home/.../f.kts") and
// stays shortened. No window: the owner draws it, forwards clicks and handles
// WM_TEXTBOX_REDRAW and WM_WIDGET_CLICK (wParam the box).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "panel/ui/panel_graphics.h"
#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

namespace nuvix {

inline constexpr size_t kTextBoxLineChars = 199;
inline constexpr size_t kTextBoxSetTextBytes = 127;

class CPngTextBox {
 public:
  CPngTextBox(WidgetOwner* owner, int x, int y, int w, int h, uint32_t textColour);
  CPngTextBox(const CPngTextBox&) = delete;
  CPngTextBox& operator=(const CPngTextBox&) = delete;

  // Appends one line, cut to 199 characters.
  void AddLine(std::u16string_view text);
  // The only line becomes the UTF-8 text, cut to 127 bytes (at a character boundary).
  void SetText(std::string_view text);
  void Clear();
  // Draws the box; a line shortened to fit replaces the stored one.
  void Draw(PanelGraphics& g);
  bool HitTest(int x, int y) const;
  bool OnClick(int x, int y);

  const std::vector<std::u16string>& lines() const { return lines_; }
  const UiRect& rect() const { return rect_; }
  // The owner's relayout; the lines stay as stored (a shortened path stays shortened).
  void SetRect(const UiRect& rect) { rect_ = rect; }
  int maxLines() const { return maxLines_; }
  int lineHeight() const { return lineHeight_; }
  // The lines Draw shows (the newest that fit).
  std::vector<std::u16string> ShownLines() const;

  bool visible = true;  // set directly by the owner

 private:
  void ClearLines();
  void Redraw();

  UiRect rect_;
  WidgetOwner* owner_ = nullptr;
  std::vector<std::u16string> lines_;
  int maxLines_ = 0;
  int fontSize_ = 12;
  int lineGap_ = 3;
  int lineHeight_ = 0;
  uint32_t backColour_ = 0xFE34373C;
  uint32_t textColour_ = 0xFEFFFFFF;
};

// The shortened forms of a path, longest first: each drops one more directory before the
// file name ("/a/b/c/f" gives "/a/b/.../f", "/a/.../f", "/.../f"). Empty with fewer than
// two '/'.
std::vector<std::u16string> ShortenedPathForms(std::u16string_view path);

}  // namespace nuvix
