/*
 * Keeps the process's one injector in a function-local static behind its own mutex, and implements
 * the recorder, which appends each call to a vector under a per-object lock. CurrentInputInjector
 * hands out a copy of the shared pointer, so an injector in use stays alive when another thread
 * replaces it.
 */
#include "platform/input_injector.h"

namespace nuvix {

namespace {
std::mutex& InjectorMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<InputInjector>& Injector() {
  static std::shared_ptr<InputInjector> i;
  return i;
}
}  // namespace

int RecordingInputInjector::MovePointer(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Move, x, y, PointerButton::Left, false});
  return 0;
}

int RecordingInputInjector::PointerButtonEvent(PointerButton button, bool down) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Button, 0, 0, button, down});
  return 0;
}

int RecordingInputInjector::KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool down) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Key, 0, 0, PointerButton::Left, down, virtualKey, scanCode});
  return 0;
}

std::vector<RecordingInputInjector::Event> RecordingInputInjector::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void SetInputInjector(std::shared_ptr<InputInjector> injector) {
  std::lock_guard lock(InjectorMutex());
  // Dropping the last reference destroys the old injector with the mutex held, so its destructor
  // must not call these functions.
  Injector() = std::move(injector);
}

std::shared_ptr<InputInjector> CurrentInputInjector() {
  std::lock_guard lock(InjectorMutex());
  return Injector();
}

}  // namespace nuvix
