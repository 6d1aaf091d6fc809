#pragma once
// The SDK server's clients as the other threads see them: how many are connected, and the
// client-list mutex the SDK threads take to add, remove and probe clients.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace nuvix {

struct SdkClientTable {
  // Maintained by the SDK server; device events are built only when it is above 0.
  std::atomic<int32_t> connectedClients{0};
  // Guards the client list (the SDK threads).
  std::mutex mutex;
};

}  // namespace nuvix
