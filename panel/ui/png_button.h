#pragma once
// The owner-drawn buttons of the main window: plain objects that keep their rectangle,
// images and caption, draw themselves into the painter they are given and are fed the
// window's mouse events. A change of look sends WM_WIDGET_REDRAW to the owner, a click
// WM_WIDGET_CLICK (wParam the button).
#include <QImage>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/ui/panel_graphics.h"
#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

namespace nuvix {

enum ButtonState : int32_t { kButtonNormal = 0, kButtonHover = 1, kButtonDisabled = 2, kButtonPressed = 3 };
enum TextLayout : int32_t {
  kTextLeft = 0,
  kImageLeftTextRight = 1,
  kImageTopTextBottom = 3,
  kTextCentred = 4,
};

// PNG resources 239 to 248: the digits 0 to 9 of the number badge, 17 x 25 px.
inline constexpr int kDigitImageFirst = 239;

class CPngButton {
 public:
  // Image-and-text button.
  CPngButton(WidgetOwner* owner, const UiRect& rect, int imageNormal, int imageHover, int imagePressed,
             int imageDisabled, uint32_t textId, int maxFontSize, int layout, bool drawBorder,
             bool fillBackground);
  // Image button: bordered, no text.
  CPngButton(WidgetOwner* owner, const UiRect& rect, int imageNormal, int imageHover, int imagePressed,
             int imageDisabled);
  // Text button: bordered, text centred.
  CPngButton(WidgetOwner* owner, const UiRect& rect, uint32_t textId, int maxFontSize);
  // Bare button: no image, no text, no border.
  CPngButton(WidgetOwner* owner, const UiRect& rect);
  virtual ~CPngButton() = default;
  CPngButton(const CPngButton&) = delete;
  CPngButton& operator=(const CPngButton&) = delete;

  void SetState(int32_t state);
  void Enable();
  void Disable();
  // The caption at the largest size up to maxFontSize that fits, on one line or wrapped
  // onto the lines the button has room for (text buttons and the text right of an image).
  void RefitText(int maxFontSize);
  // The largest size up to 16 px at which the caption fits its room.
  int GetFittedFontSize() const;
  void Draw(PanelGraphics& g) const;

  // Client coordinates; true when the event was the button's.
  virtual bool OnMouseMove(int x, int y);
  virtual bool OnMouseLeave();
  virtual bool OnLButtonDown(int x, int y);
  virtual bool OnLButtonUp(int x, int y);

  // Set directly by the owner.
  const QImage* tensDigit = nullptr;
  const QImage* unitsDigit = nullptr;
  std::array<QImage, 10> digitImages;
  bool showBadge = false;
  bool visible = false;
  WidgetOwner* owner = nullptr;
  bool enabled = true;
  bool fillBackground = false;
  int32_t state = kButtonNormal;
  int32_t layout = kTextLeft;
  int32_t fontSize = 0;
  uint32_t textColour = 0xFEFFFFFF;
  uint32_t fillColour = 0xFE969696;
  uint32_t textColourEnabled = 0xFEFFFFFF;
  uint32_t textColourDisabled = 0xFE969696;
  uint32_t fillColourEnabled = 0xFE969696;
  uint32_t fillColourDisabled = 0xFE323232;
  uint32_t borderColour = 0xFE969696;
  uint32_t borderNormal = 0xFE969696;
  uint32_t borderDisabled = 0xFE969696;
  uint32_t borderHover = 0xFEFFFFFF;
  uint32_t borderPressed = 0xFEC8C8C8;
  QImage currentImage;
  QImage imageNormal, imageHover, imageDisabled, imagePressed;
  std::u16string text;  // at most 199 units
  UiRect rect, frameRect, imageRect, textRect;
  // The caption takes several lines of textRect (drawn as a block, centred vertically).
  bool textWrapped = false;
  bool drawBorder = false;
  int32_t margin = 2;

 protected:
  void Redraw();

 private:
  static constexpr int kCaptionFitStart = 16;
  // Where the caption may wrap; empty for the layouts that keep it on one line.
  UiRect WrapBox() const;
  void InitCommon(WidgetOwner* owner, const UiRect& rect);
  void LoadDigitImages();
  void FinishConstruction();
};

// Shows n (0 to 99) in the button's badge; any other value hides it.
void SetButtonBadge(CPngButton& button, int n);

class CPngSwitchButton : public CPngButton {
 public:
  CPngSwitchButton(WidgetOwner* owner, const UiRect& rect, int onNormal, int offNormal, int onHover,
                   int offHover, int onPressed, int offPressed, int imageDisabled);

  void SwitchOn();
  void SwitchOff();

  QImage onNormal, offNormal, onHover, offHover, onPressed, offPressed;
};

// The smallest fitted caption size of a group of buttons, at most maximum; Apply refits
// the group to it.
int GroupFontSize(const std::vector<CPngButton*>& group, int maximum);
void ApplyGroupFontSize(const std::vector<CPngButton*>& group, int maximum);

}  // namespace nuvix
