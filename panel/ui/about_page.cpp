/*
 * Paints the logo, once LoadImages has loaded it, and the product text, which is fetched by its
 * number on every paint and so needs no loading step; a missing logo is left out.
 */
#include "panel/ui/about_page.h"

#include <QPainter>

#include "panel/ui/main_layout.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

constexpr int kLogo = 449;
constexpr uint32_t kTextAbout = 500;
constexpr int kAboutTextMax = 10240;

}  // namespace

void AboutPage::LoadImages() { LoadPngResource(kLogo, &logo_); }

void AboutPage::Paint(QPainter& p) {
  const MainLayout& l = host_.layout();
  if (!logo_.isNull()) p.drawImage(QRectF(l.logo.x, l.logo.y, l.logo.w, l.logo.h), logo_);
  PanelGraphics g{&p, &host_.Measurer()};
  DrawTextBlock(g, LoadLangText(kTextAbout, kAboutTextMax), l.aboutText, 15, kFontRegular, 0xFEFFFFFF,
                TextAlign::Near, TextAlign::Near);
}

}  // namespace nuvix
