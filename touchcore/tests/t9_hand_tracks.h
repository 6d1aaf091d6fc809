#pragma once
// Hand-built Tracks and candidates of core type 9 with box polygons, on a core whose gates
// are set to round values: reach 100, velocity gate 20, link gate 80, jump gates 30 and 10,
// jump distance 20, merge area 1000 and no pull toward the prediction.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/tests/t9_support.h"

namespace nuvix::t9test {

struct HandRig {
  Rig9 rig{BuildBlob9().bytes};
  CTouchCoreT9* c = nullptr;
  HandRig() {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    c->len1000 = 100;
    c->gate200Sq = 20 * 20;
    c->gate800Sq = 80 * 80;
    c->gate300Sq = 30 * 30;
    c->gate100Sq = 10 * 10;
    c->jumpSq = 20 * 20;
    c->mergeArea = 1000;
    c->halfPitchSq = 0;
    c->frameInterval = 10;
  }

  StripPolygon* Rect(int x0, int y0, int x1, int y1, bool low) {
    StripPolygon* p = NewPolygon(4, c->arena);
    EXPECT_NE(p, nullptr);
    const int xs[] = {x0, x1, x1, x0}, ys[] = {y0, y0, y1, y1};
    VertexNode* v = p->ring->next;
    for (int i = 0; i < 4; ++i, v = v->next) {
      v->x = int16_t(xs[i]);
      v->y = int16_t(ys[i]);
    }
    p->minX = int16_t(x0);
    p->minY = int16_t(y0);
    p->maxX = int16_t(x1);
    p->maxY = int16_t(y1);
    if (!low) return p;
    StripPolygon* kept = CopyPolygonLow(p, c->arena);
    ReleasePolygon(p, c->arena);
    return kept;
  }

  // A reported Track on box (x0, y0)-(x1, y1), at and predicted at the box centre.
  t9::Track& Track(int x0, int y0, int x1, int y1, int16_t velX = 0, int16_t velY = 0) {
    void* mem = c->arena->TakeLow(ArenaKind::Record, sizeof(t9::Track));
    EXPECT_NE(mem, nullptr);
    auto* t = new (mem) t9::Track{};
    t->polygon = Rect(x0, y0, x1, y1, true);
    t->posX = t->prevX = t->startX = int16_t((x0 + x1) / 2);
    t->posY = t->prevY = t->startY = int16_t((y0 + y1) / 2);
    t->predX = t->posX;
    t->predY = t->posY;
    t->velX = velX;
    t->velY = velY;
    t->width = int16_t(x1 - x0);
    t->height = int16_t(y1 - y0);
    t->area = uint32_t((x1 - x0) * (y1 - y0));
    t->state = t9::state::kReported;
    t->matchCount = 255;
    t->smoothCount = 255;
    t->sinceUpdate = 10;
    t->matchedFrames = 10;
    t->next = c->tracks;
    c->tracks = t;
    return *t;
  }

  // A candidate on box (x0, y0)-(x1, y1) with its point at the centre, appended to the list.
  t9::Candidate& Candidate(int x0, int y0, int x1, int y1, uint32_t area = 0, uint8_t exclusive = 1) {
    auto* cand = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(t9::Candidate))) t9::Candidate{};
    cand->polygon = Rect(x0, y0, x1, y1, false);
    cand->area = area ? area : uint32_t((x1 - x0) * (y1 - y0));
    cand->exclusiveCount = exclusive;
    cand->point =
        new (c->arena->TakeScratch(ArenaKind::Header, sizeof(t9::CandidatePoint))) t9::CandidatePoint{
            int16_t((x0 + x1) / 2), int16_t((y0 + y1) / 2), int16_t(x1 - x0), int16_t(y1 - y0), cand->area};
    cand->pairs =
        new (c->arena->TakeScratch(ArenaKind::Node, sizeof(t9::PairList))) t9::PairList{nullptr, nullptr};
    t9::Candidate** at = &c->candidates;
    while (*at) at = &(*at)->next;
    *at = cand;
    return *cand;
  }

  // The candidate a Track was given, or null.
  static const t9::Candidate* Given(const t9::Track& t) { return t.matched ? t.matched->candidate : nullptr; }

  t9::MoveRecord Record(int x, int y, int half = 5, uint8_t evidence = 0) {
    t9::MoveRecord r{};
    r.bytes[0] = evidence;
    r.bytes[2] = 1;
    r.polygon = Rect(x - half, y - half, x + half, y + half, false);
    r.point = t9::CandidatePoint{int16_t(x), int16_t(y), int16_t(2 * half), int16_t(2 * half),
                                 uint32_t(4 * half * half)};
    return r;
  }
};

}  // namespace nuvix::t9test
