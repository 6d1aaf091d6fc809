/*
 * Lets one panel per runtime folder hold a named mark and listen on a local socket, and turns a
 * later start into a short message to the first. Claim has to run first, as it decides which role
 * this process has; Listen refuses unless Claim took the mark. Both put their failure text into
 * the same reason string.
 */
#include "panel/app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nuvix {

namespace {

// A first panel takes the mark before it listens: a second start waits this long for it.
constexpr int kHandOverWaitMs = 5000;
constexpr int kConnectRetryMs = 50;

}  // namespace

SingleInstance::SingleInstance(std::string dir)
    : dir_(dir.empty() ? PanelRuntimeDirectory() : std::move(dir)) {}

// Defined here because deleting the server needs the full QLocalServer type, which the header only
// declares.
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::PanelRuntimeDirectory() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir ? std::string(dir) : std::string();
}

std::string SingleInstance::UnusableReason(const std::string& dir) {
  if (dir.empty()) return "XDG_RUNTIME_DIR is not set";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
  if (st.st_uid != ::geteuid()) return dir + " is not this user's own folder";
  // The mask 077 covers the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
  if ((st.st_mode & 077) != 0) return dir + " is open to other users (not 0700)";
  return {};
}

SingleInstance::Result SingleInstance::Claim() {
  reason_ = UnusableReason(dir_);
  if (!reason_.empty()) return Result::kUnchecked;
  mark_ = InstanceMark::Acquire(kPanelMarkName, dir_, kPanelMarkText);
  if (mark_.status() == MarkStatus::kHeld) return Result::kFirst;
  if (mark_.status() != MarkStatus::kHeldByOther) {
    reason_ = "cannot take the mark " + dir_ + "/" + kPanelMarkName;
    return Result::kUnchecked;
  }
  const auto text = InstanceMark::ReadHolderPath(kPanelMarkName, dir_);
  // Unreadable or different text does not count as a panel, so this start goes on alone with an
  // empty reason.
  if (!text || *text != kPanelMarkText) return Result::kUnchecked;
  // A panel runs: this start ends, whether or not it could be reached.
  const QString path = QString::fromStdString(dir_ + "/" + kPanelSocketName);
  // One deadline spans the connection attempts, so a retry gets only the time that is left.
  const QDeadlineTimer deadline(kHandOverWaitMs);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kHandOverWaitMs);
      socket.disconnectFromServer();
      return Result::kHandedOver;
    }
    // Checked after an attempt, so at least one is made.
    if (deadline.hasExpired()) break;
    QThread::msleep(kConnectRetryMs);
  }
  reason_ = "a panel runs but did not answer at " + path.toStdString();
  return Result::kHandedOver;
}

bool SingleInstance::Listen(std::function<void()> onShow) {
  if (mark_.status() != MarkStatus::kHeld) return false;
  // The folder was checked by Claim; a stale socket of an ended panel goes.
  const QString path = QString::fromStdString(dir_ + "/" + kPanelSocketName);
  // Done only with the mark held: removing the socket of a running panel would cut it off from
  // later starts.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  // Must come before listen(), which applies the access rights as it creates the socket.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    reason_ = "cannot listen at " + path.toStdString() + ": " + server_->errorString().toStdString();
    server_.reset();
    // A mark without a socket would make later starts wait for an answer that cannot come.
    mark_.Release();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, [this, onShow] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, s, [s, onShow] {
        // The limit is above the request's 4 bytes, so a longer message such as shower fails the
        // comparison instead of being cut down to a match.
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
