#pragma once
// CTouchCoreT5: the touch-core variant of core type 5 (two-byte beam levels), the core type 5
// object on the identifier-ring core base (T5Base).
#include <cstdint>

#include "touchcore/shared/id_ring_core_base.h"

namespace nuvix::t5 {

class CTouchCoreT5 : public T5Base {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
};

}  // namespace nuvix::t5

namespace nuvix {
using t5::CTouchCoreT5;
}  // namespace nuvix
