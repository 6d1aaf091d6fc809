// Function actions on a private Xvfb, from the service's event to what a test window sees:
// the keys of a key combination, a broadcast registered message and a message posted to
// the window found by its title. Exits 77 (skipped) without Xvfb or without X11 in the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/le_bytes.h"
#include "sdk/src/sdk_user.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/xvfb_server.h"

#ifdef NUVIX_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/x11/x11_window_messenger.h"
#include "tools/testsupport/x_events.h"
#endif

namespace {

using touchlink_test::Bytes;

// The mutex guards g_connected, which OnConnect writes and the test's wait reads, so the callback
// may come from another thread.
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_connected = false;
void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected != 0;
  g_cv.notify_all();
}

// Ends the whole process, not only the running test, with the exit status that stands for skipped.
[[noreturn]] void Skip(const char* why) {
  std::printf("%s: skipped\n", why);
  std::exit(77);
}

// Builds a 111-byte event: 0x3F, the kind, UTF-16 text from byte 2, then 32-bit values at 66, 70,
// 74, 78 and 90. At most 31 units are copied, ending at byte 63, so bytes 64 and 65 stay zero and
// end the text.
Bytes Action(uint8_t kind, std::u16string_view text, uint32_t msg, uint32_t w, uint32_t l, int32_t mod,
             int32_t key) {
  Bytes m(111, 0);
  m[0] = 0x3F;
  m[1] = kind;
  for (size_t i = 0; i < text.size() && i < 31; ++i) nuvix::StoreU16(&m[2 + 2 * i], text[i]);
  nuvix::StoreU32(&m[66], msg);
  nuvix::StoreU32(&m[70], w);
  nuvix::StoreU32(&m[74], l);
  nuvix::StoreU32(&m[78], uint32_t(mod));
  nuvix::StoreU32(&m[90], uint32_t(key));
  return m;
}

TEST(X11Actions, ATestWindowSeesTheKeysAndTheClientMessages) {
#ifndef NUVIX_HAVE_X11
  Skip("this build has no X11");
#else
  const std::string binary = nuvix::test::FindXvfb();
  if (binary.empty()) Skip("Xvfb is not installed");
  nuvix::test::XvfbServer server;
  ASSERT_TRUE(server.Start(binary));
  // Set before SdkUser starts, so a display opened by default in this process is the private one.
  setenv("DISPLAY", server.Display().c_str(), 1);

  ::Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, 0);
  const char title[] = "Nuvix Test Window";
  // The 17 title bytes go without their terminating zero and match the text of the third action
  // below.
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), int(sizeof title - 1));
  // Selected before mapping, or MapNotify could be missed. The wait for it matters because X
  // refuses the focus to a window that is not viewable.
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  ASSERT_TRUE(nuvix::test::WaitForXEvent(d, MapNotify, &e)) << "the window is never mapped";
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  // Returns once the server has handled the focus request, so the keys sent later find this window
  // focused.
  XSync(d, False);

  touchlink_test::ScriptedService service;
  SdkUser user;
  user.SetConnectCallback(OnConnect, 0);
  ASSERT_EQ(user.Start(touchlink_test::Loopback(), service.Port(), nullptr), 0);
  {
    std::unique_lock lock(g_mutex);
    ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(5), [] { return g_connected; }));
  }

  service.SendEvent(Action(1, u"", 0, 0, 0, 0x11, 0x43));  // Ctrl+C
  service.SendEvent(Action(2, u"NuvixBroadcast", 0, 11, 12, 0, 0));
  service.SendEvent(Action(3, u"Nuvix Test Window", 0x401, 21, 22, 0, 0));

  // A name has one atom per X server, whichever client interns it first, so these compare equal to
  // the sender's.
  const Atom broadcast = XInternAtom(d, "NuvixBroadcast", False);
  const Atom posted = XInternAtom(d, nuvix::kWindowMessageAtom, False);
  std::vector<std::pair<int, KeySym> > keys;
  bool sawBroadcast = false, sawPost = false;
  const nuvix::test::XDeadline deadline = nuvix::test::XDeadlineIn(std::chrono::seconds(10));
  // Keys and messages may arrive interleaved; one deadline covers them all, and events of other
  // types are passed over.
  while (keys.size() < 4 || !sawBroadcast || !sawPost) {
    ASSERT_TRUE(nuvix::test::NextXEvent(d, &e, deadline))
        << keys.size() << " keys, broadcast " << sawBroadcast << ", post " << sawPost;
    if (e.type == KeyPress || e.type == KeyRelease) {
      // Index 0 is the unshifted symbol, hence XK_c and not XK_C below.
      keys.emplace_back(e.type, XLookupKeysym(&e.xkey, 0));
    } else if (e.type == ClientMessage && e.xclient.message_type == broadcast) {
      sawBroadcast = true;
      EXPECT_EQ(e.xclient.data.l[0], 11);
      EXPECT_EQ(e.xclient.data.l[1], 12);
    } else if (e.type == ClientMessage && e.xclient.message_type == posted) {
      sawPost = true;
      // Posted messages share one atom, so the message number travels in l[0] and the two
      // parameters move up to l[1] and l[2].
      EXPECT_EQ(e.xclient.data.l[0], 0x401);
      EXPECT_EQ(e.xclient.data.l[1], 21);
      EXPECT_EQ(e.xclient.data.l[2], 22);
    }
  }
  // The modifier must go down first and come up last, or the window would see a plain c.
  const std::vector<std::pair<int, KeySym> > expected = {
      {KeyPress, XK_Control_L}, {KeyPress, XK_c}, {KeyRelease, XK_c}, {KeyRelease, XK_Control_L}};
  EXPECT_EQ(keys, expected);
  user.Stop();
  XCloseDisplay(d);
#endif
}

}  // namespace
