#pragma once
// The SDK receive pool and queue: the listen thread takes a packet, receives into it and
// queues it; the system control thread handles it and gives it back.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/sdk_wire.h"

namespace nuvix {

struct SdkRecvPacket {
  size_t length = 0;
  sockaddr_in sender{};
  std::array<uint8_t, kSdkMaxDatagram> buffer{};
  SdkRecvPacket* next = nullptr;

  std::span<const uint8_t> Bytes() const { return {buffer.data(), length}; }
};

class CSdkRecvPool {
 public:
  CSdkRecvPool() = default;
  CSdkRecvPool(const CSdkRecvPool&) = delete;
  CSdkRecvPool& operator=(const CSdkRecvPool&) = delete;

  // A free packet, or a new one while fewer than maxCount exist; null when none.
  SdkRecvPacket* Take(int32_t maxCount);
  void Release(SdkRecvPacket* packet);
  // Appends; true when the queue was empty.
  bool Queue(SdkRecvPacket* packet);
  SdkRecvPacket* TakeQueued();
  // Forgets the queue and frees every packet.
  void Free();

 private:
  std::mutex freeMutex_;
  std::vector<std::unique_ptr<SdkRecvPacket>> packets_;
  SdkRecvPacket* free_ = nullptr;
  std::mutex queueMutex_;
  SdkRecvPacket* head_ = nullptr;
  SdkRecvPacket* tail_ = nullptr;
};

}  // namespace nuvix
