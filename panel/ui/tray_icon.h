#pragma once
// The notification-area icon behind a small interface: Qt's system tray on a desktop, a
// null one where there is none (the screenshot mode, tests).
#include <QImage>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace nuvix {

inline constexpr int kTrayIconResource = 128;
inline constexpr uint32_t kTrayTipTextId = 198;
inline constexpr size_t kTrayTipChars = 100;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the icon with its tip; false when there is no notification area.
  virtual bool Add(const QImage& icon, const std::u16string& tip) = 0;
  virtual void Remove() = 0;
};

class NullTrayIcon final : public TrayIcon {
 public:
  bool Add(const QImage& icon, const std::u16string& tip) override;
  void Remove() override {}
  QImage icon;
  std::u16string tip;
  int adds = 0;
};

// The tray menu's commands: open (text 198), start with the session (199, checked when
// isAutostart), exit (200).
struct TrayMenuActions {
  std::function<void()> open;
  std::function<bool()> isAutostart;
  std::function<void()> toggleAutostart;
  std::function<void()> exit;
};

// Calls onActivate when the user clicks the icon; the context menu runs the actions.
class QtTrayIcon final : public TrayIcon {
 public:
  explicit QtTrayIcon(std::function<void()> onActivate);
  ~QtTrayIcon() override;
  bool Add(const QImage& icon, const std::u16string& tip) override;
  void Remove() override;
  void SetMenu(TrayMenuActions actions);

 private:
  std::function<void()> onActivate_;
  TrayMenuActions actions_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

// The tray menu's "Launch on startup" (199, checked when isAutostart says so) and "Exit"
// (200) as a menu of their own, for the window to offer where there is no tray.
std::unique_ptr<QMenu> MakeSessionMenu(const TrayMenuActions& actions);

// Icon 128 at 16 x 16 with text 198 cut to 100 characters.
bool AddTrayIcon(TrayIcon& tray);

}  // namespace nuvix
