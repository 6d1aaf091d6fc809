/*
 * Edits the message action in a record that the caller owns. The record's flags choose the fields:
 * a broadcast has a name and two parameters, a window message also has a message number. The
 * constructor shows a configured record, each change of a field runs UpdateOk() to decide whether
 * OK can be pressed, and typed numbers first go through FilterNumber(). Only accept() writes to
 * the record, so a cancelled dialog leaves it as it was.
 */
#include "panel/ui/dlg_message_config.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/hardware_dev_config.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix {
namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
QString Text(uint32_t id) { return Q(LoadLangText(id)); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

}  // namespace

// The record is held by reference and must outlive the dialog.
CDlgMessageConfig::CDlgMessageConfig(IconActionRecord& record, QWidget* parent)
    : QDialog(parent), record_(record) {
  setWindowTitle(Text(266));
  const bool broadcast = (record.flags & KeyConfigBit::Broadcast) != 0;
  // Broadcast wins when both bits are set; accept() makes the same choice and the two must agree.
  const bool window = !broadcast && (record.flags & KeyConfigBit::Window) != 0;

  type_ = new QLineEdit(this);
  type_->setReadOnly(true);
  name_ = new QLineEdit(this);
  msgId_ = new QLineEdit(this);
  wParam_ = new QLineEdit(this);
  lParam_ = new QLineEdit(this);
  nameLabel_ = new QLabel(this);
  ok_ = new QPushButton(Text(140), this);
  cancel_ = new QPushButton(Text(141), this);
  // Without this a button would become the dialog's default and Enter in a field would press it.
  for (QPushButton* b : {ok_, cancel_}) b->setAutoDefault(false);

  if (broadcast || window) {
    type_->setText(Text(broadcast ? 229 : 265));
    nameLabel_->setText(Text(broadcast ? 304 : 319));
    // A record not yet configured opens with empty fields, so its numbers are not shown as if they
    // had been entered.
    if (record.configured == 1) {
      name_->setText(Q(record.text));
      if (window) msgId_->setText(Q(FormatMessageNumber(record.msgId)));
      wParam_->setText(Q(FormatMessageNumber(record.wParam)));
      lParam_->setText(Q(FormatMessageNumber(record.lParam)));
    }
  }
  // The enabled state is also read by UpdateOk(), which passes it on as whether the message number
  // counts.
  msgId_->setEnabled(window);
  // The icon's text field keeps a zero unit after the name.
  name_->setMaxLength(kMessageNameMaxUnits);
  for (QLineEdit* e : {msgId_, wParam_, lParam_}) e->setMaxLength(kMessageNumberMaxUnits);

  auto* grid = new QGridLayout;
  auto label = [this](const QString& text) { return new QLabel(text, this); };
  grid->addWidget(label(Text(234)), 0, 0);
  grid->addWidget(type_, 0, 1);
  grid->addWidget(nameLabel_, 1, 0);
  grid->addWidget(name_, 1, 1);
  grid->addWidget(label(Text(338)), 2, 0);
  grid->addWidget(msgId_, 2, 1);
  grid->addWidget(label(Text(339)), 2, 2);
  grid->addWidget(label(QStringLiteral("WPARAM")), 3, 0);
  grid->addWidget(wParam_, 3, 1);
  grid->addWidget(label(Text(339)), 3, 2);
  grid->addWidget(label(QStringLiteral("LPARAM")), 4, 0);
  grid->addWidget(lParam_, 4, 1);
  grid->addWidget(label(Text(339)), 4, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);

  connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  for (QLineEdit* e : {msgId_, wParam_, lParam_}) {
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    // textEdited comes from the user's typing only, so the setText() in FilterNumber() does not
    // start the filter again.
    connect(e, &QLineEdit::textEdited, this, [this, e] { FilterNumber(e); });
  }
  connect(ok_, &QPushButton::clicked, this, &CDlgMessageConfig::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgMessageConfig::reject);
  // The texts above were set before the signals were connected, so the first state of OK has to be
  // worked out here.
  UpdateOk();
}

void CDlgMessageConfig::UpdateOk() {
  ok_->setEnabled(MessageConfigComplete(U(name_->text()), msgId_->isEnabled(), U(msgId_->text()),
                                        U(wParam_->text()), U(lParam_->text())));
}

// Replaces the field's text by its filtered form when the two differ. The blocker holds back
// textChanged during that replacement, which is why UpdateOk() is called directly at the end.
void CDlgMessageConfig::FilterNumber(QLineEdit* edit) {
  const QString filtered = Q(FilterMessageNumber(U(edit->text())));
  if (filtered != edit->text()) {
    const QSignalBlocker block(edit);
    edit->setText(filtered);
  }
  edit->setCursorPosition(int(filtered.size()));
  UpdateOk();
}

// Reads the fields into the record and marks it configured, so that the next dialog for it shows
// these values. A broadcast leaves msgId as it was, and a record with neither flag is not touched
// at all.
void CDlgMessageConfig::accept() {
  const bool broadcast = (record_.flags & KeyConfigBit::Broadcast) != 0;
  const bool window = !broadcast && (record_.flags & KeyConfigBit::Window) != 0;
  if (broadcast || window) {
    record_.text = U(name_->text()).substr(0, size_t(kMessageNameMaxUnits));
    if (window) record_.msgId = ReadMessageNumber(U(msgId_->text()));
    record_.wParam = ReadMessageNumber(U(wParam_->text()));
    record_.lParam = ReadMessageNumber(U(lParam_->text()));
    record_.configured = 1;
  }
  QDialog::accept();
}

}  // namespace nuvix
