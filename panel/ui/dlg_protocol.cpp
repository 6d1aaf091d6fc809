/*
 * Edits an IPv4 address and two ports held in public fields. Each time the dialog is shown,
 * ShowFields() copies the fields into the edits, splitting the address into four parts. On OK,
 * accept() puts the address together again and checks both ports with ReadPort(). The fields
 * change only when everything has passed, so a cancelled or refused entry leaves the caller's
 * values as they were.
 */
#include "panel/ui/dlg_protocol.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "panel/core/fixed_texts.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

QString Text(uint32_t id) { return QString::fromStdU16String(LoadLangText(id)); }

}  // namespace

// Only builds the controls; the edits stay empty until the dialog is shown or ShowFields() is
// called.
CDlgProtocol::CDlgProtocol(IDialogs* dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setWindowTitle(Text(292));
  auto* group = new QGroupBox(Text(293), this);
  group->setObjectName("1046");

  // The address: four parts of 0..255, like an IP address control.
  auto* addressRow = new QHBoxLayout;
  addressRow->setSpacing(2);
  for (size_t i = 0; i < address_.size(); ++i) {
    address_[i] = new QLineEdit(group);
    address_[i]->setObjectName(QStringLiteral("1026.%1").arg(i));
    address_[i]->setMaxLength(3);
    // The pattern limits the length, not the value: 300 can be typed, and accept() brings it down
    // to 255.
    address_[i]->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), address_[i]));
    address_[i]->setAlignment(Qt::AlignCenter);
    address_[i]->setFixedWidth(40);
    addressRow->addWidget(address_[i]);
    if (i + 1 < address_.size()) addressRow->addWidget(new QLabel(QStringLiteral("."), group));
  }
  addressRow->addStretch();

  // Five digits allow numbers up to 99999, so the range is left for ReadPort() to check.
  auto port = [group](const char* id) {
    auto* edit = new QLineEdit(group);
    edit->setObjectName(id);
    edit->setMaxLength(5);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edit));
    edit->setFixedWidth(70);
    return edit;
  };
  tuioPortEdit_ = port("1029");
  flashPortEdit_ = port("1030");

  auto* tuio = new QLabel(Text(212), group);
  tuio->setObjectName("1047");
  auto* flash = new QLabel(Text(213), group);
  flash->setObjectName("1048");
  auto* grid = new QGridLayout(group);
  grid->addWidget(tuio, 0, 0);
  grid->addLayout(addressRow, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral(":"), group), 0, 2);
  grid->addWidget(tuioPortEdit_, 0, 3);
  grid->addWidget(flash, 1, 0);
  grid->addWidget(flashPortEdit_, 1, 3);

  ok_ = new QPushButton(Text(140), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(Text(141), this);
  connect(ok_, &QPushButton::clicked, this, &CDlgProtocol::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgProtocol::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* top = new QVBoxLayout(this);
  top->addWidget(group);
  top->addLayout(buttons);
}

// Filling the edits at this point drops what was typed in an earlier run that ended with Cancel.
void CDlgProtocol::showEvent(QShowEvent* event) {
  ShowFields();
  QDialog::showEvent(event);
}

// The shifts are 24, 16, 8 and 0, so the highest byte goes into the first edit: 0x01020304 shows
// as 1, 2, 3 and 4.
void CDlgProtocol::ShowFields() {
  for (size_t i = 0; i < address_.size(); ++i)
    address_[i]->setText(QString::number((tuioAddress >> (24 - 8 * i)) & 255u));
  tuioPortEdit_->setText(QString::number(tuioPort));
  flashPortEdit_->setText(QString::number(flashPort));
}

// Writes *out only on success. An empty field fails in toInt() and 32768 fails the range; either
// is reported, and the text is left selected so that typing replaces it.
bool CDlgProtocol::ReadPort(QLineEdit* edit, int* out) {
  bool ok = false;
  const int value = edit->text().toInt(&ok);
  if (ok && value >= 0 && value <= kProtocolPortMax) {
    *out = value;
    return true;
  }
  if (dialogs_)
    dialogs_->MessageBox(kPortRangeMessage, kPanelWindowTitle, BoxIcon::kWarning, BoxButtons::kOk);
  edit->setFocus();
  edit->selectAll();
  return false;
}

void CDlgProtocol::accept() {
  uint32_t address = 0;
  for (QLineEdit* part : address_) {
    // An empty part is 0 and a part above 255 is 255, as the address control keeps them.
    const uint32_t v = static_cast<uint32_t>(std::clamp(part->text().toInt(), 0, 255));
    // Each part pushes the earlier ones up a byte: 1, 2, 3, 4 gives 0x01, 0x0102, 0x010203 and
    // then 0x01020304, the reverse of ShowFields().
    address = address << 8 | v;
  }
  int tuio = 0, flash = 0;
  // Both ports go into locals first, so a bad second port does not leave a new first one behind.
  // The test stops at the first bad port, so one press of OK gives one message at most.
  if (!ReadPort(tuioPortEdit_, &tuio) || !ReadPort(flashPortEdit_, &flash)) return;
  tuioAddress = address;
  tuioPort = tuio;
  flashPort = flash;
  QDialog::accept();
}

}  // namespace nuvix
