/*
 * Answers the panel's dialog requests with modal Qt dialogs and the system clipboard. Text arrives
 * as UTF-16 and is converted to QString; button choices go back as kBox values and chosen files as
 * UTF-8 paths. The dialogs live on the stack and run in exec, so each call returns only after the
 * user has closed the dialog, while Qt keeps handling other events in the meantime.
 */
#include "panel/ui/qt_dialogs.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

namespace nuvix {

namespace {

// Passing the length keeps embedded nulls and needs no terminator.
QString ToQ(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QString QtFileFilter(const std::u16string& filter) {
  const QStringList parts = ToQ(filter).split(u'|');
  QStringList out;
  // Parts are read as name and pattern pairs. "Logs|*.txt;*.log||" splits into "Logs",
  // "*.txt;*.log" and two empty parts, giving "Logs (*.txt *.log)"; the empty name ends the list.
  // A last name without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    // Qt separates the patterns of one filter with spaces, as ";;" stands between whole filters.
    patterns.replace(u';', u' ');
    out << parts[i] + QStringLiteral(" (") + patterns + u')';
  }
  return out.join(QStringLiteral(";;"));
}

int QtDialogs::MessageBox(const std::u16string& text, const std::u16string& caption, BoxIcon icon,
                          BoxButtons buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(ToQ(caption));
  box.setText(ToQ(text));
  switch (icon) {
    case BoxIcon::kInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case BoxIcon::kWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case BoxIcon::kError:
      box.setIcon(QMessageBox::Critical);
      break;
    case BoxIcon::kQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case BoxIcon::kNone:
      break;
  }
  switch (buttons) {
    case BoxButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case BoxButtons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case BoxButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case BoxButtons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return kBoxOk;
    case QMessageBox::Yes:
      return kBoxYes;
    case QMessageBox::No:
      return kBoxNo;
    // Any result other than Ok, Yes or No counts as a cancel.
    default:
      return kBoxCancel;
  }
}

std::optional<std::string> QtDialogs::OpenFile(const FileDialogRequest& request) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QtFileFilter(request.filter));
  // Qt appends this suffix to a typed name that has none.
  dialog.setDefaultSuffix(ToQ(request.defaultExtension));
  // A cancelled dialog gives nullopt, so callers never see an empty path for it.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtDialogs::SaveFile(const FileDialogRequest& request) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QtFileFilter(request.filter));
  dialog.setDefaultSuffix(ToQ(request.defaultExtension));
  // The Qt option is the negative of the request: promptOverwrite false switches the question off.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
  if (!request.proposedName.empty()) dialog.selectFile(ToQ(request.proposedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

bool QtDialogs::SetClipboardText(const std::u16string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(ToQ(text));
  return true;
}

void QtDialogs::ShowReport(const std::u16string& title, const std::u16string& text) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(ToQ(title));
  // The layout and the widgets are children of the dialog, which deletes them when it leaves
  // scope.
  auto* layout = new QVBoxLayout(&dialog);
  auto* view = new QPlainTextEdit(ToQ(text), &dialog);
  view->setReadOnly(true);
  // A fixed-width font keeps columns in the report aligned.
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setMinimumSize(640, 360);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The Close button has the reject role, so it emits rejected; without this connection it would
  // not end exec.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace nuvix
