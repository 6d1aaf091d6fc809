#pragma once
// The About page: the logo and the product text.
#include <QImage>

#include "panel/ui/main_window_page.h"

namespace nuvix {

class AboutPage final : public MainWindowPage {
 public:
  using MainWindowPage::MainWindowPage;
  void LoadImages();
  void Paint(QPainter& p) override;

 private:
  QImage logo_;
};

}  // namespace nuvix
