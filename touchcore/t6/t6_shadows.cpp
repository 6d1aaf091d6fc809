// Shadows of core type 6: one per run of adjacent blocked beams of a scanned line, its two edges
// placed between beam boundaries by the attenuations at the run's ends and then widened.
// Kind 10 runs its edge-A coordinates the other way, so every edge-A move is mirrored.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

namespace {

using namespace shadow_flag;

// Builds the Shadows of one line in two passes: Run places the edges while walking the beams, then
// Widen spreads them. Widen indexes the Shadows as an array from `first`, so nothing else may be
// cut from the arena's low end while Run is working.
struct Extractor {
  CTouchCoreT6& c;
  ScanLine& line;
  int dirA;  // -1 for kind 10: edge-A moves go the other way

  Shadow* first = nullptr;
  Shadow* last = nullptr;
  uint16_t count = 0;
  bool full = false;

  // The pending end of the last Shadow: F, H, its last blocked beam and the clear beam after.
  Shadow* pending = nullptr;
  int pendF = 0, pendH = 0;
  const uint8_t* pendLast = nullptr;
  const uint8_t* pendClear = nullptr;

  static int16_t At(const uint8_t* e, int off) { return LoadI16(e + off); }
  // Table entries hold no measurements; they carry the beam's index into the status and
  // attenuation arrays.
  uint32_t Status(const uint8_t* e) const { return c.beamStatus[LoadU16(e + entry::kIndex)]; }
  bool Blocked(const uint8_t* e) const { return Status(e) >= beam::kBlocked; }
  bool Adapting(const uint8_t* e) const { return Status(e) >= beam::kAdaptingBlocked; }
  int Att(const uint8_t* e) const { return c.beamData[LoadU16(e + entry::kIndex)]; }

  Shadow* New() {
    auto* s = static_cast<Shadow*>(c.arena->CutLow(sizeof(Shadow)));
    // Running out of arena space makes Run fail, and Extract then leaves the line without Shadows.
    if (!s) {
      full = true;
      return nullptr;
    }
    *s = Shadow{};
    if (!first) first = s;
    last = s;
    ++count;
    return s;
  }

  // Moves a coordinate at A or B toward higher (sign +1) or lower (-1) positions along the line.
  int16_t MoveA(int16_t v, int sign, int amount) const { return int16_t(v + dirA * sign * amount); }
  static int16_t MoveB(int16_t v, int sign, int amount) { return int16_t(v + sign * amount); }

  // Places the upper edge from the summed attenuation e, where 128 means exactly on the beam
  // boundary. Above it the edge moves out over the clear beam, below it back into the last blocked
  // one: e = 160 with a step of 20 moves it out by (32 * 20) >> 7 = 5, e = 96 moves it in by 5.
  void Settle(int e) {
    Shadow* s = pending;
    pending = nullptr;
    if (!s) return;
    if (e >= 128) {
      s->edge2A = MoveA(s->edge2A, +1, ((e - 128) * pendClear[entry::kUpA]) >> 7);
      s->edge2B = MoveB(s->edge2B, +1, ((e - 128) * pendClear[entry::kUpB]) >> 7);
    } else {
      s->edge2A = MoveA(s->edge2A, -1, ((128 - e) * pendLast[entry::kDownA]) >> 7);
      s->edge2B = MoveB(s->edge2B, -1, ((128 - e) * pendLast[entry::kDownB]) >> 7);
    }
  }

  // The upper edge can't be placed yet: how much of the clear beam's attenuation belongs to this
  // Shadow depends on whether the next beam starts another run.
  void Pend(Shadow* s, int f, int h, const uint8_t* lastBlocked, const uint8_t* clear) {
    pending = s;
    pendF = f;
    pendH = h;
    pendLast = lastBlocked;
    pendClear = clear;
  }

  bool Run() {
    const uint8_t* const end = line.lastBeam;
    // Leading run.
    const uint8_t* e = line.firstBeam;
    int settled = 0, adapting = 0;
    while (e <= end && Blocked(e)) {
      Adapting(e) ? ++adapting : ++settled;
      e = NextEntry(e);
    }
    // This also catches a line whose first entry lies behind its last.
    if (e > end) return false;  // every beam blocked: the line yields nothing
    const uint8_t* prev;
    if (e != line.firstBeam) {
      Shadow* s = New();
      if (!s) return false;
      const uint8_t* lastRun = e - entry::kBytes;
      // No beam precedes a leading run, so its lower edge stays on the boundary without
      // interpolation.
      s->edge1A = At(line.firstBeam, entry::kLowA);
      s->edge1B = At(line.firstBeam, entry::kLowB);
      s->edge2A = At(lastRun, entry::kHighA);
      s->edge2B = At(lastRun, entry::kHighB);
      // A tie counts as adapting: two adapting beams out of four set the flag.
      s->flags = uint8_t(line.startFlags | (adapting >= settled ? kAdapting : 0));
      s->beamCount = uint16_t(settled + adapting);
      s->firstBeam = line.firstBeam;
      Pend(s, Att(lastRun), Att(e), lastRun, e);
      prev = e;
    } else {
      if (line.startFlags & kOpenStart) {
        Shadow* s = New();
        if (!s) return false;
        // An open start begins as a Shadow of no width at the line's low edge. The 128 given to
        // Pend cancels the base in Settle, so just the first beam's attenuation pushes the upper
        // edge out: 40 with a step of 32 gives 10.
        s->edge1A = s->edge2A = At(line.firstBeam, entry::kLowA);
        s->edge1B = s->edge2B = At(line.firstBeam, entry::kLowB);
        s->flags = uint8_t(line.startFlags | kAdapting);
        Pend(s, 128, Att(line.firstBeam), line.firstBeam, line.firstBeam);
      }
      prev = line.firstBeam;
    }

    // The rest of the line; `prev` is clear here.
    bool inRun = false;
    Shadow* run = nullptr;
    const uint8_t* runFirst = nullptr;
    int16_t e1A = 0, e1B = 0;
    settled = adapting = 0;
    for (e = NextEntry(prev); e <= end; prev = e, e = NextEntry(e)) {
      const bool blocked = Blocked(e);
      if (blocked && !inRun) {
        int S;
        // An end still pending here means a single clear beam separates the two runs, since a
        // second one would have settled it. They share its attenuation: F = 100 and H = 40 settle
        // the old run with 120, and the new run starts from 20 plus its own first beam.
        if (pending) {
          const int h = pendH;
          Settle(pendF + h / 2);
          S = h / 2 + Att(e);
        } else {
          S = Att(prev) + Att(e);
        }
        e1A = At(e, entry::kLowA);
        e1B = At(e, entry::kLowB);
        // Same rule as in Settle, mirrored for the lower edge: above 128 it moves down over the
        // clear beam, below 128 up into the first blocked beam.
        if (S >= 128) {
          e1A = MoveA(e1A, -1, ((S - 128) * prev[entry::kDownA]) >> 7);
          e1B = MoveB(e1B, -1, ((S - 128) * prev[entry::kDownB]) >> 7);
        } else {
          // The upward step at B as at A (offset 9, as every other upward move).
          e1A = MoveA(e1A, +1, ((128 - S) * e[entry::kUpA]) >> 7);
          e1B = MoveB(e1B, +1, ((128 - S) * e[entry::kUpB]) >> 7);
        }
        inRun = true;
        runFirst = e;
        settled = adapting = 0;
        Adapting(e) ? ++adapting : ++settled;
      } else if (blocked) {
        Adapting(e) ? ++adapting : ++settled;
      } else if (inRun) {
        // The Shadow is created when its run ends. The previous pending end was settled when this
        // run began, so Pend overwrites nothing.
        run = New();
        if (!run) return false;
        run->edge1A = e1A;
        run->edge1B = e1B;
        run->edge2A = At(prev, entry::kHighA);
        run->edge2B = At(prev, entry::kHighB);
        run->flags = uint8_t(line.kind | (adapting >= settled ? kAdapting : 0));
        run->beamCount = uint16_t(settled + adapting);
        run->firstBeam = runFirst;
        Pend(run, Att(prev), Att(e), prev, e);
        inRun = false;
      } else if (pending) {
        // A second clear beam follows, so the whole of H goes to the Shadow before it.
        Settle(pendF + pendH);
      }
    }

    // End of the line.
    if (inRun) {
      Shadow* s = New();
      if (!s) return false;
      s->edge1A = e1A;
      s->edge1B = e1B;
      // A run reaching the last beam ends on that beam's outer boundary; there is no clear beam to
      // interpolate with.
      s->edge2A = At(end, entry::kHighA);
      s->edge2B = At(end, entry::kHighB);
      s->flags = uint8_t(line.endFlags | (adapting >= settled ? kAdapting : 0));
      s->beamCount = uint16_t(settled + adapting);
      s->firstBeam = runFirst;
    } else if (line.endFlags & kOpenEnd) {
      int a = Att(end);
      if (pending) {
        // The last beam is then the clear beam after the pending run, so the open end takes half
        // of its attenuation and the run the other half.
        a = pendH / 2;
        Settle(pendF + pendH / 2);
      }
      Shadow* s = New();
      if (!s) return false;
      s->edge2A = At(end, entry::kHighA);
      s->edge2B = At(end, entry::kHighB);
      s->edge1A = MoveA(s->edge2A, -1, (a * end[entry::kDownA]) >> 7);
      s->edge1B = MoveB(s->edge2B, -1, (a * end[entry::kDownB]) >> 7);
      s->flags = uint8_t(line.endFlags | kAdapting);
    } else if (pending) {
      Settle(pendF + pendH);
    }
    return true;
  }

  // Widening at one edge (side 0: A, 1: B), from the last Shadow to the first.
  void Widen(int side) {
    const int dir = side == 0 ? dirA : 1;
    const int W = c.t.openShadowWidening, K = c.t.openShadowMinWidth;
    auto e1 = [&](Shadow* s) -> int16_t& { return side == 0 ? s->edge1A : s->edge1B; };
    auto e2 = [&](Shadow* s) -> int16_t& { return side == 0 ? s->edge2A : s->edge2B; };
    int upper = 0x7FFF;
    for (int i = count - 1; i >= 0; --i) {
      Shadow* s = first + i;
      const int lo = dir * e1(s), hi = dir * e2(s);
      int gap = 0x7FFF, bound = -1;
      for (int j = i - 1; j >= 0; --j) {
        if (dir * e2(first + j) < lo) {
          // A quarter of the distance is the limit for either neighbour: 40 apart, each moves at
          // most 10 and 20 stay free. Shadows that overlap this one are passed over in the search.
          gap = (lo - dir * e2(first + j)) / 4;
          bound = j;
          break;
        }
      }
      const int width = hi - lo;
      int w = W;
      // Narrow Shadows also get half of what they lack on each side: with W = 4, K = 20 and a
      // width of 10, w is 9 and the result 28 wide, unless a gap limits it.
      if (width < K) w = W + (K - width) / 2;
      w = std::min({w, gap, upper});
      e1(s) = int16_t(dir * (lo - w));
      e2(s) = int16_t(dir * (hi + w));
      // The widening of open Shadows is recorded on the line per side and end.
      if (s->flags & (kOpenStart | kOpenEnd)) {
        const bool atEnd = (s->flags & kOpenEnd) != 0;
        line.widening[side == 0 ? (atEnd ? kWidenEndA : kWidenStartA) : (atEnd ? kWidenEndB : kWidenStartB)] =
            uint16_t(w);
      }
      // The limit passes on to the next lower Shadow only if it is the one the gap was measured
      // to; otherwise the earlier limit stays in force.
      if (bound == i - 1) upper = gap;
    }
  }
};

bool Extract(CTouchCoreT6& c, ScanLine& line, bool mirrored) {
  // Cleared before the walk, so after a failure the line shows no Shadows and zero widenings
  // instead of the last frame's pointers.
  line.firstShadow = line.lastShadow = nullptr;
  line.shadowCount = 0;
  for (uint16_t& w : line.widening) w = 0;
  Extractor x{c, line, mirrored ? -1 : 1};
  if (!x.Run()) return false;
  // A line without Shadows is still a success; false means that all beams were blocked or the
  // arena was full.
  if (x.count) {
    x.Widen(0);
    x.Widen(1);
  }
  line.shadowCount = x.count;
  line.firstShadow = x.first;
  line.lastShadow = x.last;
  return true;
}

}  // namespace

bool CTouchCoreT6::ExtractShadows(ScanLine& line) { return Extract(*this, line, false); }

// Only the edge-A arithmetic is mirrored; the B side is handled as in ExtractShadows.
bool CTouchCoreT6::ExtractShadowsMirrored(ScanLine& line) { return Extract(*this, line, true); }

}  // namespace nuvix::t6
