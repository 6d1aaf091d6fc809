/*
 * Runs a touch calibration and shows its state. Touch frames from outside go straight into
 * calibration_, while a repeating tick moves the calibration on and updates the bar and the text.
 * When a tick reports the end, a second timer keeps the finished state on screen for a moment and
 * then accepts the dialog. The notified window is told when the dialog starts and when it is
 * destroyed.
 */
#include "panel/ui/dlg_shortcut_cali.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

CDlgShortcutCali::CDlgShortcutCali(uint8_t sideMask, HardwareDevConfig& working, WidgetOwner* notify,
                                   QWidget* parent, std::unique_ptr<PanelTimers> timers)
    : QDialog(parent),
      calibration_(sideMask, working),
      notify_(notify),
      timers_(timers ? std::move(timers) : std::make_unique<QtPanelTimers>()) {
  setWindowTitle(QString::fromStdU16String(LoadLangText(230)));
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  text_->setMinimumWidth(360);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  ShowText();
  timers_->SetHandler([this](int id) { OnTimer(id); });
  timers_->Start(kShortcutCaliTickTimer, kShortcutCaliTickMs);
  // Sent last, because the receiver gets a pointer to this dialog and may use it at once.
  if (notify_) notify_->SendWidgetMessage(WM_SHORTCUT_CALI_START, reinterpret_cast<uintptr_t>(this), 0);
}

// The handler holds this, so it is cleared after both timers stop. The restore message goes out
// here and not in accept(), so it is sent whichever way the dialog ended.
CDlgShortcutCali::~CDlgShortcutCali() {
  timers_->Stop(kShortcutCaliTickTimer);
  timers_->Stop(kShortcutCaliEndTimer);
  timers_->SetHandler(nullptr);
  if (notify_) notify_->SendWidgetMessage(WM_SHORTCUT_CALI_RESTORE, 0, 0);
}

// A text id of 0 means no instruction and empties the label.
void CDlgShortcutCali::ShowText() {
  const uint32_t id = calibration_.textId();
  text_->setText(id ? QString::fromStdU16String(LoadLangText(id)) : QString());
}

// Changes no widget; what a frame brings about is shown at the next tick.
void CDlgShortcutCali::OnTouchFrame(const TouchPointFrame* frame) { calibration_.OnTouchFrame(frame); }

// The bar moves at each tick, but the text is loaded again only when the tick reports a change.
void CDlgShortcutCali::OnTimer(int id) {
  if (id == kShortcutCaliEndTimer) {
    timers_->Stop(kShortcutCaliEndTimer);
    accept();
    return;
  }
  if (id != kShortcutCaliTickTimer) return;
  const CaliTick result = calibration_.Tick();
  bar_->setValue(calibration_.progress());
  if (result == CaliTick::kNone) return;
  ShowText();
  if (result == CaliTick::kDone) {
    timers_->Stop(kShortcutCaliTickTimer);
    timers_->Start(kShortcutCaliEndTimer, kShortcutCaliEndMs);
  }
}

// Enter and Escape do nothing; the close box ends the dialog without a result.
void CDlgShortcutCali::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape and could press a button on Enter; returning before it runs
  // keeps the calibration going.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace nuvix
