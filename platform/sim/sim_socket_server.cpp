#include "platform/sim/sim_socket_server.h"

#include "platform/sim/sim_socket_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace nuvix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxConnections = 8;

struct Outgoing {
  std::vector<uint8_t> data;
  Clock::time_point due;
  bool close = false;
};

struct Connection {
  int fd = -1;
  std::deque<Outgoing> queue;
  bool closed = false;
};

class QueueSink : public SimReplySink {
 public:
  explicit QueueSink(Connection& c) : c_(c) {}
  void Send(std::span<const uint8_t> message, uint32_t delayMs) override {
    if (closing_) return;
    c_.queue.push_back({std::vector<uint8_t>(message.begin(), message.end()), Due(delayMs), false});
  }
  void Disconnect(uint32_t delayMs) override {
    if (closing_) return;
    closing_ = true;
    c_.queue.push_back({{}, Due(delayMs), true});
  }

 private:
  Clock::time_point Due(uint32_t delayMs) {
    auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    if (!c_.queue.empty() && c_.queue.back().due > due) due = c_.queue.back().due;
    return due;
  }
  Connection& c_;
  bool closing_ = false;
};

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::atomic<unsigned> tempCounter{0};

}  // namespace

SimInterfaceServer::SimInterfaceServer(std::string dir, SimInterfaceId id, SimMessageHandler handler)
    : dir_(std::move(dir)), id_(std::move(id)), handler_(std::move(handler)) {
  socketPath_ = dir_ + "/" + SimSocketName(id_);
}

SimInterfaceServer::~SimInterfaceServer() { Remove(); }

bool SimInterfaceServer::Start(std::string* why) {
  std::lock_guard lock(mutex_);
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    return false;
  };
  if (thread_.joinable() && stop_) {  // removed from inside its handler earlier
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
  }
  if (thread_.joinable()) return fail("already started");
  mkdir(dir_.c_str(), 0755);  // the folder may already exist

  std::string temp = dir_ + "/.t" + std::to_string(getpid()) + "_" + std::to_string(tempCounter++);
  sockaddr_un addr;
  if (!simsock::FillAddress(socketPath_, addr) || !simsock::FillAddress(temp, addr)) return fail("socket path too long: " + socketPath_);
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return fail(Errno("socket"));
  simsock::SetBuffers(listenFd_);
  unlink(temp.c_str());
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(Errno(("bind " + temp).c_str()));
  if (listen(listenFd_, kMaxConnections) != 0) {
    unlink(temp.c_str());
    return fail(Errno("listen"));
  }
  struct stat st {};
  if (stat(temp.c_str(), &st) == 0) boundInode_ = st.st_ino;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    unlink(temp.c_str());
    return fail(Errno("eventfd"));
  }
  if (rename(temp.c_str(), socketPath_.c_str()) != 0) {
    unlink(temp.c_str());
    return fail(Errno(("rename to " + socketPath_).c_str()));
  }
  stop_ = false;
  dropAll_ = false;
  unlinked_ = false;
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void SimInterfaceServer::UnlinkOnce() {
  if (unlinked_.exchange(true)) return;
  // Only unlink the socket this server made; a newer server may have taken the name.
  struct stat st {};
  if (stat(socketPath_.c_str(), &st) == 0 && st.st_ino == boundInode_) unlink(socketPath_.c_str());
}

bool SimInterfaceServer::OnServerThread() const {
  return std::this_thread::get_id() == serverThreadId_.load();
}

void SimInterfaceServer::Remove() {
  if (OnServerThread()) {
    // From inside the handler: the interface leaves now, the loop ends after the handler.
    UnlinkOnce();
    stop_ = true;
    return;
  }
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  UnlinkOnce();
  stop_ = true;
  Wake();
  thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
  running_ = false;
}

void SimInterfaceServer::DisconnectAll() {
  dropAll_ = true;
  if (OnServerThread()) return;  // the loop looks at the flag after the handler
  std::lock_guard lock(mutex_);
  Wake();
}

void SimInterfaceServer::Wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void SimInterfaceServer::Serve() {
  serverThreadId_ = std::this_thread::get_id();
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<uint8_t> buffer(64 * 1024);
  auto closeConn = [&](Connection& c) {
    if (c.closed) return;
    close(c.fd);
    c.closed = true;
    openConnections_--;
  };

  while (!stop_) {
    if (dropAll_.exchange(false))
      for (auto& c : conns) closeConn(*c);

    // Send what is due; find the next due time.
    auto now = Clock::now();
    int timeoutMs = -1;
    for (auto& c : conns) {
      while (!c->closed && !c->queue.empty() && c->queue.front().due <= now) {
        Outgoing& o = c->queue.front();
        if (o.close) {
          closeConn(*c);
          break;
        }
        ssize_t n = send(c->fd, o.data.data(), o.data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // wait for POLLOUT
        if (n < 0) {
          closeConn(*c);
          break;
        }
        c->queue.pop_front();
      }
      if (!c->closed && !c->queue.empty() && c->queue.front().due > now) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(c->queue.front().due - now).count();
        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = int(ms);
      }
    }
    std::erase_if(conns, [](const auto& c) { return c->closed; });

    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (auto& c : conns) {
      short ev = POLLIN;
      if (!c->queue.empty() && c->queue.front().due <= now) ev |= POLLOUT;
      fds.push_back({c->fd, ev, 0});
    }
    int r = poll(fds.data(), fds.size(), timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = read(wakeFd_, &v, sizeof v);
    }
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        if (int(conns.size()) >= kMaxConnections) {
          close(fd);
          continue;
        }
        simsock::SetBuffers(fd);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        conns.push_back(std::move(c));
        openConnections_++;
        acceptedConnections_++;
      }
    }
    for (size_t i = 2; i < fds.size() && !stop_; ++i) {
      Connection& c = *conns[i - 2];
      short rev = fds[i].revents;
      if (c.closed || !(rev & (POLLIN | POLLHUP | POLLERR))) continue;
      // One message per wake keeps connections fair; the next poll returns at once.
      ssize_t size = recv(c.fd, buffer.data(), 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) closeConn(c);
        continue;
      }
      if (size == 0 && (rev & (POLLHUP | POLLERR))) {
        closeConn(c);  // the client went away
        continue;
      }
      if (size_t(size) > buffer.size()) buffer.resize(size_t(size));
      ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) closeConn(c);
        continue;
      }
      QueueSink sink(c);
      handler_(std::span<const uint8_t>(buffer.data(), size_t(n)), sink);
    }
  }

  for (auto& c : conns) closeConn(*c);
  close(listenFd_);
  listenFd_ = -1;
  running_ = false;
  serverThreadId_ = std::thread::id();
}

}  // namespace nuvix
