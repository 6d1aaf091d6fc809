#pragma once
// The configuration editor: the device's configuration as KCF text in a multi-line edit.
// Save hands the whole text back; an empty edit hands back nothing. Enter presses Save
// (Ctrl+Enter breaks the line).
#include <QDialog>

#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace nuvix {

class CDlgConfiguration final : public QDialog {
 public:
  explicit CDlgConfiguration(std::string input, QWidget* parent = nullptr);

  // Set by Save: the edit's text (UTF-8), none when it was empty.
  const std::optional<std::string>& output() const { return output_; }
  QPlainTextEdit* editor() const { return edit_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* edit_;
  QPushButton* save_;
  QPushButton* cancel_;
  std::optional<std::string> output_;
};

}  // namespace nuvix
