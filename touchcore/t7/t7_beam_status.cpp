// Beam status of core type 7: spike marks along the lines, the per-beam baseline learning and
// blocking decision, and the re-baseline when too many beams sit half-shadowed.
#include <algorithm>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/shared/light_flicker.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

namespace {

constexpr int kFallRiseGap = 30;
constexpr int kCounterLimit = 180;
constexpr int kRiseCounterLimit = 80;
constexpr uint32_t kRebaselineHoldMs = 10000;
// The light under the baselines (in 64ths) that a slow fall leaves before they all follow it.
constexpr int kLightLag = 61;
// The most light above the baselines (in 64ths) that reads as steady: the baselines learnt on
// frames of zones sit a quarter under their beams' levels.
constexpr int kSteadyGainMax = 96;
// Light in which most lit beams read below this level is dim.
constexpr int kDimLevel = 96;

// The fields of one BeamStatus word while it is updated.
struct Word {
  uint32_t w;
  int Baseline() const { return int(w & beam::kBaseline); }
  int Minimum() const { return int((w & beam::kMinimum) >> 8); }
  int Counter() const { return int((w & beam::kCounter) >> 16); }
  void SetBaseline(int b) { w = (w & ~beam::kBaseline) | uint32_t(b < 0 ? 0 : b > 255 ? 255 : b); }
  void SetMinimum(int m) { w = (w & ~beam::kMinimum) | uint32_t(m < 0 ? 0 : m > 255 ? 255 : m) << 8; }
  void SetCounter(int c) { w = (w & ~beam::kCounter) | uint32_t(c > 255 ? 255 : c) << 16; }
  bool Has(uint32_t bits) const { return (w & bits) != 0; }
  void Set(uint32_t bits, bool on) { w = on ? (w | bits) : (w & ~bits); }
  bool Blocked() const { return (w & beam::kBlocked) == beam::kBlocked; }
  void Block() { w |= beam::kBlocked; }
  void Free() {
    if (Blocked()) w = (w & ~beam::kBlocked) | beam::kReleased;
  }
  // Counts the adaptation on while it is below the limit; true when it has reached it.
  bool Count(int s, int limit) {
    const int c = Counter();
    if (c < limit) {
      SetCounter(c + s);
      return false;
    }
    return true;
  }
};

// Bits 16-25 and 27: the counter, the phases, the real-minimum bit and the touch hold.
constexpr uint32_t kTouchRelease = 0x03FF0000u | beam::kTouched;
constexpr uint32_t kLeaveReadapt = beam::kMinimum | beam::kSpikePhase | beam::kRealMinimum | beam::kReadapt;

}  // namespace

void CTouchCoreT7::MarkSpikes(const ScanLine& line) {
  if (!line.firstBeam || !line.lastBeam) return;
  const int n = int((line.lastBeam - line.firstBeam) / 2) + 1;
  auto beamAt = [&](int k) { return LoadU16(line.firstBeam + 2 * k) & 0x3FFF; };
  auto base = [&](int k) { return int(beamStatus[beamAt(k)] & beam::kBaseline); };
  auto markDip = [&](int from, int length, int limit, int below) {
    if (length <= 0 || length >= limit) return;
    for (int k = from; k < from + length; ++k)
      if (base(k) < below) beamStatus[beamAt(k)] |= beam::kSpikeMark;
  };
  int run = 1, plateau = -1;        // -1: no plateau yet
  int dipFrom = -1, dipLength = 0;  // a dip closed by a rise
  bool fallen = false;
  int threshold = 0;
  for (int k = 1; k < n; ++k) {
    const int f = base(k - 1), g = base(k);
    const bool fall = f >= g && g < f / 3 && f - g > kFallRiseGap;
    const bool rise = g > f && f < g / 3 && g - f > kFallRiseGap;
    if (fall) {
      int limit = run;
      if (dipFrom >= 0) {
        limit = plateau >= 0 ? plateau + run : run;
        markDip(dipFrom, dipLength, limit, threshold);
        dipFrom = -1;
      }
      threshold = f / 3;
      plateau = limit;
      run = 1;
      fallen = true;
    } else if (rise) {
      threshold = std::max(threshold, g / 3);
      dipFrom = k - run;
      dipLength = run;
      run = 1;
      fallen = false;
    } else {
      ++run;
    }
  }
  if (dipFrom >= 0) {
    markDip(dipFrom, dipLength, plateau >= 0 ? plateau + run : run, threshold);
  } else if (fallen && plateau >= 0) {
    markDip(n - run, run, plateau, threshold);
  }
}

namespace {

// The baseline b follows a read level g: touched beams rise slowly and are let go after a count;
// re-adapting beams climb from the bottom; a beam in a spike turns to re-adapting after a count;
// others adapt up after a count (to three quarters of g on a zone-restricted frame, which lights
// its beams more strongly) and fall once g stayed below for a count.
void FollowBaseline(Word& w, int g, int s, bool zoned) {
  const bool mark = w.Has(beam::kSpikeMark);
  int b = w.Baseline();
  // A held beam that reads brighter than its baseline has nothing on it: it follows the light
  // again, so that a touch put down on flicker does not keep the baseline where it stood.
  if (w.Has(beam::kTouched) && !w.Has(beam::kReadapt) && g > b) w.Set(beam::kTouched, false);
  const bool touched = w.Has(beam::kTouched);
  if (w.Has(beam::kReadapt)) {
    if (touched) {
      if (w.Count(s, kCounterLimit)) w.w &= ~kTouchRelease;
    } else {
      w.Set(beam::kSpikePhase, mark);
      if (w.Has(beam::kFalling)) {
        if (g >= b) {
          w.SetBaseline(b - 1);
          w.SetCounter(0);
          w.Set(beam::kFalling, false);
        } else if (w.Count(s, kCounterLimit)) {
          w.SetBaseline(b - 1);
        }
      } else if (g > b) {
        if (w.Counter() < kRiseCounterLimit) {
          w.SetCounter(w.Counter() + s);
          if (b < 25) w.SetBaseline(b + 1);
        } else {
          int up = (g - b) / 8;
          if (mark) up *= 2;
          w.SetBaseline(b + (up < 1 ? 1 : up));
        }
      } else if (g < b) {
        w.Set(beam::kFalling, true);
        w.SetCounter(0);
      } else {
        w.SetCounter(0);
      }
      if (!w.Has(beam::kSpikePhase) && w.Baseline() > 30) w.w &= ~kLeaveReadapt;
    }
  } else if (touched) {
    if (g / 2 > b) w.SetBaseline(b + 1);
    if (w.Count(s, kCounterLimit)) w.w &= ~kTouchRelease;
  } else if (mark && g / 2 < b) {
    if (g > b + 8) w.SetBaseline(b + 1);
    if (w.Has(beam::kSpikePhase)) {
      if (w.Count(s, kCounterLimit)) w.Set(beam::kReadapt, true);
    } else {
      w.Set(beam::kSpikePhase, true);
      w.SetCounter(0);
    }
  } else {
    w.Set(beam::kSpikePhase, false);
    if (w.Has(beam::kFalling)) {
      if (g >= b) {
        w.SetBaseline(b - 1);
        w.SetCounter(0);
        w.Set(beam::kFalling, false);
        if (w.Baseline() <= 25) w.Set(beam::kReadapt, true);
      } else if (w.Count(s, kCounterLimit)) {
        w.SetBaseline(b - (b - g > 4 ? (b - g) / 4 : 1));
        if (w.Baseline() <= 25) w.Set(beam::kReadapt, true);
      }
    } else if (g > b) {
      // A zone-restricted frame lights its beams more strongly: learn toward 3/4 of them.
      const int M = zoned ? 3 * g / 4 : g;
      if (M > b) {
        if (w.Count(s, kRiseCounterLimit)) w.SetBaseline(b + (M - b > 4 ? (M - b) / 4 : 1));
      } else {
        w.SetCounter(0);
      }
    } else if (g < b) {
      w.Set(beam::kFalling, true);
      w.SetCounter(0);
    } else {
      w.SetCounter(0);
    }
  }
}

// Blocks or frees the beam by its attenuation between the running minimum and the baseline
// (sensitivity E), with the word as it now stands, counting it half-shaded or lit; on
// flickering light a lit beam blocks only on a drop beyond blockDrop or half its baseline.
// Returns the attenuation byte.
uint8_t Classify(Word& w, int g, int E, int blockDrop, uint32_t& lit, uint32_t& half) {
  const int b = w.Baseline();
  uint8_t attenuation = 0;
  if (w.Has(beam::kReadapt)) {
    if (g > 30 && g / 2 > b) {
      w.Free();
    } else {
      w.Block();
      attenuation = 128;
    }
    ++lit;
  } else {
    int m = w.Minimum();
    if (g < m) {
      m = g;
      w.Set(beam::kRealMinimum, true);
    } else if (b / 4 > m) {
      if (!w.Has(beam::kRealMinimum)) ++m;
    } else {
      m = (m + b / 4) / 2;
    }
    w.SetMinimum(m);
    if (g >= b) {
      w.Free();
      ++lit;
    } else if (g <= m) {
      w.Block();
      attenuation = 128;
      ++lit;
    } else {
      const int A = 128 * (b - g) / (b - m);
      attenuation = uint8_t(A);
      if (w.Blocked()) {
        if (A < E) w.Free();
      } else if (A >= E + 10 && b - g > std::min(blockDrop, b / 2)) {
        w.Block();
      }
      if (g > 20 && A > 35 && A < 80)
        ++half;
      else
        ++lit;
    }
  }
  return attenuation;
}

}  // namespace

void CTouchCoreT7::UpdateBeamStatus() {
  for (ScanLine* l = group1Lines; l; l = l->nextInGroup) MarkSpikes(*l);
  for (ScanLine* l = group2Lines; l; l = l->nextInGroup) MarkSpikes(*l);

  const int iv = frameInterval;
  const int s = iv <= 4 ? 2 : iv <= 40 ? iv / 2 : 20;
  const int E = sensitivity;
  const bool zoned = frameZones != kNoZoneRequest;
  FollowLight(zoned);
  const int blockDrop = FlickerBlockDrop(lightFlicker);
  uint32_t lit = 0, half = 0;
  for (uint16_t i = 0; i < beamCount; ++i) {
    Word w{beamStatus[i]};
    const int g = levels ? levels[i] : 0;
    if (g == 0) {
      // No light at all: neither blocked nor counted.
      w.w &= ~(beam::kBlocked | beam::kSpikeMark);
      beamStatus[i] = w.w;
      if (levels) levels[i] = kUnlitBeam;
      continue;
    }
    FollowBaseline(w, g, s, zoned);
    const uint8_t attenuation = Classify(w, g, E, blockDrop, lit, half);
    w.w &= ~beam::kSpikeMark;
    beamStatus[i] = w.w;
    if (levels) levels[i] = attenuation;
  }
  CheckRebaseline(lit, half);
}

// The frame's light against the learnt baselines, in 64ths: the upper quartile of level over
// baseline among a sample of at most 256 lit beams that follow their baselines. A step of the
// light moves every beam in proportion to its level, while a beam's baseline follows only after
// a count: read against the old baselines, the whole frame would look half shaded and its noisier
// beams blocked. A finger, or a palm over fewer than three beams in four, leaves the quartile
// where it is. 0 when too few beams tell.
// The same sample gives the light's flicker (touchcore/shared/light_flicker.h), whether the
// light is dim, and its drift: how far the
// baselines of the free beams among it moved since they were last taken as the reference, as the sums of
// their baselines now and then.
CTouchCoreT7::LightSample CTouchCoreT7::SampleLight() {
  uint16_t bins[128] = {};
  uint32_t n = 0, dim = 0;
  LightSample out;
  const int stride = beamCount / kLightSamples + 1;
  for (int i = 0, k = 0; i < beamCount; i += stride, ++k) {
    const uint32_t w = beamStatus[i];
    const int b = int(w & beam::kBaseline), g = levels[i];
    if (g != 0) {
      ++out.lit;
      dim += g < kDimLevel;
      out.steady += g == b && (w & beam::kBlocked) != beam::kBlocked;
      // The rise back above its baseline of a beam after a dip too short to lower it.
      if ((w & beam::kFalling) && !(w & beam::kTouched) && g >= b &&
          ((w & beam::kCounter) >> 16) < kCounterLimit)
        out.flicker = std::max(out.flicker, std::min(g - b, b / 2));
    }
    const bool free =
        b > 20 && !(w & (beam::kReadapt | beam::kTouched)) && (w & beam::kBlocked) != beam::kBlocked;
    if (!free) {
      driftFrom[k] = 0;
      continue;
    }
    // An unlit beam (a frame of other zones or classes) keeps its baseline.
    if (g == 0) continue;
    if (driftFrom[k]) {
      out.now += uint32_t(b);
      out.then += driftFrom[k];
    } else {
      driftFrom[k] = uint8_t(b);
    }
    ++bins[std::min(g * 64 / b, 127)];
    ++n;
  }
  out.dim = out.lit >= 16 && 2 * dim > out.lit;
  if (n < 16) return out;
  uint32_t seen = 0;
  int upper = 0;
  while (upper < 127 && (seen += bins[upper]) <= 3 * n / 4) ++upper;
  out.gain = upper;
  return out;
}

// Scales the baselines and running minima of the beams that have learnt them by scale/4096:
// every one, or (heldOnly) those a touch holds and those this frame does not light.
void CTouchCoreT7::ScaleBaselines(int scale, bool heldOnly) {
  for (uint16_t i = 0; i < beamCount; ++i) {
    Word w{beamStatus[i]};
    if (w.Has(beam::kReadapt) || (heldOnly && !w.Has(beam::kTouched) && levels[i] != 0)) continue;
    w.SetBaseline(w.Baseline() * scale / 4096);
    w.SetMinimum(w.Minimum() * scale / 4096);
    beamStatus[i] = w.w;
  }
}

// The light of the whole frame falls: the baselines follow it. A step down (by 1/16 or more
// from both frames of its kind before, which read alike) moves every baseline and running
// minimum with it in the frame it comes; should the light come back the frame after (a dip of
// one frame), they go back with it. A slow fall that the beams' own counts leave behind by 1/20
// in two frames running is followed so as well.
// The beams a touch holds keep their baselines, so that the finger stays seen, and the beams a
// frame does not light (other zones or classes) keep theirs; but while the light falls, they
// would soon read dark against them beside the touch, or where they are lit again. They follow
// the fall of the free beams' baselines (the drift of the sample) in steps of 1/32.
void CTouchCoreT7::FollowLight(bool zoned) {
  if (!levels) return;
  const LightSample sample = SampleLight();
  lightFlicker = FollowFlicker(lightFlicker, sample.flicker, sample.steady, sample.lit);
  if (sample.lit >= 16) dimLight = sample.dim;
  const int gain = sample.gain;
  // Frames of zones and whole frames read their light apart, each against its own kind before.
  // A frame of zones reads it only against frames of the same scan word just before: other zones
  // or line classes light other beams, and a whole frame between moves the baselines of beams
  // that frames of zones learn at a lower share of their levels.
  uint8_t* last = lastLightGain[zoned ? 1 : 0];
  const uint32_t word = frameScanMode + frameZones;
  if (zoned && word != lastLightWord) last[0] = last[1] = 0;
  lastLightWord = word;
  // Only a light that held over those two frames steps (not one the baselines still learn, as
  // after a start or a rise).
  const int before = std::min(last[0], last[1]);
  const bool held =
      before <= kSteadyGainMax && 16 * std::abs(last[0] - last[1]) <= std::max(last[0], last[1]);
  int scale = 64;
  if (gain > 0 && before > 0 && held) {
    if (gain * 64 <= 60 * before)
      scale = std::max(1, gain * 64 / before);
    else if (lightStepped && gain * 64 >= 67 * before)
      scale = gain * 64 / before;
    else if (gain <= kLightLag && last[0] <= kLightLag)
      scale = gain;
  }
  lightStepped = scale < 64 && gain * 64 <= 60 * before;
  if (gain > 0) {
    // The light the next frame of this kind should read if this one's holds.
    last[1] = scale == 64 ? last[0] : uint8_t(std::min(127, gain * 64 / scale));
    last[0] = uint8_t(std::min(127, gain * 64 / scale));
  }
  if (scale != 64) {
    ScaleBaselines(scale * 64, false);
    for (uint8_t& b : driftFrom) b = 0;
    return;
  }
  // A fall of 1/32 moves the held and unlit beams; after a rise as large, the reference is
  // taken again.
  if (sample.then == 0 || (32 * sample.now > 31 * sample.then && 32 * sample.now < 33 * sample.then)) return;
  if (sample.now < sample.then) ScaleBaselines(int(uint64_t(4096) * sample.now / sample.then), true);
  for (uint8_t& b : driftFrom) b = 0;
}

// Frame-wide re-baseline when too many beams read half-shaded, then a hold before the next.
void CTouchCoreT7::CheckRebaseline(uint32_t lit, uint32_t half) {
  const int iv = frameInterval;
  if (rebaselineHold == kNone32) return;
  if (rebaselineHold > 0) rebaselineHold = rebaselineHold > uint32_t(iv) ? rebaselineHold - uint32_t(iv) : 0;
  if (rebaselineHold == 0 && lit + half > 0) {
    const uint32_t R = 100 * half / (lit + 2 * half);
    if (R > 15 && half > 50) {
      Rebaseline();
      rebaselineHold = kRebaselineHoldMs;
    }
  }
}

}  // namespace nuvix::t7
