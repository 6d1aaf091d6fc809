/*
 * Builds and parses the 10-byte header that precedes the data in SDK requests and replies.
 * BuildSdkMessage joins header and data into one buffer, and DecodeSdkMessageHeader accepts only a
 * message whose length field matches its actual size.
 */
#include "common/sdk_messages.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

bool EncodeSdkMessageHeader(const SdkMessageHeader& header, std::span<uint8_t> out) {
  if (out.size() < kSdkRequestHeader) return false;
  out[0] = header.code;
  out[1] = header.command;
  StoreU32(&out[2], header.status);
  StoreU32(&out[6], header.length);
  return true;
}

std::optional<SdkMessageHeader> DecodeSdkMessageHeader(std::span<const uint8_t> message) {
  if (message.size() < kSdkRequestHeader) return std::nullopt;
  SdkMessageHeader h;
  h.code = message[0];
  h.command = message[1];
  h.status = LoadU32(&message[2]);
  h.length = LoadU32(&message[6]);
  // The size test above keeps this subtraction from wrapping. A 13-byte message must declare a
  // length of 3.
  if (h.length != message.size() - kSdkRequestHeader) return std::nullopt;
  return h;
}

std::vector<uint8_t> BuildSdkMessage(uint8_t code, uint8_t command, uint32_t status,
                                     std::span<const uint8_t> data) {
  std::vector<uint8_t> m(kSdkRequestHeader + data.size());
  // The result can go unchecked because m always holds at least the header.
  EncodeSdkMessageHeader({code, command, status, uint32_t(data.size())}, m);
  std::copy(data.begin(), data.end(), m.begin() + kSdkRequestHeader);
  return m;
}

}  // namespace nuvix
