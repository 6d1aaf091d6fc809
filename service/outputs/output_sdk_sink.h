#pragma once
// What the output chain needs of the service to reach SDK clients: whether anyone listens,
// and the send pool and queue of the system control thread (service/sdk/sdk_send_pool.h).
#include <cstdint>

namespace nuvix {

struct SdkSendNode;

class OutputSdkSink {
 public:
  // Connected SDK clients, and those of them that take touch frames: events are built only
  // while there is someone to send them to.
  virtual int SdkClientCount() const { return 0; }
  virtual int SdkSubscriberCount() const { return 0; }
  // A send node for a message of length bytes, or null with a log entry when the pool is
  // exhausted; the caller fills it and queues it.
  virtual SdkSendNode* CreateSdkSendBuffer(int32_t length) = 0;
  // Appends the node to the SDK send queue; the SDK server sends and returns it.
  virtual void QueueSdkSend(SdkSendNode* node) = 0;

 protected:
  ~OutputSdkSink() = default;
};

}  // namespace nuvix
