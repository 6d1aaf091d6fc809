#pragma once
// The dispatch table of core types 1 and 2 (CTouchCoreT12).
#include "touchcore/variant_table.h"

namespace nuvix {

const VariantOps& T12VariantOps();

namespace t12 {
struct T12Base;
}
// The point view over the Tracks of a core built on the base of core types 1 and 2 (core
// types 1, 2 and 8 share the Track layout): each Track's points carry its outline's vertex
// ring as their trail.
bool T12PointView(t12::T12Base* core, PointView* view);

}  // namespace nuvix
