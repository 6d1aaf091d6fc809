#pragma once
// The dispatch table of core types 1 and 2 (CTouchCoreT12).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T12VariantOps();

}  // namespace nuvix
