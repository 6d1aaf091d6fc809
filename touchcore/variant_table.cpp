#include "touchcore/variant_table.h"

// Each variant's table header, where it exists (see variant_table.h).
#if __has_include("touchcore/t12/t12_variant_ops.h")
#include "touchcore/t12/t12_variant_ops.h"
#define NUVIX_HAVE_T12 1
#endif
#if __has_include("touchcore/t3/t3_variant_ops.h")
#include "touchcore/t3/t3_variant_ops.h"
#define NUVIX_HAVE_T3 1
#endif
#if __has_include("touchcore/t4/t4_variant_ops.h")
#include "touchcore/t4/t4_variant_ops.h"
#define NUVIX_HAVE_T4 1
#endif
#if __has_include("touchcore/t5/t5_variant_ops.h")
#include "touchcore/t5/t5_variant_ops.h"
#define NUVIX_HAVE_T5 1
#endif
#if __has_include("touchcore/t6/t6_variant_ops.h")
#include "touchcore/t6/t6_variant_ops.h"
#define NUVIX_HAVE_T6 1
#endif
#if __has_include("touchcore/t7/t7_variant_ops.h")
#include "touchcore/t7/t7_variant_ops.h"
#define NUVIX_HAVE_T7 1
#endif
#if __has_include("touchcore/t8/t8_variant_ops.h")
#include "touchcore/t8/t8_variant_ops.h"
#define NUVIX_HAVE_T8 1
#elif __has_include("touchcore/t12/t8_variant_ops.h")
#include "touchcore/t12/t8_variant_ops.h"
#define NUVIX_HAVE_T8 1
#endif
#if __has_include("touchcore/t9/t9_variant_ops.h")
#include "touchcore/t9/t9_variant_ops.h"
#define NUVIX_HAVE_T9 1
#endif

namespace nuvix {

namespace {

const VariantOps* registered[10] = {};
bool registeredSet[10] = {};

const VariantOps* BuiltIn(uint8_t coreType) {
  switch (coreType) {
#ifdef NUVIX_HAVE_T12
    case 1:
    case 2:
      return &T12VariantOps();
#endif
#ifdef NUVIX_HAVE_T3
    case 3:
      return &T3VariantOps();
#endif
#ifdef NUVIX_HAVE_T4
    case 4:
      return &T4VariantOps();
#endif
#ifdef NUVIX_HAVE_T5
    case 5:
      return &T5VariantOps();
#endif
#ifdef NUVIX_HAVE_T6
    case 6:
      return &T6VariantOps();
#endif
#ifdef NUVIX_HAVE_T7
    case 7:
      return &T7VariantOps();
#endif
#ifdef NUVIX_HAVE_T8
    case 8:
      return &T8VariantOps();
#endif
#ifdef NUVIX_HAVE_T9
    case 9:
      return &T9VariantOps();
#endif
    default:
      return nullptr;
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
