// Shadow extraction of core types 1 and 2 (shared with core type 8): every run of blocked
// beams of a scan line, and every isolated partial dip, becomes a Shadow between two
// interpolated edges, widened a little and mirrored onto the line's second edge.
#include <algorithm>
#include <new>

#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

// Turns the beam readings of a frame into Shadows, line by line. ExtractLineShadows picks a walker
// for each scanned line; the walker follows the blocked runs, sets their ends by interpolating
// between neighbouring attenuations, then widens them and fills the second edge. A line whose
// walker returns 0 is frozen and left out of shadowLines, while a clear line with a result of 1
// stays in. The Shadows of a line are found by index from firstShadow, so nothing else may cut
// scratch space while a line is being walked.
static_assert(sizeof(Shadow) % kArenaAlign == 0, "Shadows of a line must lie next to each other");

namespace {

using shadow_flag::kEdgeA;
using shadow_flag::kEdgeB;
using shadow_flag::kStrong;

// Forward and Mirrored step up from start1 and Backward steps down. Forward shifts the second edge
// parallel to the first; the other two reflect it.
enum class Walk { Forward, Backward, Mirrored };

// Shadow records of one line, cut one below the other from the scratch top.
struct ShadowMaker {
  T12Base& c;
  ScanLine& line;
  bool full = false;

  // A failed cut sets full and returns null, and the walkers then give up the line with 0. startB
  // and endB stay 0 until the widening step fills them.
  Shadow* Make(int start, int end, uint8_t flags, int beams, const uint8_t* first) {
    void* mem = c.arena->CutScratch(sizeof(Shadow));
    if (!mem) {
      full = true;
      return nullptr;
    }
    auto* s = new (mem) Shadow{int16_t(start), 0, int16_t(end), 0, 0, flags, uint16_t(beams), first, nullptr};
    if (line.shadowCount == 0) line.firstShadow = s;
    ++line.shadowCount;
    return s;
  }
  // flags | 0x10 when strongly blocked beams are at least as many as weak ones; else the line
  // gains a weak Shadow.
  uint8_t RunFlags(uint8_t flags, int weak, int strong) {
    if (strong >= weak) return uint8_t(flags | kStrong);
    ++line.weakShadowCount;
    return flags;
  }
};

// Also run for lines the frame did not scan, so that no count or pointer of an earlier frame
// survives on them.
void BeginLine(ScanLine& l) {
  l.shadowCount = 0;
  l.weakShadowCount = 0;
  l.firstShadow = l.lastShadow = nullptr;
}

// Widening of the forward and split extractors, then the second edge.
void WidenForward(T12Base& c, ScanLine& l) {
  l.edgeARunWidth = l.edgeBRunWidth = 0;
  const int n = l.shadowCount;
  if (n == 0) {
    l.lastShadow = nullptr;
    return;
  }
  l.lastShadow = ShadowAt(l, n - 1);
  // Every width comes from the gaps as extracted, so two close Shadows are widened alike.
  const int hp = c.halfPitch;
  int before = 0;  // start of the Shadow after the current one, before its widening
  // Going from the last Shadow down, the one before still has its extracted end, and before keeps
  // the extracted start of the one after. With halfPitch 40 and a gap of 80, each side grows by 20
  // and half the gap remains.
  for (int i = n - 1; i >= 0; --i) {
    Shadow* s = ShadowAt(l, i);
    int w = hp;
    if (i > 0) w = std::min(w, (s->startA - ShadowAt(l, i - 1)->endA) / 4);
    if (i < n - 1) w = std::min(w, (before - s->endA) / 4);
    before = s->startA;
    s->startA = int16_t(s->startA - w);
    s->endA = int16_t(s->endA + w);
    // The flags are compared as numbers, so a Shadow with kEdgeB set records its width for edge B
    // even if kEdgeA is set too.
    if (s->flags >= kEdgeA) (s->flags < kEdgeB ? l.edgeARunWidth : l.edgeBRunWidth) = int16_t(w);
  }
  // With start1 at 100 and start2 at 130, a startA of 200 gives a startB of 230.
  const int shift = l.start2 - l.start1;
  for (int i = 0; i < n; ++i) {
    Shadow* s = ShadowAt(l, i);
    s->startB = int16_t(s->startA + shift);
    s->endB = int16_t(s->endA + shift);
  }
}

// Widening of the backward and mirrored extractors: only Shadows narrower than half a pitch.
void WidenNarrow(T12Base& c, ScanLine& l, int dir) {
  const int n = l.shadowCount;
  if (n == 0) {
    l.lastShadow = nullptr;
    return;
  }
  l.lastShadow = ShadowAt(l, n - 1);
  const int hp = c.halfPitch;
  int before = 0;  // start of the Shadow after the current one, before its widening
  for (int i = n - 1; i >= 0; --i) {
    Shadow* s = ShadowAt(l, i);
    const int start = s->startA;
    const int width = dir * (s->endA - s->startA);
    // dir makes widths and gaps positive on a descending line. With halfPitch 40, a Shadow from
    // 500 down to 480 is 20 wide and grows by 10 at each end, to 510 and 470, unless a gap to a
    // neighbour allows less.
    if (width < hp) {
      int w = (hp - width) / 2;
      if (i > 0) w = std::min(w, dir * (s->startA - ShadowAt(l, i - 1)->endA) / 4);
      if (i < n - 1) w = std::min(w, dir * (before - s->endA) / 4);
      s->startA = int16_t(s->startA - dir * w);
      s->endA = int16_t(s->endA + dir * w);
    }
    before = start;
  }
  // The second edge is a reflection: with start1 at 100 and start2 at 900, a startA of 250 gives a
  // startB of 750.
  const int sum = l.start1 + l.start2;
  for (int i = 0; i < n; ++i) {
    Shadow* s = ShadowAt(l, i);
    s->startB = int16_t(sum - s->startA);
    s->endB = int16_t(sum - s->endA);
  }
}

// Beam j covers pos(j) to pos(j + 1). A Shadow is made when its run ends, with a provisional end
// at the first free beam, and stays open for one more beam, whose arrival settles that end. A new
// run therefore meets an open Shadow only across a single free beam. The result is 0 when the line
// has no entries, is blocked throughout or the scratch space runs out.
uint32_t WalkLine(ScanLine& l, T12Base& c, Walk mode) {
  BeginLine(l);
  const int n = l.entryCount;
  if (n == 0) return 0;
  const bool forward = mode == Walk::Forward;
  const int dir = mode == Walk::Backward ? -1 : 1;
  const int e = l.step;
  const int H = c.dipThreshold;
  // In the Backward walk a free beam needs only half the dip threshold to join two runs.
  const int K = mode == Walk::Backward ? H / 2 : H;
  auto entry = [&](int j) { return l.beams + 2 * j; };
  auto att = [&](int j) { return int(c.beamData[EntryBeam(entry(j))]); };
  auto st = [&](int j) { return c.beamStatus[EntryBeam(entry(j))]; };
  // The interpolated shift of a fraction v/128 of a step, in the walk's direction.
  auto shift = [&](int v) { return dir * ((e * v) >> 7); };
  const int s1 = l.start1;
  auto pos = [&](int j) { return s1 + dir * e * j; };
  ShadowMaker mk{c, l};

  int lead = 0, weak = 0, strong = 0;
  while (lead < n && st(lead) >= beam::kBlocked) {
    (st(lead) >= beam::kStrong ? strong : weak)++;
    ++lead;
  }
  // With every beam blocked there is no free beam to interpolate an edge against.
  if (lead == n) return 0;

  Shadow* open = nullptr;
  int lastAtt = 0;  // l: attenuation of the open Shadow's last blocked beam
  int x = pos(lead);
  if (lead > 0) {
    open = mk.Make(s1, x, mk.RunFlags(l.edgeAFlags, weak, strong), weak + strong, entry(0));
    lastAtt = att(lead - 1);
  } else if (l.edgeAFlags & kEdgeA) {
    // No beam is blocked here, but edge A is flagged, so a Shadow of zero width is made at start1.
    // Its last attenuation of 128 lets the first beam push the end out: with step 64 and a reading
    // of 40 it ends 20 further on.
    open = mk.Make(s1, x, uint8_t(forward ? (l.edgeAFlags | kStrong) : l.edgeAFlags), 0, entry(0));
    lastAtt = 128;
  }
  if (mk.full) return 0;

  int f = att(lead);                     // attenuation of the beam before the current one
  int g = lead > 0 ? att(lead - 1) : 0;  // and of the one before that
  bool inRun = false, absorbed = false;
  int runStart = 0, runWeak = 0, runStrong = 0, runLastAtt = 0;
  const uint8_t* runFirst = nullptr;
  const uint8_t classFlags = l.angleClass;

  for (int j = lead + 1; j < n; ++j) {
    x = pos(j);
    const int a = att(j);
    const uint32_t w = st(j);
    bool cleared = false;
    if (w >= beam::kBlocked) {
      if (!inRun) {
        // The free beam is attenuated enough to belong to the Shadow, so the new run extends the
        // open record instead of making another.
        if (open && !forward && f >= K) {
          ++open->beamCount;  // the free beam between joins the Shadow
          absorbed = true;
        } else {
          absorbed = false;
          int fh = f;
          if (open) {
            // The free beam lies between two Shadows and is shared: a reading of 60 gives 30 to
            // the end of one and 30 to the start of the other. Using it whole on both sides would
            // draw the gap too narrow.
            fh = f / 2;
            open->endA = int16_t(open->endA + shift(fh + lastAtt - 128));
            open = nullptr;
          }
          // A sum of 128 puts the start on the first blocked beam, more moves it back and less
          // moves it on. With step 64, 60 and 100 start it 16 before x.
          runStart = x - shift(fh + a - 128);
        }
        inRun = true;
        runWeak = runStrong = 0;
        runFirst = entry(j);
      }
      (w >= beam::kStrong ? runStrong : runWeak)++;
      runLastAtt = a;
    } else if (inRun) {
      inRun = false;
      if (absorbed) {
        open->beamCount = uint16_t(open->beamCount + runWeak + runStrong);
        // A joined run can turn a strong Shadow weak but never a weak one strong. The line's weak
        // count must follow, because it later orders the lines.
        if (runWeak > runStrong && (open->flags & kStrong)) {
          open->flags &= uint8_t(~kStrong);
          ++l.weakShadowCount;
        }
        open->endA = int16_t(x);
      } else {
        open =
            mk.Make(runStart, x, mk.RunFlags(classFlags, runWeak, runStrong), runWeak + runStrong, runFirst);
        if (!open) return 0;
      }
      lastAtt = runLastAtt;
    } else if (open) {
      // f belongs to the first free beam and lastAtt to the last blocked one. With step 64, 40 and
      // 120 move the end on by 16, while 10 and 90 pull it back by 14.
      open->endA = int16_t(open->endA + shift(f + lastAtt - 128));
      open = nullptr;
      cleared = !forward;
    } else if (f + g > H && a <= 9) {
      // Two free beams that pass the threshold together, followed by a nearly clear one, make a
      // weak Shadow of one beam. With step 64, g 30 and f 50, it ends at x - 39 and starts 40
      // before that; it is never longer than one step.
      const int end = x - shift(128 - f);
      const int start = f + g >= 128 ? end - dir * e : end - shift(f + g);
      if (!mk.Make(start, end, classFlags, 1, entry(j - 1))) return 0;
      ++l.weakShadowCount;
    }
    if (cleared) {
      // The readings that closed the Shadow are dropped, the current one included, so that they
      // cannot also count towards a dip.
      f = g = 0;
    } else {
      g = f;
      f = a;
    }
  }

  // End of the line: x past the last beam, a the last beam's attenuation, fe the one before.
  x = pos(n);
  // Read again instead of taken from f, which the last pass may have cleared.
  const int a = att(n - 1);
  const int fe = g;
  const int v = a + fe;
  const uint8_t edgeB = l.edgeBFlags;
  if (inRun) {
    if (absorbed) {
      open->beamCount = uint16_t(open->beamCount + runWeak + runStrong);
      if (runWeak > runStrong && (open->flags & kStrong)) {
        open->flags &= uint8_t(~kStrong);
        ++l.weakShadowCount;
      }
      open->flags |= edgeB;
      open->endA = int16_t(x);
    } else if (!mk.Make(runStart, x, mk.RunFlags(edgeB, runWeak, runStrong), runWeak + runStrong, runFirst)) {
      return 0;
    }
  } else if (edgeB & kEdgeB) {
    if (forward) {
      const bool wasOpen = open != nullptr;
      bool dip = false;
      if (open) {
        // The last free beam lies between this Shadow and the flagged edge, so each side gets half
        // of its reading, as in a gap between two runs.
        open->endA = int16_t(open->endA + shift(a / 2 + fe - 128));
      } else if (v > H) {
        const int start = v >= 128 ? x - 2 * dir * e : x - dir * e - shift(v);
        if (!mk.Make(start, x - dir * e + shift(a / 2), classFlags, 1, entry(n - 1))) return 0;
        ++l.weakShadowCount;
        dip = true;
      }
      // With step 64 and a last reading of 40, the edge Shadow starts 20 before x, or 10 when the
      // other half has already been used.
      const int start = (wasOpen || dip) ? x - shift(a / 2) : x - shift(a);
      // No beam belongs to this Shadow, so its first entry is null; MarkShadowBeams then falls
      // back on the line's own first or last beam.
      if (!mk.Make(start, x, uint8_t(edgeB | kStrong), 0, nullptr)) return 0;
    } else if (open) {
      if (a < K) {
        open->flags |= kEdgeB;
        ++open->beamCount;
        open->endA = int16_t(x);
      } else {
        open->endA = int16_t(open->endA + shift(a / 2 + fe - 128));
        if (!mk.Make(x - shift(a / 2), x, edgeB, 0, nullptr)) return 0;
      }
    } else if (v > H) {
      const int start = v >= 128 ? x - 2 * dir * e : x - dir * e - shift(v);
      if (!mk.Make(start, x, edgeB, 1, entry(n - 1))) return 0;
      ++l.weakShadowCount;
    } else if (!mk.Make(x - shift(a), x, edgeB, 0, nullptr)) {
      return 0;
    }
  } else if (open) {
    open->endA = int16_t(open->endA + shift(v - 128));
  } else if (v > H) {
    const int start = v >= 128 ? x - 2 * dir * e : x - dir * e - shift(v);
    if (!mk.Make(start, x, edgeB, 1, entry(n - 1))) return 0;
    ++l.weakShadowCount;
  }

  if (forward)
    WidenForward(c, l);
  else
    WidenNarrow(c, l, dir);
  return 1;
}

}  // namespace

uint32_t ExtractLineForward(ScanLine& l, T12Base& c) { return WalkLine(l, c, Walk::Forward); }
uint32_t ExtractLineBackward(ScanLine& l, T12Base& c) { return WalkLine(l, c, Walk::Backward); }
uint32_t ExtractLineMirrored(ScanLine& l, T12Base& c) { return WalkLine(l, c, Walk::Mirrored); }

// Replaces bits 16 to 23 of each beam's status with the frozen code and keeps the other bits.
void FreezeLine(ScanLine& l, T12Base& c) {
  for (int i = 0; i < l.entryCount; ++i) {
    BeamStatus& w = c.beamStatus[EntryBeam(l.beams + 2 * i)];
    w = (w & ~0x00FF0000u) | beam::kFrozen;
  }
}

// Marks gaps of up to 3 free beams as blocked when a run beside them has at least 4 times the gap
// plus 8 beams: 12 for a gap of 1, 16 for 2 and 20 for 3. It writes to the core's beam status, so
// it must run before the slots are built from it.
void CloseShortGaps(ScanLine& l, T12Base& c) {
  auto status = [&](int i) -> BeamStatus& { return c.beamStatus[EntryBeam(l.beams + 2 * i)]; };
  auto close = [&](int from, int count) {
    for (int i = 0; i < count; ++i) status(from + i) |= beam::kBlockedBit;
  };
  enum { kNone, kRun, kGap } state = kNone;
  int run = 0, runBeforeGap = 0, gapStart = 0, gapLen = 0;
  bool pending = false;  // a gap lies between the current run and the one before it
  int pendStart = 0, pendLen = 0, pendBefore = 0;
  const int n = l.entryCount;
  for (int i = 0; i < n; ++i) {
    if (status(i) >= beam::kBlocked) {
      if (state == kGap) {
        // The gap is only noted here: the run after it may be the long one, and its length is not
        // known until it ends.
        pending = true;
        pendStart = gapStart;
        pendLen = gapLen;
        pendBefore = runBeforeGap;
      }
      if (state != kRun) run = 0;
      state = kRun;
      ++run;
      continue;
    }
    if (state == kRun) {
      if (pending && (pendBefore >= 4 * pendLen + 8 || run >= 4 * pendLen + 8)) close(pendStart, pendLen);
      pending = false;
      // Just this run's own length is carried on, so runs joined by a closed gap do not add up.
      runBeforeGap = run;
      gapStart = i;
      gapLen = 1;
      state = kGap;
    } else if (state == kGap && ++gapLen > 3) {
      // At the fourth free beam the gap is too wide, and the run before it no longer counts.
      state = kNone;
    }
  }
  if (state == kRun && pending && (pendBefore >= 4 * pendLen + 8 || run >= 4 * pendLen + 8))
    close(pendStart, pendLen);
  // A gap at the end of the line has a run on one side only, so it is closed only when edge B is
  // flagged.
  if (state == kGap && runBeforeGap >= 4 * gapLen + 8 && (l.edgeBFlags & kEdgeB)) close(gapStart, gapLen);
}

// Works on slots: consecutive kEntryGroup entries share one, and any other entry has its own.
// Unlike WalkLine, it interpolates over uneven distances, looks for no partial dips, and its walk
// never joins two runs across a free slot.
uint32_t ExtractLineSplit(ScanLine& l, T12Base& c) {
  BeginLine(l);
  if (l.entryCount == 0) return 0;
  CloseShortGaps(l, c);
  // The slots live in a buffer of their own, so the Shadows made from them stay valid.
  SplitSlot* slot = c.splitSlots;
  // Room is needed for two slots beyond the beams, one at each end of the line.
  if (!slot || l.beamCount + 2 > c.splitSlotCapacity) return 0;

  const int e = l.step, h = l.halfWidth, q = l.quarterWidth;
  // This slot and the one after the last are never blocked and only supply positions, so
  // interpolation at the first and last real slot needs no bounds test.
  slot[0] = SplitSlot{0, l.start1, 0, 128, nullptr};
  int k = 1;
  int next = l.start1;  // position set by the slot before
  int w = l.start1 + q;
  bool afterGroup = true;
  const int entries = l.entryCount;
  for (int i = 0; i < entries;) {
    const uint8_t* en = l.beams + 2 * i;
    if ((EntryAt(en) & 0xC000) != kEntryGroup) {
      const uint16_t b = EntryBeam(en);
      SplitSlot& s = slot[k++];
      s = SplitSlot{c.beamStatus[b], int16_t(next), 1, c.beamData[b], en};
      if (!afterGroup) {
        // Two single entries in a row are set apart as if a group lay between them. With start1 0,
        // step 64, halfWidth 8 and quarterWidth 4, three single entries stand at 0, 72 and 144,
        // and the closing slot at 216.
        s.position = int16_t(s.position + h / 2);
        w += h;
      }
      w += e;
      next = w;
      afterGroup = false;
      ++i;
      continue;
    }
    int count = 0, sum = 0, read = 0;
    uint32_t status = 0;
    for (; i + count < entries && (EntryAt(l.beams + 2 * (i + count)) & 0xC000) == kEntryGroup; ++count) {
      const uint16_t b = EntryBeam(l.beams + 2 * (i + count));
      // Beams ahead of the first one marked as read are passed over. That beam gives the slot its
      // status, and the average starts with it: an unread beam followed by 100 and 60 gives 80,
      // with a count of 3.
      if (!read && !(c.beamStatus[b] & beam::kRead)) continue;
      if (!read) status = c.beamStatus[b];
      ++read;
      sum += c.beamData[b];
    }
    slot[k++] = SplitSlot{status, int16_t(next), uint8_t(count), uint8_t(read ? sum / read : 0), en};
    i += count;
    w += h;
    next = w;
    afterGroup = true;
  }
  const int last = k - 1;  // slots 1..last are the line's
  slot[k] = SplitSlot{0, int16_t(w + q), 0, 128, nullptr};
  // An unread slot between two blocked ones is taken as blocked. The end slots have status 0, so
  // the first and last real slots are never filled this way.
  for (int i = 1; i <= last; ++i)
    if (slot[i].status < beam::kRead && slot[i - 1].status >= beam::kBlocked &&
        slot[i + 1].status >= beam::kBlocked)
      slot[i].status |= beam::kBlocked;

  auto X = [&](int i) { return int(slot[i].position); };
  auto A = [&](int i) { return int(slot[i].attenuation); };
  auto blocked = [&](int i) { return slot[i].status >= beam::kBlocked; };
  auto strongSlot = [&](int i) { return slot[i].status >= beam::kStrong; };
  // J is the sum of two attenuations. With slots 72 apart, a slot at 144 gives a start of 144 for
  // a sum of 128, 162 for 96 and 126 for 160.
  auto startAt = [&](int i, int J) {
    return J <= 128 ? X(i) + (((X(i + 1) - X(i)) * (128 - J)) >> 7)
                    : X(i) - (((X(i) - X(i - 1)) * (J - 128)) >> 7);
  };
  // The mirror image for an end: a sum above 128 moves it towards the next slot, a smaller one
  // pulls it back.
  auto endAt = [&](int g, int d) {
    return d <= 128 ? X(g) - (((X(g) - X(g - 1)) * (128 - d)) >> 7)
                    : X(g) + (((X(g + 1) - X(g)) * (d - 128)) >> 7);
  };
  ShadowMaker mk{c, l};

  int lead = 1, weak = 0, strong = 0;
  while (lead <= last && blocked(lead)) {
    (strongSlot(lead) ? strong : weak) += slot[lead].count;
    ++lead;
  }
  if (lead > last) return 0;
  Shadow* open = nullptr;
  int lastAtt = 0;
  if (lead > 1) {
    open = mk.Make(l.start1, X(lead), mk.RunFlags(l.edgeAFlags, weak, strong), weak + strong, slot[1].entry);
    lastAtt = A(lead - 1);
  } else if (l.edgeAFlags & kEdgeA) {
    open = mk.Make(l.start1, X(lead), uint8_t(l.edgeAFlags | kStrong), 0, slot[1].entry);
    lastAtt = 128;
  }
  if (mk.full) return 0;

  bool inRun = false;
  int runStart = 0, runWeak = 0, runStrong = 0, runLastAtt = 0;
  const uint8_t* runFirst = nullptr;
  for (int i = lead + 1; i <= last; ++i) {
    if (blocked(i)) {
      if (!inRun) {
        int before = A(i - 1);
        if (open) {
          before /= 2;
          open->endA = int16_t(endAt(i - 1, before + lastAtt));
          open = nullptr;
        }
        runStart = startAt(i, A(i) + before);
        inRun = true;
        runWeak = runStrong = 0;
        runFirst = slot[i].entry;
      }
      (strongSlot(i) ? runStrong : runWeak) += slot[i].count;
      runLastAtt = A(i);
    } else if (inRun) {
      inRun = false;
      open = mk.Make(runStart, X(i), mk.RunFlags(l.angleClass, runWeak, runStrong), runWeak + runStrong,
                     runFirst);
      if (!open) return 0;
      lastAtt = runLastAtt;
    } else if (open) {
      open->endA = int16_t(endAt(i - 1, A(i - 1) + lastAtt));
      open = nullptr;
    }
  }

  const int x = X(last + 1);
  const int a = A(last);
  const int stepBack = x - X(last);
  if (inRun) {
    if (!mk.Make(runStart, x, mk.RunFlags(l.edgeBFlags, runWeak, runStrong), runWeak + runStrong, runFirst))
      return 0;
  } else if (l.edgeBFlags & kEdgeB) {
    const bool wasOpen = open != nullptr;
    if (open) open->endA = int16_t(endAt(last, a / 2 + lastAtt));
    // The edge Shadow gets the whole last reading, or half of it when the open Shadow has just
    // taken the other half.
    const int start = wasOpen ? x - ((stepBack * (a / 2)) >> 7) : x - ((stepBack * a) >> 7);
    if (!mk.Make(start, x, uint8_t(l.edgeBFlags | kStrong), 0, nullptr)) return 0;
  } else if (open) {
    open->endA = int16_t(endAt(last, a + lastAtt));
  }
  WidenForward(c, l);
  return 1;
}

void ExtractLineShadows(T12Base& c) {
  // Sets the point to which AssociateTracks rewinds the frame's low records.
  c.arena->MarkLow();
  c.shadowLines[0] = c.shadowLines[1] = nullptr;
  for (int g = 0; g < 2; ++g) {
    for (ScanLine* l = c.scanLines[g]; l; l = l->next) {
      l->shadowNext = l->shadowPrev = nullptr;
      // A line above the scanned level is emptied but not frozen, and it joins no list.
      if (l->levelMask > c.scannedLevel) {
        BeginLine(*l);
        continue;
      }
      uint32_t r;
      // kind takes precedence over the angle class, and a line of the second group is never walked
      // backward or mirrored.
      if (l->kind)
        r = ExtractLineSplit(*l, c);
      else if (g == 0 && l->angleClass == 9)
        r = ExtractLineMirrored(*l, c);
      else if (g == 0 && l->angleClass >= 10)
        r = ExtractLineBackward(*l, c);
      else
        r = ExtractLineForward(*l, c);
      if (!(r & 0xFF)) {
        FreezeLine(*l, c);
        continue;
      }
      ScanLine*& head = c.shadowLines[g];
      if (!head) {
        // The first accepted line stays the head whatever its weak count, and MarkZones reads that
        // one. Behind it, lines arriving with weak counts 1, 3, 3 and 0 end up as 3, 3, 1, 0,
        // equal counts in order of arrival.
        head = l;
        continue;
      }
      // After the head, ahead of the first line with fewer weak Shadows.
      ScanLine* after = head;
      while (after->shadowNext && after->shadowNext->weakShadowCount >= l->weakShadowCount)
        after = after->shadowNext;
      l->shadowNext = after->shadowNext;
      l->shadowPrev = after;
      if (after->shadowNext) after->shadowNext->shadowPrev = l;
      after->shadowNext = l;
    }
  }
}

void T12Base::ExtractShadows() { ExtractLineShadows(*this); }

}  // namespace nuvix::t12
