#pragma once
// Small helpers the region files of core type 4 share.
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4::detail {

bool Weak(const LineShadow& s);
// ownShadows = the region's weak Shadows that no other region holds.
void CountUse(ShadowRegion* r);
bool KeepRefinePiece(CTouchCoreT4& c, ShadowRegion* r, StripPolygon* piece, LineShadow* s);

}  // namespace nuvix::t4::detail
