// The flat clip routines against the arena routines on outside corners: the polygon of two
// strips, then up to six clips by further strips, each step compared vertex for vertex, box
// and area. Coordinates take every 16-bit value, so crossings wrap as the arena routines wrap.
// Input: a selector byte, 16 words for the first two strips, then for each clip a selector
// byte and 8 words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/core_arena.h"
#include "touchcore/geometry/strip_flat.h"
#include "touchcore/geometry/strip_geometry.h"

namespace {

using namespace nuvix;

bool Same(const StripPolygon* a, FlatResult got, const FlatPolygon& f) {
  if (got == FlatResult::kTooMany) return true;
  if (!a || got == FlatResult::kNone) return !a && got == FlatResult::kNone;
  if (a->minX != f.minX || a->minY != f.minY || a->maxX != f.maxX || a->maxY != f.maxY) return false;
  if (PolygonArea(a) != FlatPolygonArea(f)) return false;
  int i = 0;
  const VertexNode* v = a->ring->next;
  for (;; v = v->next, ++i) {
    if (i >= f.n || v->x != f.x[i] || v->y != f.y[i]) return false;
    if (v == a->ring) break;
  }
  return i + 1 == f.n;
}

BeamStrip StripAt(const uint8_t* p) {
  BeamStrip s{};
  for (int i = 0; i < 8; ++i) s.w[i] = int16_t(LoadU16(p + 2 * i));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 33) return 0;
  static std::vector<uint64_t> words(1 << 17);
  CoreArena* arena = CoreArena::Initialise(words.data(), words.size() * 8, 68);
  StripContext* ctx = CreateStripContext(arena);
  if (!ctx) return 0;
  const BeamStrip s = StripAt(data + 1), t = StripAt(data + 17);
  FlatPolygon flat;
  FlatResult got;
  const StripPolygon* p;
  if (data[0] & 1) {
    p = StripCrossing(&s, &t, ctx);
    got = FlatStripCrossing(&s, &t, &flat);
  } else {
    p = ClipStripByStrip(&s, &t, ctx);
    got = FlatClipStripByStrip(&s, &t, &flat);
  }
  if (!Same(p, got, flat)) abort();
  for (size_t at = 33; p && got == FlatResult::kPolygon && at + 17 <= size; at += 17) {
    const BeamStrip c = StripAt(data + at + 1);
    FlatPolygon out;
    const StripPolygon* next;
    switch (data[at] % 3) {
      case 0:
        next = ClipPolygonToStrip(&c, p, ctx);
        got = FlatClipPolygonToStrip(&c, flat, &out);
        break;
      case 1:
        next = ClipPolygonByEdgeA(&c, p, ctx);
        got = FlatClipPolygonByEdgeA(&c, flat, &out);
        break;
      default:
        next = ClipPolygonByEdgeB(&c, p, ctx);
        got = FlatClipPolygonByEdgeB(&c, flat, &out);
        break;
    }
    if (!Same(next, got, out)) abort();
    p = next;
    flat = out;
  }
  return 0;
}
