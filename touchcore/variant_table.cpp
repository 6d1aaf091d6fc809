#include "touchcore/variant_table.h"

#include "touchcore/core_types.h"

namespace nuvix {

namespace {

// Tables installed with RegisterVariant, by core type.
const VariantOps* registered[10] = {};
bool registeredSet[10] = {};

}  // namespace

const VariantOps* FindVariant(uint8_t coreType) {
  const CoreTypeInfo* info = FindCoreType(coreType);
  if (!info) return nullptr;
  if (registeredSet[coreType]) return registered[coreType];
  return info->builtInVariant ? &info->builtInVariant() : nullptr;
}

void RegisterVariant(uint8_t coreType, const VariantOps* ops) {
  if (!FindCoreType(coreType)) return;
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
