#pragma once
#include "touchcore/variant_table.h"

namespace nuvix {

// The table of core type 5 (CTouchCoreT5).
const VariantOps& T5VariantOps();

// The feed and points entries of the family, for any variant on T5Base (core type 3 too).
void T5FamilyFeed(CoreHandle* h, FeedReply* reply);
bool T5FamilyPoints(CoreHandle* h, PointView* view);

}  // namespace nuvix
