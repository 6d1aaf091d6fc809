#pragma once
#include "touchcore/variant_table.h"

namespace nuvix {

// The table of core type 5 (CTouchCoreT5).
const VariantOps& T5VariantOps();

}  // namespace nuvix
