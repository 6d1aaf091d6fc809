#pragma once
// CTouchCoreT5: the touch-core variant of core type 5 (two-byte beam levels), the core type 5
// object on the identifier-ring core base (IdRingBase).
#include <cstdint>

#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix::t5 {

using id_ring::IdRingBase;
using id_ring::IdRingProfile;

// The behaviour switches of core type 5 (two-byte levels, touch rectangles).
extern const IdRingProfile kT5Profile;

class CTouchCoreT5 : public IdRingBase {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
};

}  // namespace nuvix::t5

namespace nuvix {
using t5::CTouchCoreT5;
}  // namespace nuvix
