#include "panel/ui/calibration_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "panel/ui/calibration_drawing.h"

namespace nuvix {

namespace {

constexpr Qt::WindowFlags kCalWindowFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

Qt::CursorShape ShapeOf(CalCursor c) {
  switch (c) {
    case CalCursor::kSizeNwSe:
      return Qt::SizeFDiagCursor;
    case CalCursor::kSizeNeSw:
      return Qt::SizeBDiagCursor;
    case CalCursor::kSizeWe:
      return Qt::SizeHorCursor;
    case CalCursor::kSizeNs:
      return Qt::SizeVerCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

// "CalWindow": shows the composed image and passes keys and the mouse to the run.
class CalTargetWidget final : public QWidget {
 public:
  explicit CalTargetWidget(CCalibrationWindow& owner) : QWidget(nullptr, kCalWindowFlags), owner_(owner) {
    setWindowTitle(QStringLiteral("CalWindow"));
    setObjectName(QStringLiteral("CalWinClass"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, owner_.compose_);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key() == Qt::Key_Escape                                ? 27
                    : e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ? 13
                                                                              : 0;
    if (key) owner_.OnKeyDown(key);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    owner_.run_.OnMouseDown(p.x(), p.y());
    owner_.RedrawDirty();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    owner_.run_.OnMouseUp(p.x(), p.y());
    owner_.RedrawDirty();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    const QPoint g = e->globalPosition().toPoint();
    owner_.run_.OnMouseMove(p.x(), p.y(), g.x(), g.y());
    owner_.RedrawDirty();
  }

 private:
  CCalibrationWindow& owner_;
};

// "CalMainWnd": the state of every tile over the virtual screen.
class CalStatusWidget final : public QWidget {
 public:
  explicit CalStatusWidget(const QImage& surface)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
        surface_(surface) {
    setWindowTitle(QStringLiteral("CalMainWnd"));
    setObjectName(QStringLiteral("CalMainClass"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, surface_);
  }

 private:
  const QImage& surface_;
};

std::vector<CalDisplay> CalDisplaysOf(const DisplayList& list) {
  std::vector<CalDisplay> out;
  for (const auto& e : list.entries)
    out.push_back(CalDisplay{CalScreenRect{e->monitor.x, e->monitor.y, e->monitor.w, e->monitor.h},
                             e->rotation, e->wallRows, e->wallCols});
  return out;
}

CCalibrationWindow::CCalibrationWindow() = default;

CCalibrationWindow::~CCalibrationWindow() {
  run_.SetView(nullptr);
  run_.FreeLists();
}

QWidget* CCalibrationWindow::targetWindow() const { return target_.get(); }
QWidget* CCalibrationWindow::statusWindow() const { return status_.get(); }

void CCalibrationWindow::SetManualTicks(std::function<uint32_t()> clock) {
  manualClock_ = std::move(clock);
  if (timer_) timer_->stop();
}

uint32_t CCalibrationWindow::Now() const {
  if (manualClock_) return manualClock_();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool CCalibrationWindow::Start(const DisplayList& displays, std::function<void(int)> onDone) {
  if (run_.running()) CloseWindows();
  onDone_ = std::move(onDone);
  if (!run_.BuildTiles(CalDisplaysOf(displays))) return false;

  statusRect_ = CalScreenRect{displays.virtualX, displays.virtualY, displays.virtualW, displays.virtualH};
  statusSurface_ =
      QImage(std::max(statusRect_.w, 1), std::max(statusRect_.h, 1), QImage::Format_ARGB32_Premultiplied);
  if (!status_) status_ = std::make_unique<CalStatusWidget>(statusSurface_);
  status_->setGeometry(statusRect_.x, statusRect_.y, statusRect_.w, statusRect_.h);
  PaintCalStatus(statusSurface_, run_, statusRect_.x, statusRect_.y);
  status_->show();

  if (!target_) target_ = std::make_unique<CalTargetWidget>(*this);
  const CalScreenRect& first = run_.windowRect();
  target_->setGeometry(first.x, first.y, first.w, first.h);

  run_.Begin();
  target_->show();
  target_->raise();
  target_->activateWindow();
  target_->setFocus();
  if (!manualClock_) {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setTimerType(Qt::PreciseTimer);
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
    }
    timer_->start(kCalTickMs);
  }
  return true;
}

bool CCalibrationWindow::OnTouchFrame(const TouchPointFrame& frame) {
  if (!target_) return false;
  return run_.OnTouchFrame(frame);
}

void CCalibrationWindow::OnKeyDown(int key) {
  if (!target_) return;
  run_.OnKeyDown(key);
}

void CCalibrationWindow::Tick() { run_.Tick(Now()); }

void CCalibrationWindow::StartTileWindow(const CalScreenRect& rect) {
  if (!target_) return;
  target_->setGeometry(rect.x, rect.y, rect.w, rect.h);
  target_->raise();
  background_ = DrawCalBackground(rect.w, rect.h);
  run_.AnimateAll();
  ComposeCalWindow(compose_, background_, run_);
  run_.ClearDirty();
  target_->update();
}

void CCalibrationWindow::MoveTargetWindow(int32_t x, int32_t y) {
  if (target_) target_->move(x, y);
}

void CCalibrationWindow::RedrawDirty() {
  std::vector<UiRect> changed;
  ComposeCalDirty(compose_, background_, run_, &changed);
  run_.ClearDirty();
  if (!target_) return;
  for (const UiRect& r : changed) target_->update(r.x, r.y, r.w, r.h);
}

void CCalibrationWindow::StatusChanged() {
  if (!status_ || statusSurface_.isNull()) return;
  PaintCalStatus(statusSurface_, run_, statusRect_.x, statusRect_.y);
  status_->update();
}

void CCalibrationWindow::SetCursorShape(CalCursor shape) {
  if (target_) target_->setCursor(ShapeOf(shape));
}

void CCalibrationWindow::CloseWindows() {
  if (timer_) timer_->stop();
  if (target_) target_->hide();
  if (status_) status_->hide();
  const int finish = run_.Close();
  compose_ = QImage();
  background_ = QImage();
  if (onDone_) {
    auto done = std::move(onDone_);
    onDone_ = nullptr;
    done(finish);
  }
}

}  // namespace nuvix
