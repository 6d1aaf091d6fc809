/*
 * Lays out, draws and tracks the state of buttons that are not widgets of their own. A constructor
 * loads images and caption, computes the image and text rectangles and ends in FinishConstruction.
 * From then on mouse events change the state, SetState picks the matching image and border colour,
 * and a message asks the owner to repaint; Draw only reads what was chosen. The owner also
 * supplies the text measurer, so a button whose caption is fitted needs a non-null owner, although
 * Redraw accepts null.
 */
#include "panel/ui/png_button.h"

#include <QPainter>

#include <algorithm>

namespace nuvix {

namespace {

// Id 0 means no image: the result stays null and Draw leaves it out.
QImage LoadImageOrNone(int id) {
  QImage image;
  if (id != 0) LoadPngResource(id, &image);
  return image;
}

std::u16string LoadCaption(uint32_t textId) { return LoadLangText(textId, 200); }

}  // namespace

// Runs first in every constructor, because WrapBox, the caption fitting and Redraw read the rect,
// margin and owner set here.
void CPngButton::InitCommon(WidgetOwner* o, const UiRect& r) {
  owner = o;
  rect = r;
  frameRect = UiRect{r.x, r.y, r.w - 1, r.h - 1};
  margin = 2;
  textColour = textColourEnabled;
  fillColour = fillColourEnabled;
  state = kButtonNormal;
  borderColour = borderNormal;
  enabled = true;
  LoadDigitImages();
}

void CPngButton::LoadDigitImages() {
  showBadge = false;
  tensDigit = nullptr;
  unitsDigit = nullptr;
  // Each button holds its own ten digits, and the badge pointers point into this array, so they
  // last as long as the button.
  for (int i = 0; i < 10; ++i) LoadPngResource(kDigitImageFirst + i, &digitImages[static_cast<size_t>(i)]);
}

void CPngButton::FinishConstruction() {
  // The images must be loaded by now; currentImage is a copy that does not follow later changes of
  // imageNormal.
  currentImage = imageNormal;
  Redraw();
  visible = true;
}

CPngButton::CPngButton(WidgetOwner* o, const UiRect& r, int normal, int hover, int pressed, int disabled,
                       uint32_t textId, int maxFontSize, int textLayout, bool border, bool fill) {
  InitCommon(o, r);
  imageNormal = LoadImageOrNone(normal);
  imageHover = LoadImageOrNone(hover);
  imagePressed = LoadImageOrNone(pressed);
  imageDisabled = LoadImageOrNone(disabled);
  text = LoadCaption(textId);
  layout = textLayout;
  drawBorder = border;
  fillBackground = fill;
  const int iw = r.w - 5;
  const int ih = r.h - 5;
  // WrapBox reads rect and layout, so both are set before the fit.
  const CaptionFit fit = FitCaption(owner->Measurer(), text, r, WrapBox(), maxFontSize);
  const TextSize t = MeasureText(owner->Measurer(), text, fit.size);
  fontSize = fit.size;
  textWrapped = fit.wrapped;
  if (layout == kImageLeftTextRight) {
    // For a 100 x 30 button at (0, 0), ih is 25: the image takes 25 x 25 at (2, 2) and the text 70
    // x 25 at (27, 2).
    imageRect = UiRect{r.x + 2, r.y + 2, ih, ih};
    textRect = UiRect{r.x + 2 + ih, r.y + 2, iw - ih, ih};
  } else if (layout == kImageTopTextBottom) {
    // For an 80 x 60 button at (0, 0) with a 40 x 12 caption, the text starts at (20, 46) and the
    // 55 px square image at (12, 2).
    textRect = UiRect{(r.w - t.w) / 2 + r.x, r.y + r.h - 2 - t.h, iw, t.h};
    const int side = std::min(r.w, ih);
    imageRect = UiRect{(r.w - side) / 2 + r.x, r.y + 2, side, side};
  } else {
    imageRect = UiRect{r.x + 2, r.y + 2, iw, ih};
    textRect = UiRect{(r.w - t.w) / 2 + r.x, (r.h - t.h) / 2 + r.y, iw, t.h};
  }
  if (textWrapped) textRect = WrapBox();
  FinishConstruction();
}

CPngButton::CPngButton(WidgetOwner* o, const UiRect& r, int normal, int hover, int pressed, int disabled) {
  InitCommon(o, r);
  imageNormal = LoadImageOrNone(normal);
  imageHover = LoadImageOrNone(hover);
  imagePressed = LoadImageOrNone(pressed);
  imageDisabled = LoadImageOrNone(disabled);
  drawBorder = true;
  fillBackground = false;
  // The shorter side sets the square: 40 x 32 gives an image of 27 x 27.
  const int side = std::min(r.w, r.h) - 5;
  imageRect = UiRect{r.x + 2, r.y + 2, side, side};
  fontSize = 0;
  FinishConstruction();
}

CPngButton::CPngButton(WidgetOwner* o, const UiRect& r, uint32_t textId, int maxFontSize) {
  InitCommon(o, r);
  text = LoadCaption(textId);
  layout = kTextCentred;
  drawBorder = true;
  fillBackground = false;
  const CaptionFit fit = FitCaption(owner->Measurer(), text, r, WrapBox(), maxFontSize);
  const TextSize t = MeasureText(owner->Measurer(), text, fit.size);
  fontSize = fit.size;
  textWrapped = fit.wrapped;
  textRect = textWrapped ? WrapBox() : UiRect{(r.w - t.w) / 2 + r.x, (r.h - t.h) / 2 + r.y, r.w - 5, t.h};
  FinishConstruction();
}

CPngButton::CPngButton(WidgetOwner* o, const UiRect& r) {
  InitCommon(o, r);
  drawBorder = false;
  fillBackground = false;
  FinishConstruction();
}

void CPngButton::Redraw() {
  if (owner) owner->SendWidgetMessage(WM_WIDGET_REDRAW, reinterpret_cast<uintptr_t>(this), 0);
}

// Changes only the state, image and border; the enabled flag and the text and fill colours belong
// to Enable and Disable. An unknown value is stored but keeps the previous image and border.
void CPngButton::SetState(int32_t s) {
  state = s;
  switch (s) {
    case kButtonNormal:
      currentImage = imageNormal;
      borderColour = borderNormal;
      break;
    case kButtonHover:
      currentImage = imageHover;
      borderColour = borderHover;
      break;
    case kButtonDisabled:
      currentImage = imageDisabled;
      borderColour = borderDisabled;
      break;
    case kButtonPressed:
      currentImage = imagePressed;
      borderColour = borderPressed;
      break;
    default:
      break;
  }
  Redraw();
}

// Goes back to the normal look even under the cursor; the next mouse move inside brings hover
// back.
void CPngButton::Enable() {
  textColour = textColourEnabled;
  fillColour = fillColourEnabled;
  currentImage = imageNormal;
  enabled = true;
  state = kButtonNormal;
  borderColour = borderNormal;
  Redraw();
}

void CPngButton::Disable() {
  textColour = textColourDisabled;
  fillColour = fillColourDisabled;
  currentImage = imageDisabled;
  enabled = false;
  state = kButtonDisabled;
  borderColour = borderDisabled;
  Redraw();
}

UiRect CPngButton::WrapBox() const {
  switch (layout) {
    // A 100 x 30 button at (0, 0) with margin 2 gives 96 x 28 at (2, 1).
    case kTextCentred:
      // Inside the border, a pixel clear of it.
      return UiRect{rect.x + margin, rect.y + 1, rect.w - 2 * margin, rect.h - 2};
    case kImageLeftTextRight: {
      const int ih = rect.h - 5;
      return UiRect{rect.x + 2 + ih, rect.y + 2, rect.w - 5 - ih, ih};
    }
    default:
      // A tab's caption stands under its image on one line.
      return UiRect{};
  }
}

void CPngButton::RefitText(int maxFontSize) {
  const CaptionFit fit = FitCaption(owner->Measurer(), text, rect, WrapBox(), maxFontSize);
  const int size = fit.size;
  const TextSize t = MeasureText(owner->Measurer(), text, size);
  textWrapped = fit.wrapped;
  // A wrapped caption takes the whole box, since Draw centres the block vertically in it.
  if (textWrapped) {
    textRect = WrapBox();
    fontSize = size;
    Redraw();
    return;
  }
  switch (layout) {
    case kImageTopTextBottom:
      textRect = UiRect{(rect.w - t.w) / 2 + rect.x, rect.y + rect.h - margin - t.h, t.w, t.h};
      break;
    case kTextCentred:
      textRect = UiRect{(rect.w - t.w) / 2 + rect.x, (rect.h - t.h) / 2 + rect.y, t.w, t.h};
      break;
    case kTextLeft:
      textRect = UiRect{rect.x, (rect.h - t.h) / 2 + rect.y, t.w, t.h};
      break;
    // Text right of an image keeps its rectangle, which depends on the button's size and not on
    // the caption's.
    default:
      break;
  }
  fontSize = size;
  Redraw();
}

// Starts at kCaptionFitStart whatever the current fontSize, and measures against the present
// textRect. The button is not changed.
int CPngButton::GetFittedFontSize() const {
  return FitCaption(owner->Measurer(), text, textRect, WrapBox(), kCaptionFitStart).size;
}

void CPngButton::Draw(PanelGraphics& g) const {
  if (!visible) return;
  if (!g.painter) {
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  QPainter& p = *g.painter;
  // Later steps paint over earlier ones: fill, border, image, badge, caption.
  if (fillBackground) FillRect(p, frameRect, fillColour);
  if (drawBorder) StrokeRect(p, frameRect, borderColour);
  if (!currentImage.isNull() && imageRect.w > 0 && imageRect.h > 0)
    p.drawImage(QRectF(imageRect.x, imageRect.y, imageRect.w, imageRect.h), currentImage);
  if (showBadge) {
    auto digit = [&](const QImage* image, int dx) {
      if (image && !image->isNull()) p.drawImage(QRectF(rect.x + dx, rect.y + 7, 16, 25), *image);
    };
    // Digits are 16 px wide: a pair covers 10 to 41 from the left edge, and a single digit at 17
    // to 33 has nearly the same centre.
    if (tensDigit) {
      digit(tensDigit, 10);
      digit(unitsDigit, 25);
    } else {
      digit(unitsDigit, 17);
    }
  }
  if (text.empty()) return;
  if (textWrapped)
    DrawTextBlock(g, text, textRect, fontSize, kFontRegular, textColour,
                  layout == kTextCentred ? TextAlign::Centre : TextAlign::Near, TextAlign::Centre);
  else
    DrawTextLineIn(g, text, textRect, rect, fontSize, kFontRegular, textColour);
}

bool CPngButton::OnMouseMove(int x, int y) {
  if (!visible) return false;
  const bool inside = PointInRect(rect, x, y);
  // A disabled button still claims events inside its rectangle but never changes its look.
  if (state == kButtonDisabled) return inside;
  if (inside) {
    if (state == kButtonNormal) SetState(kButtonHover);
    return true;
  }
  // Only hover falls back here; a pressed button stays pressed while the cursor is outside, until
  // the release.
  if (state == kButtonHover) SetState(kButtonNormal);
  return false;
}

bool CPngButton::OnMouseLeave() {
  if (state != kButtonHover) return false;
  SetState(kButtonNormal);
  return true;
}

bool CPngButton::OnLButtonDown(int x, int y) {
  if (!visible) return false;
  const bool inside = PointInRect(rect, x, y);
  if (state == kButtonDisabled) return inside;
  if (!inside) return false;
  SetState(kButtonPressed);
  return true;
}

bool CPngButton::OnLButtonUp(int x, int y) {
  if (!visible) return false;
  const bool inside = PointInRect(rect, x, y);
  if (state == kButtonDisabled) return inside;
  if (inside) {
    // Hover is set before the click is sent, so a state the owner sets in response, such as
    // disabled, is not overwritten. No member is touched after the send.
    SetState(kButtonHover);
    if (owner) owner->SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(this), 0);
    return true;
  }
  if (state == kButtonPressed) SetState(kButtonNormal);
  return false;
}

// 42 shows digits 4 and 2; 7 leaves tensDigit null and shows one digit. No redraw is sent, so the
// change appears at the next paint.
void SetButtonBadge(CPngButton& button, int n) {
  if (n < 0 || n > 99) {
    button.showBadge = false;
    button.tensDigit = button.unitsDigit = nullptr;
    return;
  }
  button.tensDigit = n >= 10 ? &button.digitImages[static_cast<size_t>(n / 10)] : nullptr;
  button.unitsDigit = &button.digitImages[static_cast<size_t>(n % 10)];
  button.showBadge = true;
}

CPngSwitchButton::CPngSwitchButton(WidgetOwner* o, const UiRect& r, int onN, int offN, int onH, int offH,
                                   int onP, int offP, int disabled)
    : CPngButton(o, r) {
  onNormal = LoadImageOrNone(onN);
  offNormal = LoadImageOrNone(offN);
  onHover = LoadImageOrNone(onH);
  offHover = LoadImageOrNone(offH);
  onPressed = LoadImageOrNone(onP);
  offPressed = LoadImageOrNone(offP);
  imageDisabled = LoadImageOrNone(disabled);
  const int side = std::min(r.w, r.h) - 4;
  imageRect = UiRect{r.x + 2, r.y + 2, side, side};
  // The base constructor finished without images, so this call gives the switch its first look.
  SwitchOff();
}

// Enable comes first and copies the old imageNormal into currentImage; SetState then picks again
// from the new set. A disabled switch becomes enabled by this.
void CPngSwitchButton::SwitchOn() {
  Enable();
  imageNormal = onNormal;
  imageHover = onHover;
  imagePressed = onPressed;
  SetState(state);
}

void CPngSwitchButton::SwitchOff() {
  Enable();
  imageNormal = offNormal;
  imageHover = offHover;
  imagePressed = offPressed;
  SetState(state);
}

// Fitted sizes 16, 13 and 14 with a maximum of 16 give 13; an empty group gives the maximum.
int GroupFontSize(const std::vector<CPngButton*>& group, int maximum) {
  int size = maximum;
  for (const CPngButton* b : group) size = std::min(size, b->GetFittedFontSize());
  return size;
}

void ApplyGroupFontSize(const std::vector<CPngButton*>& group, int maximum) {
  const int size = GroupFontSize(group, maximum);
  // When every caption fits at the maximum, the buttons keep their present layout.
  if (size < maximum)
    for (CPngButton* b : group) b->RefitText(size);
}

}  // namespace nuvix
