/*
 * Puts an icon with a context menu into the system tray and routes clicks and menu choices to
 * callbacks. AddTrayIcon prepares the image and tip and passes them to whichever TrayIcon it is
 * given. QtTrayIcon looks its actions up when a menu entry is used, so SetMenu may come before or
 * after Add. MakeSessionMenu builds a separate menu that holds its own copies of the callbacks.
 */
#include "panel/ui/tray_icon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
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

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the complete types to delete them.
QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::SetMenu(TrayMenuActions actions) { actions_ = std::move(actions); }

bool QtTrayIcon::Add(const QImage& icon, const std::u16string& tip) {
  // Nothing has been changed yet at this point, so a failed Add leaves the object as it was.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(icon)));
  tray_->setToolTip(ToQString(tip));
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
    // Trigger is the plain click; double clicks and the context-menu request arrive with other
    // reasons and are ignored.
    if (why == QSystemTrayIcon::Trigger && onActivate_) onActivate_();
  });
  menu_ = std::make_unique<QMenu>();
  QAction* open = menu_->addAction(QString());
  QAction* autostart = menu_->addAction(QString());
  autostart->setCheckable(true);
  QAction* exit = menu_->addAction(QString());
  // The texts and the check mark are set each time the menu opens.
  QObject::connect(menu_.get(), &QMenu::aboutToShow, [this, open, autostart, exit] {
    open->setText(ToQString(LoadLangText(198)));
    autostart->setText(ToQString(LoadLangText(199)));
    exit->setText(ToQString(LoadLangText(200)));
    // setChecked does not emit triggered, so refreshing the mark does not run toggleAutostart.
    autostart->setChecked(actions_.isAutostart && actions_.isAutostart());
  });
  QObject::connect(open, &QAction::triggered, [this] {
    if (actions_.open) actions_.open();
  });
  QObject::connect(autostart, &QAction::triggered, [this] {
    if (actions_.toggleAutostart) actions_.toggleAutostart();
  });
  QObject::connect(exit, &QAction::triggered, [this] {
    if (actions_.exit) actions_.exit();
  });
  // The tray icon does not take ownership of the menu, so menu_ has to live as long as tray_ uses
  // it.
  tray_->setContextMenu(menu_.get());
  tray_->show();
  return true;
}

std::unique_ptr<QMenu> MakeSessionMenu(const TrayMenuActions& actions) {
  auto menu = std::make_unique<QMenu>();
  QAction* autostart = menu->addAction(ToQString(LoadLangText(199)));
  autostart->setCheckable(true);
  // Read once, when the menu is built; unlike the tray's menu, this one does not refresh the mark
  // or the texts when it opens.
  autostart->setChecked(actions.isAutostart && actions.isAutostart());
  QAction* exit = menu->addAction(ToQString(LoadLangText(200)));
  QObject::connect(autostart, &QAction::triggered, [toggle = actions.toggleAutostart] {
    if (toggle) toggle();
  });
  QObject::connect(exit, &QAction::triggered, [end = actions.exit] {
    if (end) end();
  });
  return menu;
}

void QtTrayIcon::Remove() {
  // The icon goes first because it still refers to the menu.
  tray_.reset();
  menu_.reset();
}

bool AddTrayIcon(TrayIcon& tray) {
  QImage icon;
  LoadPngResource(kTrayIconResource, &icon);
  // An image that is not square is squeezed to fit. A null image skips the scaling and is still
  // passed to Add.
  if (!icon.isNull()) icon = icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::u16string tip = LoadLangText(kTrayTipTextId, 128);
  if (tip.size() > kTrayTipChars) tip.resize(kTrayTipChars);
  return tray.Add(icon, tip);
}

}  // namespace nuvix
