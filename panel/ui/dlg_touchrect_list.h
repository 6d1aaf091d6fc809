#pragma once
// The touch-rectangle list: the user picks the calibration rectangle to fine-tune; the
// selected one is marked on the screen for a second.
#include <QDialog>

#include <memory>
#include <vector>

#include "panel/ui/panel_timers.h"
#include "panel/ui/touch_rect_item.h"

class QListWidget;
class QPushButton;

namespace nuvix {

class CScreenMarkDlg;

// The mark's timer and how long the mark stays.
inline constexpr int kTouchRectMarkTimer = 1;
inline constexpr int kTouchRectMarkMs = 1000;

class CDlgTouchrectList final : public QDialog {
 public:
  explicit CDlgTouchrectList(QWidget* parent = nullptr);
  ~CDlgTouchrectList() override;

  // Empties the list; no item is chosen after it.
  void ClearItems();
  void AddItem(TouchRectItem item);
  const std::vector<TouchRectItem>& items() const { return items_; }
  // The chosen item's position in the list (-1: none) and the item.
  int chosenIndex() const { return chosen_; }
  const TouchRectItem* chosen() const;

  // Fills the list box; with a chosen item its row is selected and the list focused
  // (done each time the dialog is shown).
  void ShowItems();
  // OK: the selected row becomes the chosen item (none without a selection).
  void accept() override;
  void reject() override;

  void SetTimers(std::unique_ptr<PanelTimers> timers);
  PanelTimers& timers() { return *timers_; }
  QListWidget* list() const { return list_; }
  CScreenMarkDlg& mark() { return *mark_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnSelectionChanged();
  void OnTimer(int id);

  std::vector<TouchRectItem> items_;
  int chosen_ = -1;
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::unique_ptr<CScreenMarkDlg> mark_;
  std::unique_ptr<PanelTimers> timers_;
};

}  // namespace nuvix
