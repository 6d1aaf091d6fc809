#pragma once
// The top-level window that shows the main window's compose image: frameless and
// translucent (per-pixel alpha where a compositor runs; without one the X server shows
// the colours opaque), centred, and fed to the widgets as mouse input.
#include <QWidget>

#include <memory>

#include "panel/ui/tray_icon.h"

class QMenu;

namespace nuvix {

class PanelMainWindow;

inline constexpr const char* kMainWindowTitle = "ZivavAvororE7";

class PanelWindowView final : public QWidget {
 public:
  explicit PanelWindowView(PanelMainWindow& model);
  ~PanelWindowView() override;

  // Where there is no tray: a right click on the title bar opens the menu of "Launch on
  // startup" and "Exit".
  void SetTitleMenu(TrayMenuActions actions);
  void ClearTitleMenu() { titleMenu_.reset(); }
  // That menu for a click at pos (window pixels); null outside the title bar or without one.
  std::unique_ptr<QMenu> TitleMenuAt(const QPoint& pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window manager's close (Alt+F4, the taskbar) hides to the tray, except while the
  // program ends.
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  PanelMainWindow& model_;
  std::unique_ptr<TrayMenuActions> titleMenu_;
};

}  // namespace nuvix
