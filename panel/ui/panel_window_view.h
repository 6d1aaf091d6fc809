#pragma once
// The top-level window that shows the main window's compose image: frameless and
// translucent (per-pixel alpha where a compositor runs; without one the X server shows
// the colours opaque), centred, and fed to the widgets as mouse input.
#include <QWidget>

#include "panel/ui/main_window.h"

namespace nuvix {

inline constexpr const char* kMainWindowTitle = "ZivavAvororE7";

class PanelWindowView final : public QWidget {
 public:
  explicit PanelWindowView(PanelMainWindow& model);
  ~PanelWindowView() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window manager's close (Alt+F4, the taskbar) hides to the tray.
  void closeEvent(QCloseEvent* event) override;

 private:
  PanelMainWindow& model_;
};

}  // namespace nuvix
