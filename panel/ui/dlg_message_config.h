#pragma once
// CDlgMessageConfig: the message action of one shortcut icon, a broadcast message (name,
// WPARAM, LPARAM) or a message to a window found by its caption (caption, message number,
// WPARAM, LPARAM). OK fills the record.
#include <QDialog>

#include "panel/core/message_action.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nuvix {

class CDlgMessageConfig final : public QDialog {
 public:
  // record: the icon's action; its flags say which kind of message it is.
  CDlgMessageConfig(IconActionRecord& record, QWidget* parent = nullptr);

  QLineEdit* typeEdit() const { return type_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* msgIdEdit() const { return msgId_; }
  QLineEdit* wParamEdit() const { return wParam_; }
  QLineEdit* lParamEdit() const { return lParam_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;

 private:
  void UpdateOk();
  void FilterNumber(QLineEdit* edit);

  IconActionRecord& record_;
  QLineEdit* type_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* msgId_ = nullptr;
  QLineEdit* wParam_ = nullptr;
  QLineEdit* lParam_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace nuvix
