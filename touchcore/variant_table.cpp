/*
 * Resolves a core type to its operation table, letting tables installed at run time override the
 * built-in ones until a reset drops them.
 */
#include "touchcore/variant_table.h"

#include <iterator>

#include "touchcore/core_types.h"

namespace nuvix {

namespace {

// Tables installed with RegisterVariant, by core type (every byte value).
const VariantOps* registered[256] = {};
// Kept apart from the pointer so that an installed null still counts: FindVariant then answers
// null instead of falling back to the built-in table.
bool registeredSet[256] = {};

}  // namespace

const VariantOps* FindVariant(uint8_t coreType) {
  const CoreTypeInfo* info = FindCoreType(coreType);
  if (!info) return nullptr;
  if (registeredSet[coreType]) return registered[coreType];
  return info->builtInVariant ? &info->builtInVariant() : nullptr;
}

void RegisterVariant(uint8_t coreType, const VariantOps* ops) {
  // An unknown core type is ignored without any report to the caller.
  if (!FindCoreType(coreType)) return;
  registered[coreType] = ops;
  registeredSet[coreType] = true;
}

void ResetRegisteredVariants() {
  for (size_t i = 0; i < std::size(registered); ++i) {
    registered[i] = nullptr;
    registeredSet[i] = false;
  }
}

}  // namespace nuvix
