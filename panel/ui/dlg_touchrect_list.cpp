/*
 * Lets the user pick one rectangle from a list and briefly marks the current one on the screen.
 * AddItem only fills items_; each show copies them into the list box in the same order, so a row
 * number is also an index into items_. Picking a row shows the mark and starts a timer whose tick
 * hides it again. OK stores the row in chosen_, Cancel leaves chosen_ as it was, and both take the
 * mark down before the dialog closes.
 */
#include "panel/ui/dlg_touchrect_list.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "panel/ui/panel_graphics.h"
#include "panel/ui/screen_mark.h"

namespace nuvix {

CDlgTouchrectList::CDlgTouchrectList(QWidget* parent)
    : QDialog(parent), mark_(std::make_unique<CScreenMarkDlg>()) {
  setWindowTitle(QString::fromStdU16String(LoadLangText(322)));
  list_ = new QListWidget(this);
  list_->setObjectName("1039");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
  // A click or an activation (Enter, a double click) on the row that is already current
  // marks it too: the list may open with its first row current, and a list of one item
  // never changes row.
  connect(list_, &QListWidget::itemClicked, this, [this] { OnSelectionChanged(); });
  connect(list_, &QListWidget::itemActivated, this, [this] { OnSelectionChanged(); });
  ok_ = new QPushButton(QString::fromStdU16String(LoadLangText(140)), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QString::fromStdU16String(LoadLangText(141)), this);
  connect(ok_, &QPushButton::clicked, this, &CDlgTouchrectList::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgTouchrectList::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* top = new QVBoxLayout(this);
  top->addWidget(list_);
  top->addLayout(buttons);
  resize(260, 220);
  SetTimers(std::make_unique<QtPanelTimers>());
}

CDlgTouchrectList::~CDlgTouchrectList() {
  // The timer must not fire into a half-destroyed dialog.
  timers_->SetHandler(nullptr);
}

// The timers must not be null, since the other methods use them unchecked. The handler is set on
// the timers object itself, so a replacement needs it set again.
void CDlgTouchrectList::SetTimers(std::unique_ptr<PanelTimers> timers) {
  timers_ = std::move(timers);
  timers_->SetHandler([this](int id) { OnTimer(id); });
}

void CDlgTouchrectList::ClearItems() {
  items_.clear();
  chosen_ = -1;
  const QSignalBlocker block(list_);
  list_->clear();
}

void CDlgTouchrectList::AddItem(TouchRectItem item) { items_.push_back(std::move(item)); }

// The pointer leads into items_, so a later AddItem or ClearItems can leave it dangling.
const TouchRectItem* CDlgTouchrectList::chosen() const {
  return chosen_ >= 0 && chosen_ < static_cast<int>(items_.size()) ? &items_[static_cast<size_t>(chosen_)]
                                                                   : nullptr;
}

void CDlgTouchrectList::showEvent(QShowEvent* event) {
  ShowItems();
  QDialog::showEvent(event);
}

void CDlgTouchrectList::ShowItems() {
  // Setting the rows is no choice of the user: no mark for it.
  const QSignalBlocker block(list_);
  list_->clear();
  for (const TouchRectItem& item : items_) list_->addItem(QString::fromStdU16String(item.text));
  if (chosen()) {
    list_->setCurrentRow(chosen_);
    list_->setFocus();
  } else {
    list_->setCurrentRow(-1);
  }
}

void CDlgTouchrectList::OnSelectionChanged() {
  const int row = list_->currentRow();
  // Row -1 means that no row is current, so there is nothing to mark.
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  const TouchRectItem& item = items_[static_cast<size_t>(row)];
  mark_->ShowMark(item.rect.x, item.rect.y, item.rect.w, item.rect.h, item.number);
  timers_->Start(kTouchRectMarkTimer, kTouchRectMarkMs);
}

void CDlgTouchrectList::OnTimer(int id) {
  if (id != kTouchRectMarkTimer) return;
  // Stopping at the first tick makes the timer a one-shot.
  timers_->Stop(id);
  mark_->hide();
}

void CDlgTouchrectList::accept() {
  const int row = list_->currentRow();
  // A row can be current without being selected. With row 0 current but unselected, chosen_
  // becomes -1, not 0.
  const bool selected = row >= 0 && row < static_cast<int>(items_.size()) && list_->item(row)->isSelected();
  chosen_ = selected ? row : -1;
  timers_->Stop(kTouchRectMarkTimer);
  mark_->hide();
  // chosen_ is settled before the base call, because that call ends the dialog and signals its
  // listeners.
  QDialog::accept();
}

// The Escape key arrives here as well as the Cancel button.
void CDlgTouchrectList::reject() {
  timers_->Stop(kTouchRectMarkTimer);
  mark_->hide();
  QDialog::reject();
}

}  // namespace nuvix
