// Beam status of core type 9: each beam's baseline follows the light it receives when free,
// its level becomes an attenuation 0..128, and a blocked bit with hysteresis around the
// sensitivity. Too many partly dimmed beams make the whole frame re-learn its baselines.
#include <algorithm>

#include "touchcore/shared/light_change.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

constexpr uint32_t kEndTouchHold = 0xF400FFFF;  // ends the touch hold, below phase and counter
constexpr uint32_t kEndReadapt = 0xD9FF00FF;    // ends re-adapt; bits 25, 26 and the floor clear
constexpr uint32_t kKeepLowBits = 0x3FFFFFFF;

bool IsBlocked(uint32_t w) { return (w & beam::kBlocked) == beam::kBlocked; }

// The fields of one word while it is worked on.
struct Word {
  uint32_t flags;  // bits 24-31
  int d, m, k;     // baseline, floor, counter

  explicit Word(uint32_t w)
      : flags(w & 0xFF000000u), d(int(w & 0xFF)), m(int((w >> 8) & 0xFF)), k(int((w >> 16) & 0xFF)) {}
  uint32_t Pack() const {
    return flags | uint32_t(k & 0xFF) << 16 | uint32_t(m & 0xFF) << 8 | uint32_t(d & 0xFF);
  }
  void Mask(uint32_t mask) {
    const uint32_t w = Pack() & mask;
    *this = Word(w);
  }
  bool Has(uint32_t bit) const { return (flags & bit) != 0; }
  void Set(uint32_t bit) { flags |= bit; }
  void Clear(uint32_t bit) { flags &= ~bit; }
  void Drop(int by) { d = d > by ? d - by : 0; }
  void StartBelow() {
    Set(beam::kBelow);
    k = 0;
  }
  void EndBelow() {
    Clear(beam::kBelow);
    k = 0;
  }
};

// Baseline adaptation of one beam at level c with step s.
void Adapt(Word& w, int c, int s) {
  if (w.Has(beam::kReadapt)) {
    if (w.Has(beam::kUnderTouch)) {
      if (w.k >= 180)
        w.Mask(kEndTouchHold);
      else
        w.k += s;
      return;
    }
    if (w.Has(beam::kBelow)) {
      if (c >= w.d) {
        w.Drop(1);
        w.EndBelow();
      } else if (w.k >= 180) {
        w.Drop(1);
      } else {
        w.k += s;
      }
    } else if (c < w.d) {
      w.StartBelow();
    } else if (c == w.d) {
      w.k = 0;
    } else if (w.k < 80) {
      w.k += s;
      if (w.d < 10) ++w.d;
    } else {
      const int rise = (c - w.d) >> 3;
      w.d += rise ? rise : 1;
    }
    if (w.d > 20) w.Mask(kEndReadapt);
    return;
  }
  if (w.Has(beam::kUnderTouch)) {
    if ((c >> 1) > w.d) ++w.d;
    if (w.k >= 180)
      w.Mask(kEndTouchHold);
    else
      w.k += s;
    return;
  }
  if (w.Has(beam::kBelow)) {
    if (c >= w.d) {
      w.Drop(1);
      w.EndBelow();
    } else if (w.k < 180) {
      w.k += s;
      return;
    } else {
      const int gap = w.d - c;
      w.Drop(gap > 4 ? gap >> 2 : 1);
    }
    if (w.d <= 10) w.Set(beam::kReadapt);
    return;
  }
  if (c < w.d) {
    w.StartBelow();
  } else if (c == w.d) {
    w.k = 0;
  } else if (w.k < 80) {
    w.k += s;
  } else {
    const int gap = c - w.d;
    w.d += gap <= 4 ? 1 : gap >> 2;
  }
}

void Free(Word& w) {
  if (IsBlocked(w.flags)) w.flags = (w.flags & (kKeepLowBits & 0xFF000000u)) | beam::kWasBlocked;
}

void Block(Word& w) { w.flags |= beam::kBlocked; }

// The frame's change of the light from the lit beams (free, not re-learning; at most about 128
// of them, which tell a change of the whole frame as well as more do) at their raw levels.
LightMove MeasureLight(const uint32_t* status, const uint8_t* levels, uint16_t beams) {
  const uint16_t stride = beams > 256 ? uint16_t(beams / 128) : 1;
  return MeasureLightMove([&](auto&& take) {
    for (uint32_t i = 0; i < beams; i += stride) {
      const uint32_t st = status[i];
      const uint32_t d = st & beam::kBaseline;
      if (IsBlocked(st) || (st & (beam::kReadapt | beam::kNoLine)) || d == 0 || levels[i] == 0) continue;
      take(levels[i], d, (st & beam::kUnderTouch) != 0);
    }
  });
}

}  // namespace

void CTouchCoreT9::FollowLight() {
  lightLearnt = uint16_t(std::min<int>(lightLearnt + frameInterval, LightChangeMeter::kLearnMs));
  if (!levels || lightLearnt < LightChangeMeter::kLearnMs) return;
  const LightMove move = MeasureLight(beamStatus, levels, beamCount);
  if (!move.Moves()) return;
  for (uint16_t i = 0; i < beamCount; ++i) {
    const uint32_t st = beamStatus[i];
    const uint32_t factor = move.For((st & beam::kUnderTouch) != 0);
    if (factor) beamStatus[i] = (st & ~beam::kBaseline) | LightMove::Scaled(st & beam::kBaseline, factor);
  }
}

void CTouchCoreT9::UpdateBeamStatus() {
  // The whole frame's light changed: every beam's baseline follows it (or only the held
  // beams', where only those lag behind it) before the beams are read against them.
  FollowLight();
  const int s = frameInterval > 40 ? 20 : frameInterval <= 1 ? 1 : frameInterval / 2;
  const int S = sensitivity;
  const uint8_t blockAt = uint8_t(S + 10);
  uint16_t partial = 0, others = 0;
  uint32_t shaded = 0;
  for (uint16_t i = 0; i < beamCount; ++i) {
    Word w(beamStatus[i]);
    const int c = levels ? levels[i] : 0;
    Adapt(w, c, s);
    uint8_t attenuation = 0;
    if (w.Has(beam::kReadapt)) {
      if (c > 20 && (c >> 1) > w.d) {
        Free(w);
      } else {
        Block(w);
        attenuation = 128;
      }
      ++others;
    } else {
      if (c < w.m) {
        w.m = c;
        w.Set(beam::kNewFloor);
      } else {
        const int h = w.d >> 2;
        if (h <= w.m)
          w.m = (w.m + h) / 2;
        else if (!w.Has(beam::kNewFloor))
          ++w.m;
      }
      if (c >= w.d) {
        Free(w);
        ++others;
      } else if (c <= w.m) {
        Block(w);
        attenuation = 128;
        ++others;
      } else {
        attenuation = uint8_t((w.d - c) * 128 / (w.d - w.m));
        if (IsBlocked(w.flags)) {
          if (attenuation < S) Free(w);
        } else if (attenuation >= blockAt) {
          Block(w);
        }
        if (c > 20 && attenuation > 35 && attenuation < 80)
          ++partial;
        else
          ++others;
      }
    }
    shaded += attenuation > 0 && !IsBlocked(w.flags);
    w.k &= ~1;
    beamStatus[i] = w.Pack();
    if (levels) levels[i] = attenuation;
  }

  shadedBeams = shaded;

  if (rebaselineHold == 0) {
    if (uint16_t(partial + others) > 0) {
      const uint32_t share = uint32_t(partial) * 100 / (uint32_t(others) + 2u * partial);
      if (share > 15 && partial > 50) {
        Rebaseline();
        rebaselineHold = 10000;
      }
    }
  } else if (rebaselineHold != kNone32) {
    rebaselineHold = rebaselineHold > frameInterval ? rebaselineHold - frameInterval : 0;
  }
}

}  // namespace nuvix::t9
