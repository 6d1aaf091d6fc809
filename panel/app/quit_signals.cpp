/*
 * Carries a signal out of its handler through a process-wide pipe: the byte wakes the notifier,
 * whose lambda calls onQuit from the event loop, and the destructor restores the default actions.
 */
#include "panel/app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace nuvix {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char b = 1;
  // A full pipe loses nothing, as the unread bytes already wake the reader.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char buf[16];
    // Empties the pipe, so signals that pile up give one call; being non-blocking, the last read
    // fails and ends the loop.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    if (onQuit_) onQuit_();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kQuitSignals) ::sigaction(sig, &sa, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int sig : kQuitSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace nuvix
