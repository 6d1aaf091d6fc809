#pragma once
#include "touchcore/variant_table.h"

namespace nuvix {

// The table of core type 3 (CTouchCoreT3).
const VariantOps& T3VariantOps();

}  // namespace nuvix
