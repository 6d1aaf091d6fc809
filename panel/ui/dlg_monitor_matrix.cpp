/*
 * Asks for the rows and columns of a video wall and checks them before it closes. The constructor
 * builds the controls without any texts; the caller sets rows and cols and then calls Load(),
 * which fills in both the texts and the numbers. On OK, accept() reads the two edits back, reports
 * a bad entry through the dialogs object and stays open until the entry passes.
 */
#include "panel/ui/dlg_monitor_matrix.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

constexpr uint32_t kTextCaption = 289, kTextGroup = 290, kTextRows = 136, kTextColumns = 291;
constexpr uint32_t kTextOk = 140, kTextCancel = 141, kTextTooMany = 137;
// The class framework's own message for a field that is not a number.
constexpr const char16_t* kNotANumber = u"Please enter an integer.";

QString Lang(uint32_t id) { return ToQString(LoadLangText(id)); }

// Makes an edit for at most two digits. The pattern also matches an empty text, so accept() still
// has to handle a field without a number. The validator belongs to the edit and is deleted with
// it.
QLineEdit* DigitsEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(2);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  edit->setFixedWidth(60);
  return edit;
}

}  // namespace

// The dialogs object is held by reference and must outlive this dialog.
CMonitorMatrix::CMonitorMatrix(IDialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  group_ = new QGroupBox(this);
  rowsLabel_ = new QLabel(group_);
  colsLabel_ = new QLabel(group_);
  rowsEdit_ = DigitsEdit(group_);
  colsEdit_ = DigitsEdit(group_);
  auto* grid = new QGridLayout(group_);
  grid->addWidget(rowsLabel_, 0, 0);
  grid->addWidget(rowsEdit_, 0, 1);
  grid->addWidget(colsLabel_, 1, 0);
  grid->addWidget(colsEdit_, 1, 1);
  ok_ = new QPushButton(this);
  cancel_ = new QPushButton(this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CMonitorMatrix::accept);
  connect(cancel_, &QPushButton::clicked, this, &CMonitorMatrix::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_);
  layout->addLayout(buttons);
}

// The texts are fetched at each call and not in the constructor. Call it after rows and cols are
// set, or the edits show the values from before.
void CMonitorMatrix::Load() {
  setWindowTitle(Lang(kTextCaption));
  group_->setTitle(Lang(kTextGroup));
  rowsLabel_->setText(Lang(kTextRows));
  colsLabel_->setText(Lang(kTextColumns));
  ok_->setText(Lang(kTextOk));
  cancel_->setText(Lang(kTextCancel));
  rowsEdit_->setText(QString::number(rows));
  colsEdit_->setText(QString::number(cols));
}

// toInt() fails on an empty field. The focus then goes to the field at fault, and to the rows when
// both are.
void CMonitorMatrix::accept() {
  bool rowsOk = false, colsOk = false;
  const int r = rowsEdit_->text().toInt(&rowsOk);
  const int c = colsEdit_->text().toInt(&colsOk);
  if (!rowsOk || !colsOk) {
    dialogs_.MessageBox(kNotANumber, LoadLangText(kTextCaption), BoxIcon::kWarning, BoxButtons::kOk);
    (rowsOk ? colsEdit_ : rowsEdit_)->setFocus();
    return;
  }
  rows = r;
  cols = c;
  // 4 rows of 8 make 32 and pass; 3 rows of 11 make 33 and are refused. With two characters in
  // each field the product is at most 99 * 99 = 9801, so it cannot overflow.
  if (r * c > kVideoWallMaxScreens) {
    dialogs_.MessageBox(LoadLangText(kTextTooMany), LoadLangText(kTextCaption), BoxIcon::kWarning,
                        BoxButtons::kOk);
    return;
  }
  QDialog::accept();
}

}  // namespace nuvix
