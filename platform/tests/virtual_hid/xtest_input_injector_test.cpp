// The XTest input injector on a private Xvfb: it moves the pointer, and an X client's
// window sees the left button's press there and its release. Exits 77 (skipped) without
// Xvfb or a build without XTest.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef NUVIX_HAVE_XTEST
#include <X11/Xlib.h>

#include "platform/xtest/xtest_input_injector.h"
#endif

extern char** environ;

namespace nuvix {
namespace {

void Skip(const char* why) {
  std::printf("%s: skipped\n", why);
  std::exit(77);
}

#ifdef NUVIX_HAVE_XTEST
std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// An Xvfb of its own, on the display number it picks; stopped with the test.
class Xvfb {
 public:
  bool Start(const std::string& binary) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {binary.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return false;
    }
    // Xvfb writes its display number once it accepts clients.
    char buf[32] = {};
    size_t n = 0;
    while (n < sizeof buf - 1) {
      const ssize_t r = read(fds[0], buf + n, sizeof buf - 1 - n);
      if (r <= 0) break;
      n += size_t(r);
      if (buf[n - 1] == '\n') break;
    }
    close(fds[0]);
    if (n == 0) return false;
    display_ = ":" + std::string(buf, buf[n - 1] == '\n' ? n - 1 : n);
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};
#endif

TEST(XTestInputInjector, MovesThePointerAndAnXClientSeesTheLeftPressAndRelease) {
#ifndef NUVIX_HAVE_XTEST
  Skip("this build has no XTest");
#else
  const std::string binary = FindXvfb();
  if (binary.empty()) Skip("Xvfb is not installed");
  Xvfb server;
  ASSERT_TRUE(server.Start(binary));

  ::Display* client = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(client, nullptr) << server.Display();
  const Window root = DefaultRootWindow(client);
  const Window w = XCreateSimpleWindow(client, root, 0, 0, 640, 480, 0, 0, 0);
  XSelectInput(client, w, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(client, w);
  XEvent e;
  do XNextEvent(client, &e);
  while (e.type != MapNotify);

  std::string why;
  auto injector = XTestInputInjector::Open(server.Display(), &why);
  ASSERT_NE(injector, nullptr) << why;
  EXPECT_EQ(injector->MovePointer(100, 120), 0);
  EXPECT_EQ(injector->PointerButtonEvent(PointerButton::Left, true), 0);
  EXPECT_EQ(injector->PointerButtonEvent(PointerButton::Left, false), 0);

  bool pressed = false;
  for (;;) {
    XNextEvent(client, &e);
    if (e.type == ButtonPress) {
      pressed = true;
      EXPECT_EQ(e.xbutton.button, 1u);
      EXPECT_EQ(e.xbutton.x, 100);
      EXPECT_EQ(e.xbutton.y, 120);
    } else if (e.type == ButtonRelease) {
      EXPECT_TRUE(pressed) << "release before the press";
      EXPECT_EQ(e.xbutton.button, 1u);
      EXPECT_EQ(e.xbutton.x, 100);
      break;
    }
  }
  injector.reset();
  XCloseDisplay(client);
#endif
}

}  // namespace
}  // namespace nuvix
