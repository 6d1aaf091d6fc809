/*
 * Shows the progress of work that runs on other threads. Those threads write into progress_, and a
 * timer on the UI thread runs Poll(), which moves the changes into the label and the bar and ends
 * the dialog on a close request. This keeps the widgets on the UI thread, where Qt requires them
 * to be used.
 */
#include "panel/ui/dlg_progress.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

CDlgProgress::CDlgProgress(QWidget* parent) : QDialog(parent) {
  // With CustomizeWindowHint only the listed parts are asked for, here a title bar without a close
  // box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x34, 0x37, 0x3C));
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  text_ = new QLabel(this);
  text_->setMinimumWidth(360);
  text_->setAttribute(Qt::WA_TranslucentBackground);
  layout->addWidget(text_);
  // The bar runs the dialog's whole width; the close button beside it stays hidden.
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  layout->addWidget(bar_);
  closeButton_ = new QPushButton(this);
  closeButton_->hide();
  connect(closeButton_, &QPushButton::clicked, this, [this] { progress_.RequestClose(); });
  // Fixed while the label is still empty, so later texts do not resize the dialog.
  setFixedSize(sizeHint());

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_->start(kProgressPollMs);
  // Shows the starting state at once, without waiting for the first tick.
  Poll();
}

// Stores the text in the shared fields only; the label follows at the next Poll().
void CDlgProgress::SetText(const char16_t* text) {
  if (text == nullptr) return;
  progress_.SetText(std::u16string_view(text));
}

// A text or percentage that is not set leaves its widget alone. Once the dialog has ended it is
// hidden, so a later tick does not accept it a second time.
void CDlgProgress::Poll() {
  const UpdateProgress::Changes c = progress_.TakeChanges();
  if (c.text) text_->setText(ToQString(*c.text));
  if (c.percent) bar_->setValue(*c.percent);
  // The request stays set, so one made before the dialog shows ends it at its first tick.
  if (c.close && isVisible()) accept();
}

}  // namespace nuvix

namespace nuvix {

// Enter is handled here because the dialog shows no button that it could press. Escape goes on to
// QDialog, which rejects.
void CDlgProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace nuvix
