// The beam stage of core type 3: per beam a reference level, a running minimum and a counter
// on byte levels, the attenuation written over the level byte; a frame-wide re-baseline when
// too many beams read half-shaded; and the beam-group check, which lets a group of beams that
// stays dark on its own re-learn its levels.
#include <algorithm>

#include "common/le_bytes.h"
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

}  // namespace

void CTouchCoreT3::UpdateBeamStatus() {
  weakBeams = countedBeams = 0;
  if (!beamLevels || !beamStatus) return;
  using namespace beam3;
  const int fi = frameInterval;
  const uint32_t step = fi > 40 ? 20 : fi < 5 ? 2 : uint32_t(fi / 2);
  const int g = sensitivityByte;
  // Locals: the level bytes written below may alias any member, which would make every
  // member a reload per beam.
  t5::BeamStatus* const status = beamStatus;
  uint8_t* const levels = beamLevels;
  const uint16_t beams = beamCount;
  uint32_t weak = 0, counted = 0;
  for (uint16_t i = 0; i < beams; ++i) {
    uint32_t st = status[i].status;
    const int x = levels[i];
    const int h = x / 2;
    int L = int(st & 0xFF), M = int((st >> 8) & 0xFF);
    uint32_t C = (st >> 16) & 0xFF;
    auto count = [&](uint32_t limit) {
      if (C < limit) C += step;
      return C >= limit;
    };
    auto store = [&](int att) {
      C &= ~1u;
      status[i].status =
          (st & 0xFF000000u) | (C & 0xFF) << 16 | uint32_t(M & 0xFF) << 8 | uint32_t(L & 0xFF);
      levels[i] = uint8_t(att);
    };
    if (x == 0) {
      // Not read: neither blocked nor counted.
      st &= ~kBlocked;
      store(0);
      continue;
    }

    const bool held = (st & kHeld) != 0;
    if (!(st & kReadapt)) {
      if (held) {
        if (L < h) ++L;
        if (count(kLowerCount)) {
          C = 0;
          st &= ~(kBelowSeen | kHeld);
        }
      } else if (!(st & kBelowSeen)) {
        if (x < L) {
          st |= kBelowSeen;
          C = 0;
        } else if (x == L) {
          C = 0;
        } else if (count(kAdaptCount)) {
          L += x - L < 5 ? 1 : (x - L) / 4;
        }
      } else if (x < L) {
        if (count(kLowerCount)) {
          L -= L - x < 5 ? 1 : (L - x) / 4;
          if (L < 6) st |= kReadapt;
        }
      } else {
        L = std::max(L - 1, 0);
        C = 0;
        st &= ~kBelowSeen;
        if (L < 6) st |= kReadapt;
      }
    } else if (held) {
      if (count(kLowerCount)) {
        C = 0;
        st &= ~(kBelowSeen | kHeld);
      }
    } else {
      if (!(st & kBelowSeen)) {
        if (x > L) {
          const bool counting = C < kAdaptCount;
          const bool full = count(kAdaptCount);
          if (counting && L < 5) ++L;
          if (full) {
            const int k = (x - L) / 8;
            L += k ? k : 1;
          }
        } else if (x < L) {
          st |= kBelowSeen;
          C = 0;
        } else {
          C = 0;
        }
      } else if (x < L) {
        if (count(kLowerCount)) L = std::max(L - 1, 0);
      } else {
        L = std::max(L - 1, 0);
        C = 0;
        st &= ~kBelowSeen;
      }
      if (L > 10) {
        st &= ~(kMinLowered | kReadapt);
        M = 0;
      }
    }
    L = std::min(L, 255);

    auto block = [&] { st |= kBlocked; };
    auto mark = [&] { st = (st & 0x3FFFFFFFu) | kAttenuated; };
    int att = 0;
    if (!(st & kReadapt)) {
      if (x < M) {
        M = x;
        st |= kMinLowered;
      } else {
        const int q = L / 4;
        if (M < q) {
          if (!(st & kMinLowered)) ++M;
        } else {
          M = (M + q) / 2;
        }
      }
      if (x < L && M < x) {
        att = (L - x) * 128 / (L - M);
        const bool blocked = st >= kBlocked;
        if (att >= (blocked ? g : g + 10))
          block();
        else
          mark();
        if (x > 20 && att > 35 && att < 80)
          ++weak;
        else
          ++counted;
      } else if (x < L) {
        block();
        att = 128;
        ++counted;
      } else {
        mark();
        ++counted;
      }
    } else {
      if (x < 11 || h <= L) {
        block();
        att = 128;
      } else {
        mark();
      }
      ++counted;
    }
    store(att);
  }
  weakBeams = weak;
  countedBeams = counted;

  // Frame-wide re-baseline: the share of half-shaded beams, in 32 bits (a palm on a large
  // frame shades more beams than a 16-bit product holds).
  if (rebaselineHold != kRebaselineOff) {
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
  CheckBeamGroups();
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
    int b = 0;
    for (int k = 0; k < c; ++k) b += blocked(LoadU16(t + at(k))) ? 1 : 0;
    if (b < 4 * c / 5 || b + 5 < c) {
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
