#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, `systemctl --user stop`, Ctrl+C, a closed terminal)
// turned into a call on the UI thread: the handler writes a byte into a pipe that a socket
// notifier reads.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace nuvix {

class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> onQuit);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::function<void()> onQuit_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nuvix
