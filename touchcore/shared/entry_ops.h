#pragma once
// Entries that variants share as CTouchSystem reaches them through a CoreHandle; each takes
// the variant's own class, so its Reset and fields are the ones used.
#include "touchcore/variant_table.h"

namespace nuvix {

template <class Core>
Core* CoreOf(const CoreHandle* h) {
  return h ? static_cast<Core*>(h->variant) : nullptr;
}

template <class Core>
uint32_t ResetEntry(CoreHandle* h) {
  Core* c = CoreOf<Core>(h);
  return c ? c->Reset() : 0;
}

template <class Core>
void AfterFailedConfigureEntry(CoreHandle* h) {
  if (Core* c = CoreOf<Core>(h)) c->maxTouches = h->maxTouches;
}

// For a variant that keeps the geometry header as geo[8] (outer and row bounds), the
// touch-area origin and size, its zone grid size and one beam count.
template <class Core>
bool GeometryEntry(const CoreHandle* h, VariantGeometry* out) {
  const Core* c = CoreOf<Core>(h);
  if (!c || !out) return false;
  out->pitchTenthsMm = c->pitchTenthsMm;
  out->beamPitch = c->beamPitch;
  out->beamWidth = c->beamWidth;
  for (int i = 0; i < 8; ++i) out->extents[i] = c->geo[i];
  out->extents[8] = c->originX;
  out->extents[9] = c->originY;
  out->extents[10] = c->width;
  out->extents[11] = c->height;
  out->zoneColumns = c->zoneColumns;
  out->zoneRows = c->zoneRows;
  out->workingBeams = out->totalBeams = c->beamCount;
  return true;
}

template <class Core>
uint16_t InputCapacityEntry(const CoreHandle* h) {
  const Core* c = CoreOf<Core>(h);
  return c ? c->inputCapacity : 0;
}

}  // namespace nuvix
