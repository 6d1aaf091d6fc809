// Shadow extraction of core types 1 and 2 (shared with core type 8): every run of blocked
// beams of a scan line, and every isolated partial dip, becomes a Shadow between two
// interpolated edges, widened a little and mirrored onto the line's second edge.
#include <algorithm>
#include <new>

#include "touchcore/shared/run_walk.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

static_assert(sizeof(Shadow) % kArenaAlign == 0, "Shadows of a line must lie next to each other");

namespace {

using shadow_flag::kEdgeA;
using shadow_flag::kEdgeB;
using shadow_flag::kStrong;

enum class Walk { Forward, Backward, Mirrored };

// Shadow records of one line, cut one below the other from the scratch top.
struct ShadowMaker {
  ScanLevelBase& c;
  ScanLine& line;
  bool full = false;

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

void BeginLine(ScanLine& l) {
  l.shadowCount = 0;
  l.weakShadowCount = 0;
  l.firstShadow = l.lastShadow = nullptr;
}

// Widening of the forward and split extractors, then the second edge.
void WidenForward(ScanLevelBase& c, ScanLine& l) {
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
  for (int i = n - 1; i >= 0; --i) {
    Shadow* s = ShadowAt(l, i);
    int w = hp;
    if (i > 0) w = std::min(w, (s->startA - ShadowAt(l, i - 1)->endA) / 4);
    if (i < n - 1) w = std::min(w, (before - s->endA) / 4);
    before = s->startA;
    s->startA = int16_t(s->startA - w);
    s->endA = int16_t(s->endA + w);
    if (s->flags >= kEdgeA) (s->flags < kEdgeB ? l.edgeARunWidth : l.edgeBRunWidth) = int16_t(w);
  }
  const int shift = l.start2 - l.start1;
  for (int i = 0; i < n; ++i) {
    Shadow* s = ShadowAt(l, i);
    s->startB = int16_t(s->startA + shift);
    s->endB = int16_t(s->endA + shift);
  }
}

// Widening of the backward and mirrored extractors: only Shadows narrower than half a pitch.
void WidenNarrow(ScanLevelBase& c, ScanLine& l, int dir) {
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
    if (width < hp) {
      int w = (hp - width) / 2;
      if (i > 0) w = std::min(w, dir * (s->startA - ShadowAt(l, i - 1)->endA) / 4);
      if (i < n - 1) w = std::min(w, dir * (before - s->endA) / 4);
      s->startA = int16_t(s->startA - dir * w);
      s->endA = int16_t(s->endA + dir * w);
    }
    before = start;
  }
  const int sum = l.start1 + l.start2;
  for (int i = 0; i < n; ++i) {
    Shadow* s = ShadowAt(l, i);
    s->startB = int16_t(sum - s->startA);
    s->endB = int16_t(sum - s->endA);
  }
}

// The hooks of the forward, backward and mirrored line walks. The open Shadow waits for the
// beam after its end (lastAtt: the attenuation of its last blocked beam); f and g are the
// attenuation of the beam before the current one and of the one before that. A walk that is
// not forward lets a free beam at or above K between two runs join them, and forgets f and g
// after it closes a Shadow.
struct LineWalk {
  struct Beam {
    int att;
    uint32_t status;
  };
  LineWalk(ScanLine& line, ScanLevelBase& core, Walk mode)
      : l(line),
        c(core),
        mk{core, line},
        forward(mode == Walk::Forward),
        dir(mode == Walk::Backward ? -1 : 1),
        e(line.step),
        H(core.dipThreshold),
        K(mode == Walk::Backward ? H / 2 : H),
        s1(line.start1) {}
  ScanLine& l;
  ScanLevelBase& c;
  ShadowMaker mk;
  const bool forward;
  const int dir, e, H, K, s1;
  Shadow* open = nullptr;
  int lastAtt = 0, f = 0, g = 0;
  bool cleared = false;   // the beam closed the open Shadow of a walk that is not forward
  bool absorbed = false;  // the run joined the open Shadow
  int runStart = 0;

  const uint8_t* Entry(int j) const { return l.beams + 2 * j; }
  int Att(int j) const { return int(c.beamData[EntryBeam(Entry(j))]); }
  // The interpolated shift of a fraction v/128 of a step, in the walk's direction.
  int Shift(int v) const { return dir * ((e * v) >> 7); }
  int Pos(int j) const { return s1 + dir * e * j; }

  int Beams() const { return l.entryCount; }
  Beam Read(int j) const {
    const uint16_t b = EntryBeam(Entry(j));
    return {int(c.beamData[b]), c.beamStatus[b]};
  }
  bool Blocked(const Beam& b) const { return b.status >= beam::kBlocked; }
  void Count(const Beam& b, RunCount& r) const { (b.status >= beam::kStrong ? r.strong : r.weak)++; }
  void Pass(const Beam& b) {
    if (cleared) {
      f = g = 0;
      cleared = false;
    } else {
      g = f;
      f = b.att;
    }
  }
  bool Open(int lead, const RunCount& r) {
    const int x = Pos(lead);
    if (lead > 0) {
      open = mk.Make(s1, x, mk.RunFlags(l.edgeAFlags, r.weak, r.strong), r.Total(), Entry(0));
      lastAtt = Att(lead - 1);
    } else if (l.edgeAFlags & kEdgeA) {
      open = mk.Make(s1, x, uint8_t(forward ? (l.edgeAFlags | kStrong) : l.edgeAFlags), 0, Entry(0));
      lastAtt = 128;
    }
    return !mk.full;
  }
  void StartRun(int j, const Beam& b) {
    if (open && !forward && f >= K) {
      ++open->beamCount;  // the free beam between joins the Shadow
      absorbed = true;
      return;
    }
    absorbed = false;
    int fh = f;
    if (open) {
      fh = f / 2;
      open->endA = int16_t(open->endA + Shift(fh + lastAtt - 128));
      open = nullptr;
    }
    runStart = Pos(j) - Shift(fh + b.att - 128);
  }
  // The open Shadow takes the run's beams, and turns weak with a weak run.
  void Absorb(const RunCount& r, int x) {
    open->beamCount = uint16_t(open->beamCount + r.Total());
    if (!r.MostlyStrong() && (open->flags & kStrong)) {
      open->flags &= uint8_t(~kStrong);
      ++l.weakShadowCount;
    }
    open->endA = int16_t(x);
  }
  bool EndRun(int j, const Beam&, const BeamRun& run) {
    const RunCount& r = run.count;
    if (absorbed) {
      Absorb(r, Pos(j));
    } else {
      open =
          mk.Make(runStart, Pos(j), mk.RunFlags(l.angleClass, r.weak, r.strong), r.Total(), Entry(run.first));
      if (!open) return false;
    }
    lastAtt = Att(j - 1);
    return true;
  }
  bool Clear(int j, const Beam& b) {
    if (open) {
      open->endA = int16_t(open->endA + Shift(f + lastAtt - 128));
      open = nullptr;
      cleared = !forward;
    } else if (f + g > H && b.att <= 9) {
      const int x = Pos(j);
      const int end = x - Shift(128 - f);
      const int start = f + g >= 128 ? end - dir * e : end - Shift(f + g);
      if (!mk.Make(start, end, l.angleClass, 1, Entry(j - 1))) return false;
      ++l.weakShadowCount;
    }
    return true;
  }
  // The start of a dip Shadow over the last beam, x past it, from the attenuation sum v of
  // the last two beams.
  int LastDipStart(int x, int v) const { return v >= 128 ? x - 2 * dir * e : x - dir * e - Shift(v); }
  bool Close(bool inRun, const BeamRun& run);
  bool CloseForwardEdge(int x, int a, int fe);
  bool CloseEdge(int x, int a, int fe);
};

// Past the last beam: x past it, a its attenuation, fe that of the one before.
bool LineWalk::Close(bool inRun, const BeamRun& run) {
  const int x = Pos(l.entryCount);
  const int a = Att(l.entryCount - 1);
  const int fe = g;
  const int v = a + fe;
  const uint8_t edgeB = l.edgeBFlags;
  if (inRun) {
    const RunCount& r = run.count;
    if (!absorbed)
      return mk.Make(runStart, x, mk.RunFlags(edgeB, r.weak, r.strong), r.Total(), Entry(run.first)) !=
             nullptr;
    Absorb(r, x);
    open->flags |= edgeB;
    return true;
  }
  if (edgeB & kEdgeB) return forward ? CloseForwardEdge(x, a, fe) : CloseEdge(x, a, fe);
  if (open) {
    open->endA = int16_t(open->endA + Shift(v - 128));
  } else if (v > H) {
    if (!mk.Make(LastDipStart(x, v), x, edgeB, 1, Entry(l.entryCount - 1))) return false;
    ++l.weakShadowCount;
  }
  return true;
}

// An open line end of the forward walk: the end Shadow, after the open Shadow's end or a dip
// over the last beam.
bool LineWalk::CloseForwardEdge(int x, int a, int fe) {
  const int v = a + fe;
  const bool wasOpen = open != nullptr;
  bool dip = false;
  if (open) {
    open->endA = int16_t(open->endA + Shift(a / 2 + fe - 128));
  } else if (v > H) {
    if (!mk.Make(LastDipStart(x, v), x - dir * e + Shift(a / 2), l.angleClass, 1, Entry(l.entryCount - 1)))
      return false;
    ++l.weakShadowCount;
    dip = true;
  }
  const int start = (wasOpen || dip) ? x - Shift(a / 2) : x - Shift(a);
  return mk.Make(start, x, uint8_t(l.edgeBFlags | kStrong), 0, nullptr) != nullptr;
}

// An open line end of the backward and mirrored walks: a last free beam under K joins the open
// Shadow to the end.
bool LineWalk::CloseEdge(int x, int a, int fe) {
  const int v = a + fe;
  const uint8_t edgeB = l.edgeBFlags;
  if (open) {
    if (a < K) {
      open->flags |= kEdgeB;
      ++open->beamCount;
      open->endA = int16_t(x);
      return true;
    }
    open->endA = int16_t(open->endA + Shift(a / 2 + fe - 128));
    return mk.Make(x - Shift(a / 2), x, edgeB, 0, nullptr) != nullptr;
  }
  if (v > H) {
    if (!mk.Make(LastDipStart(x, v), x, edgeB, 1, Entry(l.entryCount - 1))) return false;
    ++l.weakShadowCount;
    return true;
  }
  return mk.Make(x - Shift(a), x, edgeB, 0, nullptr) != nullptr;
}

uint32_t WalkLine(ScanLine& l, ScanLevelBase& c, Walk mode) {
  BeginLine(l);
  LineWalk w{l, c, mode};
  if (WalkRuns(w) != RunWalk::kWalked) return 0;
  if (mode == Walk::Forward)
    WidenForward(c, l);
  else
    WidenNarrow(c, l, w.dir);
  return 1;
}
}  // namespace

uint32_t ExtractLineForward(ScanLine& l, ScanLevelBase& c) { return WalkLine(l, c, Walk::Forward); }
uint32_t ExtractLineBackward(ScanLine& l, ScanLevelBase& c) { return WalkLine(l, c, Walk::Backward); }
uint32_t ExtractLineMirrored(ScanLine& l, ScanLevelBase& c) { return WalkLine(l, c, Walk::Mirrored); }

void FreezeLine(ScanLine& l, ScanLevelBase& c) {
  for (int i = 0; i < l.entryCount; ++i) {
    BeamStatus& w = c.beamStatus[EntryBeam(l.beams + 2 * i)];
    w = (w & ~0x00FF0000u) | beam::kFrozen;
  }
}

void CloseShortGaps(ScanLine& l, ScanLevelBase& c) {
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
      runBeforeGap = run;
      gapStart = i;
      gapLen = 1;
      state = kGap;
    } else if (state == kGap && ++gapLen > 3) {
      state = kNone;
    }
  }
  if (state == kRun && pending && (pendBefore >= 4 * pendLen + 8 || run >= 4 * pendLen + 8))
    close(pendStart, pendLen);
  if (state == kGap && runBeforeGap >= 4 * gapLen + 8 && (l.edgeBFlags & kEdgeB)) close(gapStart, gapLen);
}

namespace {

// The slots of a line of beam groups, one a single beam or a whole group (its status the first
// read beam's, its attenuation the mean of the read beams), between two end slots; a free slot
// between two blocked ones counts as blocked. Returns the last of the line's slots (1..last).
int BuildSplitSlots(ScanLine& l, ScanLevelBase& c, SplitSlot* slot) {
  const int e = l.step, h = l.halfWidth, q = l.quarterWidth;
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
  for (int i = 1; i <= last; ++i)
    if (slot[i].status < beam::kRead && slot[i - 1].status >= beam::kBlocked &&
        slot[i + 1].status >= beam::kBlocked)
      slot[i].status |= beam::kBlocked;
  return last;
}

// The hooks of the split walk, over the slots 1..last; edges fall between slot positions by
// the attenuation, and the open Shadow waits for the slot after its end.
struct SplitWalk {
  struct Beam {
    int i;  // slot
    uint32_t status;
  };
  ScanLine& l;
  const SplitSlot* slot;
  int last;
  ShadowMaker mk;
  Shadow* open = nullptr;
  int lastAtt = 0;  // attenuation of the open Shadow's last blocked slot
  int runStart = 0;

  int X(int i) const { return int(slot[i].position); }
  int A(int i) const { return int(slot[i].attenuation); }
  int StartAt(int i, int J) const {
    return J <= 128 ? X(i) + (((X(i + 1) - X(i)) * (128 - J)) >> 7)
                    : X(i) - (((X(i) - X(i - 1)) * (J - 128)) >> 7);
  }
  int EndAt(int g, int d) const {
    return d <= 128 ? X(g) - (((X(g) - X(g - 1)) * (128 - d)) >> 7)
                    : X(g) + (((X(g + 1) - X(g)) * (d - 128)) >> 7);
  }

  int Beams() const { return last; }
  Beam Read(int j) const { return {j + 1, slot[j + 1].status}; }
  bool Blocked(const Beam& b) const { return b.status >= beam::kBlocked; }
  void Count(const Beam& b, RunCount& r) const {
    (b.status >= beam::kStrong ? r.strong : r.weak) += slot[b.i].count;
  }
  void Pass(const Beam&) {}
  bool Open(int lead, const RunCount& r) {
    const int i = lead + 1;
    if (lead > 0) {
      open = mk.Make(l.start1, X(i), mk.RunFlags(l.edgeAFlags, r.weak, r.strong), r.Total(), slot[1].entry);
      lastAtt = A(i - 1);
    } else if (l.edgeAFlags & kEdgeA) {
      open = mk.Make(l.start1, X(i), uint8_t(l.edgeAFlags | kStrong), 0, slot[1].entry);
      lastAtt = 128;
    }
    return !mk.full;
  }
  void StartRun(int, const Beam& b) {
    int before = A(b.i - 1);
    if (open) {
      before /= 2;
      open->endA = int16_t(EndAt(b.i - 1, before + lastAtt));
      open = nullptr;
    }
    runStart = StartAt(b.i, A(b.i) + before);
  }
  bool EndRun(int, const Beam& b, const BeamRun& run) {
    const RunCount& r = run.count;
    open = mk.Make(runStart, X(b.i), mk.RunFlags(l.angleClass, r.weak, r.strong), r.Total(),
                   slot[run.first + 1].entry);
    if (!open) return false;
    lastAtt = A(b.i - 1);
    return true;
  }
  bool Clear(int, const Beam& b) {
    if (open) {
      open->endA = int16_t(EndAt(b.i - 1, A(b.i - 1) + lastAtt));
      open = nullptr;
    }
    return true;
  }
  bool Close(bool inRun, const BeamRun& run) {
    const int x = X(last + 1);
    const int a = A(last);
    const int stepBack = x - X(last);
    if (inRun) {
      const RunCount& r = run.count;
      return mk.Make(runStart, x, mk.RunFlags(l.edgeBFlags, r.weak, r.strong), r.Total(),
                     slot[run.first + 1].entry) != nullptr;
    }
    if (l.edgeBFlags & kEdgeB) {
      const bool wasOpen = open != nullptr;
      if (open) open->endA = int16_t(EndAt(last, a / 2 + lastAtt));
      const int start = wasOpen ? x - ((stepBack * (a / 2)) >> 7) : x - ((stepBack * a) >> 7);
      return mk.Make(start, x, uint8_t(l.edgeBFlags | kStrong), 0, nullptr) != nullptr;
    }
    if (open) open->endA = int16_t(EndAt(last, a + lastAtt));
    return true;
  }
};

}  // namespace

uint32_t ExtractLineSplit(ScanLine& l, ScanLevelBase& c) {
  BeginLine(l);
  if (l.entryCount == 0) return 0;
  CloseShortGaps(l, c);
  // The slots live in a buffer of their own, so the Shadows made from them stay valid.
  SplitSlot* slot = c.splitSlots;
  if (!slot || l.beamCount + 2 > c.splitSlotCapacity) return 0;
  SplitWalk w{l, slot, BuildSplitSlots(l, c, slot), ShadowMaker{c, l}};
  if (WalkRuns(w) != RunWalk::kWalked) return 0;
  WidenForward(c, l);
  return 1;
}

void ExtractLineShadows(ScanLevelBase& c) {
  c.arena->MarkLow();
  c.shadowLines[0] = c.shadowLines[1] = nullptr;
  for (int g = 0; g < 2; ++g) {
    for (ScanLine* l = c.scanLines[g]; l; l = l->next) {
      l->shadowNext = l->shadowPrev = nullptr;
      if (l->levelMask > c.scannedLevel) {
        BeginLine(*l);
        continue;
      }
      uint32_t r;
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

void ScanLevelBase::ExtractShadows() { ExtractLineShadows(*this); }

}  // namespace nuvix::scan_level
