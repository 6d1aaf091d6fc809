#pragma once
// Input on the user's desktop as if from the pointer (and, later, the keyboard): XTest on
// $DISPLAY in the service, a recorder in tests. One injector per process, set when the
// service starts; without one the calls do nothing.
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
};

// Keeps every event in order (tests).
class RecordingInputInjector : public InputInjector {
 public:
  struct Event {
    enum Kind : uint8_t { Move, Button } kind = Move;
    int32_t x = 0, y = 0;
    PointerButton button = PointerButton::Left;
    bool down = false;
    bool operator==(const Event&) const = default;
  };

  int MovePointer(int32_t x, int32_t y) override;
  int PointerButtonEvent(PointerButton button, bool down) override;
  std::vector<Event> Events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

void SetInputInjector(std::shared_ptr<InputInjector> injector);
std::shared_ptr<InputInjector> CurrentInputInjector();

}  // namespace nuvix
