// Touch identifiers, buttons and touch zones of core types 1 and 2.
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/shared/scan_level/tracking.h"

namespace nuvix::scan_level {

// Picks free touch identifiers and places touches on button pages or in touch zones. FindButton
// tries the button zones first and asks NearestTouchZone only when none is near; both leave mapped
// coordinates in the zone records. The identifier search starts after the last one given, which
// delays reuse of a freed one.
uint8_t NextTouchId(ScanLevelBase& c) {
  // 255 means "no identifier", so it is never handed out even when the frame allows 255.
  const int max = c.maxTouches < 255 ? c.maxTouches : 254;
  if (max == 0) return 255;
  int id = c.lastIdentifier + 1;
  for (int attempt = 0; attempt < max; ++attempt) {
    // With max 10 and last 10, id 11 wraps to 1, so max attempts test each identifier once.
    if (id > max || id < 1) id = 1;
    bool used = false;
    for (const Track* t = c.tracks; t && !used; t = t->next) used = t->report.touchId == id;
    if (!used) {
      c.lastIdentifier = uint8_t(id);
      return uint8_t(id);
    }
    ++id;
  }
  return 255;
}

// Zones closer than the margin blend their mappings, nearer ones weighing more. With margin 30,
// distances 0 and 20 weigh 30 and 10, so mappedU 100 and 200 become 125 in the nearest zone's
// record.
TouchZone* NearestTouchZone(int32_t x, int32_t y, ScanLevelBase& c) {
  const int32_t margin = c.zoneMargin;
  TouchZone* chosen = nullptr;
  int close = 0;
  int64_t weight = 0, sumU = 0, sumV = 0;
  for (TouchZone* z = c.touchZones; z; z = z->next) {
    MapPointToZone(x, y, *z);
    const int32_t e = z->beyond;
    if (e < margin) {
      const int64_t w = e <= 0 ? margin : margin - e;
      if (close == 0 || e < chosen->beyond) chosen = z;
      ++close;
      weight += w;
      sumU += int64_t(z->mappedU) * w;
      sumV += int64_t(z->mappedV) * w;
    } else if (close == 0 && (!chosen || e < chosen->beyond)) {
      chosen = z;
    }
  }
  if (close >= 2 && weight > 0) {
    chosen->mappedU = int32_t(sumU / weight);
    chosen->mappedV = int32_t(sumV / weight);
  }
  return chosen;
}

void FindButton(Track& t, ScanLevelBase& c) {
  t.buttonPage = 0;
  t.buttonIndex = 0;
  if (!c.buttonZones) return;
  int page = 1;
  for (ButtonZone* b = c.buttonZones; b; b = b->next, ++page) {
    TouchZone& z = b->zone ? *b->zone : b->zoneRecord;
    MapPointToZone(t.report.x, t.report.y, z);
    // The first zone within the margin decides the page, even if a later one is nearer.
    if (z.beyond > int32_t(c.zoneMargin)) continue;
    t.buttonPage = uint8_t(page);
    int index = 1;
    for (const ButtonNode* n = b->buttons; n; n = n->next, ++index) {
      const int32_t left = LoadI16(n->cell + 4), top = LoadI16(n->cell + 6);
      const int32_t right = LoadI16(n->cell + 8), bottom = LoadI16(n->cell + 10);
      if (left <= z.mappedU && z.mappedU <= right && top <= z.mappedV && z.mappedV <= bottom) {
        t.buttonIndex = uint8_t(index);
        return;
      }
    }
    t.buttonPage = 255;
    return;
  }
  // Page 0 stays only within one and a half margins of a touch zone; AssociateTracks sets no node
  // to report for other pages.
  const TouchZone* z = NearestTouchZone(t.report.x, t.report.y, c);
  const int32_t reach = int32_t(c.zoneMargin) + c.zoneMargin / 2;
  if (!z || z->beyond > reach) t.buttonPage = 255;
}

}  // namespace nuvix::scan_level
