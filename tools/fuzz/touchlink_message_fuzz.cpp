// Datagrams from the service into the client library's receive path: connect answers,
// probes, data datagrams with replies and events, transfers. The input is a run of
// datagrams, each behind a two-byte length; the link is connected first, and byte 1 of a
// datagram of types 0 to 4 is set to the link's slot so that it gets past the slot check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/src/sdk_user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SdkUser user;  // never started: no socket, no threads; sends go nowhere
  const uint8_t accept[19] = {5, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  user.HandleDatagram(accept);
  size_t at = 0;
  while (size - at >= 2) {
    const size_t n = size_t(data[at]) | (size_t(data[at + 1]) << 8);
    at += 2;
    if (n > size - at) break;
    std::vector<uint8_t> d(data + at, data + at + n);
    at += n;
    if (d.size() >= 2 && d[0] <= 4) d[1] = user.SlotByte();
    user.HandleDatagram(d);
  }
  return 0;
}
