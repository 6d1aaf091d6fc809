/*
 * Asks the desktop's file manager over D-Bus, where that is built in, to show a file, and
 * otherwise opens the folder that holds it.
 */
#include "panel/ui/qt_file_location.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#ifdef NUVIX_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace nuvix {

namespace {

#ifdef NUVIX_HAVE_QTDBUS
// Bounds how long the blocking call can hold up the calling thread.
constexpr int kShowItemsTimeoutMs = 2000;

bool ShowItemsOverDBus(const QUrl& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
  // An error reply or a timeout gives false, which leads ShowItem to the folder.
  return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

}  // namespace

bool QtFileLocation::ShowItem(const std::string& path) {
  const QString file = QString::fromStdString(path);
  const QFileInfo info(file);
#ifdef NUVIX_HAVE_QTDBUS
  if (ShowItemsOverDBus(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
#endif
  // Qt opens a folder through xdg-open; without it nothing can show the folder.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  // absolutePath drops the file name: /tmp/out/a.txt opens /tmp/out.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

}  // namespace nuvix
