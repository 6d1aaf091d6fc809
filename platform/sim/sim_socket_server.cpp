/*
 * Runs one listening socket and its clients on a single poll thread. Each round Prepare sends the
 * replies that are due, lists the sockets to watch and gives the wait time; Handle then accepts
 * clients and passes on at most one message per connection to the handler, whose replies QueueSink
 * adds to that connection's queue for the next Prepare. Finish closes everything when the run
 * ends. Other threads reach the loop through atomic flags and the poller, while the mutex orders
 * Start against Remove.
 */
#include "platform/sim/sim_socket_server.h"

#include "platform/sim/sim_socket_util.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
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

// A closed connection stays in the list until Prepare erases it, so that indexes do not shift
// while Handle walks them.
struct Connection {
  UniqueFd fd;
  std::deque<Outgoing> queue;
  bool closed = false;
};

// Lives on the stack for one handler call and refers to its connection, so a handler must not keep
// it for later.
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
  // Never earlier than the last queued entry, which keeps due times in order and lets Prepare look
  // at the front alone. A Send with 100 ms followed at once by one with 0 leaves both due at 100
  // ms.
  Clock::time_point Due(uint32_t delayMs) {
    auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    if (!c_.queue.empty() && c_.queue.back().due > due) due = c_.queue.back().due;
    return due;
  }
  Connection& c_;
  bool closing_ = false;
};

void CloseConnection(Connection& c, std::atomic<int>& openCount) {
  if (c.closed) return;
  c.fd.Reset();
  c.closed = true;
  openCount--;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::atomic<unsigned> tempCounter{0};

}  // namespace

// What the serving thread works on between its polls; it lives as long as one run.
struct SimInterfaceServer::ServeState {
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
};

SimInterfaceServer::SimInterfaceServer(std::string dir, SimInterfaceId id, SimMessageHandler handler)
    : dir_(std::move(dir)), id_(std::move(id)), handler_(std::move(handler)) {
  socketPath_ = dir_ + "/" + SimSocketName(id_);
}

SimInterfaceServer::~SimInterfaceServer() { Remove(); }

bool SimInterfaceServer::Start(std::string* why) {
  std::lock_guard lock(mutex_);
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    listenFd_.Reset();
    return false;
  };
  if (poller_.Started()) {
    if (!poller_.StopRequested()) {
      if (why) *why = "already started";  // the running server keeps its socket
      return false;
    }
    poller_.Stop();  // removed from inside its handler earlier: its thread ends now
  }
  mkdir(dir_.c_str(), 0755);  // the folder may already exist

  // The process id and counter keep concurrent servers' names apart, and without the .sock ending
  // ParseSimSocketName refuses the name.
  std::string temp = dir_ + "/.t" + std::to_string(getpid()) + "_" + std::to_string(tempCounter++);
  sockaddr_un addr;
  // Both paths must fit, and temp is filled last because bind uses the address left in addr.
  if (!simsock::FillAddress(socketPath_, addr) || !simsock::FillAddress(temp, addr))
    return fail("socket path too long: " + socketPath_);
  listenFd_.Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listenFd_.Valid()) return fail(Errno("socket"));
  simsock::SetBuffers(listenFd_.Get());
  unlink(temp.c_str());
  if (bind(listenFd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(Errno(("bind " + temp).c_str()));
  if (listen(listenFd_.Get(), kMaxConnections) != 0) {
    unlink(temp.c_str());
    return fail(Errno("listen"));
  }
  // A rename keeps the inode, so the number taken here still identifies this socket under its
  // final name.
  struct stat st {};
  if (stat(temp.c_str(), &st) == 0) boundInode_ = st.st_ino;
  if (rename(temp.c_str(), socketPath_.c_str()) != 0) {
    unlink(temp.c_str());
    return fail(Errno(("rename to " + socketPath_).c_str()));
  }
  dropAll_ = false;
  unlinked_ = false;
  running_ = true;
  auto state = std::make_shared<ServeState>();
  int err = poller_.Start([this, state](std::vector<pollfd>& fds) { return Prepare(*state, fds); },
                          [this, state](std::span<const pollfd> fds) { Handle(*state, fds); },
                          [this, state](int) { Finish(*state); });
  if (err != 0) {  // Finish has closed the socket
    UnlinkOnce();
    // The unlink may have changed errno, which Errno reads.
    errno = err;
    return fail(Errno("serving thread"));
  }
  return true;
}

void SimInterfaceServer::UnlinkOnce() {
  if (unlinked_.exchange(true)) return;
  // Only unlink the socket this server made; a newer server may have taken the name.
  struct stat st {};
  if (stat(socketPath_.c_str(), &st) == 0 && st.st_ino == boundInode_) unlink(socketPath_.c_str());
}

void SimInterfaceServer::Remove() {
  // Tested before the lock: another thread may hold the mutex in Remove while it waits for this
  // one to end.
  if (poller_.OnThread()) {
    // From inside the handler: the interface leaves now, the loop ends after the handler.
    UnlinkOnce();
    poller_.Stop();
    return;
  }
  std::lock_guard lock(mutex_);
  if (!poller_.Started()) return;
  UnlinkOnce();
  poller_.Stop();
  running_ = false;
}

void SimInterfaceServer::DisconnectAll() {
  // Set before the wake, so that the round it starts finds the flag.
  dropAll_ = true;
  if (poller_.OnThread()) return;  // the loop looks at the flag after the handler
  std::lock_guard lock(mutex_);
  poller_.Wake();
}

int SimInterfaceServer::Prepare(ServeState& st, std::vector<pollfd>& fds) {
  auto& conns = st.conns;
  if (dropAll_.exchange(false))
    for (auto& c : conns) CloseConnection(*c, openConnections_);

  // Send what is due; find the next due time.
  auto now = Clock::now();
  int timeoutMs = -1;
  for (auto& c : conns) {
    while (!c->closed && !c->queue.empty() && c->queue.front().due <= now) {
      Outgoing& o = c->queue.front();
      if (o.close) {
        CloseConnection(*c, openConnections_);
        break;
      }
      ssize_t n = send(c->fd.Get(), o.data.data(), o.data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // wait for POLLOUT
      if (n < 0) {
        CloseConnection(*c, openConnections_);
        break;
      }
      c->queue.pop_front();
    }
    if (!c->closed && !c->queue.empty() && c->queue.front().due > now) {
      // Rounded up: 0.4 ms left becomes 1, whereas 0 would make the loop spin until the time came.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(c->queue.front().due - now).count();
      if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = int(ms);
    }
  }
  std::erase_if(conns, [](const auto& c) { return c->closed; });

  fds.push_back({listenFd_.Get(), POLLIN, 0});
  for (auto& c : conns) {
    short ev = POLLIN;
    // POLLOUT is asked for only when a due message was held up; otherwise a writable socket would
    // end each wait at once.
    if (!c->queue.empty() && c->queue.front().due <= now) ev |= POLLOUT;
    fds.push_back({c->fd.Get(), ev, 0});
  }
  return timeoutMs;
}

void SimInterfaceServer::Handle(ServeState& st, std::span<const pollfd> fds) {
  auto& conns = st.conns;
  // The connections polled this round; those accepted below wait for the next one.
  const size_t polled = fds.size() - 1;
  if (fds[0].revents & POLLIN) {
    for (;;) {
      int fd = accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      // A client over the limit is accepted and closed, so it sees a disconnect instead of waiting
      // in the backlog.
      if (int(conns.size()) >= kMaxConnections) {
        close(fd);
        continue;
      }
      simsock::SetBuffers(fd);
      auto c = std::make_unique<Connection>();
      c->fd.Reset(fd);
      conns.push_back(std::move(c));
      openConnections_++;
      acceptedConnections_++;
    }
  }
  // A handler that called Remove ends the round here, before further messages are handed over.
  for (size_t i = 0; i < polled && !poller_.StopRequested(); ++i) {
    Connection& c = *conns[i];
    short rev = fds[i + 1].revents;
    if (c.closed || !(rev & (POLLIN | POLLHUP | POLLERR))) continue;
    // One message per wake keeps connections fair; the next poll returns at once.
    ssize_t size = recv(c.fd.Get(), st.buffer.data(), 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConnection(c, openConnections_);
      continue;
    }
    // Zero means either an empty message or the end of the connection; a hang-up or error decides
    // for the end. Non-empty messages sent before the client closed have a size above zero and are
    // still handled.
    if (size == 0 && (rev & (POLLHUP | POLLERR))) {
      CloseConnection(c, openConnections_);  // the client went away
      continue;
    }
    if (size_t(size) > st.buffer.size()) st.buffer.resize(size_t(size));
    ssize_t n = recv(c.fd.Get(), st.buffer.data(), st.buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConnection(c, openConnections_);
      continue;
    }
    QueueSink sink(c);
    handler_(std::span<const uint8_t>(st.buffer.data(), size_t(n)), sink);
  }
}

void SimInterfaceServer::Finish(ServeState& st) {
  for (auto& c : st.conns) CloseConnection(*c, openConnections_);
  st.conns.clear();
  listenFd_.Reset();
  running_ = false;
}

}  // namespace nuvix
