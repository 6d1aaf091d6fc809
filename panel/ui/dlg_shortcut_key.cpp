/*
 * Puts the shortcut strips' editor on screen. The rules and the data are in editor_; the widgets
 * only pass the user's input to it and then show its state again through Sync(). A typical path is
 * a signal or key, one call on the editor, then Sync(), which writes every control without setting
 * off the signals that would call the editor again. Two further dialogs, for a row's message and
 * for the calibration, run through runMessage_ and runCalibration_.
 */
#include "panel/ui/dlg_shortcut_key.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "panel/ui/dlg_message_config.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/panel_graphics.h"
#include "panel/ui/shortcut_qt_keys.h"

namespace nuvix {
namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
QString Text(uint32_t id) { return Q(LoadLangText(id)); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

// Writes only a text that differs, so the cursor stays where the user is typing as long as the
// editor keeps the text as typed. The blocker keeps the change from looking like input.
void SetText(QLineEdit* e, const std::u16string& text) {
  const QString t = Q(text);
  if (e->text() == t) return;
  const QSignalBlocker block(e);
  e->setText(t);
  e->setCursorPosition(int(t.size()));
}

// An index of -1 shows no selection. With the signals blocked, the slots on currentIndexChanged do
// not run.
void SetIndex(QComboBox* c, int index) {
  if (c->currentIndex() == index) return;
  const QSignalBlocker block(c);
  c->setCurrentIndex(index);
}

// The slots pass the combo's index to the editor as the type, so the order of the items matters.
// Adding the first item selects it, hence the reset to -1 at the end.
void FillTypes(QComboBox* c) {
  for (int t = kIconTypeKeys; t <= kIconTypeWindow; ++t) c->addItem(Text(IconTypeTextId(t)));
  c->setCurrentIndex(-1);
}

}  // namespace

// The order of the last three calls matters: Sync() writes to widgets that Build() creates and
// shows the state that Init() sets up.
CDlgShortcutKey::CDlgShortcutKey(HardwareDevConfig& given, IDialogs& dialogs, WidgetOwner* notify,
                                 QWidget* parent)
    : QDialog(parent), editor_(given, dialogs), notify_(notify) {
  runMessage_ = [this](IconActionRecord& record) {
    // The message dialog works on a copy, and the caller's record changes only after OK.
    IconActionRecord edited = record;
    CDlgMessageConfig dlg(edited, this);
    if (dlg.exec() != QDialog::Accepted) return false;
    record = edited;
    return true;
  };
  runCalibration_ = [this](uint8_t sideMask, HardwareDevConfig& working) {
    // The dialog lives on the stack, so its destructor has told the notified window about the end
    // before this returns. Its result is not used.
    CDlgShortcutCali dlg(sideMask, working, notify_, this);
    dlg.exec();
  };
  Build();
  editor_.Init();
  Sync();
}

void CDlgShortcutKey::Build() {
  setWindowTitle(Text(169));
  // Lets digits and an empty text through. The slots hand the editor the text itself, not a
  // number.
  auto digits = [this](int length) {
    auto* e = new QLineEdit(this);
    e->setMaxLength(length);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    e->setMaximumWidth(60);
    return e;
  };
  // Not an automatic default, so Enter in one of the fields does not press it.
  auto button = [this](uint32_t textId) {
    auto* b = new QPushButton(Text(textId), this);
    b->setAutoDefault(false);
    return b;
  };

  // Step 1: the sides.
  auto* step1 = new QGroupBox(Text(170), this);
  auto* sidesRow = new QHBoxLayout(step1);
  sidesRow->addWidget(new QLabel(Text(186), step1));
  for (size_t k = 0; k < kSideOrder.size(); ++k) {
    const uint8_t bit = kSideOrder[k];
    sides_[k] = new QCheckBox(Text(SideTextId(bit)), step1);
    sidesRow->addWidget(sides_[k]);
    // toggled also comes when code sets the box, so a change made during Sync() must not go back
    // to the editor.
    connect(sides_[k], &QCheckBox::toggled, this, [this, bit](bool on) {
      if (syncing_) return;
      editor_.SetSide(bit, on);
      Sync();
    });
  }
  sidesRow->addStretch();

  // Step 2: one strip at a time.
  auto* step2 = new QGroupBox(Text(174), this);
  auto* step2Layout = new QVBoxLayout(step2);
  auto* stripRow = new QHBoxLayout;
  stripRow->addWidget(new QLabel(Text(186), step2));
  sideList_ = new QComboBox(this);
  sideList_->setMinimumWidth(90);
  stripRow->addWidget(sideList_);
  read_ = button(197);
  save_ = button(210);
  stripRow->addWidget(read_);
  stripRow->addWidget(save_);
  count_ = digits(2);
  width_ = digits(3);
  height_ = digits(3);
  stripRow->addWidget(new QLabel(Text(214), step2));
  stripRow->addWidget(count_);
  stripRow->addWidget(new QLabel(Text(219), step2));
  stripRow->addWidget(width_);
  stripRow->addWidget(new QLabel(QStringLiteral("mm"), step2));
  stripRow->addWidget(new QLabel(Text(220), step2));
  stripRow->addWidget(height_);
  stripRow->addWidget(new QLabel(QStringLiteral("mm"), step2));
  stripRow->addStretch();
  step2Layout->addLayout(stripRow);

  auto* allRow = new QHBoxLayout;
  allRow->addWidget(new QLabel(Text(340), step2));
  allType_ = new QComboBox(this);
  FillTypes(allType_);
  allRow->addWidget(allType_);
  hidden_ = digits(3);
  hidden_->setReadOnly(true);
  hidden_->hide();
  allRow->addWidget(new QLabel(Text(221), step2));
  allSpacing_ = digits(3);
  allRow->addWidget(allSpacing_);
  allRow->addWidget(new QLabel(QStringLiteral("mm"), step2));
  allRow->addStretch();
  step2Layout->addLayout(allRow);

  // The 32 icon rows, in two columns of 16.
  auto* grid = new QGridLayout;
  for (int i = 0; i < kIconRows; ++i) {
    RowWidgets& r = rows_[size_t(i)];
    r.type = new QComboBox(this);
    FillTypes(r.type);
    r.action = new QLineEdit(this);
    r.action->setReadOnly(true);
    r.action->setMinimumWidth(150);
    // The edit is read-only and takes no typing; eventFilter() turns its keys and double clicks
    // into the row's action.
    r.action->installEventFilter(this);
    r.spacingLabel = new QLabel(Text(221), this);
    r.spacing = digits(3);
    r.mm = new QLabel(QStringLiteral("mm"), this);
    // Each half of the rows takes six grid columns, from the row number to the "mm" label. For i =
    // 17 this gives row 1 and column 6, the second line of the right half.
    const int row = i % 16, col = (i / 16) * 6;
    grid->addWidget(new QLabel(QString::number(i + 1), this), row, col);
    grid->addWidget(r.type, row, col + 1);
    grid->addWidget(r.action, row, col + 2);
    grid->addWidget(r.spacingLabel, row, col + 3);
    grid->addWidget(r.spacing, row, col + 4);
    grid->addWidget(r.mm, row, col + 5);
    connect(r.type, &QComboBox::currentIndexChanged, this, [this, i](int index) {
      if (syncing_) return;
      editor_.SetRowType(i, index);
      Sync();
    });
    // textEdited comes from typing only, so this slot needs no syncing_ test, unlike those of the
    // combo boxes.
    connect(r.spacing, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      editor_.EditSpacing(i, U(text));
      Sync();
    });
  }
  step2Layout->addLayout(grid);

  calibrate_ = button(222);
  ok_ = button(226);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(calibrate_);
  bottom->addWidget(ok_);

  auto* top = new QVBoxLayout(this);
  top->addWidget(step1);
  top->addWidget(step2);
  top->addLayout(bottom);

  connect(sideList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (syncing_) return;
    // Each item carries its side bit as data. No selection is passed on as side 0.
    editor_.ChooseSide(index < 0 ? 0 : uint8_t(sideList_->itemData(index).toInt()));
    Sync();
  });
  connect(count_, &QLineEdit::textEdited, this, [this](const QString& t) {
    editor_.EditCount(U(t));
    Sync();
  });
  connect(width_, &QLineEdit::textEdited, this, [this](const QString& t) {
    editor_.EditWidth(U(t));
    Sync();
  });
  connect(height_, &QLineEdit::textEdited, this, [this](const QString& t) {
    editor_.EditHeight(U(t));
    Sync();
  });
  connect(allType_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (syncing_) return;
    editor_.SetAllType(index);
    Sync();
  });
  connect(allSpacing_, &QLineEdit::textEdited, this, [this](const QString& t) {
    editor_.EditAllSpacing(U(t));
    Sync();
  });
  connect(read_, &QPushButton::clicked, this, &CDlgShortcutKey::OnRead);
  connect(save_, &QPushButton::clicked, this, &CDlgShortcutKey::OnSave);
  connect(calibrate_, &QPushButton::clicked, this, &CDlgShortcutKey::OnCalibrate);
  connect(ok_, &QPushButton::clicked, this, &CDlgShortcutKey::OnOk);
}

// Looks for exactly this bit; a mask of several sides or an unknown bit gives nullptr.
QCheckBox* CDlgShortcutKey::sideBox(uint8_t sideBit) const {
  for (size_t k = 0; k < kSideOrder.size(); ++k)
    if (kSideOrder[k] == sideBit) return sides_[k];
  return nullptr;
}

// Copies the editor's whole state into the widgets, and so has to run after each call that may
// change the editor. syncing_ stays set throughout, so slots that test it ignore signals caused by
// these writes.
void CDlgShortcutKey::Sync() {
  syncing_ = true;
  for (size_t k = 0; k < kSideOrder.size(); ++k) {
    const bool on = (editor_.sideMask() & kSideOrder[k]) != 0;
    if (sides_[k]->isChecked() != on) {
      const QSignalBlocker block(sides_[k]);
      sides_[k]->setChecked(on);
    }
  }
  const std::vector<uint8_t>& list = editor_.sideList();
  // The side list is rebuilt only when its length, a bit or the order differs. The loop stops at
  // the first difference.
  bool same = sideList_->count() == int(list.size());
  for (int k = 0; same && k < sideList_->count(); ++k)
    same = sideList_->itemData(k).toInt() == list[size_t(k)];
  if (!same) {
    // clear() and addItem() both move the current index, which would otherwise reach the editor as
    // a choice of side.
    const QSignalBlocker block(sideList_);
    sideList_->clear();
    for (uint8_t bit : list) sideList_->addItem(Text(SideTextId(bit)), int(bit));
  }
  // Stays -1 when the chosen side is not in the list, and the combo then shows no selection.
  int chosen = -1;
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k] == editor_.chosenSide()) chosen = int(k);
  SetIndex(sideList_, chosen);
  sideList_->setEnabled(editor_.calibrationEnabled());
  calibrate_->setEnabled(editor_.calibrationEnabled());
  for (QWidget* w :
       std::initializer_list<QWidget*>{read_, save_, count_, width_, height_, allType_, hidden_, allSpacing_})
    w->setEnabled(editor_.fieldsEnabled());
  SetText(count_, editor_.countText());
  SetText(width_, editor_.widthText());
  SetText(height_, editor_.heightText());
  SetText(allSpacing_, editor_.allSpacingText());
  SetIndex(allType_, editor_.allType());
  for (int i = 0; i < kIconRows; ++i) {
    const IconRow& m = editor_.row(i);
    RowWidgets& r = rows_[size_t(i)];
    for (QWidget* w : std::initializer_list<QWidget*>{r.type, r.action, r.spacingLabel, r.spacing, r.mm})
      w->setEnabled(m.enabled);
    SetIndex(r.type, m.type);
    SetText(r.action, m.action);
    SetText(r.spacing, m.spacing);
    r.spacing->setReadOnly(m.spacingReadOnly);
  }
  syncing_ = false;
}

// Also tells eventFilter() whether an object is an action edit at all: -1 means it is not.
int CDlgShortcutKey::RowOf(QObject* actionEdit) const {
  for (int i = 0; i < kIconRows; ++i)
    if (rows_[size_t(i)].action == actionEdit) return i;
  return -1;
}

// Handles the events of the action edits. Presses and releases keep keysDown_ up to date, each
// press is offered to the editor for the row, and a double click opens the message dialog where
// the row takes a message.
bool CDlgShortcutKey::eventFilter(QObject* watched, QEvent* event) {
  const int row = RowOf(watched);
  if (row < 0) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    const int qtKey = key->key();
    // The modifier flags may leave out a modifier at its own key press, so the key itself counts
    // as well.
    const bool ctrl = (mods & Qt::ControlModifier) || qtKey == Qt::Key_Control;
    const bool alt = (mods & Qt::AltModifier) || qtKey == Qt::Key_Alt;
    const bool shift = (mods & Qt::ShiftModifier) || qtKey == Qt::Key_Shift;
    const int vk = VirtualKeyOfQtKey(qtKey, (mods & Qt::KeypadModifier) != 0);
    // A result of 0 means the key has no code here. It is not added to the set, but the press
    // still goes to CaptureKey().
    if (vk) keysDown_.insert(vk);
    const auto isDown = [this](int code) { return keysDown_.count(code) != 0; };
    // When the editor takes the key, the edit does not see it. Otherwise the press goes on to the
    // edit as usual.
    if (editor_.CaptureKey(row, ctrl, alt, shift, isDown, vk)) {
      Sync();
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat can send releases while the key is still held, and those must not remove it.
    // Erasing a code that is not in the set does nothing.
    if (!key->isAutoRepeat())
      keysDown_.erase(VirtualKeyOfQtKey(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0));
    return false;
  }
  // Once the focus is gone, the releases go to another widget; without clearing, held keys would
  // count as down when the focus comes back.
  if (event->type() == QEvent::FocusOut) keysDown_.clear();
  if (event->type() == QEvent::MouseButtonDblClick && editor_.RowTakesMessage(row)) {
    // Works on a copy, and the editor gets it only when the message dialog ended with OK.
    IconActionRecord record = editor_.row(row).record;
    if (runMessage_ && runMessage_(record)) editor_.SetRowMessage(row, record);
    Sync();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Enter does not end the dialog (OK does, after its checks); Escape cancels.
void CDlgShortcutKey::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CDlgShortcutKey::OnRead() {
  editor_.Read();
  Sync();
}

// Saves the strip and, if the editor refuses, moves the focus to the field it names. Sync() comes
// first because it sets which fields are enabled, and a disabled widget cannot take the focus.
void CDlgShortcutKey::OnSave() {
  EditorFocus focus;
  const bool saved = editor_.Save(&focus);
  Sync();
  if (saved) return;
  QWidget* target = nullptr;
  switch (focus.field) {
    case EditorField::kSideList:
      target = sideList_;
      break;
    case EditorField::kCount:
      target = count_;
      break;
    case EditorField::kWidth:
      target = width_;
      break;
    case EditorField::kHeight:
      target = height_;
      break;
    case EditorField::kRowType:
      // focus.row is used as an index without a check, so the editor must set a valid row with
      // each of the three row fields.
      target = rows_[size_t(focus.row)].type;
      break;
    case EditorField::kRowAction:
      target = rows_[size_t(focus.row)].action;
      break;
    case EditorField::kRowSpacing:
      target = rows_[size_t(focus.row)].spacing;
      break;
    case EditorField::kNone:
      break;
  }
  if (target) target->setFocus();
}

// Calibration writes into the editor's working copy, not into a copy of its own, so Sync() has to
// follow it.
void CDlgShortcutKey::OnCalibrate() {
  if (runCalibration_) runCalibration_(editor_.sideMask(), editor_.working());
  Sync();
}

// The editor decides how the dialog ends. With kStay it remains open for further changes; kCancel
// ends it as rejected although OK was pressed.
void CDlgShortcutKey::OnOk() {
  switch (editor_.Ok()) {
    case EditorEnd::kOk:
      accept();
      break;
    case EditorEnd::kCancel:
      reject();
      break;
    case EditorEnd::kStay:
      break;
  }
}

}  // namespace nuvix
