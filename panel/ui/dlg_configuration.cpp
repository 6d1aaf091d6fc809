/*
 * Shows a text in a multi-line edit and gives the changed text back through output(). The
 * constructor turns UTF-8 with "\r\n" line ends into the edit's own form, and accept() turns the
 * edit's content back into UTF-8 before the dialog ends. The event filter sits on the edit, so
 * Enter there ends the dialog through accept() and does not reach the text.
 */
#include "panel/ui/dlg_configuration.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

constexpr uint32_t kTextCaption = 323, kTextSave = 324, kTextCancel = 141;

}  // namespace

CDlgConfiguration::CDlgConfiguration(std::string input, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQString(LoadLangText(kTextCaption)));
  auto* layout = new QVBoxLayout(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = edit_->font();
  font.setPixelSize(16);
  edit_->setFont(font);
  // The text's "\r\n" line ends are the edit's line breaks.
  QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  edit_->setPlainText(text);
  // The filter sees a key before the edit does; without it the edit would take Enter as a line
  // break.
  edit_->installEventFilter(this);
  edit_->setMinimumSize(560, 420);
  layout->addWidget(edit_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  save_ = new QPushButton(ToQString(LoadLangText(kTextSave)), this);
  cancel_ = new QPushButton(ToQString(LoadLangText(kTextCancel)), this);
  save_->setDefault(true);
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, &CDlgConfiguration::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgConfiguration::reject);
  edit_->setFocus();
}

// Runs for the Save button and for Enter alike. The line ends are not turned back: "a\r\nb" given
// in and left alone comes out as "a\nb".
void CDlgConfiguration::accept() {
  const QByteArray text = edit_->toPlainText().toUtf8();
  if (text.size() > 0)
    output_ = std::string(text.constData(), size_t(text.size()));
  else
    output_.reset();
  QDialog::accept();
}

// Returning true ends the key's way here, so the edit never handles an Enter itself. Other keys
// and events go on through QDialog's filter.
bool CDlgConfiguration::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ControlModifier)) {
      accept();
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      // The break goes in at the cursor and replaces a selection, as typed text would.
      edit_->insertPlainText(QStringLiteral("\n"));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace nuvix
