// The first two frame stages of the identifier-ring base: track ageing and core type 5's beam
// status (core type 3 has a beam stage of its own).
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/light_change.h"
#include "touchcore/shared/light_flicker.h"
#include "touchcore/shared/scan_level/scan_level_base.h"
#include "touchcore/shared/trail_ring.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kCounterFull = 150;
constexpr uint16_t kLiftMemoryLife = 800;
constexpr uint16_t kShortTouch = 500;
// A drop below the reference of more than this blocks a beam on steady light.
constexpr uint16_t kSteadyDrop = 10;

// The drop that blocks a beam: the steady drop, or on flickering light the flicker's block drop.
uint16_t BlockDrop(uint16_t flicker) {
  const int drop = FlickerBlockDrop(flicker);
  return drop ? uint16_t(drop) : kSteadyDrop;
}

// The frame's change of the light: the factor for the lit beams' references, and on a rise the
// most a shaded beam rises with the light (0: none does).
struct LightMove {
  uint32_t factor = LightChangeMeter::kUnit;
  uint32_t riseLimit = 0;
};

// A handful of blocked beams tells a rise under a touch.
constexpr uint32_t kShadeBeams = 4;

// Lit beams (open, neither held nor re-learning) sampled for the frame's light: every beam of a
// small frame, about 256 of a large one; and the blocked beams, whose references the light
// does not move up by themselves.
LightMove MeasureLight(const BeamStatus* status, const uint8_t* levels, uint16_t beams) {
  using namespace beam5;
  LightChangeMeter lit, shade;
  const uint16_t stride = beams > 512 ? uint16_t(beams / 256) : 1;
  for (uint32_t i = 0; i < beams; i += stride) {
    const uint32_t st = status[i].status;
    const uint32_t L = st & kLevelMask;
    if ((st & (kReadapt | kNoLine)) || L == 0) continue;
    if (st >= kBlocked)
      shade.Add(LoadU16(levels + 2 * size_t(i)), L);
    else if (!(st & kHeld))
      lit.Add(LoadU16(levels + 2 * size_t(i)), L);
  }
  LightMove move;
  move.factor = lit.Factor();
  if (move.factor >= LightChangeMeter::kUnit) {
    move.riseLimit = shade.ShadeRiseLimit(kShadeBeams);
    if (move.factor > LightChangeMeter::kUnit) move.riseLimit = std::max(move.riseLimit, lit.RiseLimit());
  }
  return move;
}

uint16_t ScaleLevel(uint16_t level, uint32_t factor) {
  return uint16_t(std::min<uint32_t>(level * factor / LightChangeMeter::kUnit, 0xFFFF));
}

// The whole frame's light changed: every lit beam's reference follows it. On a rise a blocked
// beam whose level rose with the light follows it too, so that the shade stays; on a fall a
// blocked beam's reference follows its own level down. Returns the beam's reference.
uint16_t FollowLight(BeamStatus& b, uint32_t st, uint16_t x, uint16_t L, const LightMove& move) {
  if (st < beam5::kBlocked) return move.factor != LightChangeMeter::kUnit ? ScaleLevel(L, move.factor) : L;
  if (move.riseLimit && x > L && uint64_t(x - L) * LightChangeMeter::kUnit <= uint64_t(L) * move.riseLimit) {
    b.blockLevel = uint16_t(std::min<uint32_t>(uint32_t(b.blockLevel) * x / L, 0xFFFF));
    return x;
  }
  return L;
}

// When a blocked beam opens: on a rise above its reference of more than openRise, or back above
// its block level and the margin.
struct OpensAt {
  uint16_t blockLevel;
  int openRise, openMargin;
  bool operator()(uint16_t x, uint16_t L) const {
    return x > L && (x - L > openRise || x > blockLevel + openMargin);
  }
};

// A blocked beam: it opens by its rule (one no touch holds also once its counter ran full),
// its reference taking its level; else it stays blocked and its reference follows its level
// down. Returns the attenuation byte.
inline uint8_t StepBlockedBeam(uint32_t& st, uint16_t& L, uint32_t& C, uint16_t x, bool held, OpensAt opens,
                               uint32_t step) {
  using namespace beam5;
  if (!held && C >= kCounterFull) {
    st &= ~kBlockedBit;
    L = x;
    C = 0;
    return 0;
  }
  if (!held && C < kCounterFull) C += step;
  if (opens(x, L)) {
    st &= ~kBlockedBit;
    L = x;
    if (!held) C = 0;
    return 0;
  }
  if (held && x < L) L = uint16_t(L - uint16_t(L - x > 4 ? (L - x) / 4 : 1));
  if (!held && x <= L) L = x;
  return 128;
}

void TrimTrail(CoreArena* arena, Track* t) {
  TrailNode* newest = t->Trail();
  if (!newest || newest->next == newest) return;
  for (TrailNode* n = newest->next; n != newest;) {
    TrailNode* next = n->next;
    arena->GiveBackLow(ArenaKind::Node, n);
    n = next;
  }
  newest->next = newest;
}

void DropTrail(CoreArena* arena, Track* t) {
  GiveBackTrailLow(arena, t->Trail());
  t->Trail() = nullptr;
  t->report.cursor = t->report.rearm = nullptr;
}

void DropRegion(CoreArena* arena, Track* t) {
  scan_level::GiveBackPolygonLow(arena, t->region);
  t->region = nullptr;
}

}  // namespace

void IdRingBase::ReturnIdentifier(Track* t) {
  if (t->TouchId() == 255) return;
  if (idRing && maxTouches && idRingCount < maxTouches) {
    idRing[(idRingRead + idRingCount) % maxTouches] = t->TouchId();
    ++idRingCount;
  }
  t->TouchId() = 255;
}

void IdRingBase::FreeTrackRecords(Track* t) {
  DropRegion(arena, t);
  DropTrail(arena, t);
  if (t->smoothing) arena->GiveBackLow(ArenaKind::Record, t->smoothing);
  t->smoothing = nullptr;
  arena->GiveBackLow(ArenaKind::Record, t);
}

void IdRingBase::AgeTracks() {
  for (LiftMemory** link = &liftList; *link;) {
    LiftMemory* m = *link;
    if (m->age > kLiftMemoryLife) {
      *link = m->next;
      arena->GiveBackLow(ArenaKind::Header, m);
      continue;
    }
    m->age = uint16_t(m->age + frameInterval);
    link = &m->next;
  }

  for (Track** link = &tracks; *link;) {
    Track* t = *link;
    switch (t->State()) {
      case 0:
        if (t->flags == 0 && t->Trail()) DropTrail(arena, t);
        break;
      case 1:
        DropTrail(arena, t);
        DropRegion(arena, t);
        break;
      case 2:
        if (!profile->validWaitsForIdentifier) t->State() = 3;
        TrimTrail(arena, t);
        break;
      case 3:
        TrimTrail(arena, t);
        break;
      case 4:
        t->State() = 5;
        TrimTrail(arena, t);
        break;
      case 5:
        t->State() = 6;
        break;
      case 6:
        ReturnIdentifier(t);
        t->State() = 1;
        t->flags = 0;
        break;
      case 7:
        t->State() = 8;
        TrimTrail(arena, t);
        break;
      case 8:
        t->State() = 9;
        break;
      default: {
        if (t->State() == 9) {
          ReturnIdentifier(t);
          // A short touch leaves its last point for a quick second tap to end on.
          if (t->Trail() && t->age < kShortTouch && t->missed != 255) {
            if (void* mem = arena->TakeLow(ArenaKind::Header, sizeof(LiftMemory))) {
              auto* m = static_cast<LiftMemory*>(mem);
              *m = LiftMemory{t->Trail()->x, t->Trail()->y, 0, liftList};
              liftList = m;
            }
          }
        }
        *link = t->next;
        FreeTrackRecords(t);
        continue;
      }
    }
    link = &t->next;
  }

  if (!tracks && !liftList)
    arena->FrameReset(false);
  else
    arena->RewindScratch();
  ResetStripFrame(geometry);
}

void IdRingBase::UpdateBeamStatus() {
  if (!beamLevels || !beamStatus) return;
  const uint8_t interval = frameInterval;
  const uint32_t step = interval > 40 ? 20 : interval <= 2 ? 1 : interval / 2;
  using namespace beam5;
  // Locals: the attenuation bytes written below may alias any member, which would make every
  // member a reload per beam.
  BeamStatus* const status = beamStatus;
  uint8_t* const levels = beamLevels;
  const uint16_t beams = beamCount;
  const uint16_t blockDrop = BlockDrop(lightFlicker);
  // A blocked beam opens on a rise of more than 8 or back above its block level, less 8; on
  // flickering light only on a rise beyond the block drop.
  const bool flickering = blockDrop > kSteadyDrop;
  const int openRise = flickering ? blockDrop : 8;
  const int openMargin = flickering ? blockDrop : 0;
  lightLearnt = uint16_t(std::min<int>(lightLearnt + interval, LightChangeMeter::kLearnMs));
  const LightMove move =
      lightLearnt < LightChangeMeter::kLearnMs ? LightMove{} : MeasureLight(status, levels, beams);
  const uint32_t light = move.factor;
  const bool following = light != LightChangeMeter::kUnit || move.riseLimit;

  uint16_t flickerSeen = 0;
  uint16_t steady = 0;  // open beams read exactly at their references
  for (uint16_t i = 0; i < beams; ++i) {
    BeamStatus& b = status[i];
    const uint16_t x = LoadU16(levels + 2 * size_t(i));
    uint32_t st = b.status;
    uint16_t L = uint16_t(st & kLevelMask);
    if (following) L = FollowLight(b, st, x, L, move);
    // An open beam, neither blocked nor held, read at its reference: its counter restarts.
    if (x == L && (st & kBlocked) != kBlocked && !(st & kHeld)) {
      b.status = (st & 0xFF000000u) | L;
      levels[i] = 0;
      ++steady;
      continue;
    }
    uint32_t C = (st >> 16) & 0xFF;
    auto count = [&] {
      if (C < kCounterFull) C += step;
    };
    auto lower = [&] { L = uint16_t(L - uint16_t(L - x > 4 ? (L - x) / 4 : 1)); };
    uint8_t att = 0;
    const bool blocked = st >= kBlocked;
    const bool held = (st & kHeld) != 0;
    if (held) {
      // The hold runs out unless point resolution renews it.
      if (C < kCounterFull)
        C += step;
      else {
        C = 0;
        st &= ~(kBit26 | kHeld);
      }
    }
    if (blocked) {
      att = StepBlockedBeam(st, L, C, x, held, OpensAt{b.blockLevel, openRise, openMargin}, step);
    } else if (held) {
      if (x >= L) {
        L = x;
      } else if (L - x > blockDrop) {
        st |= kBlocked;
        L = x;
        b.blockLevel = uint16_t(x - 8);
        att = 128;
      } else if (light < LightChangeMeter::kUnit) {
        // A held beam's reference stands at the top of its light; as the light falls it comes
        // down to the beam's level with the others.
        L = x;
      }
    } else if (x < L) {
      if (L - x > blockDrop) {
        st |= kBlocked;
        L = x;
        b.blockLevel = uint16_t(x - 8);
        C = 0;
        att = 128;
      } else if (st & kBelowSeen) {
        count();
        if (C >= kCounterFull) {
          lower();
          if (L <= 5) st |= kReadapt;
        }
      } else {
        st |= kBelowSeen;
        C = 0;
      }
    } else if (x == L) {
      C = 0;
    } else if (st & kBelowSeen) {
      // Down and up again past the reference: on steady light a dip that did not block comes
      // back by at most the steady drop; a larger rise is flicker (at most a quarter of the level).
      const uint16_t rise = std::min<uint16_t>(uint16_t(x - L), L / 4);
      if (rise > flickerSeen) flickerSeen = rise;
      st &= ~kBelowSeen;
      C = 0;
      // The reference stops at 0: wrapped to the top, the next frame would block the beam.
      if (L > 0) L = uint16_t(L - 1);
    } else {
      count();
      if (C >= kCounterFull) {
        L = uint16_t(L + (x - L > 4 ? (x - L) / 4 : 1));
        if (L > 200) st &= ~(kBit25 | kReadapt);
      }
    }
    b.status = (st & 0xFF000000u) | (uint32_t(C & 0xFF) << 16) | L;
    levels[i] = att;
  }
  lightFlicker = FollowFlicker(lightFlicker, flickerSeen, steady, beams);
}

}  // namespace nuvix::id_ring
