#include "panel/ui/panel_window_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace nuvix {

PanelWindowView::PanelWindowView(PanelMainWindow& model)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), model_(model) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setWindowTitle(QString::fromLatin1(kMainWindowTitle));
  const QSize size = model_.surfaces().compose.size();
  setFixedSize(size);
  model_.SetView(this);
}

PanelWindowView::~PanelWindowView() { model_.SetView(nullptr); }

void PanelWindowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, model_.surfaces().compose);
}

void PanelWindowView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  model_.OnMouseMove(pos.x(), pos.y());
}

void PanelWindowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  model_.OnLButtonDown(pos.x(), pos.y());
}

void PanelWindowView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  model_.OnLButtonUp(pos.x(), pos.y());
}

void PanelWindowView::leaveEvent(QEvent*) { model_.OnMouseLeave(); }

}  // namespace nuvix
