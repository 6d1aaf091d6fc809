/*
 * Draws a number centred on a translucent fill and shows the picture in a topmost window; ShowMark
 * renders it once, and paintEvent only copies it.
 */
#include "panel/ui/screen_mark.h"

#include <QFontMetricsF>
#include <QPainter>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

QImage RenderScreenMark(int w, int h, int number) {
  // An empty or negative size gives a null image.
  if (w <= 0 || h <= 0) return QImage();
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  SetSmoothing(p, Smoothing::HighQuality);
  const QString text = QString::number(number);
  const QFont font = PanelFont(h, kFontBold);
  QFontMetricsF fm(font);
  const QRectF box = fm.boundingRect(QRectF(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, text);
  const int tw = static_cast<int>(box.width());
  const int th = static_cast<int>(box.height());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(QRect(0, 0, w, h), Argb(kScreenMarkFill));
  // Back to blending, so the smoothed edges of the digits mix with the fill.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setFont(font);
  p.setPen(Argb(kScreenMarkText));
  // drawText takes the baseline, hence the added ascent. With w = 200 and tw = 60 the text starts
  // at x = 70.
  p.drawText(QPointF(w / 2 - tw / 2, h / 2 - th / 2 + fm.ascent()), text);
  return image;
}

CScreenMarkDlg::CScreenMarkDlg()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void CScreenMarkDlg::ShowMark(int x, int y, int w, int h, int number) {
  // Hidden during the change, so the old number does not appear at the new place.
  hide();
  image_ = RenderScreenMark(w, h, number);
  setGeometry(x, y, w, h);
  show();
  update();
}

void CScreenMarkDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, image_);
}

}  // namespace nuvix
