#pragma once
// The dispatch table of core type 8 (CTouchCoreT8).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T8VariantOps();

}  // namespace nuvix
