// Every operation under every arena budget: a valid polygon or null, and every record it took
// is either in its result, in the cached edge cycle, or back on a free list.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using namespace striptest;

// Shared operands for every run, held in a roomy arena of their own so that the small arena pays
// just for what an operation takes. The store must stay the first member: members are initialised
// in declaration order and the polygons are built in it.
struct Inputs {
  Arena store{1 << 16};
  StripPolygon* square = MakePolygon(store.arena, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  StripPolygon* octagon = MakePolygon(
      store.arena, {{60, 20}, {100, 20}, {130, 50}, {130, 90}, {100, 120}, {60, 120}, {30, 90}, {30, 50}});
  StripPolygon* inner = MakePolygon(store.arena, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  // A pair whose truncated crossings defeat the walk (the plain cut takes over).
  StripPolygon* tangentA =
      MakePolygon(store.arena, {{41, 172}, {-50, 7}, {-34, -149}, {79, -246}, {175, -60}, {163, 63}});
  StripPolygon* tangentB = MakePolygon(
      store.arena,
      {{174, -55}, {145, -23}, {123, -89}, {118, -180}, {131, -287}, {150, -320}, {178, -267}, {186, -158}});
  BeamStrip upright = XStrip(-10, 110, 40, 45, 60, 62);
  BeamStrip flat = YStrip(-10, 110, 30, 35, 50, 55);
};

using Op = std::function<StripPolygon*(const Inputs&, StripContext*)>;

TEST(StripExhaustion, EveryBudgetGivesNullOrAValidPolygonAndLeaksNothing) {
  Inputs in;
  const std::pair<const char*, Op> ops[] = {
      {"NewPolygon",
       [](const Inputs&, StripContext* c) {
         StripPolygon* p = NewPolygon(6, c->arena);
         if (p) ReleasePolygon(p, c->arena);  // uninitialised: released, not checked
         // Null tells the loop there is nothing to check or release; a record left behind would
         // still show in the byte count.
         return static_cast<StripPolygon*>(nullptr);
       }},
      {"CopyPolygon", [](const Inputs& i, StripContext* c) { return CopyPolygon(i.octagon, c->arena); }},
      {"CopyPolygonLow",
       [](const Inputs& i, StripContext* c) { return CopyPolygonLow(i.octagon, c->arena); }},
      {"ClipPolygonByLine",
       [](const Inputs& i, StripContext* c) {
         // Meets the octagon's left side x 30 at y 68.5 and its right side x 130 at y 63.5,
         // between corners on both, so the cut needs new vertices there.
         SetContextLine(c, PackPoint(0, 70), PackPoint(200, 60));
         return ClipPolygonByLine(i.octagon, c);
       }},
      {"ClipPolygonByLineInPlace",
       [](const Inputs& i, StripContext* c) {
         // Clips a copy, since the octagon is shared with other runs. On a tight budget the copy
         // is null and goes into the clip as it is.
         StripPolygon* p = CopyPolygon(i.octagon, c->arena);
         SetContextLine(c, PackPoint(0, 70), PackPoint(200, 60));
         ClipPolygonByLineInPlace(&p, 1, c);
         return p;
       }},
      {"ClipPolygonToStrip",
       [](const Inputs& i, StripContext* c) { return ClipPolygonToStrip(&i.upright, i.octagon, c); }},
      {"BuildStripPolygon",
       [](const Inputs& i, StripContext* c) { return BuildStripPolygon(&i.upright, c); }},
      {"ClipStripByStrip",
       [](const Inputs& i, StripContext* c) { return ClipStripByStrip(&i.flat, &i.upright, c); }},
      {"StripCrossing",
       [](const Inputs& i, StripContext* c) { return StripCrossing(&i.flat, &i.upright, c); }},
      {"IntersectPolygons",
       [](const Inputs& i, StripContext* c) { return IntersectPolygons(i.octagon, i.square, c); }},
      {"IntersectPolygons nested",
       [](const Inputs& i, StripContext* c) { return IntersectPolygons(i.square, i.inner, c); }},
      {"IntersectPolygons tangent",
       [](const Inputs& i, StripContext* c) { return IntersectPolygons(i.tangentA, i.tangentB, c); }},
  };
  for (const auto& [name, op] : ops) {
    bool succeeded = false;
    for (std::size_t budget = 0; budget <= 1200; budget += 8) {
      // The header, the context and 8 bytes come on top of the budget, so even budget 0 leaves a
      // usable context and it is the operation that runs short.
      Arena small(CoreArena::HeaderBytes() + sizeof(StripContext) + 8 + budget);
      ASSERT_NE(small.ctx, nullptr);
      const std::size_t fresh = Available(small.arena);
      StripPolygon* r = op(in, small.ctx);
      if (r) {
        ASSERT_TRUE(Valid(r)) << name << " budget " << budget;
        succeeded = true;
        ReleasePolygon(r, small.arena);
      }
      // An intersection may leave an edge cycle cached in the context, so those bytes are counted
      // back in. The check also runs after a null result, where the records of a half-built
      // polygon must have been given back.
      ASSERT_EQ(Available(small.arena) + CachedEdgeBytes(small.ctx), fresh) << name << " budget " << budget;
    }
    // Without this, an operation that returned null on every budget would pass. The NewPolygon
    // entry returns null by design, so it is exempt.
    if (std::string(name) != "NewPolygon") {
      EXPECT_TRUE(succeeded) << name;
    }
  }
}

}  // namespace
}  // namespace nuvix
