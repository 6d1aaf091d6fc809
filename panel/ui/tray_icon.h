#pragma once
// The notification-area icon behind a small interface: Qt's system tray on a desktop, a
// null one where there is none (the screenshot mode, tests).
#include <QImage>

#include <functional>
#include <memory>
#include <string>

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

// Calls onActivate when the user clicks the icon.
class QtTrayIcon final : public TrayIcon {
 public:
  explicit QtTrayIcon(std::function<void()> onActivate);
  ~QtTrayIcon() override;
  bool Add(const QImage& icon, const std::u16string& tip) override;
  void Remove() override;

 private:
  std::function<void()> onActivate_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

// Icon 128 at 16 x 16 with text 198 cut to 100 characters.
bool AddTrayIcon(TrayIcon& tray);

}  // namespace nuvix
