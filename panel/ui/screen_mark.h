#pragma once
// A borderless overlay that puts a large number on an area of the screen (to tell the
// displays apart): translucent dark teal with the number in white, above every window.
#include <QImage>
#include <QWidget>

namespace nuvix {

inline constexpr uint32_t kScreenMarkFill = 0xAA002828;
inline constexpr uint32_t kScreenMarkText = 0xFEFFFFFF;

// The mark's image: w x h filled with the translucent colour, the number centred in
// Arial bold h pixels high.
QImage RenderScreenMark(int w, int h, int number);

class CScreenMarkDlg final : public QWidget {
 public:
  CScreenMarkDlg();
  // Replaces the image and shows it at (x, y) with size w x h in screen pixels.
  void ShowMark(int x, int y, int w, int h, int number);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace nuvix
