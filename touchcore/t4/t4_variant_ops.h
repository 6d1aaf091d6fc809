#pragma once
// The dispatch table of core type 4 (CTouchCoreT4).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T4VariantOps();

}  // namespace nuvix
