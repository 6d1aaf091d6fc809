// The XTest input injector on a private Xvfb: it moves the pointer, and an X client's
// window sees the left button's press there and its release. Exits 77 (skipped) without
// Xvfb or a build without XTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef NUVIX_HAVE_XTEST
#include <X11/Xlib.h>

#include "platform/xtest/xtest_input_injector.h"
#include "tools/testsupport/x_events.h"
#include "tools/testsupport/xvfb_server.h"
#endif

namespace nuvix {
namespace {

void Skip(const char* why) {
  std::printf("%s: skipped\n", why);
  // This ends the whole process, so tests that follow in the same binary do not run.
  std::exit(77);
}

TEST(XTestInputInjector, MovesThePointerAndAnXClientSeesTheLeftPressAndRelease) {
#ifndef NUVIX_HAVE_XTEST
  Skip("this build has no XTest");
#else
  const std::string binary = test::FindXvfb();
  if (binary.empty()) Skip("Xvfb is not installed");
  test::XvfbServer server;
  ASSERT_TRUE(server.Start(binary));

  ::Display* client = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(client, nullptr) << server.Display();
  const Window root = DefaultRootWindow(client);
  // The window lies at the root's origin without a border, so root position (100, 120) is also
  // (100, 120) inside the window.
  const Window w = XCreateSimpleWindow(client, root, 0, 0, 640, 480, 0, 0, 0);
  // Events are selected before the window is mapped; otherwise its MapNotify could be missed.
  XSelectInput(client, w, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(client, w);
  XEvent e;
  // Until the window is mapped, a press would not reach it.
  ASSERT_TRUE(test::WaitForXEvent(client, MapNotify, &e)) << "the window is never mapped";

  std::string why;
  auto injector = XTestInputInjector::Open(server.Display(), &why);
  ASSERT_NE(injector, nullptr) << why;
  EXPECT_EQ(injector->MovePointer(100, 120), 0);
  EXPECT_EQ(injector->PointerButtonEvent(PointerButton::Left, true), 0);
  EXPECT_EQ(injector->PointerButtonEvent(PointerButton::Left, false), 0);

  bool pressed = false;
  // One deadline covers the whole loop, so other events arriving in between cannot prolong the 10
  // seconds.
  const test::XDeadline deadline = test::XDeadlineIn(std::chrono::seconds(10));
  for (;;) {
    ASSERT_TRUE(test::NextXEvent(client, &e, deadline)) << (pressed ? "no release" : "no press");
    if (e.type == ButtonPress) {
      pressed = true;
      EXPECT_EQ(e.xbutton.button, 1u);
      EXPECT_EQ(e.xbutton.x, 100);
      EXPECT_EQ(e.xbutton.y, 120);
    } else if (e.type == ButtonRelease) {
      // A release ends the loop even if no press came first; the test then fails here instead of
      // waiting.
      EXPECT_TRUE(pressed) << "release before the press";
      EXPECT_EQ(e.xbutton.button, 1u);
      EXPECT_EQ(e.xbutton.x, 100);
      break;
    }
  }
  // Both connections are closed while the server still runs; it is destroyed at the end of the
  // scope.
  injector.reset();
  XCloseDisplay(client);
#endif
}

}  // namespace
}  // namespace nuvix
