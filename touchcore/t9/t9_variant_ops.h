#pragma once
// The dispatch table of core type 9 (CTouchCoreT9).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T9VariantOps();

}  // namespace nuvix
