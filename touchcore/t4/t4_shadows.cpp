// Shadows of core type 4: runs of blocked beams along each scan line, their ends placed
// between beams by the beams' attenuation, short gaps bridged, pseudo-shadows at open line
// ends, and every Shadow widened by at most a quarter of the gap to its neighbours.
#include <algorithm>
#include <new>

#include "touchcore/shared/run_walk.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using namespace beam4;
using namespace shadow_bits;

namespace {

bool IsBlocked(uint32_t s) { return s >= kBlocked; }
bool IsStrong(uint32_t s) { return s >= kStrongBlocked; }

// (step x amount) >> 7, signed shift.
int Term(int step, int amount) { return (step * amount) >> 7; }

// The hooks of one line's walk. `signA` is -1 for the mirrored lines, whose edge-A
// coordinates fall along the beam order.
struct Extractor {
  struct Beam {
    ScanBeamView v;
    uint32_t status;
  };
  CTouchCoreT4& core;
  ScanLine& line;
  int signA;
  uint8_t cls = uint8_t(line.angleClass & 0x0F);

  LineShadow* open = nullptr;  // Shadow whose end waits for the next beam
  int sumEnd = 0, attNext = 0;
  const uint8_t* lastBlocked = nullptr;
  const uint8_t* nextBeam = nullptr;
  int16_t runStartA = 0, runStartB = 0;

  ScanBeamView View(int k) const { return {line.beams + kScanBeamBytes * k}; }
  uint32_t Status(ScanBeamView b) const { return core.beamStatusFirst[b.Index()]; }
  int Att(ScanBeamView b) const { return core.beamLevels[b.Index()]; }

  LineShadow* NewShadow() {
    void* p = core.arena->CutLow(sizeof(LineShadow));
    if (!p) return nullptr;
    ++line.shadowCount;
    return new (p) LineShadow{};
  }

  void StrongOrWeak(LineShadow* s, const RunCount& r) {
    if (r.MostlyStrong())
      s->flags |= kStrong;
    else
      ++line.weakCount;
  }

  void Hold(LineShadow* s, int sum, int next, const uint8_t* blocked, const uint8_t* nextB) {
    open = s;
    sumEnd = sum;
    attNext = next;
    lastBlocked = blocked;
    nextBeam = nextB;
  }

  // Places the open Shadow's end by sumEnd and closes it.
  void PlaceEnd() {
    if (!open) return;
    if (sumEnd < 128) {
      const ScanBeamView k{lastBlocked};
      open->endA = int16_t(open->endA - signA * Term(k.ForwardStepA(), 128 - sumEnd));
      open->endB = int16_t(open->endB - Term(k.ForwardStepB(), 128 - sumEnd));
    } else {
      const ScanBeamView n{nextBeam};
      open->endA = int16_t(open->endA + signA * Term(n.BackStepA(), sumEnd - 128));
      open->endB = int16_t(open->endB + Term(n.BackStepB(), sumEnd - 128));
    }
    open = nullptr;
  }

  int Beams() const { return line.beamTotal; }
  Beam Read(int k) const {
    const ScanBeamView v = View(k);
    return {v, Status(v)};
  }
  bool Blocked(const Beam& b) const { return IsBlocked(b.status); }
  void Count(const Beam& b, RunCount& r) const { (IsStrong(b.status) ? r.strong : r.weak) += 1; }
  void Pass(const Beam&) {}
  bool Open(int lead, const RunCount& r);
  void StartRun(int k, const Beam& b);
  bool EndRun(int k, const Beam& b, const BeamRun& run) {
    const ScanBeamView prev = View(k - 1);
    LineShadow* s = NewShadow();
    if (!s) return false;
    *s = {runStartA,         runStartB, prev.EndA(), prev.EndB(), 0, cls, uint16_t(run.count.Total()),
          View(run.first).p, 0};
    StrongOrWeak(s, run.count);
    Hold(s, Att(prev), Att(b.v), prev.p, b.v.p);
    return true;
  }
  bool Clear(int, const Beam&) {
    if (open) {
      sumEnd += attNext;
      PlaceEnd();
    }
    return true;
  }
  bool Close(bool inRun, const BeamRun& run);
  bool Run();
  void Widen(bool edgeA);
};

// The line's first Shadow: the leading run, or the start pseudo-shadow of an open start.
bool Extractor::Open(int lead, const RunCount& r) {
  line.weakCount = 0;
  line.shadowCount = 0;
  line.firstShadow = reinterpret_cast<LineShadow*>(core.arena->lowNext);
  line.lastShadow = nullptr;
  const ScanBeamView b0 = View(0);
  if (lead > 0) {
    LineShadow* s = NewShadow();
    if (!s) return false;
    const ScanBeamView last = View(lead - 1), next = View(lead);
    *s = {b0.StartA(),    b0.StartB(), last.EndA(),
          last.EndB(),    0,           uint8_t(cls | line.startFlags),
          uint16_t(lead), b0.p,        0};
    StrongOrWeak(s, r);
    Hold(s, Att(last), Att(next), last.p, next.p);
  } else if (line.startFlags) {
    LineShadow* s = NewShadow();
    if (!s) return false;
    *s = {b0.StartA(), b0.StartB(), b0.StartA(), b0.StartB(), 0, uint8_t(cls | 0x50), 0, b0.p, 0};
    Hold(s, 128, Att(b0), nullptr, b0.p);
  }
  return true;
}

// A run's start between beams k - 1 and k, after placing the open Shadow's end with half the
// clear beam's attenuation.
void Extractor::StartRun(int k, const Beam& b) {
  const ScanBeamView cur = b.v, prev = View(k - 1);
  int sum;
  if (!open) {
    sum = Att(prev) + Att(cur);
  } else {
    const int half = attNext / 2;
    sumEnd += half;
    PlaceEnd();
    sum = Att(cur) + half;
  }
  if (sum < 128) {
    runStartA = int16_t(cur.StartA() + signA * Term(cur.BackStepA(), 128 - sum));
    runStartB = int16_t(cur.StartB() + Term(cur.BackStepB(), 128 - sum));
  } else {
    runStartA = int16_t(cur.StartA() - signA * Term(prev.ForwardStepA(), sum - 128));
    runStartB = int16_t(cur.StartB() - Term(prev.ForwardStepB(), sum - 128));
  }
}

// The end of the list: the open run's Shadow, or the end pseudo-shadow of an open end.
bool Extractor::Close(bool inRun, const BeamRun& run) {
  const ScanBeamView lastBeam = View(line.beamTotal - 1);
  if (inRun) {
    LineShadow* s = NewShadow();
    if (!s) return false;
    *s = {runStartA,
          runStartB,
          lastBeam.EndA(),
          lastBeam.EndB(),
          0,
          uint8_t(cls | line.endFlags),
          uint16_t(run.count.Total()),
          View(run.first).p,
          0};
    StrongOrWeak(s, run.count);
    return true;
  }
  if (!line.endFlags) {
    if (open) {
      sumEnd += attNext;
      PlaceEnd();
    }
    return true;
  }
  // From the last beam, or, with a Shadow open, from that Shadow's last blocked beam (the
  // line's last beam when it has none: a one-beam open line).
  ScanBeamView from = lastBeam;
  int amount = Att(lastBeam);
  if (open) {
    const int half = attNext / 2;
    sumEnd += half;
    if (lastBlocked) from = ScanBeamView{lastBlocked};
    PlaceEnd();
    amount = half;
  }
  LineShadow* s = NewShadow();
  if (!s) return false;
  *s = {int16_t(from.EndA() - signA * Term(from.ForwardStepA(), amount)),
        int16_t(from.EndB() - Term(from.ForwardStepB(), amount)),
        from.EndA(),
        from.EndB(),
        0,
        uint8_t(cls | 0x90),
        0,
        nullptr,
        0};
  s->flags |= kStrong;
  return true;
}

bool Extractor::Run() {
  if (WalkRuns(*this) != RunWalk::kWalked) return false;
  for (int16_t& w : line.widen) w = 0;
  if (line.shadowCount) line.lastShadow = line.firstShadow + (line.shadowCount - 1);
  Widen(true);
  Widen(false);
  return true;
}

void Extractor::Widen(bool edgeA) {
  const int n = line.shadowCount;
  if (n == 0) return;
  LineShadow* s = line.firstShadow;
  const bool down = edgeA && signA < 0;  // mirrored edge A: coordinates fall along the line
  auto start = [&](LineShadow& x) -> int16_t& { return edgeA ? x.startA : x.startB; };
  auto end = [&](LineShadow& x) -> int16_t& { return edgeA ? x.endA : x.endB; };
  const int W = core.shadowWiden;
  int carried = 0x7FFF;
  auto apply = [&](LineShadow& j, int w) {
    if (down) {
      start(j) = int16_t(start(j) + w);
      end(j) = int16_t(end(j) - w);
    } else {
      start(j) = int16_t(start(j) - w);
      end(j) = int16_t(end(j) + w);
    }
    if ((j.flags & kOpenStart) && !(j.flags & kOpenEnd))
      line.widen[edgeA ? kWidenStartA : kWidenStartB] = int16_t(w);
    if (j.flags & kOpenEnd) line.widen[edgeA ? kWidenEndA : kWidenEndB] = int16_t(w);
  };
  for (int j = n - 1; j >= 1; --j) {
    LineShadow& J = s[j];
    int r = j - 1;
    for (; r >= 0; --r) {
      if (down ? end(s[r]) > start(J) : end(s[r]) < start(J)) break;
    }
    int d = 0x7FFF;
    if (r >= 0) d = (down ? end(s[r]) - start(J) : start(J) - end(s[r])) >> 2;
    const int w = std::min({W, d, carried});
    apply(J, w);
    if (r == j - 1) carried = d;
  }
  apply(s[0], std::min(W, carried));
}

// Whether an unblocked gap of n beams between blocked runs is closed: one beam beside a run of
// three, two beams only between two runs of five. A two-beam gap beside one long run is the
// space between fingers whose Shadows run together (a row of fingers seen as one long run) and
// a finger beside them, not a gap inside one large touch.
bool Bridged(int n, int runBefore, int runAfter) {
  if (n == 1) return runBefore >= 3 || runAfter >= 3;
  return n == 2 && runBefore >= 5 && runAfter >= 5;
}

}  // namespace

void CTouchCoreT4::BridgeShadowGaps(ScanLine& line) {
  int run = 0, runBefore = 0, gapLen = 0;
  const uint8_t* gap = nullptr;
  auto fill = [&] {
    for (int i = 0; i < gapLen; ++i)
      beamStatusFirst[ScanBeamView{gap + kScanBeamBytes * i}.Index()] |= 0x40000000u;
  };
  for (int k = 0; k < line.beamTotal; ++k) {
    const uint8_t* b = line.beams + kScanBeamBytes * k;
    if (IsBlocked(beamStatusFirst[ScanBeamView{b}.Index()])) {
      ++run;
      continue;
    }
    if (run > 0) {
      if (Bridged(gapLen, runBefore, run)) fill();
      gap = b;
      gapLen = 1;
      runBefore = run;
      run = 0;
    } else if (gapLen > 0) {
      if (gapLen <= 2)
        ++gapLen;
      else
        gapLen = 0;  // three unblocked beams: never bridged
    }
  }
  if ((gapLen == 1 || gapLen == 2) && runBefore >= 2 * gapLen + 1 && line.endFlags) fill();
}

bool CTouchCoreT4::ExtractLineShadows(ScanLine& line) {
  BridgeShadowGaps(line);
  if (!beamLevels || line.beamTotal == 0) return false;
  Extractor e{*this, line, 1};
  return e.Run();
}

bool CTouchCoreT4::ExtractLineShadowsMirrored(ScanLine& line) {
  BridgeShadowGaps(line);
  if (!beamLevels || line.beamTotal == 0) return false;
  Extractor e{*this, line, -1};
  return e.Run();
}

namespace {

// The first line to join becomes the head; later ones go after every listed line whose weak
// count is at least their own.
void JoinActive(ScanLine*& head, ScanLine* l) {
  l->activeNext = l->activePrev = nullptr;
  if (!head) {
    head = l;
    return;
  }
  ScanLine* at = head;
  while (at->activeNext && at->activeNext->weakCount >= l->weakCount) at = at->activeNext;
  l->activeNext = at->activeNext;
  l->activePrev = at;
  if (at->activeNext) at->activeNext->activePrev = l;
  at->activeNext = l;
}

}  // namespace

void CTouchCoreT4::ExtractShadows() {
  arena->MarkLow();
  shadowLines1 = shadowLines2 = nullptr;
  for (ScanLine* l = scanLines1; l; l = l->next) {
    const bool ok = l->angleClass == 10 ? ExtractLineShadowsMirrored(*l) : ExtractLineShadows(*l);
    if (ok) JoinActive(shadowLines1, l);
  }
  for (ScanLine* l = scanLines2; l; l = l->next)
    if (ExtractLineShadows(*l)) JoinActive(shadowLines2, l);
}

}  // namespace nuvix::t4
