/*
 * Holds the process's one messenger and a recorder that stands in for a desktop. The slot is
 * reached only under its own mutex, and each caller gets a shared_ptr of its own. The recorder
 * sends nothing: it keeps names, titles and calls in vectors behind one lock, and positions in
 * them serve as message and window numbers.
 */
#include "platform/window_messenger.h"

#include <algorithm>

namespace nuvix {

namespace {
std::mutex& MessengerMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<WindowMessenger>& Messenger() {
  static std::shared_ptr<WindowMessenger> m;
  return m;
}
}  // namespace

uint64_t RecordingWindowMessenger::AddWindow(std::u16string title) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(title));
  return windows_.size();
}

uint32_t RecordingWindowMessenger::RegisterMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  std::lock_guard lock(mutex_);
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) it = names_.insert(names_.end(), std::u16string(name));
  // The position makes the number: the first name gives 0xC000, the third 0xC002, and a repeated
  // name its old number, so entries must not be removed or reordered.
  return 0xC000u + uint32_t(it - names_.begin());
}

int RecordingWindowMessenger::Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Call::Broadcast, 0, message, wParam, lParam});
  return 0;
}

uint64_t RecordingWindowMessenger::FindWindowByTitle(std::u16string_view title) {
  std::lock_guard lock(mutex_);
  auto it = std::find(windows_.begin(), windows_.end(), title);
  // Index 0 becomes window 1, which keeps 0 free for no match.
  return it == windows_.end() ? 0 : uint64_t(it - windows_.begin()) + 1;
}

int RecordingWindowMessenger::Post(uint64_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Call::Post, window, message, wParam, lParam});
  return 0;
}

std::vector<RecordingWindowMessenger::Call> RecordingWindowMessenger::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SetWindowMessenger(std::shared_ptr<WindowMessenger> messenger) {
  std::lock_guard lock(MessengerMutex());
  // Dropping the last reference here runs the old messenger's destructor under the lock, so that
  // destructor must not call SetWindowMessenger or CurrentWindowMessenger.
  Messenger() = std::move(messenger);
}

std::shared_ptr<WindowMessenger> CurrentWindowMessenger() {
  std::lock_guard lock(MessengerMutex());
  return Messenger();
}

}  // namespace nuvix
