#include "touchcore/variant_table.h"

#include "touchcore/t12/t12_variant_ops.h"
#include "touchcore/t3/t3_variant_ops.h"
#include "touchcore/t4/t4_variant_ops.h"
#include "touchcore/t5/t5_variant_ops.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/t8/t8_variant_ops.h"
#include "touchcore/t9/t9_variant_ops.h"

namespace nuvix {

namespace {

const VariantOps* registered[10] = {};
bool registeredSet[10] = {};

// The built-in table of each core type that has a variant, one line each.
const VariantOps* BuiltIn(uint8_t coreType) {
  switch (coreType) {
    case 1: return &T12VariantOps();
    case 2: return &T12VariantOps();
    case 3: return &T3VariantOps();
    case 4: return &T4VariantOps();
    case 5: return &T5VariantOps();
    case 6: return &T6VariantOps();
    case 7: return &T7VariantOps();
    case 8: return &T8VariantOps();
    case 9: return &T9VariantOps();
    default: return nullptr;
  }
}

}  // namespace

const VariantOps* FindVariant(uint8_t coreType) {
  if (coreType == 0 || coreType > 9) return nullptr;
  if (registeredSet[coreType]) return registered[coreType];
  return BuiltIn(coreType);
}

void RegisterVariant(uint8_t coreType, const VariantOps* ops) {
  if (coreType == 0 || coreType > 9) return;
  registered[coreType] = ops;
  registeredSet[coreType] = true;
}

void ResetRegisteredVariants() {
  for (int i = 0; i < 10; ++i) {
    registered[i] = nullptr;
    registeredSet[i] = false;
  }
}

}  // namespace nuvix
