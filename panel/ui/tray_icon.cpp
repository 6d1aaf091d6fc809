#include "panel/ui/tray_icon.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

bool NullTrayIcon::Add(const QImage& i, const std::u16string& t) {
  icon = i;
  tip = t;
  ++adds;
  return true;
}

QtTrayIcon::QtTrayIcon(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::Add(const QImage& icon, const std::u16string& tip) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(icon)));
  tray_->setToolTip(ToQString(tip));
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason) {
    if (onActivate_) onActivate_();
  });
  tray_->show();
  return true;
}

void QtTrayIcon::Remove() { tray_.reset(); }

bool AddTrayIcon(TrayIcon& tray) {
  QImage icon;
  LoadPngResource(kTrayIconResource, &icon);
  if (!icon.isNull()) icon = icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::u16string tip = LoadLangText(kTrayTipTextId, 128);
  if (tip.size() > kTrayTipChars) tip.resize(kTrayTipChars);
  return tray.Add(icon, tip);
}

}  // namespace nuvix
