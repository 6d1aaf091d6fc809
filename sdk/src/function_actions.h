#pragma once
// Carries out the function actions the service sends when a shortcut area fires: a key
// combination through the desktop's input injector, a registered message broadcast to
// every top-level window, or a message posted to a window found by its title.
//
// The injector and the messenger are the process's own when one was set, else opened on
// $DISPLAY at the first action; without a display actions do nothing (said once on
// stderr).
#include <cstdint>
#include <memory>

#include "platform/input_injector.h"
#include "platform/window_messenger.h"
#include "sdk/src/client_wire_records.h"

namespace nuvix::client {

class FunctionActions {
 public:
  FunctionActions() = default;
  // Fixed backends (tests); either may be null.
  FunctionActions(std::shared_ptr<InputInjector> injector, std::shared_ptr<WindowMessenger> messenger);

  void Run(const FunctionActionRecord& action);

  uint32_t LastRegisteredMessage() const { return lastMessage_; }
  uint64_t LastFoundWindow() const { return lastWindow_; }

 private:
  void OpenBackends();
  void Keys(const FunctionActionRecord& action);

  bool opened_ = false;
  std::shared_ptr<InputInjector> injector_;
  std::shared_ptr<WindowMessenger> messenger_;
  uint32_t lastMessage_ = 0;
  uint64_t lastWindow_ = 0;
};

}  // namespace nuvix::client
