// The nearest shadow of core type 3: a region that only one axis group saw is cut by the
// nearest shadow of the other group's first line, found within three pitches of its box.
#include <cstdint>

#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

struct Search {
  const CTouchCoreT3& c;
  int group;  // 0: x-ordered line, 1: y-ordered
  const StripPolygon* box;
  Shadow* best = nullptr;
  int bestGap = 0;

  int Lo() const { return group ? box->minY : box->minX; }
  int Hi() const { return group ? box->maxY : box->maxX; }
  static int Strong(const Shadow* s) { return s->flags & kStrongFlag; }

  void Consider(Shadow* s, int gap) {
    if (gap >= c.matchDistance) return;
    if (!best || gap < bestGap || (gap == bestGap && Strong(s) < Strong(best))) {
      best = s;
      bestGap = gap;
    }
  }

  // Edge A of an open-end strip at the box's near corner: how far past the box it lies.
  int OpenEndGap(const BeamStrip& w) const {
    const int ax = w[BeamStrip::kA0x], ay = w[BeamStrip::kA0y];
    const int bx = w[BeamStrip::kA1x], by = w[BeamStrip::kA1y];
    int at;
    if (group == 0) {
      const int y = bx < ax ? box->minY : box->maxY;
      at = int(ax + int64_t(y - ay) * (bx - ax) / (by - ay)) - box->maxX;
    } else {
      const int x = by < ay ? box->maxX : box->minX;
      at = int(ay + int64_t(x - ax) * (by - ay) / (bx - ax)) - box->maxY;
    }
    return at > 0 ? at : 0;
  }

  Shadow* Run(ScanLine& line) {
    const int m = c.regionMargin;
    const int lo = Lo() - m, hi = Hi() + m;
    BeamStrip w{};
    for (int i = 0; i < line.shadowCount; ++i) {
      Shadow* s = line.ShadowAt(i);
      if (s->flags < kOpenStart) {
        if (hi < s->startA && hi < s->startB) return best;
        if (lo <= s->endA || lo <= s->endB) {
          c.FillStrip(group, w, s, line);
          Consider(s, group ? BoxStripGapY(box, &w) : BoxStripGapX(box, &w));
        }
      } else if (s->flags & kOpenEnd) {
        if (hi <= s->startA && hi <= s->startB) return best;
        c.FillStrip(group, w, s, line);
        const int gap = OpenEndGap(w);
        if (gap >= c.matchDistance) return best;
        if (best && (bestGap < gap || (bestGap == gap && Strong(best) <= Strong(s)))) return best;
        return s;
      } else if (lo < s->endA || lo < s->endB) {
        c.FillStrip(group, w, s, line);
        Consider(s, group ? BoxStripGapYEdgeB(box, &w) : BoxStripGapXEdgeB(box, &w));
      }
    }
    return best;
  }
};

}  // namespace

Shadow* CTouchCoreT3::NearestShadowX(const StripPolygon* box, ScanLine* line) const {
  if (!box || !line || !line->lastShadow) return nullptr;
  return Search{*this, 0, box}.Run(*line);
}

Shadow* CTouchCoreT3::NearestShadowY(const StripPolygon* box, ScanLine* line) const {
  if (!box || !line || !line->lastShadow) return nullptr;
  return Search{*this, 1, box}.Run(*line);
}

StripPolygon* CTouchCoreT3::ClipToNearestShadow(int group, const StripPolygon* polygon) {
  // A region of one group is cut by a shadow of the other group's first line.
  const int other = 1 - group;
  ScanLine* line = shadowLines[other];
  if (!line || !polygon) return nullptr;
  Shadow* s = other == 0 ? NearestShadowX(polygon, line) : NearestShadowY(polygon, line);
  if (!s || (s->flags & kStrongFlag) || (s->flags >= kOpenStart && s->useCount != 0)) return nullptr;
  BeamStrip w{};
  FillStrip(other, w, s, *line);
  return ClipPolygonToStrip(&w, polygon, geometry);
}

}  // namespace nuvix::t3
