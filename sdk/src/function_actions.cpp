/*
 * Turns one decoded function action into key events or window messages. Run drops kinds outside 1
 * to 3, lets OpenBackends fetch or open the injector and messenger on first use, then passes the
 * record to Keys or uses the messenger itself. Either backend can stay null, and an action that
 * needs the absent one is skipped.
 */
#include "sdk/src/function_actions.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef NUVIX_HAVE_X11
#include "platform/x11/x11_window_messenger.h"
#include "platform/xtest/xtest_input_injector.h"
#endif

namespace nuvix::client {

FunctionActions::FunctionActions(std::shared_ptr<InputInjector> injector,
                                 std::shared_ptr<WindowMessenger> messenger)
    : opened_(true), injector_(std::move(injector)), messenger_(std::move(messenger)) {}

void FunctionActions::OpenBackends() {
  if (opened_) return;
  // Set before the attempt, so a failed open is not repeated for each later action.
  opened_ = true;
  injector_ = CurrentInputInjector();
  messenger_ = CurrentWindowMessenger();
  if (injector_ && messenger_) return;
  std::string why;
#ifdef NUVIX_HAVE_X11
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    if (!injector_) injector_ = XTestInputInjector::Open(display, &why);
    if (!messenger_) messenger_ = X11WindowMessenger::Open(display, &why);
  } else {
    why = "DISPLAY is not set";
  }
#else
  why = "this build has no X11";
#endif
  if (!injector_ || !messenger_)
    std::fprintf(stderr, "TouchLinkV7: shortcut actions do nothing: %s\n", why.c_str());
}

void FunctionActions::Keys(const FunctionActionRecord& a) {
  if (!injector_) return;
  // A word holds the virtual-key code in its low byte and the scan code above it; a word of
  // 0 or less is no key.
  auto key = [&](int32_t word, bool down) {
    // A word of 0x1E41 gives key code 0x41 and scan code 0x1E; bits 16 and up are ignored.
    if (word > 0) injector_->KeyEvent(uint8_t(word & 0xFF), uint8_t((word >> 8) & 0xFF), down);
  };
  // Modifiers go down first and up last, so they are held while the keys are pressed and released.
  for (int32_t w : a.modifiers) key(w, true);
  for (int32_t w : a.keys) key(w, true);
  for (int32_t w : a.keys) key(w, false);
  for (int32_t w : a.modifiers) key(w, false);
}

void FunctionActions::Run(const FunctionActionRecord& a) {
  if (a.kind < 1 || a.kind > 3) return;
  OpenBackends();
  switch (a.kind) {
    case 1:
      Keys(a);
      break;
    case 2:
      if (!messenger_) return;
      if (const uint32_t message = messenger_->RegisterMessage(a.text); message != 0) {
        // A registration that returns 0 broadcasts nothing and keeps the earlier id.
        lastMessage_ = message;
        messenger_->Broadcast(message, a.wParam, a.lParam);
      }
      break;
    case 3:
      if (!messenger_) return;
      if (const uint64_t window = messenger_->FindWindowByTitle(a.text); window != 0) {
        lastWindow_ = window;
        messenger_->Post(window, a.message, a.wParam, a.lParam);
      }
      break;
  }
}

}  // namespace nuvix::client
