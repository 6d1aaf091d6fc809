// Display changes and video walls: the window rebuilt when the desktop's displays change,
// the user's settings carried over by interface name, and the video-wall dialog.
#include <QString>
#include <QWidget>

#include "panel/core/fixed_texts.h"
#include "panel/ui/dlg_monitor_matrix.h"
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

// Rebuilds the window after a display change and carries the video-wall settings and the chosen
// display over to the new list by interface name; a double click on a tile of the map edits those
// settings in a dialog. The entries belong to the list in displays_ and chosenDisplay_ points into
// it, so that pointer must be cleared or found again whenever the list is replaced.
constexpr uint32_t kTextDisplaysChangedWarning = 342;

// Stops at the first zero or at the end of the buffer, so zero padding never takes part in a
// comparison.
QString NameOf(const DisplayEntry& e) {
  size_t n = 0;
  while (n < e.interfaceName.size() && e.interfaceName[n]) ++n;
  return QString::fromUtf16(e.interfaceName.data(), static_cast<qsizetype>(n));
}

// The result belongs to the list and lives no longer than it; nullptr for no list or no match.
DisplayEntry* FindByName(DisplayList* list, const QString& name) {
  if (!list) return nullptr;
  for (auto& e : list->entries)
    if (NameOf(*e).compare(name, Qt::CaseInsensitive) == 0) return e.get();
  return nullptr;
}

}  // namespace

void PanelMainWindow::OnDisplayChange() {
  if (!built_) return;
  // The old list is put aside before the rebuild enumerates the displays anew: the
  // settings are carried over from it and the chosen display is found again by name.
  std::unique_ptr<DisplayList> old = std::move(displays_);
  const bool hadChosen = chosenDisplay_ != nullptr;
  const QString chosenName = hadChosen ? NameOf(*chosenDisplay_) : QString();
  chosenDisplay_ = nullptr;
  const int page = currentPage_;

  BuildUi(layout_.W, layout_.H);
  OnConnectStateChanged(connected_);
  if (Loaded() && widgets_.deviceList) widgets_.deviceList->SelectById(deviceModel_.deviceId);

  // Any choice made during the rebuild is dropped: the display chosen before is found again by
  // name, or none is.
  chosenDisplay_ = nullptr;
  if (displays_) {
    for (auto& e : displays_->entries) {
      const DisplayEntry* before = FindByName(old.get(), NameOf(*e));
      // A newly connected display keeps the values its enumeration gave it.
      if (!before) continue;
      e->wallRows = before->wallRows;
      e->wallCols = before->wallCols;
      e->wallCount = before->wallCount;
      e->selected = before->selected;
    }
    if (hadChosen) chosenDisplay_ = FindByName(displays_.get(), chosenName);
  }
  const int oldCount = old ? old->count : 0;
  const int newCount = displays_ ? displays_->count : 0;
  old.reset();
  // Only the counts are compared: replacing one of two displays leaves 2 and 2, and no warning
  // appears.
  if (oldCount != newCount) {
    displayConfigChanged_ = true;
    dialogs().MessageBox(LoadLangText(kTextDisplaysChangedWarning), kPanelWindowTitle, BoxIcon::kWarning,
                         BoxButtons::kOk);
  }
  ComputeDisplayMapGeometry();
  if (widgets_.identify) {
    if (chosenDisplay_)
      widgets_.identify->Enable();
    else
      widgets_.identify->Disable();
  }
  if (hidden_) {
    // The rebuild turned widgets on, which a hidden window must not have.
    SetPageWidgetsVisible(currentPage_, false);
  } else if (page != currentPage_) {
    ShowPage(page);
  }
}

// rows and cols give the dialog its starting values and are written back only when it is accepted.
// A set runVideoWall_ takes the dialog's place.
bool PanelMainWindow::RunVideoWallDialog(int* rows, int* cols) {
  if (runVideoWall_) return runVideoWall_(rows, cols);
  CMonitorMatrix dialog(dialogs(), view_);
  dialog.rows = *rows;
  dialog.cols = *cols;
  dialog.Load();
  if (RunModalChild(dialog) != QDialog::Accepted) return false;
  *rows = dialog.rows;
  *cols = dialog.cols;
  return true;
}

void PanelMainWindow::OnLButtonDblClk(int x, int y) {
  if (currentPage_ != kPageCalibration || !displays_ || !PointInRect(map_, x, y)) return;
  for (auto& e : displays_->entries) {
    if (!PointInRect(e->tile, x, y)) continue;
    int rows = e->wallRows, cols = e->wallCols;
    if (RunVideoWallDialog(&rows, &cols)) {
      e->wallRows = rows;
      e->wallCols = cols;
      // Kept equal to rows times columns: a 2 by 3 wall counts 6.
      e->wallCount = rows * cols;
      SlideToPage(kPageCalibration);
    }
    // The first tile hit ends the search, even when the dialog was cancelled.
    return;
  }
}

}  // namespace nuvix
