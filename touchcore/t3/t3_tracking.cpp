// The stage tail of core type 3: the family's gating, matching and Track update, with this
// variant's confirmation and state sequence (a valid Track waits in state 2 for its
// identifier), every Track smoothed, and the identifiers handed to the strongest waiting Tracks.
#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

void CTouchCoreT3::ConfirmTrack(Track* t) {
  if (t->State() == 0 && (quickConfirm || (t->frames > 1 && (t->age > 20 || t->frames > 2)))) t->State() = 1;
  const bool stillTooLong = deadContactTime != 0 && t->stillTime >= deadContactTime;
  const uint32_t area = t->report.rawArea;
  const bool inWindow = area >= minArea && area <= maxArea;
  if (!(t->flags & 1)) {
    if (!stillTooLong && inWindow && t->strength != 0) {
      const uint8_t kind = t->kind, strength = t->strength;
      if (!quickConfirm) {
        if (strength >= 5 && kind < 0x40)
          t->flags |= 1;
        else if (kind == 0) {
          if (strength > 2 || (t->frames > 3 && t->age > 20)) t->flags = 1;
        } else if (t->frames > 3 && strength > 2 && (kind < 0x40 || t->age > 60)) {
          t->flags |= 1;
        }
      } else if (kind == 0 || (kind < 0x40 ? t->age > 20 && t->frames > 2 : t->age > 60 && t->frames > 5)) {
        t->flags |= 1;
      }
    }
  } else if (stillTooLong || (t->State() != 0 && !inWindow)) {
    t->flags &= uint16_t(~1u);
  }
  if (t->State() == 1 && (t->flags & 1))
    t->State() = 2;
  else if ((t->State() == 2 || t->State() == 3) && !(t->flags & 1))
    t->State() = 4;
}

void CTouchCoreT3::AssociateTracks() {
  ApplyFrameCandidates();
  for (Track* t = tracks; t; t = t->next) {
    const uint8_t s = t->State();
    if (t->matched) {
      ConfirmTrack(t);
    } else if (s <= 3) {
      CoastTrack(t);
      if (s == 0) {
        t->State() = (t->flags & 1) ? 2 : 255;
      } else {
        if (t->missed >= (t->age < 100 ? 1 : 3)) t->State() = 7;
        if (t->missed < 255) ++t->missed;
      }
    }
    t->matched = nullptr;
    // Every Track is smoothed, whatever its state.
    SmoothAndRearm(t);
  }

  // The waiting Track with the largest strength, then area, then the first in the list.
  while (idRingCount) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next) {
      if (t->State() != 2) continue;
      if (!best || t->strength > best->strength ||
          (t->strength == best->strength && t->report.rawArea > best->report.rawArea))
        best = t;
    }
    if (!best) break;
    GiveIdentifier(best, 3);
  }
  reportFlags = 0xFFFF;
}

}  // namespace nuvix::t3
