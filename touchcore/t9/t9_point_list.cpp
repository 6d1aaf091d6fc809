// The point list of core type 9: the beams of Shadows that kept a role stop adapting, ghost
// candidates (crossings of two real touches' Shadows) are scored and removed worst first
// until every candidate owns a Shadow, and each candidate's evidence byte gets the flags the
// association and the Track rules read.
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

constexpr uint32_t kPhaseCounter = 0x00FF0000;
constexpr int kMarkReach = 3;  // beams marked on each side of a Shadow's run

template <class F>
void ForEachRing(const Candidate& c, F&& f) {
  if (const ShadowRef* first = c.ring) {
    const ShadowRef* n = first->next;
    for (;;) {
      f(*n->shadow);
      if (n == first) break;
      n = n->next;
    }
  }
}

uint32_t AreaOf(const Candidate& c) { return c.point ? c.point->area : c.area; }

// A candidate without misses, crossed by normal Shadows of at least two lines of each axis
// group and at least half as large as every other candidate holding one of its Shadows, is a
// touch whose Shadows other touches happen to cross, not a ghost: there the edges of several
// touches' Shadows cross, and the crossing is far smaller than the touches themselves. Among
// several fingers landing together on a frame of few lines, a finger can share every Shadow
// with its neighbours.
bool HiddenTouch(const Candidate& c) {
  if (c.evidence != 0) return false;
  int lines[2] = {0, 0};
  ForEachRing(c, [&](const Shadow& s) {
    if (!(s.flags & kShadowStrong) && s.flags < kShadowEdge) ++lines[(s.flags & 0x0F) >= 4];
  });
  if (lines[0] < 2 || lines[1] < 2) return false;
  const uint64_t twice = uint64_t(AreaOf(c)) * 2;
  bool smaller = false;
  ForEachRing(c, [&](const Shadow& s) {
    for (const CandidateRef* r = s.sharing; r && !smaller; r = r->next)
      smaller = r->candidate != &c && twice < AreaOf(*r->candidate);
  });
  return !smaller;
}

}  // namespace

void CTouchCoreT9::MarkExplainedBeams() {
  auto mark = [&](const uint8_t* word) {
    const uint16_t index = LoadU16(word) & kBeamIndexMask;
    if (index < beamCount) beamStatus[index] = (beamStatus[index] | beam::kUnderTouch) & ~kPhaseCounter;
  };
  for (ScanLine* l = activeLines; l; l = l->nextActive) {
    if (!l->firstBeam || !l->lastBeam) continue;
    const int n = int((l->lastBeam - l->firstBeam) / 2) + 1;
    auto markRange = [&](int from, int to) {
      if (from < 0) from = 0;
      if (to > n - 1) to = n - 1;
      for (int i = from; i <= to; ++i) mark(l->firstBeam + 2 * i);
    };
    for (uint16_t i = 0; i < l->shadowCount; ++i) {
      Shadow& s = l->firstShadow[i];
      if (s.useCount > 0) {
        if (s.firstBeam) {
          // Up to three beams before the run, the run, and up to three after it.
          const int r = int((s.firstBeam - l->firstBeam) / 2);
          markRange(r - kMarkReach, r + s.beamTotal - 1 + kMarkReach);
        } else {
          markRange(n - kMarkReach, n - 1);  // an end Shadow: the line's last beams
        }
      }
      s.firstBeam = nullptr;
    }
  }
}

void CTouchCoreT9::GhostScore() {
  GhostScoreOf<&Candidate::exclusiveCount, &Candidate::matchCount, &Candidate::evidence>(
      candidates, [](const Candidate& c, auto&& f) { ForEachRing(c, f); },
      [](const Candidate& c, const Shadow& s, auto&& f) {
        for (const CandidateRef* r = s.sharing; r; r = r->next)
          if (r->candidate != &c) f(*r->candidate);
      },
      [](const Shadow& s) { return !(s.flags & kShadowStrong); });
}

void CTouchCoreT9::BuildPointList() {
  for (Candidate* c = candidates; c; c = c->next) {
    if (c->exclusiveCount == 0 && c->evidence == 0 && c->matchCount > 0) c->exclusiveCount = 1;
    bool room = true;
    ForEachRing(*c, [&](Shadow& s) {
      if (!room || s.useCount <= 1) return;
      void* mem = arena->TakeScratch(ArenaKind::Node, sizeof(CandidateRef));
      if (!mem) {
        room = false;
        return;
      }
      s.sharing = new (mem) CandidateRef{c, s.sharing};
    });
  }
  // With every sharing list complete: hidden touches are settled.
  for (Candidate* c = candidates; c; c = c->next)
    if (c->exclusiveCount == 0 && HiddenTouch(*c)) c->exclusiveCount = 1;

  for (;;) {
    GhostScore();
    Candidate** worst = nullptr;
    for (Candidate** link = &candidates; *link; link = &(*link)->next) {
      const Candidate& c = **link;
      if (c.exclusiveCount != 0) continue;
      if (!worst || c.evidence > (*worst)->evidence ||
          (c.evidence == (*worst)->evidence && c.weakCount < (*worst)->weakCount))
        worst = link;
    }
    if (!worst) break;
    Candidate* gone = *worst;
    *worst = gone->next;
    // It no longer counts in any later score.
    ForEachRing(*gone, [&](Shadow& s) {
      for (CandidateRef** r = &s.sharing; *r;) {
        if ((*r)->candidate == gone) {
          CandidateRef* node = *r;
          *r = node->next;
          arena->GiveBack(ArenaKind::Node, node);
        } else {
          r = &(*r)->next;
        }
      }
    });
    RemoveCandidate(*gone);
  }

  const uint8_t F = uint8_t((group1Lines ? 0x50 : 0) | (group2Lines ? 0xA0 : 0));
  for (Candidate* c = candidates; c; c = c->next) {
    c->exclusiveCount = 0;
    uint8_t e = uint8_t((c->evidence & 0x0F) | F);
    int own = 0;
    ForEachRing(*c, [&](Shadow& s) {
      if (s.flags & kShadowStrong) return;
      const bool group2 = (s.flags & 0x0F) >= 4;
      e &= uint8_t(~(group2 ? 0x80 : 0x40));
      if (s.useCount == 1) {
        ++own;
        if (s.flags < kShadowEdge) e &= uint8_t(~(group2 ? 0x20 : 0x10));
      }
    });
    // A hidden touch counts one Shadow as its own, so its Track can become valid.
    if (own == 0 && HiddenTouch(*c)) own = 1;
    c->exclusiveCount = uint8_t(own > 255 ? 255 : own);
    c->evidence = e;
  }
}

}  // namespace nuvix::t9
