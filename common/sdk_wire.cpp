/*
 * Packs SDK control and event messages into byte buffers and takes a hello apart again. The
 * writers compare the buffer with the fixed message length before the first store, so a buffer
 * that is too short stays untouched. The hello writer and reader use the same literal offsets, so
 * moving a field in one needs the same move in the other.
 */
#include "common/sdk_wire.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

bool WriteDeviceStateEvent(std::span<uint8_t> out, const DeviceStateEvent& event) {
  if (out.size() < size_t(kDeviceStateEventLength)) return false;
  ByteWriter w(out);
  w.U8(event.code);
  w.U32(event.id);
  w.U16(event.frameRate);
  w.U8(event.runState);
  w.U8(event.deviceState);
  w.U32(event.status);
  return w.ok();
}

}  // namespace nuvix

namespace nuvix {

bool WriteSdkHello(std::span<uint8_t> out, const SdkHello& hello) {
  if (out.size() < kSdkHelloLength) return false;
  // The zero fill ends the name and clears its unused units, since the loop below stores only the
  // units it copies.
  std::fill(out.begin(), out.begin() + kSdkHelloLength, uint8_t(0));
  out[0] = SDK_PKT_CONTROL;
  out[1] = kSdkControlConnect;
  out[2] = hello.versionMajor;
  out[3] = hello.versionMinor;
  out[4] = hello.slot;
  out[5] = hello.kind;
  // The last of at most 63 units lands on bytes 130 and 131, so unit 63 at 132 stays zero.
  const size_t units = std::min(hello.name.size(), kSdkHelloNameUnits - 1);
  for (size_t i = 0; i < units; ++i) StoreU16(&out[6 + 2 * i], uint16_t(hello.name[i]));
  out[134] = hello.receiveTouchFrames;
  out[135] = hello.secondFlag;
  return true;
}

bool ReadSdkHello(std::span<const uint8_t> in, SdkHello& hello) {
  // The version numbers are passed on unchecked, so turning down a wrong one is up to the caller.
  if (in.size() != kSdkHelloLength || in[0] != SDK_PKT_CONTROL || in[1] != kSdkControlConnect) return false;
  hello.versionMajor = in[2];
  hello.versionMinor = in[3];
  hello.slot = in[4];
  hello.kind = in[5];
  hello.name.clear();
  // Unit 63 counts as NUL whatever it holds.
  for (size_t i = 0; i + 1 < kSdkHelloNameUnits; ++i) {
    const char16_t unit = char16_t(LoadU16(&in[6 + 2 * i]));
    if (unit == 0) break;
    hello.name.push_back(unit);
  }
  hello.receiveTouchFrames = in[134];
  hello.secondFlag = in[135];
  return true;
}

bool WriteSdkAccept(std::span<uint8_t> out, const uint32_t version[4]) {
  if (out.size() < kSdkAcceptLength) return false;
  out[0] = SDK_PKT_CONTROL;
  out[1] = kSdkControlConnect;
  out[2] = kSdkConnectAccepted;
  for (int i = 0; i < 4; ++i) StoreU32(&out[3 + 4 * i], version[i]);
  return true;
}

bool WriteSdkReplyHeader(std::span<uint8_t> out, uint8_t command, uint32_t status, uint32_t dataLength) {
  if (out.size() < kSdkReplyHeader) return false;
  out[0] = SDK_MSG_REPLY;
  out[1] = command;
  StoreU32(&out[2], status);
  StoreU32(&out[6], dataLength);
  return true;
}

}  // namespace nuvix
