// Beam status of core type 8: baseline learning and following, attenuation and blocking, and
// the decision to re-learn every beam or to call the frame mostly dark.
#include <algorithm>

#include "touchcore/shared/scan_level/light_step.h"
#include "touchcore/shared/scan_level/light_swing.h"
#include "touchcore/t8/t8_core.h"

namespace nuvix::t8 {

namespace {

namespace beam = scan_level::beam;

constexpr uint32_t kMinimumClear = beam::kFrozen | beam::kDipHold | beam::kFalling;

struct Word {
  uint32_t flags, b, m, c;
  explicit Word(uint32_t w) : flags(w & 0xFF000000u), b(w & 0xFF), m((w >> 8) & 0xFF), c((w >> 16) & 0xFF) {}
  uint32_t Pack() const {
    return flags | (std::min<uint32_t>(c, 255) << 16) | (std::min<uint32_t>(m, 255) << 8) |
           std::min<uint32_t>(b, 255);
  }
  bool Has(uint32_t bit) const { return (flags & bit) != 0; }
  // The counter runs up to 150; true once it has got there.
  bool CountDone(uint32_t s) {
    if (c < 150) {
      c += s;
      return false;
    }
    return true;
  }
  void Unfreeze() {
    flags &= ~kMinimumClear;
    m = 0;
    c = 0;
  }
};

// One step toward `target`: 1 when close, a quarter of the difference otherwise.
uint32_t Approach(uint32_t diff) { return diff < 5 ? 1 : diff / 4; }

// On flickering light (swing f) the baseline rises toward the flicker's low readings and by 1
// above them, and the levels that start and end learning are those of the light's middle, half
// the swing above the baseline (learning ends only on a reading above 35, not dark under a
// finger): a dim beam's low readings alone neither re-learn it nor hold it learning.
void UpdateBaseline(Word& w, uint32_t a, uint32_t s, int run, uint32_t f) {
  const bool learning = w.Has(beam::kLearning), frozen = w.Has(beam::kFrozen);
  const bool falling = w.Has(beam::kFalling);
  if (!learning && !frozen && !falling) {
    if (w.b < a && w.CountDone(s)) {
      const uint32_t target = run > 4 ? a : a / 2;
      if (w.b < target) {
        const uint32_t gap = target - w.b;
        w.b += Approach(gap > f ? gap - f : 0);
      }
    }
    if (a < w.b) w.flags |= beam::kFalling;
    if (a <= w.b) w.c = 0;
  } else if (!learning && !frozen) {  // falling
    if (a < w.b) {
      if (w.CountDone(s)) {
        w.b -= std::min(w.b, Approach(w.b - a));
        if (w.b + f / 2 < 31) w.flags |= beam::kLearning;
      }
    } else {
      if (w.b) --w.b;
      w.flags &= ~beam::kFalling;
      w.m = 0;
      w.c = 0;
      if (w.b + f / 2 < 31) w.flags |= beam::kLearning;
    }
  } else if (!learning) {  // frozen
    if (w.b < a / 2) ++w.b;
    if (w.CountDone(s)) w.Unfreeze();
  } else if (w.b < a) {
    if (frozen) {
      ++w.b;
      if (w.CountDone(s)) w.Unfreeze();
    } else if (falling) {
      w.flags &= ~beam::kFalling;
      w.m = 0;
      w.c = 0;
    } else if (!w.CountDone(s)) {
      ++w.b;
    } else {
      const uint32_t d = a - w.b;
      w.b += d > 4 ? d / 4 : 1;
    }
    if (w.b > 35 || (w.b + f / 2 > 35 && a > 35)) {
      w.flags &= ~(beam::kLearning | beam::kMinMoved | beam::kDipHold);
      w.m = 0;
    }
  } else {  // learning, a <= b
    w.b = a;
    if (!frozen) {
      w.flags |= beam::kFalling;
    } else if (w.CountDone(s)) {
      w.Unfreeze();
    }
  }
}

struct Counts {
  uint32_t low = 0, mid = 0, dark = 0;  // W, M, D
};

void SetBlocked(Word& w) { w.flags |= beam::kBlocked; }
void SetFree(Word& w) { w.flags = (w.flags & ~beam::kBlocked) | beam::kRead; }

// Attenuation byte of one beam; counts it and steps the run counter. On flickering light (swing
// f) a beam turns blocked only when it reads more than half the swing below its baseline.
uint8_t Attenuate(Word& w, uint32_t a, uint8_t threshold, uint32_t f, int& run, Counts& k) {
  const bool noLine = w.Has(beam::kNoLine);
  auto blockedRun = [&] { run = noLine ? run + 1 : 0; };
  if (w.Has(beam::kLearning)) {
    uint8_t t = 0;
    if (a < 36) {
      SetBlocked(w);
      t = 128;
      blockedRun();
    } else {
      SetFree(w);
      ++run;
    }
    ++k.low;
    ++k.dark;
    return t;
  }
  if (a < w.m) {
    w.m = a;
    w.flags |= beam::kMinMoved;
  } else {
    const uint32_t q = w.b / 4;
    if (w.m < q && !w.Has(beam::kMinMoved))
      ++w.m;
    else if (q < w.m)
      w.m = q;
  }
  if (a < w.b && w.m < a) {
    const uint32_t t = (w.b - a) * 128 / (w.b - w.m);
    const uint8_t blockAt = uint8_t(threshold + 10);
    if (!w.Has(beam::kBlockedBit)) {
      if (t >= blockAt && 2 * (w.b - a) > f) SetBlocked(w);
    } else if (t < threshold && (run > 4 || t + 5 < blockAt)) {
      SetFree(w);
    }
    if (t < 51 || noLine)
      ++run;
    else
      run = 0;
    if (a >= 21 && t >= 36 && t <= 79)
      ++k.mid;
    else
      ++k.low;
    if (t >= 65 && a < 30) ++k.dark;
    return uint8_t(std::min<uint32_t>(t, 255));
  }
  if (a <= w.m) {
    SetBlocked(w);
    blockedRun();
    ++k.low;
    if (a < 30) ++k.dark;
    return 128;
  }
  SetFree(w);  // a >= b
  ++run;
  ++k.low;
  return 0;
}

// The update of a learnt beam that is neither frozen nor falling and reads exactly its
// baseline, above its minimum (every such beam on steady light): what UpdateBaseline and
// Attenuate do to it (the baseline holds, its counter clears, the minimum follows a quarter of
// the baseline, the beam reads clear and counts low), without their other cases; false for any
// other beam.
[[gnu::always_inline]] inline bool UpdateSteadyBeam(BeamStatus& word, uint32_t a, int& run, Counts& k,
                                                    scan_level::LightSwing& swing) {
  const uint32_t w = word;
  const uint32_t b = w & 0xFF, m = (w >> 8) & 0xFF;
  if (a != b || m >= a || (w & (beam::kLearning | beam::kFrozen | beam::kFalling))) return false;
  swing.ReadSteady(w);
  const uint32_t q = b / 4;
  const uint32_t next = m < q && !(w & beam::kMinMoved) ? m + 1 : q < m ? q : m;
  word = (((w & ~beam::kBlocked) | beam::kRead) & 0xFF000000u) | (next << 8) | b;
  ++run;
  ++k.low;
  return true;
}

}  // namespace

uint32_t CTouchCoreT8::UpdateBeamStatus() {
  const uint32_t I = frameInterval;
  const uint32_t s = I < 3 ? 1 : I <= 40 ? I / 2 : 20;
  const uint32_t f = scan_level::FlickerOf(lightFlicker);
  scan_level::LightFollow light(*this);
  light.Before();
  int run = 5;
  Counts k;
  scan_level::LightSwing swing;
  for (uint16_t i = 0; i < beamCount; ++i) {
    const uint32_t a = beamData[i];
    if (a == 0) {
      beamStatus[i] &= ~beam::kBlocked;
      run = 0;
      continue;
    }
    if (UpdateSteadyBeam(beamStatus[i], a, run, k, swing)) {
      beamData[i] = 0;
      continue;
    }
    swing.Read(beamStatus[i], a);
    Word w(beamStatus[i]);
    UpdateBaseline(w, a, s, run, f);
    beamData[i] = Attenuate(w, a, blockingThreshold, f, run, k);
    beamStatus[i] = w.Pack();
  }
  lightFlicker = swing.Follow(lightFlicker, /*fromLearntMost=*/false, 0);
  light.After();

  uint32_t& H = rebaselineHold;
  if (H == 0) {
    const uint32_t W = k.low, M = k.mid, D = k.dark;
    if (W + M > 0) {
      if (M * 100 / (W + 2 * M) > 15 && M > 50) {
        Rebaseline();
        H = kRebaselineHoldAfter;
      }
      if (D * 100 / (W + M) > 60 && M > 30) return ResultWord(CoreResult::kMostlyDarkT8);
    }
  } else if (H != 0xFFFFFFFFu) {
    H = H > I ? H - I : 0;
  }
  return ResultWord(CoreResult::kNoCandidatesT8);
}

}  // namespace nuvix::t8
