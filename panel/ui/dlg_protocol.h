#pragma once
// The report protocols dialog: the TUIO address and port and the FLASH port of a device.
#include <QDialog>

#include <array>
#include <cstdint>

#include "panel/core/panel_dialogs.h"

class QLineEdit;
class QPushButton;

namespace nuvix {

// The device keeps each port in 15 bits, so a larger one would wrap.
inline constexpr int kProtocolPortMax = 32767;

class CDlgProtocol final : public QDialog {
 public:
  // dialogs: where a refused port is reported (nullptr: nowhere, the dialog just stays).
  explicit CDlgProtocol(IDialogs* dialogs = nullptr, QWidget* parent = nullptr);

  // The fields: set before the dialog runs, read after it ended with OK.
  uint32_t tuioAddress = 0;  // first octet in the highest byte
  int tuioPort = 0;
  int flashPort = 0;

  // Puts the fields into the controls (done each time the dialog is shown).
  void ShowFields();
  // Reads the controls back; a port that is not an integer in 0..kProtocolPortMax is
  // reported and the dialog stays open.
  void accept() override;

  QLineEdit* addressPart(int i) const { return address_[static_cast<size_t>(i)]; }
  QLineEdit* tuioPortEdit() const { return tuioPortEdit_; }
  QLineEdit* flashPortEdit() const { return flashPortEdit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ReadPort(QLineEdit* edit, int* out);

  IDialogs* dialogs_;
  std::array<QLineEdit*, 4> address_{};
  QLineEdit* tuioPortEdit_ = nullptr;
  QLineEdit* flashPortEdit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace nuvix
