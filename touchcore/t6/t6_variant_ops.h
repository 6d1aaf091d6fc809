#pragma once
// The dispatch table of core type 6 (CTouchCoreT6).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T6VariantOps();

}  // namespace nuvix
