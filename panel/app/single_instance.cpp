#include "panel/app/single_instance.h"

#include <sys/stat.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace nuvix {

namespace {

constexpr int kHandOverWaitMs = 2000;

}  // namespace

SingleInstance::SingleInstance(std::string dir)
    : dir_(dir.empty() ? InstanceMark::DefaultDirectory() : std::move(dir)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::Claim() {
  mark_ = InstanceMark::Acquire(kPanelMarkName, dir_, kPanelMarkText);
  if (mark_.status() == MarkStatus::kHeld) return Result::kFirst;
  if (mark_.status() != MarkStatus::kHeldByOther) return Result::kUnchecked;
  const auto text = InstanceMark::ReadHolderPath(kPanelMarkName, dir_);
  if (!text || *text != kPanelMarkText) return Result::kUnchecked;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(dir_ + "/" + kPanelSocketName));
  if (socket.waitForConnected(kHandOverWaitMs)) {
    socket.write(kShowRequest);
    socket.waitForBytesWritten(kHandOverWaitMs);
    socket.disconnectFromServer();
  }
  // A panel runs: this start ends, whether or not it could be reached.
  return Result::kHandedOver;
}

bool SingleInstance::Listen(std::function<void()> onShow) {
  if (mark_.status() != MarkStatus::kHeld) return false;
  // The folder is the user's own (0700); a stale socket of an ended panel goes.
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) return false;
  const QString path = QString::fromStdString(dir_ + "/" + kPanelSocketName);
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, [this, onShow] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, s, [s, onShow] {
        const QByteArray got = s->read(16);
        // Anything but the one request is ignored.
        if (got == kShowRequest && onShow) onShow();
        s->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace nuvix
