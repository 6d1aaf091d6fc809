#pragma once
// The frame side of one simulated USB interface: a listening SOCK_SEQPACKET socket in the
// sim folder, named after the interface (sim_interface_names.h). Every message is one HID
// report or one bulk transfer. Each message received is handed to a handler on the
// server's own thread; the handler answers through a SimReplySink, which can send now,
// send later, send nothing (a dropped request) or close the connection.
//
// The socket is bound under a temporary name and renamed into place once it listens, so
// a watcher of the folder only ever sees an interface that accepts connections. Removing
// the interface unlinks the socket and closes its connections.
//
// Several clients may be connected at once (as several opens of a hidraw node may be);
// the handler is called for one message at a time, in the order the messages are read,
// and its replies go to the connection the message came from.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/poll_thread.h"
#include "platform/sim/sim_interface_names.h"
#include "platform/unique_fd.h"

namespace nuvix {

// Socket buffer size asked for on both ends of every simulated connection: the largest
// message of the device protocol is a bulk transfer of 64 KiB plus a frame header. The
// kernel may cap it (net.core.wmem_max); what it grants is still well above 64 KiB.
inline constexpr int kSimSocketBufferBytes = 4 * 1024 * 1024;

// Where a message handler puts its replies. Messages leave in the order they are queued;
// a delayed message also holds back every message queued after it on that connection.
class SimReplySink {
 public:
  virtual ~SimReplySink() = default;
  // Queues one message (one report or one bulk transfer), sent delayMs from now (and
  // never before the messages queued earlier).
  virtual void Send(std::span<const uint8_t> message, uint32_t delayMs = 0) = 0;
  // Closes the connection after the messages queued so far, delayMs from now. The
  // client sees its peer go away (reads and writes fail); the socket stays present.
  virtual void Disconnect(uint32_t delayMs = 0) = 0;
};

using SimMessageHandler = std::function<void(std::span<const uint8_t> in, SimReplySink& out)>;

class SimInterfaceServer {
 public:
  // dir: the sim folder; id: the interface this socket stands for.
  SimInterfaceServer(std::string dir, SimInterfaceId id, SimMessageHandler handler);
  ~SimInterfaceServer();  // Remove(); never destroy a server from inside its own handler
  SimInterfaceServer(const SimInterfaceServer&) = delete;
  SimInterfaceServer& operator=(const SimInterfaceServer&) = delete;

  // Binds and listens under a temporary name, renames the socket into place (replacing a
  // stale socket of the same name) and starts the serving thread. False with a reason in
  // *why when the socket cannot be made.
  bool Start(std::string* why = nullptr);

  // The interface leaves: unlinks the socket, closes every connection and joins the
  // thread. Called from inside the handler, it unlinks at once and the thread ends after
  // the handler returns (the destructor or a later Remove from another thread joins it).
  void Remove();

  // Closes every open connection but leaves the socket present (a frame reset).
  void DisconnectAll();

  bool Running() const { return running_.load(); }
  const SimInterfaceId& Id() const { return id_; }
  const std::string& SocketPath() const { return socketPath_; }
  std::u16string InterfacePath() const { return SimInterfacePath(id_); }
  // Connections open now, and accepted since Start.
  int OpenConnections() const { return openConnections_.load(); }
  int AcceptedConnections() const { return acceptedConnections_.load(); }

 private:
  struct ServeState;
  // The serving thread's rounds: sends what is due and lists the sockets to poll; accepts
  // and reads one message of each ready connection; closes everything as it ends.
  int Prepare(ServeState& st, std::vector<pollfd>& fds);
  void Handle(ServeState& st, std::span<const pollfd> fds);
  void Finish(ServeState& st);
  void UnlinkOnce();

  std::string dir_;
  SimInterfaceId id_;
  SimMessageHandler handler_;
  std::string socketPath_;

  std::mutex mutex_;  // guards Start/Remove
  UniqueFd listenFd_;
  unsigned long boundInode_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> dropAll_{false};
  std::atomic<bool> unlinked_{false};
  std::atomic<int> openConnections_{0};
  std::atomic<int> acceptedConnections_{0};
  PollThread poller_;  // last: its thread is joined before the members it uses go
};

}  // namespace nuvix
