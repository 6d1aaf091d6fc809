#pragma once
// Hand-built fixtures for the candidate and point stages of core types 1 and 2: a real core on
// a small generated frame, with Shadows, regions and pairs laid out by the test in its arena.
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix::t12test {

struct Box {
  int minX, minY, maxX, maxY;
};

struct Bench {
  Rig rig{SmallBlob()};
  CTouchCoreT12* c = nullptr;
  int P = 0;
  std::vector<uint8_t> beamData;
  // A plain beam list: 0xFFFE, beams 0 .. 15, 0xFFFF.
  std::vector<uint8_t> entries;

  Bench() {
    rig.Create();
    c = rig.Core();
    P = c->header.beamPitch;
    beamData.assign(c->beamCount, 100);
    c->beamData = beamData.data();
    entries.resize(2 * 18);
    StoreU16(&entries[0], kLineOpen);
    for (int i = 0; i < 16; ++i) StoreU16(&entries[2 + 2 * i], uint16_t(i));
    StoreU16(&entries[34], kLineEnd);
    c->candidates[0] = c->candidates[1] = nullptr;
    c->shadowLines[0] = c->shadowLines[1] = nullptr;
    c->pointList = nullptr;
    c->arena->MarkLow();
  }

  const uint8_t* Entry(int i) const { return &entries[2 + 2 * i]; }

  // A weak Shadow over beams first .. first + beams - 1 of the plain list.
  Shadow* MakeShadow(uint8_t flags = 0x01, uint16_t beams = 3, int first = 4) {
    void* m = c->arena->CutScratch(sizeof(Shadow));
    return new (m) Shadow{0, 0, 0, 0, 0, flags, beams, beams ? Entry(first) : nullptr, nullptr};
  }

  StripPolygon* Rect(Box b) {
    StripPolygon* p = NewPolygon(4, c->arena);
    VertexNode* v = p->ring;
    const int xs[4] = {b.minX, b.maxX, b.maxX, b.minX};
    const int ys[4] = {b.minY, b.minY, b.maxY, b.maxY};
    for (int i = 0; i < 4; ++i, v = v->next) {
      v->x = int16_t(xs[i]);
      v->y = int16_t(ys[i]);
    }
    p->minX = int16_t(b.minX);
    p->minY = int16_t(b.minY);
    p->maxX = int16_t(b.maxX);
    p->maxY = int16_t(b.maxY);
    return p;
  }

  // A region over the box referring to the Shadows (each use count + 1), appended to group g's
  // list; weak count as NewRegion counts it.
  CandidateRegion* Region(int g, Box b, std::initializer_list<Shadow*> shadows, uint8_t misses = 0) {
    void* m = c->arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
    auto* r = new (m) CandidateRegion{};
    r->polygon = Rect(b);
    r->area = PolygonArea(r->polygon);
    r->misses = misses;
    for (Shadow* s : shadows) {
      void* n = c->arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
      r->refs = new (n) ShadowRef{s, r->refs};
      ++s->useCount;
      if (IsWeak(s) && IsNormal(s)) ++r->weakCount;
    }
    CandidateRegion** link = &c->candidates[g];
    while (*link) link = &(*link)->next;
    *link = r;
    return r;
  }

  std::vector<CandidateRegion*> Points() const {
    std::vector<CandidateRegion*> out;
    for (CandidateRegion* p = c->pointList; p; p = p->next) out.push_back(p);
    return out;
  }

  CandidatePair* Pair(CandidateRegion* a, CandidateRegion* b, Box box, uint8_t score = 1) {
    void* m = c->arena->CutLow(sizeof(CandidatePair));
    auto* p = new (m) CandidatePair{};
    p->intersection = Rect(box);
    p->width = int16_t(box.maxX - box.minX);
    p->height = int16_t(box.maxY - box.minY);
    p->area = PolygonArea(p->intersection);
    p->score = score;
    LinkCandidatePair(a, p, b);
    return p;
  }
};

}  // namespace nuvix::t12test
