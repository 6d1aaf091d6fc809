#pragma once
// The frame-wide change of the light. Daylight, a lamp or the emitters' own gain scale every
// beam's light by one factor, so the lit beams all move against their references by about the
// same share of their levels; a finger or a palm shades some beams, and those nearly to the
// leak. On steady light a lit beam's reference sits at the foot of its noise: few lit beams ever
// read below it, and nearly every one reads within the noise above it. The meter takes the
// moves of the lit beams and gives the one factor that brings the references back under the
// frame's light, so that a change of the light alone neither blocks nor opens a beam.
#include <cstdint>

namespace nuvix {

class LightChangeMeter {
 public:
  // Factors and rises are in units of 1 / kUnit.
  static constexpr uint32_t kUnit = 1024;
  // Fewer lit beams than this give no measure of the whole frame's light.
  static constexpr uint32_t kMinBeams = 16;
  // The references are first learnt (climbing to the light from below, overshooting it) for
  // this long after a restart: the light is not followed meanwhile.
  static constexpr uint16_t kLearnMs = 1000;

  // One lit beam at level x against its reference L (L > 0).
  void Add(uint32_t x, uint32_t L) {
    ++sampled_;
    if (x >= L) {
      const uint32_t rise = (x - L) * kUnit / L;
      if (rise < kBins) ++riseBins_[rise];
      return;
    }
    const uint32_t drop = (L - x) * kUnit / L;
    if (drop >= kBins) {
      ++shaded_;
      return;
    }
    ++dropBins_[drop];
    ++lower_;
  }

  // The factor to scale the lit beams' references by this frame: kUnit while the light holds.
  // The light fell when a quarter of the lit beams read lower by a share of their level that a
  // shade does not reach and most of those drops lie in one band: the references move down by
  // the drop that all but the deepest fiftieth of them reached. It rose when all but a fiftieth
  // of the lit beams that read above their references rose by more than steady noise, most of
  // them within one band: the references move up by the rise that all but the lowest fiftieth
  // of those reached (a few references left above the light by its noise rise with it).
  // noisy: the light is noisy (its flicker beyond steady), which spreads a fall's drops over
  // twice the band.
  uint32_t Factor(bool noisy = false) const {
    if (sampled_ < kMinBeams) return kUnit;
    if (lower_ * 4 >= sampled_) {
      const uint32_t band = noisy ? 2 * kBand : kBand;
      uint32_t top = kBins;
      for (uint32_t deeper = 0; top > 0 && deeper * 50 < lower_;) deeper += dropBins_[--top];
      return top && Banded(dropBins_, top > band ? top - band : 0, top, lower_) ? kUnit - top : kUnit;
    }
    const uint32_t above = sampled_ - lower_ - shaded_;
    const uint32_t low = RiseExceededBy(above - above / 50);
    if (low <= kSteadyRise || low >= kBins) return kUnit;
    return Banded(riseBins_, low, low + kBand < kBins ? low + kBand : kBins - 1, sampled_) ? kUnit + low
                                                                                           : kUnit;
  }

  // For blocked beams, whose references follow their shaded levels down and never up: when
  // more than half of them rose beyond steady noise by a share that light rising for a few
  // frames gives (at most half a band), and nearly all of them by that share (within a quarter
  // band), the light rose under the shade: the rise a shaded beam may make with it (their
  // median and a quarter band); 0 otherwise. A lifting tip opens its beams by shares as
  // different as their shades.
  uint32_t ShadeRiseLimit(uint32_t minBeams) const {
    if (sampled_ < minBeams) return 0;
    uint32_t rise = 0;
    uint32_t atOrBelow = lower_ + shaded_ + riseBins_[0];
    for (; rise + 1 < kBins && atOrBelow * 2 < sampled_;) atOrBelow += riseBins_[++rise];
    if (atOrBelow * 2 < sampled_ || rise <= kSteadyRise || rise > kBand / 2) return 0;
    const uint32_t lo = rise > kBand / 4 ? rise - kBand / 4 : 0;
    return Banded(riseBins_, lo, rise + kBand / 4, sampled_) ? rise + kBand / 4 : 0;
  }

  // On a frame whose light rose (Factor above kUnit): the rise that all but a tenth of the lit
  // beams stayed within, and an eighth of the band more. A shaded beam that rose no more than this
  // rose with the light.
  uint32_t RiseLimit() const { return RiseExceededBy(sampled_ / 10) + kBand / 8; }

 private:
  // Moves up to 37.5 % of the level are the light's; more is a shade or a finger lifting.
  static constexpr uint32_t kBins = kUnit * 3 / 8;
  // The band in which most beams move when the light changed (10 %: the noise of byte levels
  // spreads them).
  static constexpr uint32_t kBand = 100;
  // A rise of every lit beam (or a median drop of held ones) up to this (0.2 %) may be the noise
  // of steady light.
  static constexpr uint32_t kSteadyRise = 2;
  // The smallest rise that at most `beams` lit beams exceed (a shaded beam exceeds none).
  uint32_t RiseExceededBy(uint32_t beams) const {
    uint32_t rise = 0;
    for (uint32_t atOrBelow = lower_ + shaded_ + riseBins_[0];
         rise + 1 < kBins && sampled_ - atOrBelow > beams;)
      atOrBelow += riseBins_[++rise];
    return rise;
  }

  // Three quarters of the count lie in bins lo..hi.
  static bool Banded(const uint16_t* bins, uint32_t lo, uint32_t hi, uint32_t count) {
    uint32_t near = 0;
    for (uint32_t d = lo; d <= hi; ++d) near += bins[d];
    return near * 4 >= count * 3;
  }

  uint16_t dropBins_[kBins] = {};
  uint16_t riseBins_[kBins] = {};
  uint32_t sampled_ = 0;
  uint32_t lower_ = 0;
  uint32_t shaded_ = 0;  // lit beams read lower by more than the light moves

  friend class SteadyLightCheck;
};

// A first look at the same lit beams, without the meter's bins or a division a beam: Steady()
// tells a frame whose light held, for which the meter's Factor is kUnit (too few beams, less
// than a quarter of them read lower, and at least a fiftieth of those read at or above their
// references within steady noise of them). Where it is not steady the meter measures.
class SteadyLightCheck {
 public:
  void Add(uint32_t x, uint32_t L) {
    ++sampled_;
    if (x < L)
      ++below_;
    else
      flat_ += (x - L) * LightChangeMeter::kUnit < (LightChangeMeter::kSteadyRise + 1) * L;
  }
  bool Steady() const {
    if (sampled_ < LightChangeMeter::kMinBeams) return true;
    if (below_ * 4 >= sampled_) return false;
    return flat_ >= (sampled_ - below_) / 50;
  }

 private:
  uint32_t sampled_ = 0;
  uint32_t below_ = 0;
  uint32_t flat_ = 0;  // read at or above the reference by at most steady noise
};

// The beams a touch holds keep their references (the light's level when they were held), so
// they do not follow a slow fall by themselves. Their fall: the share by which those within an
// eighth of their references read lower in all (a beam the touch's edge shades reads lower
// still and is left out), when more than half of them read lower and the share is beyond steady
// noise. A few words, so that a beam stage can keep it in registers.
struct HeldLightFall {
  uint32_t beams = 0, lower = 0, levels = 0, references = 0;

  void Add(uint32_t x, uint32_t L) {
    if (x * 8 < L * 7) return;
    ++beams;
    lower += x < L;
    levels += x;
    references += L;
  }

  // The factor for the held beams' references (units of 1 / LightChangeMeter::kUnit).
  uint32_t Factor(uint32_t minBeams) const {
    constexpr uint32_t kUnit = LightChangeMeter::kUnit;
    if (beams < minBeams || lower * 2 <= beams) return kUnit;
    const uint32_t f = uint32_t(uint64_t(levels) * kUnit / references);
    return f + 2 < kUnit ? f : kUnit;
  }
};

// What a beam stage does with the frame's change of the light: every beam's reference moves by
// `all` (from the lit beams no touch holds), or, while that holds, the held beams' by `held`
// (an open beam's reference follows a slow fall by itself, a held one's does not).
struct LightMove {
  static constexpr uint32_t kUnit = LightChangeMeter::kUnit;
  // The beams a touch holds are a few: a handful of them tells their fall.
  static constexpr uint32_t kHeldBeams = 4;

  uint32_t all = kUnit;
  uint32_t held = kUnit;

  bool Moves() const { return all != kUnit || held != kUnit; }
  // The factor for a beam's reference; 0 where it stays.
  uint32_t For(bool isHeld) const { return all != kUnit ? all : isHeld ? held : 0; }
  // A reference of a byte moved by `factor`.
  static uint32_t Scaled(uint32_t L, uint32_t factor) {
    const uint32_t x = uint32_t(uint64_t(L) * factor / kUnit);
    return x < 255 ? x : 255;
  }
};

// How a beam stage measures the move.
struct LightMoveRules {
  bool noisy = false;      // the light flickers beyond steady (LightChangeMeter::Factor)
  bool fallsOnly = false;  // a rise of the whole light is not followed
  // A first pass tells steady light without the meter's bins (worth it where the rest of the
  // frame's beam stage is cheap); the meter then measures only where the light may have moved.
  bool steadyFirst = false;
};

// sample(take) calls take(level, reference, held) for each sampled lit beam (open, learnt, in a
// line, read this frame).
template <class Sample>
LightMove MeasureLightMove(const Sample& sample, LightMoveRules rules = {}) {
  LightMove move;
  HeldLightFall held;
  if (rules.steadyFirst) {
    SteadyLightCheck steady;
    sample([&](uint32_t x, uint32_t L, bool isHeld) {
      if (isHeld)
        held.Add(x, L);
      else
        steady.Add(x, L);
    });
    if (!steady.Steady()) {
      LightChangeMeter lit;
      sample([&](uint32_t x, uint32_t L, bool isHeld) {
        if (!isHeld) lit.Add(x, L);
      });
      move.all = lit.Factor(rules.noisy);
    }
  } else {
    LightChangeMeter lit;
    sample([&](uint32_t x, uint32_t L, bool isHeld) {
      if (isHeld)
        held.Add(x, L);
      else
        lit.Add(x, L);
    });
    move.all = lit.Factor(rules.noisy);
  }
  if (rules.fallsOnly && move.all > LightMove::kUnit) move.all = LightMove::kUnit;
  if (move.all == LightMove::kUnit) move.held = held.Factor(LightMove::kHeldBeams);
  return move;
}

}  // namespace nuvix
