#pragma once
// CMonitorMatrix: how many screens in rows and columns form one display (a video wall).
#include <QDialog>

#include "panel/core/panel_dialogs.h"

class QLineEdit;
class QLabel;
class QGroupBox;
class QPushButton;

namespace nuvix {

// At most this many screens form one wall.
inline constexpr int kVideoWallMaxScreens = 32;

class CMonitorMatrix final : public QDialog {
 public:
  // dialogs: the message boxes it shows (not owned).
  explicit CMonitorMatrix(IDialogs& dialogs, QWidget* parent = nullptr);

  int rows = 1;
  int cols = 1;

  // Sets the texts and shows the fields (the dialog's start).
  void Load();
  // OK: the fields read back; the dialog ends only when they are numbers and their
  // product is at most 32.
  void accept() override;

  QLineEdit* rowsEdit() const { return rowsEdit_; }
  QLineEdit* colsEdit() const { return colsEdit_; }
  QPushButton* okButton() const { return ok_; }

 private:
  IDialogs& dialogs_;
  QGroupBox* group_;
  QLabel* rowsLabel_;
  QLabel* colsLabel_;
  QLineEdit* rowsEdit_;
  QLineEdit* colsEdit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace nuvix
