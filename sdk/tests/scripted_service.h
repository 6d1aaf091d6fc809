/*
 * Plays the service's side of the protocol from one background thread. That thread stores each
 * datagram for the test and then sorts it: a hello sets the client address, the slot and a new
 * transfer engine, a plain data datagram goes straight to OnRequest, and transfer datagrams pass
 * through the engine, whose finished messages reach OnRequest afterwards. Tests send over the same
 * socket from their own threads. sendMutex_ covers the sending side and mutex_ the record and the
 * handler; handlers run with neither held. An accepted hello has to come before any other traffic.
 */
#pragma once
// A stand-in for the touch service on a loopback UDP port: it accepts hellos (after a
// number of "slot taken" refusals), runs a transfer engine for large messages both ways,
// hands every request to the test's handler and keeps every datagram it received, so a
// test can wait for the one it expects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/sdk_transfer.h"

namespace touchlink_test {

using Bytes = std::vector<uint8_t>;

struct Request {
  uint8_t tag = 0;
  uint8_t command = 0;
  Bytes data;
};

// [0x37 or code, command, status, length, data]
inline Bytes ReplyMessage(uint8_t command, uint32_t status, const Bytes& data = {}, uint8_t code = 0x37) {
  // A ten-byte header comes before the data, so eight data bytes make a message of 18.
  Bytes m(10 + data.size());
  m[0] = code;
  m[1] = command;
  nuvix::StoreU32(&m[2], status);
  nuvix::StoreU32(&m[6], uint32_t(data.size()));
  std::copy(data.begin(), data.end(), m.begin() + 10);
  return m;
}

class ScriptedService {
 public:
  // Returns the reply message for a request, or nothing to stay silent.
  using Handler = std::function<std::optional<Bytes>(const Request&)>;

  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
  // thread starts last, once the socket it polls is ready.
  ScriptedService() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the socket closes, since it polls and reads that descriptor. Its
  // poll waits 10 ms at most, so it soon sees the flag.
  ~ScriptedService() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  uint16_t Port() const { return port_; }
  uint8_t Slot() const { return slot_.load(); }

  void RefuseHellos(int count) { refusals_ = count; }
  void AcceptHellos(bool on) { accept_ = on; }
  void SetHandler(Handler h) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
  }

  // One datagram to the client.
  void Send(const Bytes& d) {
    std::lock_guard lock(sendMutex_);
    SendLocked(d);
  }
  // One message in a data datagram (tag 255: an event), or a transfer when it is larger.
  void SendMessage(uint8_t tag, const Bytes& message) {
    std::lock_guard lock(sendMutex_);
    // 8177 bytes still fit one datagram, 8181 with the header; 8178 go to the engine. Before a
    // hello has been accepted there is no engine, and a large message is dropped without notice.
    if (message.size() > 8177) {
      if (engine_) engine_->StartOutgoing(tag, message);
      return;
    }
    Bytes d = {0, slot_.load(), tag, sequence_++};
    d.insert(d.end(), message.begin(), message.end());
    SendLocked(d);
  }
  void SendEvent(const Bytes& message) { SendMessage(255, message); }

  // Waits for a datagram received at or after index `from` that pred accepts.
  std::optional<Bytes> WaitFor(std::function<bool(const Bytes&)> pred, size_t from = 0, int ms = 5000) {
    // pred runs with mutex_ held and so must not call Received, ReceivedCount or Requests. Every
    // wake-up scans again from `from`. The result is a copy, or empty on timeout.
    std::unique_lock lock(mutex_);
    std::optional<Bytes> found;
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < received_.size(); ++i)
        if (pred(received_[i])) {
          found = received_[i];
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<Bytes> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t ReceivedCount() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  std::vector<Request> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  uint16_t ClientPort() const { return ntohs(client_.sin_port); }

 private:
  // The caller must hold sendMutex_.
  void SendLocked(std::span<const uint8_t> d) {
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
  }

  // Must be called without either mutex: it takes mutex_ itself, and SendMessage takes sendMutex_.
  // Messages shorter than the header or with another code are ignored.
  void OnRequest(uint8_t tag, std::span<const uint8_t> m) {
    if (m.size() < 10 || m[0] != 0x36) return;
    Request r{tag, m[1], Bytes(m.begin() + 10, m.end())};
    Handler h;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      // Copied so that the handler runs unlocked; it may then send, or replace itself through
      // SetHandler.
      h = handler_;
    }
    cv_.notify_all();
    if (!h) return;
    if (auto reply = h(r)) SendMessage(tag, *reply);
  }

  void OnDatagram(const Bytes& d, const sockaddr_in& from) {
    if (d.size() == 136 && d[0] == 5 && d[1] == 0) {
      std::lock_guard lock(sendMutex_);
      // Set for a refused hello too, since the refusal has to find its way back.
      client_ = from;
      if (refusals_ > 0) {
        --refusals_;
        SendLocked(Bytes{5, 0, 2});
      } else if (accept_) {
        // The slot comes from the hello, and the sequence and engine start afresh, so nothing
        // carries over from an earlier link.
        slot_ = d[4];
        sequence_ = 0;
        nuvix::SdkTransferLimits limits;
        nuvix::SdkTransferHooks hooks;
        hooks.now = [] { return nuvix::NowMilliseconds(); };
        // The engine is only ever called with sendMutex_ held, so its hook uses SendLocked; taking
        // the mutex again would deadlock.
        hooks.send = [this](std::span<const uint8_t> x) { SendLocked(x); };
        // Finished messages are only collected here. Handling them at once would lead to
        // SendMessage, which needs the sendMutex_ that the engine's caller still holds.
        hooks.deliver = [this](uint8_t tag, std::span<const uint8_t> m) {
          Bytes copy(m.begin(), m.end());
          delivered_.emplace_back(tag, std::move(copy));
        };
        engine_ = std::make_unique<nuvix::SdkTransferEngine>(d[4], limits, std::move(hooks));
        Bytes ok = {5, 0, 0};
        for (uint32_t v : {7u, 0u, 0u, 1u})
          for (int i = 0; i < 4; ++i) ok.push_back(uint8_t(v >> (8 * i)));
        SendLocked(ok);
      }
      return;
    }
    if (d.size() >= 5 && d[0] == 0) {
      OnRequest(d[2], std::span(d).subspan(4));
      return;
    }
    if (d.size() >= 4 && d[0] >= 1 && d[0] <= 4) {
      std::vector<std::pair<uint8_t, Bytes>> done;
      {
        std::lock_guard lock(sendMutex_);
        if (engine_) engine_->HandleDatagram(d);
        done.swap(delivered_);
      }
      // Handled after the lock is released, for the same reason.
      for (auto& [tag, m] : done) OnRequest(tag, m);
    }
  }

  void Run() {
    Bytes buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The short timeout keeps the engine's Poll below running on an idle socket.
      if (::poll(&p, 1, 10) == 1) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          Bytes d(buffer.begin(), buffer.begin() + n);
          {
            std::lock_guard lock(mutex_);
            // Stored before it is handled: a test that sees a request here cannot assume that the
            // handler has run.
            received_.push_back(d);
          }
          cv_.notify_all();
          OnDatagram(d, from);
        }
      }
      std::vector<std::pair<uint8_t, Bytes>> done;
      {
        std::lock_guard lock(sendMutex_);
        if (engine_) engine_->Poll();
        done.swap(delivered_);
      }
      for (auto& [tag, m] : done) OnRequest(tag, m);
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> refusals_{0};
  std::atomic<bool> accept_{true};
  std::atomic<uint8_t> slot_{0};
  std::mutex sendMutex_;  // client address, sequence, engine
  sockaddr_in client_{};
  uint8_t sequence_ = 0;
  std::unique_ptr<nuvix::SdkTransferEngine> engine_;
  // Filled by the engine's deliver hook and swapped out, both under sendMutex_.
  std::vector<std::pair<uint8_t, Bytes>> delivered_;
  // Guards received_, requests_ and handler_.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Bytes> received_;
  std::vector<Request> requests_;
  Handler handler_;
  std::thread thread_;
};

// In network byte order, ready for an address field.
inline uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// Waits until pred holds; pred is read under the caller's mutex.
template <class Pred>
bool WaitUntil(std::mutex& m, std::condition_variable& cv, Pred pred, int ms = 5000) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

}  // namespace touchlink_test
