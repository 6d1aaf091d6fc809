// The beam stage of core type 3: per beam a reference level, a running minimum and a counter
// on byte levels, the attenuation written over the level byte; a frame-wide re-baseline when
// too many beams read half-shaded; and the beam-group check, which lets a group of beams that
// stays dark on its own re-learn its levels.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/shared/light_change.h"
#include "touchcore/shared/thin_tip_shade.h"
#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

namespace {

constexpr uint32_t kAdaptCount = 80;
constexpr uint32_t kLowerCount = 180;
constexpr uint32_t kWeakBeamsTrigger = 51;
constexpr uint32_t kWeakShareTrigger = 16;
constexpr uint32_t kWeakBeamsCalm = 31;
constexpr uint32_t kWeakShareCalm = 6;
constexpr uint16_t kNoBeam = 0xFFFE;
constexpr int kGroupFull = 4;

// v / d for v >= 0, as every level, reference, minimum and their differences here are: the
// unsigned form needs no rounding toward zero.
constexpr int Div(int v, unsigned d) { return int(unsigned(v) / d); }

// One beam's status word taken apart: its flags, reference level L, running minimum M and
// counter C.
struct BeamWord {
  uint32_t st;
  int L, M;
  uint32_t C;

  static BeamWord Of(uint32_t st) { return {st, int(st & 0xFF), int((st >> 8) & 0xFF), (st >> 16) & 0xFF}; }
  uint32_t Packed() const {
    return (st & 0xFF000000u) | (C & ~1u & 0xFF) << 16 | uint32_t(M & 0xFF) << 8 | uint32_t(L & 0xFF);
  }
  // Counts C on by step towards limit; true once it got there.
  bool Count(uint32_t step, uint32_t limit) {
    if (C < limit) C += step;
    return C >= limit;
  }
};

// The reference level follows a read level x: held beams rise slowly and are let go after a
// count; otherwise it adapts upward after a count, drops once x stayed below it for a count,
// and a reference that fell below 6 starts re-adapting from the bottom.
inline void FollowReference(BeamWord& w, int x, uint32_t step) {
  using namespace beam3;
  const int h = Div(x, 2);
  const bool held = (w.st & kHeld) != 0;
  if (!(w.st & kReadapt)) {
    if (held) {
      if (w.L < h) ++w.L;
      if (w.Count(step, kLowerCount)) {
        w.C = 0;
        w.st &= ~(kBelowSeen | kHeld);
      }
    } else if (!(w.st & kBelowSeen)) {
      if (x < w.L) {
        w.st |= kBelowSeen;
        w.C = 0;
      } else if (x == w.L) {
        w.C = 0;
      } else if (w.Count(step, kAdaptCount)) {
        w.L += x - w.L < 5 ? 1 : Div(x - w.L, 4);
      }
    } else if (x < w.L) {
      if (w.Count(step, kLowerCount)) {
        w.L -= w.L - x < 5 ? 1 : Div(w.L - x, 4);
        if (w.L < 6) w.st |= kReadapt;
      }
    } else {
      w.L = std::max(w.L - 1, 0);
      w.C = 0;
      w.st &= ~kBelowSeen;
      if (w.L < 6) w.st |= kReadapt;
    }
  } else if (held) {
    if (w.Count(step, kLowerCount)) {
      w.C = 0;
      w.st &= ~(kBelowSeen | kHeld);
    }
  } else {
    if (!(w.st & kBelowSeen)) {
      if (x > w.L) {
        const bool counting = w.C < kAdaptCount;
        const bool full = w.Count(step, kAdaptCount);
        if (counting && w.L < 5) ++w.L;
        if (full) {
          const int k = Div(x - w.L, 8);
          w.L += k ? k : 1;
        }
      } else if (x < w.L) {
        w.st |= kBelowSeen;
        w.C = 0;
      } else {
        w.C = 0;
      }
    } else if (x < w.L) {
      if (w.Count(step, kLowerCount)) w.L = std::max(w.L - 1, 0);
    } else {
      w.L = std::max(w.L - 1, 0);
      w.C = 0;
      w.st &= ~kBelowSeen;
    }
    if (w.L > 10) {
      w.st &= ~(kMinLowered | kReadapt);
      w.M = 0;
    }
  }
  w.L = std::min(w.L, 255);
}

// Blocks or marks the beam by its attenuation between the running minimum and the reference
// (sensitivity g), counting it weak or counted; returns the attenuation byte.
inline int ClassifyBeam(BeamWord& w, int x, int g, uint32_t& weak, uint32_t& counted) {
  using namespace beam3;
  auto block = [&] { w.st |= kBlocked; };
  auto mark = [&] { w.st = (w.st & 0x3FFFFFFFu) | kAttenuated; };
  if (w.st & kReadapt) {
    ++counted;
    if (x < 11 || Div(x, 2) <= w.L) {
      block();
      return 128;
    }
    mark();
    return 0;
  }
  if (x < w.M) {
    w.M = x;
    w.st |= kMinLowered;
  } else {
    const int q = Div(w.L, 4);
    if (w.M < q) {
      if (!(w.st & kMinLowered)) ++w.M;
    } else {
      w.M = Div(w.M + q, 2);
    }
  }
  if (x < w.L && w.M < x) {
    const int att = Div((w.L - x) * 128, unsigned(w.L - w.M));
    const bool blocked = w.st >= kBlocked;
    if (att >= (blocked ? g : g + 10))
      block();
    else
      mark();
    if (x > 20 && att > 35 && att < 80)
      ++weak;
    else
      ++counted;
    return att;
  }
  ++counted;
  if (x < w.L) {
    block();
    return 128;
  }
  mark();
  return 0;
}

// The frame's change of the light from the lit beams (open, not re-learning; at most about 256
// of them).
LightMove MeasureLight(const id_ring::BeamStatus* status, const uint8_t* levels, uint16_t beams) {
  const uint16_t stride = beams > 512 ? uint16_t(beams / 256) : 1;
  return MeasureLightMove(
      [&](auto&& take) {
        for (uint32_t i = 0; i < beams; i += stride) {
          const uint32_t st = status[i].status;
          const uint32_t L = st & 0xFF;
          if (st >= beam3::kBlocked || (st & (beam3::kReadapt | beam3::kNoLine)) || L == 0 || levels[i] == 0)
            continue;
          take(levels[i], L, (st & beam3::kHeld) != 0);
        }
      },
      {.steadyFirst = true});
}

// Clear beams read shaded enough to share a thin tip's shadow, listed by the beam pass for the
// check below; more than this many, and the walks look for shared shade without it.
constexpr uint32_t kShadedListed = 256;
constexpr uint16_t kLineOpenMark = 0xFFFE, kLineEndMark = 0xFFFF;

// Some listed beam has a line neighbour that is listed too (marked kShaded): only then can two
// clear neighbours share a tip's shade.
bool ShadedNeighbours(const id_ring::BeamStatus* status, const uint8_t* table, const uint16_t* listed,
                      uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* e = table + 2 * size_t(status[listed[k]].lineEntry);
    for (const uint8_t* side : {e - 2, e + 2}) {
      const uint16_t v = LoadU16(side);
      if (v == kLineOpenMark || v == kLineEndMark) continue;
      if (status[v & 0x3FFF].status & beam3::kShaded) return true;
    }
  }
  return false;
}

// The beam pass's tallies: weak and counted beams of the re-baseline share, the clear beams
// read shaded, and those shaded enough to share a tip's shade (the first kShadedListed listed).
struct BeamTally {
  uint32_t weak, counted, shaded, listed;
  uint16_t* list;
};

// One beam read off its reference (or at it but neither settled open nor held): it follows
// its reference and is classified.
[[gnu::noinline]] void FollowBeam(id_ring::BeamStatus& b, uint8_t& level, uint16_t i, uint32_t step, int g,
                                  BeamTally& t) {
  const uint32_t st = b.status;
  const int x = level;
  BeamWord w = BeamWord::Of(st);
  int att = 0;
  if (x == 0) {
    // Not read: neither blocked nor counted.
    w.st &= ~beam3::kBlocked;
  } else {
    FollowReference(w, x, step);
    att = ClassifyBeam(w, x, g, t.weak, t.counted);
  }
  const bool clear = w.st < beam3::kBlocked;
  w.st &= ~beam3::kShaded;
  if (clear && att >= kShareShade) {
    w.st |= beam3::kShaded;
    if (t.listed < kShadedListed) t.list[t.listed] = i;
    ++t.listed;
  }
  b.status = w.Packed();
  level = uint8_t(att);
  t.shaded += clear && att > 0;
}

}  // namespace

void CTouchCoreT3::UpdateBeamStatus() {
  weakBeams = countedBeams = shadedBeams = 0;
  sharedShade = false;
  if (!beamLevels || !beamStatus) return;
  const int fi = frameInterval;
  const uint32_t step = fi > 40 ? 20 : fi < 5 ? 2 : uint32_t(fi / 2);
  const int g = sensitivityByte;
  // Locals: the level bytes written below may alias any member, which would make every
  // member a reload per beam.
  id_ring::BeamStatus* const status = beamStatus;
  uint8_t* const levels = beamLevels;
  const uint16_t beams = beamCount;
  uint16_t shadedList[kShadedListed];
  // The whole frame's light changed: every beam's reference (the level of its open light)
  // follows it, or only the held beams' where only those lag behind it. The minimum follows by
  // itself.
  lightLearnt = uint16_t(std::min<int>(lightLearnt + fi, LightChangeMeter::kLearnMs));
  const LightMove move =
      lightLearnt < LightChangeMeter::kLearnMs ? LightMove{} : MeasureLight(status, levels, beams);
  if (move.Moves()) {
    for (uint16_t i = 0; i < beams; ++i) {
      const uint32_t st = status[i].status;
      const uint32_t factor = move.For((st & beam3::kHeld) != 0);
      if (factor) status[i].status = (st & ~0xFFu) | LightMove::Scaled(st & 0xFF, factor);
    }
  }
  BeamTally tally{0, 0, 0, 0, shadedList};
  for (uint16_t i = 0; i < beams; ++i) {
    const uint32_t st = status[i].status;
    const int x = levels[i];
    // A settled open beam (neither re-adapting, held nor seen below its reference, the minimum
    // at a quarter of the reference) read at its reference: it comes out marked and counted,
    // its reference and minimum as they were, its counter restarted. Most beams of a frame are
    // such; the others take the whole rule, out of line.
    if (x != 0 && x == int(st & 0xFF)) {
      const int m = int((st >> 8) & 0xFF), q = Div(x, 4);
      if (!(st & (beam3::kReadapt | beam3::kHeld | beam3::kBelowSeen)) && m == q) {
        status[i].status = ((st & 0x3F000000u & ~beam3::kShaded) | beam3::kAttenuated) | (st & 0xFFFFu);
        ++tally.counted;
        levels[i] = 0;
        continue;
      }
      // A held one read there (the minimum at a quarter of the reference, or below it once
      // lowered) counts its hold on and comes out marked and counted.
      if ((st & (beam3::kReadapt | beam3::kHeld)) == beam3::kHeld &&
          (m == q || (m < q && (st & beam3::kMinLowered)))) {
        uint32_t flags = st, c = (st >> 16) & 0xFF;
        if (c < kLowerCount) c += step;
        if (c >= kLowerCount) {
          c = 0;
          flags &= ~(beam3::kBelowSeen | beam3::kHeld);
        }
        status[i].status =
            (flags & 0x3F000000u & ~beam3::kShaded) | beam3::kAttenuated | (c & 0xFEu) << 16 | (st & 0xFFFFu);
        ++tally.counted;
        levels[i] = 0;
        continue;
      }
    }
    FollowBeam(status[i], levels[i], i, step, g, tally);
  }
  const uint32_t weak = tally.weak, counted = tally.counted, shaded = tally.shaded, listed = tally.listed;
  weakBeams = weak;
  countedBeams = counted;
  shadedBeams = shaded;
  sharedShade =
      LooksForSharedShade(shaded, beams) && (listed > kShadedListed || !lineEntriesKnown ||
                                             ShadedNeighbours(status, scanLineTable, shadedList, listed));
  CheckRebaseline();
  CheckBeamGroups();
}

// Frame-wide re-baseline: the share of half-shaded beams, in 32 bits (a palm on a large frame
// shades more beams than a 16-bit product holds).
void CTouchCoreT3::CheckRebaseline() {
  if (rebaselineHold == kRebaselineOff) return;
  const int fi = frameInterval;
  const uint32_t w = weakBeams, n = countedBeams;
  const uint32_t share = n + w ? w * 100 / (n + 2 * w) : 0;
  bool trigger;
  if (rebaselineHold == 0) {
    trigger = share >= kWeakShareTrigger && w >= kWeakBeamsTrigger;
  } else if (share < kWeakShareCalm && w < kWeakBeamsCalm) {
    trigger = false;
    rebaselineHold = rebaselineHold > uint32_t(fi) ? rebaselineHold - fi : 0;
  } else {
    trigger = true;
  }
  if (trigger) {
    ResetBeams();
    rebaselineHold = kRebaselineHoldMs;
  }
}

void CTouchCoreT3::CheckBeamGroups() {
  if (!beamGroupFirst || !beamGroupTrailer || !scanLineTable) return;
  const uint8_t* t = scanLineTable;
  const uint16_t entries = LoadU16(beamGroupTrailer);
  const int last = int(beamGroupLast - beamGroupFirst) / 2;
  auto blocked = [&](uint16_t entry) { return beamStatus[entry & 0x3FFF].status >= beam3::kBlocked; };
  const uint8_t* e = beamGroupTrailer + 2;
  for (uint16_t i = 0; i < entries && i <= last; ++i) {
    uint8_t* G = beamGroupFirst + 2 * i;
    const int c = e[1];
    const uint8_t* offsets = e + 2;
    e += 2 + 2 * c;
    auto at = [&](int k) { return int(LoadU16(offsets + 2 * k)); };
    auto listed = [&](int o) {
      for (int k = 0; k < c; ++k)
        if (at(k) == o) return true;
      return false;
    };
    // The group counts as dark with at least `need` blocked beams: the count stops once too
    // many are open.
    const int need = std::max(4 * c / 5, c - 5);
    int open = 0;
    for (int k = 0; k < c && open <= c - need; ++k) open += blocked(LoadU16(t + at(k))) ? 0 : 1;
    if (open > c - need) {
      G[0] = 0;
      continue;
    }
    // A group dark on its own has open beams beside it; one whose dark runs on is a touch.
    int edges = 0, outsideBlocked = 0;
    for (int k = 0; k < c && outsideBlocked <= 3; ++k) {
      const int o = at(k);
      if (!blocked(LoadU16(t + o))) continue;
      bool edge = false;
      for (int side : {o - 2, o + 2}) {
        const uint16_t v = LoadU16(t + side);
        if (v >= kNoBeam || listed(side)) continue;
        edge = true;
        if (blocked(v)) {
          ++outsideBlocked;
          break;
        }
      }
      edges += edge ? 1 : 0;
    }
    if (outsideBlocked > 1 && edges / 3 < outsideBlocked) {
      G[0] = 0;
      continue;
    }
    if (G[0] < kGroupFull) {
      ++G[0];
      continue;
    }
    const uint8_t kind = G[1] & 0x0F;
    bool partner = false;
    for (int k = i - 1; k >= 0 && (beamGroupFirst[2 * k + 1] & 0x0F) == kind && !partner; --k)
      partner = beamGroupFirst[2 * k] != 0;
    for (int k = i + 1; k <= last && (beamGroupFirst[2 * k + 1] & 0x0F) == kind && !partner; ++k)
      partner = beamGroupFirst[2 * k] != 0;
    if (!partner) continue;
    for (int k = 0; k < c; ++k)
      beamStatus[LoadU16(t + at(k)) & 0x3FFF].status |= beam3::kReadapt | beam3::kBelowSeen;
  }
}

void CTouchCoreT3::ResetBeams() {
  lightLearnt = 0;
  for (uint16_t i = 0; i < beamCount; ++i)
    beamStatus[i].status = (beamStatus[i].status & beam3::kNoLine) | beam3::kReadapt;
  for (Track* t = tracks; t; t = t->next) {
    if (t->State() <= 1)
      t->State() = 255;
    else if (t->State() == 2)
      t->State() = 7;
  }
}

}  // namespace nuvix::t3
