/*
 * Works out which contacts touch the frame at a given moment and where. ContactsAt picks the
 * strokes that are down, converts their path points to device units with Place and asks AlongPath
 * for the position reached. Nothing is kept between calls, so frames can be asked for in any
 * order.
 */
#include <cmath>

#include "sim/ksp/beam_model.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {

namespace {

PointD Place(const PathPoint& p, const RectD& area, double upm) {
  return {area.left + p.u * (area.right - area.left) + p.dxMm * upm,
          area.top + p.v * (area.bottom - area.top) + p.dyMm * upm};
}

// Position after the fraction t (0..1) of the path's length, walked at constant speed.
PointD AlongPath(const std::vector<PointD>& pts, double t) {
  if (pts.size() == 1) return pts[0];
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i)
    total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  if (total <= 0) return pts[0];
  double want = t * total;
  // For (0,0), (30,0), (30,10) and t = 0.9, want starts at 36; the first segment uses up 30 and
  // the remaining 6 of 10 give (30,6).
  for (size_t i = 1; i < pts.size(); ++i) {
    const double seg = std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    if (want <= seg || i + 1 == pts.size()) {
      const double f = seg > 0 ? std::min(1.0, want / seg) : 0;
      return {pts[i - 1].x + f * (pts[i].x - pts[i - 1].x), pts[i - 1].y + f * (pts[i].y - pts[i - 1].y)};
    }
    want -= seg;
  }
  return pts.back();
}

}  // namespace

std::vector<Contact> ContactsAt(const Scene& scene, const BeamModel& model, uint32_t frameIndex) {
  std::vector<Contact> out;
  if (frameIndex < scene.settings.warmup) return out;
  const uint32_t f = frameIndex - scene.settings.warmup;
  const RectD area = model.TouchArea();
  const double upm = model.UnitsPerMm();
  for (size_t i = 0; i < scene.strokes.size(); ++i) {
    const Stroke& s = scene.strokes[i];
    // Comparing f - s.start with the length avoids the sum start + length, which could wrap in 32
    // bits.
    if (f < s.start || f - s.start >= s.length || s.path.empty()) continue;
    std::vector<PointD> pts;
    for (const PathPoint& p : s.path) pts.push_back(Place(p, area, upm));
    // The first frame sits on the path's start and the last on its end: length 5 gives 0, 0.25,
    // 0.5, 0.75, 1.
    const double t = s.length > 1 ? double(f - s.start) / double(s.length - 1) : 0.0;
    const PointD at = AlongPath(pts, t);
    Contact c;
    c.kind = s.kind;
    c.x = at.x;
    c.y = at.y;
    if (s.kind == ContactKind::Disc) {
      c.rx = c.ry = s.radiusMm * upm;
    } else {
      c.rx = s.widthMm / 2 * upm;
      c.ry = s.heightMm / 2 * upm;
      c.angle = s.angleDeg * 3.14159265358979323846 / 180;
    }
    c.stroke = int(i);
    out.push_back(c);
  }
  return out;
}

}  // namespace nuvix::sim
