/*
 * Turns contacts into one brightness byte per beam. RenderLevels walks the model's beams, writes 0
 * for those BeamScanned rejects, and has CoveredBandFraction or CoveredFraction measure the
 * shadowed share of the others, which BeamLevel turns into a level. AmbientLevels and LitLevels
 * produce unblocked levels that a caller can pass in. All randomness is a hash of the seed and
 * indices, so equal inputs render equal bytes.
 */
#include "sim/scene/beam_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "touchcore/scan_frame.h"

namespace nuvix::sim {

namespace {

// Rays sampled across the band where an ellipse reaches past a beam's end points.
constexpr int kEdgeRays = 512;

// The SplitMix64 step used as a hash: neighbouring seeds and indices give unrelated outputs. It
// relies on unsigned arithmetic wrapping.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in [-1, 1), the same for the same three inputs.
double Jitter(uint32_t seed, uint32_t a, uint32_t b) {
  // The top 53 bits fit a double exactly. Divided by 2^52 they span [0, 2), so subtracting 1 gives
  // [-1, 1).
  const uint64_t h = Mix(Mix(Mix(seed) ^ a) ^ (uint64_t(b) << 32));
  return double(h >> 11) / double(1ull << 52) - 1.0;
}

using Interval = std::pair<double, double>;

// Rays of an ellipse, one by one: the ray at across-offset t (band coordinates) is dark when its
// chord through the ellipse overlaps [0, len].
void SampleEllipse(const Contact& c, double sc, double tc, PointD dir, PointD n, double len, double h,
                   std::vector<Interval>& out) {
  const double e1x = std::cos(c.angle), e1y = std::sin(c.angle);
  // In the frame where the ellipse is the unit circle, one unit along the beam moves by (al, ga)
  // and one unit across it by (be, de). A ray therefore crosses the outline where A s^2 + B s + C
  // = 0, with s counted from the contact's centre. A is positive because the caller has checked
  // both radii.
  const double al = (dir.x * e1x + dir.y * e1y) / c.rx, be = (n.x * e1x + n.y * e1y) / c.rx;
  const double ga = (-dir.x * e1y + dir.y * e1x) / c.ry, de = (-n.x * e1y + n.y * e1x) / c.ry;
  const double A = al * al + ga * ga;
  const double step = 2 * h / kEdgeRays;
  for (int k = 0; k < kEdgeRays; ++k) {
    const double t = -h + (k + 0.5) * step;
    const double v = t - tc;
    const double B = 2 * v * (al * be + ga * de);
    const double C = v * v * (be * be + de * de) - 1;
    const double disc = B * B - 4 * A * C;
    if (disc < 0) continue;
    const double r = std::sqrt(disc);
    const double s1 = sc + (-B - r) / (2 * A), s2 = sc + (-B + r) / (2 * A);
    // A dark ray stands for its whole cell, so neighbouring dark rays leave touching intervals
    // that the merge in CoveredFraction joins.
    if (s2 >= 0 && s1 <= len) out.push_back({t - step / 2, t + step / 2});
  }
}

// Does the segment p-q meet the contact (disc or rotated ellipse)? In the contact's own frame,
// scaled to the unit circle, the segment's nearest point lies within 1 of the origin.
bool SegmentMeetsContact(PointD p, PointD q, const Contact& c) {
  const double ca = std::cos(c.angle), sa = std::sin(c.angle);
  auto local = [&](PointD v) {
    const double dx = v.x - c.x, dy = v.y - c.y;
    return PointD{(dx * ca + dy * sa) / c.rx, (-dx * sa + dy * ca) / c.ry};
  };
  const PointD a = local(p), b = local(q);
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double len2 = ex * ex + ey * ey;
  // When both ends coincide len2 is 0, and t = 0 tests that single point instead of dividing by
  // zero.
  double t = len2 > 0 ? -(a.x * ex + a.y * ey) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double x = a.x + t * ex, y = a.y + t * ey;
  return x * x + y * y <= 1.0;
}

}  // namespace

double CoveredBandFraction(PointD a0, PointD a1, PointD b0, PointD b1, std::span<const Contact> contacts) {
  constexpr int kBandRays = 256;
  const double left = std::min({a0.x, a1.x, b0.x, b1.x}), right = std::max({a0.x, a1.x, b0.x, b1.x});
  const double top = std::min({a0.y, a1.y, b0.y, b1.y}), bottom = std::max({a0.y, a1.y, b0.y, b1.y});
  // The pointers refer to the caller's span and are stale once the call returns, so the list must
  // be cleared before each use.
  thread_local std::vector<const Contact*> near;  // reused: no allocation per beam
  near.clear();
  for (const Contact& c : contacts) {
    // Written as a negated comparison so that a NaN radius is skipped too.
    if (!(c.rx > 0 && c.ry > 0) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.rx) ||
        !std::isfinite(c.ry) || !std::isfinite(c.angle))
      continue;
    const double reach = std::max(c.rx, c.ry);
    // A cheap box test before the rays: a circle of the larger radius encloses the ellipse at any
    // angle, so no contact that could touch the band is lost.
    if (c.x + reach < left || c.x - reach > right || c.y + reach < top || c.y - reach > bottom) continue;
    near.push_back(&c);
  }
  if (near.empty()) return 0;
  int dark = 0;
  for (int k = 0; k < kBandRays; ++k) {
    // Rays sit at cell middles, from 1/512 to 511/512, and the result moves in steps of 1/256.
    const double t = (k + 0.5) / kBandRays;
    const PointD p{a0.x + t * (a1.x - a0.x), a0.y + t * (a1.y - a0.y)};
    const PointD q{b0.x + t * (b1.x - b0.x), b0.y + t * (b1.y - b0.y)};
    for (const Contact* c : near)
      if (SegmentMeetsContact(p, q, *c)) {
        ++dark;
        break;
      }
  }
  return double(dark) / kBandRays;
}

double CoveredFraction(PointD a, PointD b, double bandWidth, std::span<const Contact> contacts) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  const double h = bandWidth / 2;
  // The negated tests also catch NaN. A beam without length has no direction, and dividing by len
  // below would fail.
  if (!(len > 0) || !std::isfinite(len) || !(h > 0)) return 0;
  const PointD dir{dx / len, dy / len};
  const PointD n{-dir.y, dir.x};
  thread_local std::vector<Interval> dark;  // reused: no allocation per beam
  dark.clear();
  for (const Contact& c : contacts) {
    if (!(c.rx > 0 && c.ry > 0) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.rx) ||
        !std::isfinite(c.ry) || !std::isfinite(c.angle))
      continue;  // nothing real casts that shadow
    const double rx = c.x - a.x, ry = c.y - a.y;
    const double sc = rx * dir.x + ry * dir.y;  // along the beam from a
    const double tc = rx * n.x + ry * n.y;      // across the beam
    if (c.kind == ContactKind::Disc && c.rx == c.ry) {
      const double r = c.rx;
      if (tc - r >= h || tc + r <= -h) continue;  // wholly beside the band
      // With the centre beyond an end, the widest part of the disc still between the ends is its
      // chord at that end. For r = 5 and e = 3 the half width is 4; from e = 5 on nothing is left.
      double half = r;
      if (sc < 0 || sc > len) {
        const double e = sc < 0 ? -sc : sc - len;
        if (e >= r) continue;
        half = std::sqrt(r * r - e * e);
      }
      dark.push_back({tc - half, tc + half});
      continue;
    }
    const double ca = std::cos(c.angle), sa = std::sin(c.angle);
    // Half extents of the ellipse across and along the beam.
    const double an = c.rx * (ca * n.x + sa * n.y), bn = c.ry * (-sa * n.x + ca * n.y);
    const double ad = c.rx * (ca * dir.x + sa * dir.y), bd = c.ry * (-sa * dir.x + ca * dir.y);
    // Each half extent combines the projections of both ellipse axes. With rx = 10, ry = 5, angle
    // 0 and a beam along x, halfD is 10 and halfN is 5.
    const double halfN = std::hypot(an, bn), halfD = std::hypot(ad, bd);
    if (tc - halfN >= h || tc + halfN <= -h) continue;
    // An ellipse wholly between the ends shadows its full across extent, which is exact. Only one
    // that reaches past an end needs the sampled rays.
    if (sc - halfD >= 0 && sc + halfD <= len)
      dark.push_back({tc - halfN, tc + halfN});
    else if (sc + halfD > 0 && sc - halfD < len)
      SampleEllipse(c, sc, tc, dir, n, len, h, dark);
  }
  for (Interval& iv : dark) {
    // A NaN would break the ordering std::sort requires, so such an interval is made empty first.
    if (!std::isfinite(iv.first) || !std::isfinite(iv.second)) iv = {h, h};  // dropped below
    iv.first = std::max(iv.first, -h);
    iv.second = std::min(iv.second, h);
  }
  std::sort(dark.begin(), dark.end());
  // Sweeps the sorted intervals, adding only what lies past the furthest end so far. With h = 5,
  // [-2, 1] and [0, 3] add 3 and then 2, giving 5 / 10 = 0.5.
  double covered = 0, end = -h;
  for (const Interval& iv : dark) {
    if (iv.second <= iv.first) continue;
    const double lo = std::max(iv.first, end);
    if (iv.second > lo) covered += iv.second - lo;
    end = std::max(end, iv.second);
  }
  return std::clamp(covered / (2 * h), 0.0, 1.0);
}

std::vector<double> AmbientLevels(size_t beams, double ambient, double spread, uint32_t seed) {
  std::vector<double> out(beams);
  // A constant stands where BeamLevel passes the frame index, so a beam's level depends on the
  // seed and its own index, not on the frame.
  for (size_t i = 0; i < beams; ++i)
    out[i] = std::clamp(ambient + spread * Jitter(seed, 0xA3B1E7u, uint32_t(i)), 1.0, 255.0);
  return out;
}

void LitLevels(std::span<const double> ambient, double factor, std::span<double> out) {
  // With unequal lengths only the common part is written; further elements of out keep their
  // values.
  const size_t n = std::min(ambient.size(), out.size());
  for (size_t i = 0; i < n; ++i) out[i] = std::clamp(ambient[i] * factor, 1.0, 255.0);
}

bool BeamScanned(const BeamModel& model, const ModelBeam& beam, uint32_t word) {
  if (beam.line < 0) return false;
  if (ScanLevelBits(beam.level) > ScanLevelOf(word)) return false;
  const uint32_t all = model.AllZoneBits();
  const uint32_t asked = ScanZonesOf(word);
  // Bits of the request outside the model's zones are ignored. With all = 7 and asked = 2, a beam
  // with mask 1 stays dark and one with mask 3 is lit.
  if (all == 0 || beam.zoneMask == 0 || (asked & all) == all) return true;
  return (beam.zoneMask & asked) != 0;
}

uint8_t BeamLevel(double ambient, double covered, const RenderOptions& opt, uint32_t frameIndex,
                  uint32_t beam) {
  // With ambient 200 and leak 0.02, full cover leaves 4 and half cover leaves 102.
  double v = ambient * (1.0 - covered * (1.0 - opt.leak));
  if (opt.noise > 0) v += opt.noise * Jitter(opt.seed, frameIndex, beam);
  // The bounds are long because std::lround returns long and std::clamp needs one type.
  return uint8_t(std::clamp(std::lround(v), 1l, 255l));
}

void RenderLevels(const BeamModel& model, std::span<const Contact> contacts, std::span<const double> ambient,
                  uint32_t word, const RenderOptions& opt, uint32_t frameIndex, std::span<uint8_t> payload) {
  const double w = model.BandWidth();
  for (const ModelBeam& b : model.beams) {
    // A beam whose index lies past the payload is skipped, and payload bytes that no beam names
    // are left as they were.
    if (b.index >= payload.size()) continue;
    if (!BeamScanned(model, b, word)) {
      payload[b.index] = 0;
      continue;
    }
    // A beam without an ambient entry falls back to 200.
    const double amb = b.index < ambient.size() ? ambient[b.index] : 200.0;
    double covered = 0;
    // Beams with ownBand carry the two end segments of their band; the others get a strip of width
    // w around the line from emitter to receiver.
    if (!contacts.empty())
      covered = b.ownBand ? CoveredBandFraction(b.bandA[0], b.bandA[1], b.bandB[0], b.bandB[1], contacts)
                          : CoveredFraction(b.emitter, b.receiver, w, contacts);
    payload[b.index] = BeamLevel(amb, covered, opt, frameIndex, b.index);
  }
}

}  // namespace nuvix::sim
