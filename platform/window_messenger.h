#pragma once
// Messages to the windows of the user's desktop: a message registered by name, broadcast to
// every top-level window, a window found by its title, and a message posted to it. On X a
// registered message is an atom and a posted message a ClientMessage; a recorder in tests.
// One messenger per process, set when the program starts; without one nothing is sent.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

class WindowMessenger {
 public:
  virtual ~WindowMessenger() = default;
  // The message number of a name (the same for every caller), 0 when refused.
  virtual uint32_t RegisterMessage(std::u16string_view name) = 0;
  // Sends the message to every top-level window; 0, or an error code.
  virtual int Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) = 0;
  // The first top-level window with exactly this title, 0 when none.
  virtual uint64_t FindWindowByTitle(std::u16string_view title) = 0;
  // Posts the message to the window without waiting; 0, or an error code.
  virtual int Post(uint64_t window, uint32_t message, uint32_t wParam, uint32_t lParam) = 0;
};

// Keeps every call in order (tests). Registered names get 0xC000 upwards; the titles
// given to AddWindow are the windows it finds (window numbers from 1).
class RecordingWindowMessenger : public WindowMessenger {
 public:
  struct Call {
    enum Kind : uint8_t { Broadcast, Post } kind = Broadcast;
    uint64_t window = 0;
    uint32_t message = 0, wParam = 0, lParam = 0;
    bool operator==(const Call&) const = default;
  };

  uint64_t AddWindow(std::u16string title);
  uint32_t RegisterMessage(std::u16string_view name) override;
  int Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) override;
  uint64_t FindWindowByTitle(std::u16string_view title) override;
  int Post(uint64_t window, uint32_t message, uint32_t wParam, uint32_t lParam) override;
  std::vector<Call> Calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> names_;
  std::vector<std::u16string> windows_;
  std::vector<Call> calls_;
};

void SetWindowMessenger(std::shared_ptr<WindowMessenger> messenger);
std::shared_ptr<WindowMessenger> CurrentWindowMessenger();

}  // namespace nuvix
