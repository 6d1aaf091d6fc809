#pragma once
// Pointer and key input on an X display through the XTest extension.
#include <memory>
#include <mutex>
#include <string>

#include "platform/input_injector.h"

namespace nuvix {

class XTestInputInjector : public InputInjector {
 public:
  // Connects to the display; nullptr (and *why) when it cannot or the server lacks XTest.
  static std::shared_ptr<XTestInputInjector> Open(const std::string& display, std::string* why);
  ~XTestInputInjector() override;

  int MovePointer(int32_t x, int32_t y) override;
  int PointerButtonEvent(PointerButton button, bool down) override;
  // The scan code is not used: X picks the keycode of the key's keysym.
  int KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool down) override;

 private:
  explicit XTestInputInjector(void* display) : display_(display) {}
  std::mutex mutex_;
  void* display_;  // Display*
};

}  // namespace nuvix
