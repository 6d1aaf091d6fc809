#pragma once
// The firmware update's progress dialog: a text and a bar on the panel's dark colour. The
// update threads write its shared fields (progress()); a 33 ms timer shows what changed
// and ends the dialog when the threads ask it to close.
#include <QDialog>

#include <string_view>

#include "panel/core/firmware_update.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace nuvix {

inline constexpr int kProgressPollMs = 33;

class CDlgProgress final : public QDialog {
 public:
  explicit CDlgProgress(QWidget* parent = nullptr);

  // A null text is ignored; otherwise at most 63 characters are kept.
  void SetText(const char16_t* text);
  UpdateProgress& progress() { return progress_; }

  // One poll, as the timer runs it: shows the changed text and percentage, ends the dialog
  // with Accepted on a close request.
  void Poll();

  QLabel* textLabel() const { return text_; }
  QProgressBar* bar() const { return bar_; }

 protected:
  // Enter ends the dialog as OK, Escape as Cancel; the update goes on to its end.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  UpdateProgress progress_;
  QLabel* text_;
  QProgressBar* bar_;
  QPushButton* closeButton_;  // never shown
  QTimer* timer_;
};

}  // namespace nuvix
