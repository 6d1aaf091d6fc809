#pragma once
// Window messages on an X display: a registered message is the atom of its name; a
// broadcast is a ClientMessage of that atom (data: wParam, lParam) to every top-level
// window; a window is found by its _NET_WM_NAME or WM_NAME; a posted message is a
// ClientMessage of the atom "NUVIX_WINDOW_MESSAGE" with data message, wParam, lParam.
#include <memory>
#include <mutex>
#include <string>

#include "platform/window_messenger.h"

namespace nuvix {

// The atom of posted window messages.
inline constexpr const char* kWindowMessageAtom = "NUVIX_WINDOW_MESSAGE";

class X11WindowMessenger : public WindowMessenger {
 public:
  // Connects to the display; nullptr (and *why) when it cannot.
  static std::shared_ptr<X11WindowMessenger> Open(const std::string& display, std::string* why);
  ~X11WindowMessenger() override;

  uint32_t RegisterMessage(std::u16string_view name) override;
  int Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) override;
  uint64_t FindWindowByTitle(std::u16string_view title) override;
  int Post(uint64_t window, uint32_t message, uint32_t wParam, uint32_t lParam) override;

 private:
  explicit X11WindowMessenger(void* display) : display_(display) {}
  std::mutex mutex_;
  void* display_;  // Display*
};

}  // namespace nuvix
