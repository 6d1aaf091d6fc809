#pragma once
// A stand-in for the libusb calls of the bulk port: every transfer completes at once; an
// OUT transfer takes all its bytes, an IN transfer gets the next reply (replyLength bytes of
// replyByte), which overflows a shorter buffer as libusb reports it.
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/libusb_transfer_port.h"

namespace nuvix::test::fake_libusb {

inline int allocated = 0;
inline int freed = 0;
inline int released = 0;
inline int replyLength = 0;
inline uint8_t replyByte = 0x7B;

inline libusb_transfer* Alloc(int) {
  ++allocated;
  return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}
inline void Free(libusb_transfer* t) {
  ++freed;
  std::free(t);
}
inline int Submit(libusb_transfer* t) {
  if (t->endpoint & LIBUSB_ENDPOINT_IN) {
    const int n = std::min(t->length, replyLength);
    std::memset(t->buffer, replyByte, size_t(n));
    t->actual_length = n;
    t->status = replyLength > t->length ? LIBUSB_TRANSFER_OVERFLOW : LIBUSB_TRANSFER_COMPLETED;
  } else {
    t->actual_length = t->length;
    t->status = LIBUSB_TRANSFER_COMPLETED;
  }
  t->callback(t);
  return 0;
}
inline int Cancel(libusb_transfer*) { return 0; }
inline int HandleEvents(libusb_context*, timeval*, int*) { return 0; }
inline int Release(libusb_device_handle*, int) {
  ++released;
  return 0;
}
inline void Close(libusb_device_handle*) {}
inline void Exit(libusb_context*) {}

inline const LibusbCalls kCalls{Alloc, Free, Submit, Cancel, HandleEvents, Release, Close, Exit};

// A port on no device, its pipes 0x81 (IN) and 0x01 (OUT).
inline std::unique_ptr<BulkPort> MakePort() {
  BulkPipes pipes;
  pipes.in = 0x81;
  pipes.out = 0x01;
  return MakeLibusbTransferPort(kCalls, nullptr, nullptr, 1, pipes);
}

}  // namespace nuvix::test::fake_libusb
