/*
 * Walks a constant list of core types and, for each one the lookup does not find, registers the
 * table its function returns.
 */
#include "sim/scene/development_cores.h"

#include <cstdint>

#include "touchcore/t9/t9_variant_ops.h"
#include "touchcore/variant_table.h"

namespace nuvix::sim {

void RegisterDevelopmentCores() {
  struct Core {
    uint8_t type;
    const VariantOps& (*ops)();
  };
  static constexpr Core kCores[] = {{9, T9VariantOps}};
  for (const Core& c : kCores)
    if (!FindVariant(c.type)) RegisterVariant(c.type, &c.ops());
}

}  // namespace nuvix::sim
