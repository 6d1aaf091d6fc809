/*
 * Passes the Qt events of a frameless window to a PanelMainWindow and paints that model's compose
 * image. The constructor takes the window size from the image, then registers the view and the
 * handlers through which the model moves the window and shows tooltips. Mouse positions go to the
 * model in window pixels, except during a drag. The model is held by reference and still called in
 * the destructor, so it must outlive the view.
 */
#include "panel/ui/panel_window_view.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "panel/ui/main_window.h"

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
  model_.SetMoveHandler([this](int dx, int dy) {
    const QPoint to = pos() + QPoint(dx, dy);
    if (to.x() != 0 && to.y() != 0) move(to);
  });
  model_.SetTooltipHandler([this](const std::u16string& text) {
    if (text.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(QCursor::pos(), QString::fromStdU16String(text), this);
  });
}

PanelWindowView::~PanelWindowView() {
  // Both handlers capture this, so they are taken back before the widget is gone; a later call
  // would reach a dead object.
  model_.SetMoveHandler({});
  model_.SetTooltipHandler({});
  model_.SetView(nullptr);
}

void PanelWindowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source copies the image's alpha into the window instead of blending it over what is already
  // there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, model_.surfaces().compose);
}

void PanelWindowView::mouseMoveEvent(QMouseEvent* event) {
  // The window itself moves during a drag, so only screen coordinates give a steady reference.
  if (model_.dragging()) {
    const QPoint g = event->globalPosition().toPoint();
    model_.OnScreenMouseMove(g.x(), g.y());
    return;
  }
  const QPoint pos = event->position().toPoint();
  model_.OnMouseMove(pos.x(), pos.y());
}

void PanelWindowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  model_.OnLButtonDown(pos.x(), pos.y(), event->globalPosition().toPoint());
}

void PanelWindowView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  model_.OnLButtonUp(pos.x(), pos.y());
}

void PanelWindowView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  model_.OnLButtonDblClk(pos.x(), pos.y());
}

void PanelWindowView::leaveEvent(QEvent*) { model_.OnMouseLeave(); }

void PanelWindowView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key() == Qt::Key_Escape ? kKeyEsc : event->key() == Qt::Key_F4 ? kKeyF4 : 0;
  // Keys mapped to 0 and keys the model does not take go on to QWidget.
  if (key && model_.OnKeyDown(key)) return;
  QWidget::keyPressEvent(event);
}

void PanelWindowView::closeEvent(QCloseEvent* event) {
  // While the program ends (Exit, a quit signal, the session's end) the close goes through.
  if (model_.quitting()) {
    event->accept();
    return;
  }
  // Refusing the event keeps Qt from hiding the window; what follows is up to the model.
  event->ignore();
  model_.OnCloseRequest();
}

void PanelWindowView::SetTitleMenu(TrayMenuActions actions) {
  titleMenu_ = std::make_unique<TrayMenuActions>(std::move(actions));
}

// The right and bottom edges lie outside: with x = 0 and w = 100, columns 0 to 99 count. Each hit
// builds a new menu, which the caller owns.
std::unique_ptr<QMenu> PanelWindowView::TitleMenuAt(const QPoint& pos) const {
  const UiRect& title = model_.layout().titleBar;
  if (!titleMenu_ || pos.x() < title.x || pos.y() < title.y || pos.x() >= title.x + title.w ||
      pos.y() >= title.y + title.h)
    return nullptr;
  return MakeSessionMenu(*titleMenu_);
}

void PanelWindowView::contextMenuEvent(QContextMenuEvent* event) {
  if (std::unique_ptr<QMenu> menu = TitleMenuAt(event->pos())) {
    menu->exec(event->globalPos());
    return;
  }
  QWidget::contextMenuEvent(event);
}

}  // namespace nuvix
