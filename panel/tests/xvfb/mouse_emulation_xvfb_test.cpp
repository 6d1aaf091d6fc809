// The panel's mouse emulation on a real X server through XTest: a scripted drag moves the
// server's pointer and holds its left button, and XQueryPointer reads both back. Exits 77
// (skipped) without Xvfb or in a build without XTest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "panel/core/mouse_emulation.h"
#ifdef NUVIX_PANEL_XTEST
#include <X11/Xlib.h>

#include "platform/xtest/xtest_input_injector.h"
#include "tools/testsupport/xvfb_server.h"
#endif

namespace nuvix {
namespace {

void Skip(const char* why) {
  std::printf("%s: skipped\n", why);
  std::exit(77);
}

#ifdef NUVIX_PANEL_XTEST
struct PointerSeen {
  int x = -1, y = -1;
  bool left = false;
  bool operator==(const PointerSeen&) const = default;
};

PointerSeen Query(::Display* d) {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry, (mask & Button1Mask) != 0};
}

// The injector's requests reach the server on a connection of their own: wait (bounded)
// until this connection sees what is expected.
PointerSeen WaitFor(::Display* d, const PointerSeen& want) {
  PointerSeen seen = Query(d);
  for (int i = 0; i < 200 && !(seen == want); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = Query(d);
  }
  return seen;
}
#endif

TEST(MouseEmulationOnX, AScriptedDragMovesTheRealPointerAndHoldsTheButton) {
#ifndef NUVIX_PANEL_XTEST
  Skip("this build has no XTest");
#else
  const std::string binary = test::FindXvfb();
  if (binary.empty()) Skip("Xvfb is not installed");
  test::XvfbServer server;
  ASSERT_TRUE(server.Start(binary));
  std::string why;
  auto injector = XTestInputInjector::Open(server.Display(), &why);
  ASSERT_NE(injector, nullptr) << why;
  SetInputInjector(injector);
  ::Display* probe = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(probe, nullptr);

  EmulationDevice device;
  device.loaded = device.mouseOutput = true;
  device.nodes = {{0, 1, 320, 0}};  // the right half of the 640 x 480 screen
  uint32_t now = 1000;
  MouseEmulation emulation([&now] { return now; });
  auto frame = [&](uint8_t state, int32_t x, int32_t y) {
    PanelFrameCopy f;
    f.deviceId = 3;
    f.pointCount = 1;
    f.points[0] = {1, state, 1, 0, x, y};
    emulation.EmulateMouseFromFrame(f, device);
  };

  const struct {
    uint32_t at;
    uint8_t state;
    int32_t x, y;
    PointerSeen want;
  } steps[] = {
      {0, 0, 350, 100, {350, 100, false}},   // down: the cursor goes there
      {50, 1, 380, 100, {350, 100, true}},   // 30 px: the drag starts at the down point
      {100, 1, 450, 200, {450, 200, true}},  // the cursor follows, the button held
      {150, 1, 500, 300, {500, 300, true}}, {200, 2, 500, 300, {500, 300, false}},  // the lift lets go
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    now = 1000 + s.at;
    frame(s.state, s.x, s.y);
    const PointerSeen seen = WaitFor(probe, s.want);
    EXPECT_EQ(seen.x, s.want.x);
    EXPECT_EQ(seen.y, s.want.y);
    EXPECT_EQ(seen.left, s.want.left);
  }
  XCloseDisplay(probe);
  SetInputInjector(nullptr);
#endif
}

}  // namespace
}  // namespace nuvix
