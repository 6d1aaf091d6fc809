// The beam stage of core type 4: every beam's reference level and running minimum follow the
// measured levels, and each level byte is replaced by the beam's attenuation (0..128).
#include <algorithm>

#include "touchcore/shared/light_change.h"
#include "touchcore/shared/light_flicker.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using namespace beam4;

namespace {

constexpr uint32_t kReadaptEndBits = kBit25 | kMinLowered | kReadapt;
constexpr uint32_t kHoldEndBits = kBelowSeen | kBit25 | kHeld;
// A beam with any of these is not settled on its reference.
constexpr uint32_t kUnsettledBits = kReadapt | kHeld | kBelowSeen;
// A re-adapting beam reads dark at this level or below on steady light.
constexpr int kReadaptDark = 40;

struct BeamStep {
  uint32_t& st;
  int step;
  int L() const { return Level(st); }
  int C() const { return Counter(st); }
  bool Full() const { return C() >= kCountFull; }
  void Count() {
    if (C() < kCountFull) SetCounter(st, C() + step);
  }
  // Counting of a held beam: once the counter is full, the hold ends.
  void CountHeld() {
    Count();
    if (Full()) {
      SetCounter(st, 0);
      st &= ~kHoldEndBits;
    }
  }
  void Mark() { st = (st & 0x3FFFFFFFu) | kMarked; }
  void Block() { st |= kBlocked; }
};

// The reference level follows a read level x: re-adapting beams climb from the bottom, held
// beams rise slowly and are let go after a count, others fall once x stayed below for a count
// and adapt up after a count (to three quarters of x on a partly scanned frame). A rise back
// above the reference after a dip is the light's flicker (at most a quarter of the level).
void FollowLevel(BeamStep& b, int x, bool partial, int& flickerSeen) {
  uint32_t& st = b.st;
  int L = b.L();
  if (st & kReadapt) {
    if (L >= x) {
      SetLevel(st, x);
      if (st & kHeld)
        b.CountHeld();
      else
        st |= kBelowSeen;
    } else {
      if (st & kHeld) {
        SetLevel(st, L + 1);
        b.CountHeld();
      } else if (st & kBelowSeen) {
        SetCounter(st, 0);
        st &= ~kBelowSeen;
      } else {
        if (b.Full() && x - L > 4)
          SetLevel(st, L + (x - L) / 4);
        else
          SetLevel(st, L + 1);
        b.Count();
      }
      if (b.L() > 40) {
        st &= ~kReadaptEndBits;
        SetMinimum(st, 0);
      }
    }
  } else if (st & kHeld) {
    if (L < x / 2) SetLevel(st, L + 1);
    b.CountHeld();
  } else if (st & kBelowSeen) {
    if (x < L) {
      b.Count();
      if (b.Full()) SetLevel(st, L - (L - x > 4 ? (L - x) / 4 : 1));
    } else {
      // Only a dip too short to have lowered the reference: a shadow held long is no flicker.
      if (!b.Full()) flickerSeen = std::max(flickerSeen, std::min(x - L, L / 4));
      SetLevel(st, L > 0 ? L - 1 : 0);
      SetCounter(st, 0);
      st &= ~kBelowSeen;
    }
    if (b.L() <= 20) st |= kReadapt;
  } else if (L >= x) {
    if (x < L) st |= kBelowSeen;
    SetCounter(st, 0);
  } else {
    const int t = partial ? 3 * x / 4 : x;
    if (L < t) {
      b.Count();
      if (b.Full()) SetLevel(st, L + (t - L < 5 ? 1 : (t - L) / 4));
    } else {
      SetCounter(st, 0);
    }
  }
}

// Blocks or marks the beam by its attenuation between the running minimum and the reference
// (threshold g); on flickering light a lit beam blocks only on a drop beyond blockDrop or half its
// reference, and a re-adapting beam only when that much darker than the dark level. weak: a
// half-shaded beam. Returns the attenuation byte.
template <bool kFlicker>
uint8_t Classify(BeamStep& b, int x, int g, int blockDrop, bool& weak) {
  // On steady light no drop is excused.
  if constexpr (!kFlicker) blockDrop = 0;
  uint32_t& st = b.st;
  const int L = b.L();
  uint8_t att = 0;
  weak = false;
  if (st & kReadapt) {
    if (x <= std::max(kReadaptDark - blockDrop, kReadaptDark / 4)) {
      b.Block();
      att = 128;
    } else {
      b.Mark();
    }
  } else {
    int M = Minimum(st);
    if (x < M) {
      M = x;
      st |= kMinLowered;
    } else {
      const int q = L / 4;
      if (M < q && !(st & kMinLowered)) ++M;
      if (M > q) M = q;
    }
    SetMinimum(st, M);
    if (x < L && M < x) {
      const int a = (L - x) * 128 / (L - M);
      // A beam blocked in the last frame stays so while its attenuation holds.
      if (a < g || (L - x <= std::min(blockDrop, L / 2) && (st & kBlocked) != kBlocked))
        b.Mark();
      else
        b.Block();
      att = uint8_t(a);
      weak = x > 20 && a > 35 && a < 80;
    } else if (x < L) {
      b.Block();
      att = 128;
    } else {
      b.Mark();
    }
  }
  return att;
}

// What one pass over the beams saw.
struct BeamTally {
  uint32_t weak = 0, counted = 0, steady = 0;
  int flickerSeen = 0;
};

// One pass over the beams. The count of beams reading their references exactly matters only
// while flicker is being followed (kFlicker: the light's flicker is not 0), and on steady light
// no drop is excused, so steady light pays for neither.
template <bool kFlicker>
BeamTally FollowBeams(uint32_t* status, uint8_t* levels, uint32_t count, int step, bool partial, int g,
                      int blockDrop) {
  BeamTally t;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t st = status[i];
    const int x = levels[i];
    if (x == 0) {
      status[i] = st & ~kBlocked;
      continue;
    }
    if (x == Level(st)) {
      if constexpr (kFlicker)
        if ((st & kBlocked) != kBlocked) ++t.steady;
      // A settled open beam read at its reference, its minimum at a quarter of it: only its
      // counter restarts and it comes out marked, unattenuated.
      if (!(st & kUnsettledBits) && Minimum(st) == x / 4) {
        status[i] = (st & 0x3F00FFFFu) | kMarked;
        levels[i] = 0;
        ++t.counted;
        continue;
      }
    }
    BeamStep b{st, step};
    FollowLevel(b, x, partial, t.flickerSeen);
    bool isWeak = false;
    const uint8_t att = Classify<kFlicker>(b, x, g, blockDrop, isWeak);
    status[i] = st;
    levels[i] = att;
    if (isWeak)
      ++t.weak;
    else
      ++t.counted;
  }
  return t;
}

// The frame's change of the light from the lit beams (open, not re-adapting, in a line; about
// 256 of a large frame). Only a fall: on a partly scanned frame the references adapt up to three
// quarters of the light, which reads as a rise; a rise opens beams and the references climb by
// themselves.
LightMove MeasureLight(const uint32_t* status, const uint8_t* levels, uint32_t beams, bool noisy) {
  const uint32_t stride = beams > 512 ? beams / 256 : 1;
  return MeasureLightMove(
      [&](auto&& take) {
        for (uint32_t i = 0; i < beams; i += stride) {
          const uint32_t st = status[i];
          const uint32_t L = Level(st);
          if ((st & kBlocked) == kBlocked || (st & (kReadapt | kNoLine)) || L == 0 || levels[i] == 0)
            continue;
          take(levels[i], L, (st & kHeld) != 0);
        }
      },
      {.noisy = noisy, .fallsOnly = true});
}

// Moves the references under the frame's light: every beam's by the lit beams' factor, else
// the held beams' by their own.
void FollowLight(uint32_t* status, uint32_t beams, const LightMove& move) {
  for (uint32_t i = 0; i < beams; ++i) {
    const uint32_t st = status[i];
    const uint32_t factor = move.For((st & kHeld) != 0);
    if (factor) status[i] = (st & ~0xFFu) | LightMove::Scaled(Level(st), factor);
  }
}

}  // namespace

void CTouchCoreT4::UpdateBeamStatus() {
  const int step = frameInterval > 40 ? 20 : frameInterval < 3 ? 1 : frameInterval / 2;
  bool partial = false;
  for (uint32_t w : scannedZoneMask) partial = partial || w != 0xFFFFFFFFu;
  BeamTally t;
  if (beamLevels) {
    // The whole frame's light changed: the references follow it (the minimum follows by
    // itself). Not while they are first learnt after a restart.
    lightLearnt = uint16_t(std::min<int>(lightLearnt + frameInterval, LightChangeMeter::kLearnMs));
    if (lightLearnt >= LightChangeMeter::kLearnMs) {
      const LightMove move =
          MeasureLight(beamStatusFirst, beamLevels, beamCount, lightFlicker > kSteadyFlicker);
      if (move.Moves()) FollowLight(beamStatusFirst, beamCount, move);
    }
    const int g = blockThreshold;
    t = lightFlicker ? FollowBeams<true>(beamStatusFirst, beamLevels, beamCount, step, partial, g,
                                         FlickerBlockDrop(lightFlicker))
                     : FollowBeams<false>(beamStatusFirst, beamLevels, beamCount, step, partial, g, 0);
  }
  lightFlicker = FollowFlicker(lightFlicker, t.flickerSeen, t.steady, beamCount);
  lastWeakBeams = t.weak;
  lastCountedBeams = t.counted;
  CheckRebaseline(t.weak, t.counted);
}

// Frame-wide re-baseline when too many beams read half-shaded, then a hold before the next.
void CTouchCoreT4::CheckRebaseline(uint32_t weak, uint32_t counted) {
  if (rebaselineHold == 0xFFFFFFFFu) return;
  if (rebaselineHold != 0) {
    rebaselineHold = rebaselineHold > frameInterval ? rebaselineHold - frameInterval : 0;
    return;
  }
  // With no beam counted there is no share to take.
  const uint32_t whole = 2 * weak + counted;
  if (whole == 0) return;
  if (weak * 100 / whole > 15 && weak > 50) {
    RebaselineBeams();
    rebaselineHold = 10000;
  }
}

}  // namespace nuvix::t4
