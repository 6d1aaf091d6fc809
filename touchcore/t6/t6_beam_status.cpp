// The beam stage of core type 6: a baseline per beam, the frame's levels turned into
// attenuations (0 clear .. 128 blocked), blocked and released beams, dim beams beside bright
// neighbours, and a re-baseline when too many beams are only half attenuated.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/shared/light_change.h"
#include "touchcore/shared/light_flicker.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

namespace {

using namespace beam;

uint16_t IndexOf(const uint8_t* e) { return LoadU16(e + entry::kIndex); }

// The beam word split into its fields while one beam is updated.
struct BeamWord {
  int level, dark, counter;
  uint32_t flags;  // bits 24-31

  explicit BeamWord(uint32_t w)
      : level(int(w & 0xFF)),
        dark(int((w >> 8) & 0xFF)),
        counter(int((w >> 16) & 0xFF)),
        flags(w & 0xFF000000u) {}
  uint32_t Pack() const {
    return flags | (uint32_t(std::clamp(counter, 0, 255)) << 16) | (uint32_t(std::clamp(dark, 0, 255)) << 8) |
           uint32_t(std::clamp(level, 0, 255));
  }
  // The same word when every field is known to fit its byte (as the beam pass leaves them).
  uint32_t PackInRange() const {
    return flags | uint32_t(counter) << 16 | uint32_t(dark) << 8 | uint32_t(level);
  }
  bool Has(uint32_t bit) const { return (flags & bit) != 0; }
  void Set(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
  // Counter up by s while it is below `limit`; true when it already was at the limit.
  bool Count(int s, int limit) {
    if (counter < limit) {
      counter = std::min(counter + s, 255);
      return false;
    }
    return true;
  }
  void Block() { flags |= kBlockedMask; }
  // Clear; a blocked beam becomes released.
  void Clear() {
    if ((flags & kBlockedMask) == kBlockedMask) flags = (flags & ~kBlockedMask) | kReleased;
  }
  bool Blocked() const { return (flags & kBlockedMask) == kBlockedMask; }
};

// Marks `count` beams of a line from `from` whose baseline is below `limit`.
void MarkDim(const CTouchCoreT6& c, const ScanLine& l, const uint8_t* from, int count, int limit) {
  for (const uint8_t* e = from; count > 0 && e <= l.lastBeam; e = NextEntry(e), --count) {
    const uint16_t i = IndexOf(e);
    if (int(c.beamStatus[i] & kLevelMask) < limit) c.dimMarks[i] = 1;
  }
}

// The lit beams of the frame (read, neither blocked nor re-adapting): their levels and their
// references summed, and their count.
struct LitSums {
  uint64_t levels = 0, references = 0;
  uint32_t beams = 0;

  void Add(uint32_t w, uint32_t f) {
    if (!f || (w & (kBlockedMask | kReadapt))) return;
    levels += f;
    references += w & kLevelMask;
    ++beams;
  }
};

LitSums SumLit(const uint32_t* status, const uint8_t* data, uint16_t count) {
  LitSums sums;
  for (uint16_t i = 0; i < count; ++i) sums.Add(status[i], data[i]);
  return sums;
}

// kSum: the walk also sums the lit beams of the line into `lit` (the beam stage's light step
// needs them, and the walk reads every beam's word anyway).
template <bool kSum>
void DimPass(const CTouchCoreT6& c, const ScanLine& l, LitSums& lit) {
  const uint8_t* runStart = l.firstBeam;
  const uint8_t* pending = nullptr;
  int n = 1, m = 0, bright = -1, limit = 0;
  auto levelAt = [&](const uint8_t* e) {
    const uint16_t i = IndexOf(e);
    const uint32_t w = c.beamStatus[i];
    if constexpr (kSum) lit.Add(w, c.beamData[i]);
    return int(w & kLevelMask);
  };
  int prev = levelAt(l.firstBeam);
  for (const uint8_t* e = NextEntry(l.firstBeam); e <= l.lastBeam; e = NextEntry(e)) {
    const int cur = levelAt(e);
    if (cur > prev) {
      if (cur - prev > 15 && cur / 3 > prev) {  // a rise out of a dark run
        m = n;
        pending = runStart;
        runStart = e;
        n = 1;
        limit = std::max(limit, cur / 3);
      } else {
        ++n;
      }
    } else if (prev - cur > 15 && prev / 3 > cur) {  // a fall into a dark run
      if (pending) {
        if (bright >= 0) n += bright;
        if (0 < m && m < n) MarkDim(c, l, pending, m, limit);
        pending = nullptr;
      }
      limit = prev / 3;
      bright = n;
      n = 1;
      runStart = e;
    } else {
      ++n;
    }
    prev = cur;
  }
  if (pending) {
    const int total = bright >= 0 ? bright + n : n;
    if (0 < m && m < total) MarkDim(c, l, pending, m, limit);
  } else if (bright >= 0 && 0 < n && n < bright) {
    MarkDim(c, l, runStart, n, limit);
  }
}

// The reference level L follows a read level f: held beams rise slowly and are let go after a
// count; re-adapting beams climb from the bottom; a dim beam (dark on its neighbours' lines too)
// turns to re-adapting after a count; others adapt up after a count (to three quarters of f on a
// partly scanned frame) and fall once f stayed below for a count. A rise back above the
// reference after a dip is the light's flicker (at most a quarter of the level).
[[gnu::always_inline]] inline void FollowLevel(BeamWord& w, int f, bool dim, int s, bool partial,
                                               int& flickerSeen) {
  int& L = w.level;
  if (w.Has(kReadapt) && w.Has(kHold)) {
    if (w.Count(s, 180)) {
      w.flags &= ~(kFalling | kDim | kHold);
      w.counter = 0;
    }
  } else if (w.Has(kReadapt)) {
    w.Set(kDim, dim);
    if (w.Has(kFalling)) {
      if (f >= L) {
        if (L > 0) --L;
        w.counter = 0;
        w.Set(kFalling, false);
      } else if (w.Count(s, 180) && L > 0) {
        --L;
      }
    } else if (f > L) {
      if (w.counter < 80) {
        w.Count(s, 80);
        if (L < 10) ++L;
      } else {
        int step = (f - L) / 8;
        if (dim) step *= 2;
        L += step ? step : 1;
      }
    } else if (f < L) {
      w.Set(kFalling, true);
      w.counter = 0;
    } else {
      w.counter = 0;
    }
    if (!w.Has(kDim) && L > 15) {
      w.flags &= ~(kDim | kDarkLowered | kReadapt);
      w.dark = 0;
    }
  } else if (w.Has(kHold)) {
    if (f / 2 > L) ++L;
    if (w.Count(s, 180)) {
      w.flags &= ~(kFalling | kDim | kHold);
      w.counter = 0;
    }
  } else if (dim && f / 2 < L) {
    if (f > L + 8) ++L;
    if (w.Has(kDim)) {
      if (w.Count(s, 180)) w.Set(kReadapt, true);
    } else {
      w.Set(kDim, true);
      w.counter = 0;
    }
  } else {
    w.Set(kDim, false);
    if (w.Has(kFalling)) {
      if (f >= L) {
        // Only a dip too short to have lowered the reference: a shadow held long is no flicker.
        if (w.counter < 180) flickerSeen = std::max(flickerSeen, std::min(f - L, L / 4));
        if (L > 0) --L;
        w.counter = 0;
        w.Set(kFalling, false);
      } else if (w.Count(s, 180)) {
        L -= L - f > 4 ? (L - f) / 4 : 1;
      }
      if (L <= 10) w.Set(kReadapt, true);
    } else {
      const int target = partial ? 3 * f / 4 : f;
      if (f > L && target > L) {
        if (w.Count(s, 80)) L += target - L > 4 ? (target - L) / 4 : 1;
      } else if (f > L) {
        w.counter = 0;
      } else if (f < L) {
        w.Set(kFalling, true);
        w.counter = 0;
      } else {
        w.counter = 0;
      }
    }
  }
  L = std::clamp(L, 0, 255);
}

// Blocks or clears the beam by its attenuation between the dark level and the reference,
// counting it half-shaded or lit; on flickering light a lit beam blocks only on a drop beyond
// blockDrop or half its reference.
// Returns the attenuation byte.
[[gnu::always_inline]] inline int Attenuate(BeamWord& w, int f, int threshold, int blockAt, int blockDrop,
                                            uint32_t& half, uint32_t& lit) {
  const int L = w.level;
  if (w.Has(kReadapt)) {
    ++lit;
    if (f > 15 && f / 2 > L) {
      w.Clear();
      return 0;
    }
    w.Block();
    return 128;
  }
  int& D = w.dark;
  if (f < D) {
    D = f;
    w.Set(kDarkLowered, true);
  } else if (D < L / 4) {
    if (!w.Has(kDarkLowered)) ++D;
  } else {
    D = (D + L / 4) / 2;
  }
  if (f >= L) {
    w.Clear();
    ++lit;
    return 0;
  }
  if (f <= D) {
    w.Block();
    ++lit;
    return 128;
  }
  const int attenuation = (L - f) * 128 / (L - D);
  if (w.Blocked()) {
    if (attenuation < threshold) w.Clear();
  } else if (attenuation >= blockAt && L - f > std::min(blockDrop, L / 2)) {
    w.Block();
  }
  if (f > 20 && attenuation > 35 && attenuation < 80)
    ++half;
  else
    ++lit;
  return attenuation;
}

// A step of the whole frame's light (a lamp, daylight, an emitter's gain step) moves every lit
// beam by one ratio at once, while touches shade only some beams. When the lit beams' levels
// against their references jump by kLightStep from the last frame's and most beams moved by
// that ratio, each reference and dark level is moved by it too: the step is light, not touches.
// A slow change moves the ratio a little a frame and is left to the references' own following.
constexpr uint32_t kLightStepPerMille = 50;
constexpr uint32_t kSettledPerMille = 100;  // the last frame's ratio this near 1 when settled
constexpr int kLightSharePercent = 70;      // of the lit beams within kLightSpread of the ratio
constexpr int kLightSpreadPercent = 8;
constexpr uint32_t kLightBeams = 64;  // lit beams it takes to tell the light

// Factors of the light in units of 1 / kGainUnit.
constexpr uint32_t kGainUnit = 1u << 16;

// The factor the read beams' references moved by with a step (kGainUnit: none).
uint32_t FollowLightStep(uint32_t* status, const uint8_t* data, uint16_t count, const LitSums& sums,
                         uint16_t& lastRatio) {
  const uint64_t sumF = sums.levels, sumL = sums.references;
  const uint32_t lit = sums.beams;
  if (lit < kLightBeams || sumL == 0) {
    lastRatio = 0;
    return kGainUnit;
  }
  const uint32_t ratio = uint32_t(std::min<uint64_t>(1000 * sumF / sumL, 0xFFFF));
  const uint32_t last = lastRatio;
  lastRatio = uint16_t(ratio);
  // Only a step from settled references: while they are still learnt the ratio moves fast too.
  if (last + kSettledPerMille < 1000 || last > 1000 + kSettledPerMille) return kGainUnit;
  // A step moves the ratio away from 1 (references still being learnt move it towards 1).
  const uint32_t away = ratio > 1000 ? ratio - 1000 : 1000 - ratio;
  const uint32_t before = last > 1000 ? last - 1000 : 1000 - last;
  if (away < before + kLightStepPerMille) return kGainUnit;
  // Alike: nearer the new ratio than half the jump, so that beams a touch left alone (at the
  // last ratio) are not.
  const uint32_t jump = ratio > last ? ratio - last : last - ratio;
  const int64_t spread = std::min<int64_t>(kLightSpreadPercent * 10, jump / 2);  // per mille
  uint32_t alike = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t w = status[i];
    if (!data[i] || (w & (kBlockedMask | kReadapt))) continue;
    // |f / L - sumF / sumL| within the spread, in integers.
    const int64_t f = data[i], L = int64_t(w & kLevelMask);
    const int64_t gap = f * int64_t(sumL) - L * int64_t(sumF);
    alike += 1000 * (gap < 0 ? -gap : gap) <= spread * L * int64_t(sumL);
  }
  if (100 * uint64_t(alike) < kLightSharePercent * uint64_t(lit)) return kGainUnit;
  // The references move by the jump only, so the ratio they leave is the last frame's.
  for (uint16_t i = 0; i < count; ++i) {
    if (!data[i]) continue;
    BeamWord w(status[i]);
    w.level = int((uint64_t(w.level) * ratio + last / 2) / last);
    w.dark = int((uint64_t(w.dark) * ratio + last / 2) / last);
    status[i] = w.Pack();
  }
  lastRatio = uint16_t(last);
  return uint32_t(uint64_t(ratio) * kGainUnit / last);
}

// The beams a touch holds keep the references they had when it landed (a held reference only
// creeps up), so a slow fall of the light, which the open beams' references follow, would leave
// the clear ones beside a touch reading dark against theirs: they would block and grow the
// touch or make others beside it. The fall the lit held beams show moves every held reference
// (a blocked one's too, for when its touch lifts).
constexpr uint32_t kHeldLightBeams = 4;

// Returns the references of the held beams among the lit ones (LitSums).
uint64_t FollowHeldFall(uint32_t* status, const uint8_t* data, const uint16_t* held, uint16_t count) {
  HeldLightFall fall;
  uint64_t litReferences = 0;
  for (uint16_t k = 0; k < count; ++k) {
    const uint16_t i = held[k];
    const uint32_t w = status[i];
    const uint32_t L = w & kLevelMask;
    if (!data[i] || (w & (kHold | kReadapt)) != kHold) continue;
    if (!(w & kBlockedMask)) litReferences += L;
    if (L && (w & kBlockedMask) != kBlockedMask) fall.Add(data[i], L);
  }
  const uint32_t factor = fall.Factor(kHeldLightBeams);
  if (factor == LightChangeMeter::kUnit) return litReferences;
  for (uint16_t k = 0; k < count; ++k) {
    const uint16_t i = held[k];
    const uint32_t w = status[i];
    if ((w & (kHold | kReadapt)) != kHold) continue;
    status[i] = (w & ~kLevelMask) | ((w & kLevelMask) * factor / LightChangeMeter::kUnit);
  }
  return litReferences;
}

// Beams a frame does not read (outside the zones it scans) keep their references, which a fall
// of the light would leave above the levels they read once scanned again: a frame full of
// blocked beams when the touches lift and the whole frame is scanned. The read open beams'
// references follow the light; the unread ones follow the same fall, in steps of kUnreadStep
// (falls only: a reference left below a risen light reads clear and adapts up by itself).
constexpr uint32_t kUnreadStep = kGainUnit / 64;

// pending: the fall of the read references not yet given to the unread ones, in kGainUnit;
// factor: what the read open references moved by in a frame.
void AddReadMove(uint32_t& pending, uint64_t factor) {
  pending = uint32_t(std::min<uint64_t>(uint64_t(pending) * factor / kGainUnit, kGainUnit));
}

// Before the frame's beam pass (data still the levels read): the beams it did not read take
// the pending fall once it is a step's worth.
void FollowUnreadFall(uint32_t* status, const uint8_t* data, uint16_t count, uint32_t& pending) {
  if (pending > kGainUnit - kUnreadStep) return;
  for (uint16_t i = 0; i < count; ++i) {
    if (data[i]) continue;
    const uint32_t w = status[i];
    if (w & (kHold | kReadapt | kNoLine)) continue;
    BeamWord b(w);
    b.level = int(uint64_t(b.level) * pending / kGainUnit);
    b.dark = int(uint64_t(b.dark) * pending / kGainUnit);
    status[i] = b.PackInRange();
  }
  pending = kGainUnit;
}

// FollowLevel and Attenuate of an open beam (neither re-adapting, held, falling nor dim) read
// at its reference f: no longer dim, counter 0, dark level one step towards a quarter of f (or
// down to f), clear.
uint32_t FollowAtReference(uint32_t st, int f) {
  uint32_t flags = st & 0xFF000000u & ~kDim;
  int dark = int((st >> 8) & 0xFF);
  const int q = f / 4;
  if (f < dark) {
    dark = f;
    flags |= kDarkLowered;
  } else if (dark < q) {
    if (!(flags & kDarkLowered)) ++dark;
  } else {
    dark = (dark + q) / 2;
  }
  if ((flags & kBlockedMask) == kBlockedMask) flags = (flags & ~kBlockedMask) | kReleased;
  return flags | uint32_t(dark) << 8 | uint32_t(f);
}

// What the pass over the frame's beams counts: half-shaded and lit beams for the re-baseline,
// the flicker seen and, on flickering light, the lit beams read exactly at their references.
struct BeamTally {
  uint32_t half = 0, lit = 0, steady = 0;
  int flickerSeen = 0;
  // What the references of the read lit beams no touch holds moved by.
  int64_t openMoved = 0;
};

struct BeamPass {
  uint32_t* status;
  uint8_t* data;
  const uint8_t* dimMarks;
  uint16_t count;
  int step, threshold, blockAt, blockDrop;
  bool partial;
};

// kFlickering: the light flickers (or did lately): lit beams block only on a drop beyond the
// flicker, and those read at their references are counted while it fades. On steady light
// neither is paid for.
template <bool kFlickering>
BeamTally FollowBeams(const BeamPass& p) {
  BeamTally t;
  const int blockDrop = kFlickering ? p.blockDrop : 0;
  for (uint16_t i = 0; i < p.count; ++i) {
    const int f = p.data[i];
    const uint32_t st = p.status[i];
    if (f == 0) {
      // Not read: no longer blocked, all else kept.
      p.status[i] = st & ~kBlockedMask;
      continue;
    }
    const bool dim = p.dimMarks[i] != 0;
    if (f == int(st & kLevelMask) && !(st & (kReadapt | kHold | kFalling)) && !dim) {
      // An open beam read at its reference: the reference stays, the counter restarts, the
      // dark level follows a quarter of the reference, and the beam is clear.
      if constexpr (kFlickering) t.steady += (st & kBlockedMask) != kBlockedMask;
      p.status[i] = FollowAtReference(st, f);
      p.data[i] = 0;
      ++t.lit;
      continue;
    }
    BeamWord w(st);
    if constexpr (kFlickering) t.steady += f == w.level && !w.Blocked();
    const int L = w.level;
    FollowLevel(w, f, dim, p.step, p.partial, t.flickerSeen);
    if (!(st & (kBlockedMask | kReadapt | kHold))) t.openMoved += w.level - L;
    p.data[i] = uint8_t(Attenuate(w, f, p.threshold, p.blockAt, blockDrop, t.half, t.lit));
    p.status[i] = w.PackInRange();
  }
  return t;
}

}  // namespace

void CTouchCoreT6::UpdateBeamStatus() {
  if (!beamData || !beamStatus) return;
  std::fill(dimMarks, dimMarks + beamCount, uint8_t(0));
  LitSums lit;
  for (ScanLine* g : lines)
    for (ScanLine* l = g; l; l = l->next) {
      if (linesCoverBeams)
        DimPass<true>(*this, *l, lit);
      else
        DimPass<false>(*this, *l, lit);
    }
  if (!linesCoverBeams) lit = SumLit(beamStatus, beamData, beamCount);

  const uint32_t step = FollowLightStep(beamStatus, beamData, beamCount, lit, lightRatio);
  const uint64_t heldReferences =
      step == kGainUnit && heldCount ? FollowHeldFall(beamStatus, beamData, heldBeams, heldCount) : 0;
  FollowUnreadFall(beamStatus, beamData, beamCount, unreadFall);
  const int iv = frameInterval;
  bool partial = false;
  for (uint32_t w : scannedZoneMask) partial = partial || w != 0xFFFFFFFFu;
  const int threshold = t.blockingThreshold;
  const BeamPass pass{beamStatus,
                      beamData,
                      dimMarks,
                      beamCount,
                      iv > 40   ? 20
                      : iv >= 5 ? iv / 2
                                : 2,
                      threshold,
                      uint8_t(threshold + 10),
                      FlickerBlockDrop(lightFlicker),
                      partial};
  const BeamTally tally = lightFlicker ? FollowBeams<true>(pass) : FollowBeams<false>(pass);
  lightFlicker = FollowFlicker(lightFlicker, tally.flickerSeen, tally.steady, beamCount);
  // The read open references' move this frame: the step's, or their own following.
  const uint64_t open = lit.references - heldReferences;
  uint64_t moved = step;
  if (step == kGainUnit && open)
    moved = uint64_t(std::max<int64_t>(int64_t(open) + tally.openMoved, 0)) * kGainUnit / open;
  AddReadMove(unreadFall, moved);
  CheckRebaseline(tally.half, tally.lit);
}

// Frame-wide re-baseline when too many beams read half-shaded, then a hold before the next.
void CTouchCoreT6::CheckRebaseline(uint32_t half, uint32_t lit) {
  uint32_t& hold = t.rebaselineHold;
  if (hold == 0) {
    if (half + lit != 0 && 100 * half / (2 * half + lit) > 15 && half > 50) {
      Rebaseline();
      hold = 10000;
    }
  } else if (hold != 0xFFFFFFFFu) {
    hold = hold > frameInterval ? hold - frameInterval : 0;
  }
}

}  // namespace nuvix::t6
