#pragma once
// Input on the user's desktop as if from the pointer and the keyboard: XTest on $DISPLAY,
// a recorder in tests. One injector per process, set when the program starts; without one
// the calls do nothing. Keys are named by their Windows virtual-key code (the code that
// shortcut actions carry) and scan code.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nuvix {

enum class PointerButton : uint8_t { Left = 1, Middle = 2, Right = 3 };

class InputInjector {
 public:
  virtual ~InputInjector() = default;
  // Moves the pointer to desktop pixel (x, y): 0, or an error code.
  virtual int MovePointer(int32_t x, int32_t y) = 0;
  virtual int PointerButtonEvent(PointerButton button, bool down) = 0;
  // Presses or releases one key: 0, or an error code (an injector without keys: 1).
  virtual int KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool down) {
    (void)virtualKey;
    (void)scanCode;
    (void)down;
    return 1;
  }
};

// Keeps every event in order (tests).
class RecordingInputInjector : public InputInjector {
 public:
  struct Event {
    enum Kind : uint8_t { Move, Button, Key } kind = Move;
    int32_t x = 0, y = 0;
    PointerButton button = PointerButton::Left;
    bool down = false;
    uint8_t virtualKey = 0, scanCode = 0;
    bool operator==(const Event&) const = default;
  };

  int MovePointer(int32_t x, int32_t y) override;
  int PointerButtonEvent(PointerButton button, bool down) override;
  int KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool down) override;
  std::vector<Event> Events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

void SetInputInjector(std::shared_ptr<InputInjector> injector);
std::shared_ptr<InputInjector> CurrentInputInjector();

}  // namespace nuvix
