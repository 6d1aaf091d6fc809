#pragma once
// The dispatch table of core type 7 (CTouchCoreT7).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T7VariantOps();

}  // namespace nuvix
