// The beam stage of core type 4: every beam's reference level and running minimum follow the
// measured levels, and each level byte is replaced by the beam's attenuation (0..128).
#include <algorithm>

#include "touchcore/shared/light_flicker.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using namespace beam4;

namespace {

constexpr uint32_t kReadaptEndBits = kBit25 | kMinLowered | kReadapt;
constexpr uint32_t kHoldEndBits = kBelowSeen | kBit25 | kHeld;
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
uint8_t Classify(BeamStep& b, int x, int g, int blockDrop, bool& weak) {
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

}  // namespace

void CTouchCoreT4::UpdateBeamStatus() {
  const int step = frameInterval > 40 ? 20 : frameInterval < 3 ? 1 : frameInterval / 2;
  bool partial = false;
  for (uint32_t w : scannedZoneMask) partial = partial || w != 0xFFFFFFFFu;
  const int g = blockThreshold;
  const int blockDrop = FlickerBlockDrop(lightFlicker);
  int flickerSeen = 0;
  uint32_t weak = 0, counted = 0, steady = 0;
  for (uint16_t i = 0; beamLevels && i < beamCount; ++i) {
    BeamStep b{beamStatusFirst[i], step};
    const int x = beamLevels[i];
    if (x == 0) {
      b.st &= ~kBlocked;
      continue;
    }
    if (x == b.L() && (b.st & kBlocked) != kBlocked) ++steady;
    FollowLevel(b, x, partial, flickerSeen);
    bool isWeak = false;
    beamLevels[i] = Classify(b, x, g, blockDrop, isWeak);
    if (isWeak)
      ++weak;
    else
      ++counted;
  }
  lightFlicker = FollowFlicker(lightFlicker, flickerSeen, steady, beamCount);
  lastWeakBeams = weak;
  lastCountedBeams = counted;
  CheckRebaseline(weak, counted);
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
