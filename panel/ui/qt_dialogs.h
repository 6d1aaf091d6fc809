#pragma once
// The desktop's own dialogs behind IDialogs: QMessageBox, QFileDialog, the clipboard and
// a plain report window.
#include <QString>

#include "panel/core/panel_dialogs.h"

class QWidget;

namespace nuvix {

// "Name(*.a;*.b)|*.a;*.b|Other(*.c)|*.c||" as a Qt filter list "Name(*.a;*.b) (*.a *.b);;...".
QString QtFileFilter(const std::u16string& filter);

class QtDialogs final : public IDialogs {
 public:
  // parent: the window the dialogs are modal to (nullptr: application modal).
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

  int MessageBox(const std::u16string& text, const std::u16string& caption, BoxIcon icon,
                 BoxButtons buttons) override;
  std::optional<std::string> OpenFile(const FileDialogRequest& request) override;
  std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
  bool SetClipboardText(const std::u16string& text) override;
  void ShowReport(const std::u16string& title, const std::u16string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace nuvix
