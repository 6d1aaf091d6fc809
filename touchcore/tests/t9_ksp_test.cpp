// kspgen frames of core type 9 against the loader and the core: node addresses by the loader's
// own rule, every built-in profile through CTouchSystem::Load and CTouchCoreT9::Create, each
// beam entry resolved to the nodes the generator meant, lines that cover the touch area.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/ksp/t9_layout.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/t9/t9_variant_ops.h"
#include "touchcore/tests/t9_support.h"
#include "touchcore/touch_pool.h"
#include "touchcore/touch_system.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

constexpr const char* kProfiles[] = {"t9-2edge", "t9-3edge", "t9-4edge", "t9-large"};

sim::KspResult Generate(const std::string& profile) {
  sim::KspProfile p;
  std::string err;
  EXPECT_TRUE(sim::LoadKspProfile(profile, &p, &err)) << err;
  return sim::GenerateKsp(p);
}

class T9Ksp : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(9, &T9VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }
};

TEST_F(T9Ksp, NodeAddressesFollowTheLoaderRule) {
  // Every row of the address table and the rule for any other frame size; board identifiers
  // beyond 3 share the last column.
  const std::pair<uint16_t, uint16_t> sizes[] = {{33, 27}, {36, 30}, {45, 26}, {44, 27},
                                                 {39, 25}, {32, 18}, {40, 30}, {81, 36}};
  for (auto [x, y] : sizes) {
    BoardRecord board;
    board.coreType = 9;
    board.x = x;
    board.y = y;
    sim::BoardDescription desc;
    desc.coreType = 9;
    desc.xNodes = x;
    desc.yNodes = y;
    for (uint8_t id = 0; id < 5; ++id) {
      for (int m = 0; m < 81; ++m) {
        SCOPED_TRACE(std::to_string(x) + "x" + std::to_string(y) + " board " + std::to_string(id) + " m " +
                     std::to_string(m));
        Node node;
        node.boardId = id;
        node.boardPosition = uint8_t(m);
        node.flags = m % 2 ? kNodeSecondPart : 0;
        AssignNodeAddress(9, board, &node);
        sim::LayoutNode ours;
        ours.boardId = id;
        ours.boardPos = uint8_t(m);
        ours.flags = m % 2 ? sim::kNodeSecondPart : 0;
        sim::AssignT9NodeAddress(desc, ours);
        EXPECT_EQ(ours.group, node.group);
        EXPECT_EQ(ours.bit, node.bit);
        EXPECT_EQ(ours.flags, node.flags);
        EXPECT_EQ(ours.emitter(), m % 9 != 0);
      }
    }
  }
  // The cases worked out by hand: a 33 x 27 frame's board 1 and a 40 x 30 frame's board 1.
  sim::BoardDescription desc;
  desc.xNodes = 33;
  desc.yNodes = 27;
  sim::LayoutNode n;
  n.boardId = 1;
  n.boardPos = 9;
  sim::AssignT9NodeAddress(desc, n);
  EXPECT_FALSE(n.emitter());
  EXPECT_EQ(n.group, 1);
  EXPECT_EQ(n.bit, 5);
  n.boardPos = 10;
  sim::AssignT9NodeAddress(desc, n);
  EXPECT_TRUE(n.emitter());
  EXPECT_EQ(n.group, 5);
  EXPECT_EQ(n.bit, 0);
  desc.xNodes = 40;
  desc.yNodes = 30;
  n.boardPos = 9;
  sim::AssignT9NodeAddress(desc, n);
  EXPECT_EQ(n.group, 5);
  EXPECT_EQ(n.bit, 0);
  n.boardPos = 1;
  sim::AssignT9NodeAddress(desc, n);
  EXPECT_EQ(n.group, 20);
  EXPECT_EQ(n.bit, 0);
}

TEST_F(T9Ksp, BuiltinProfilesLoadAndCreate) {
  const size_t expectedBeams[] = {112, 127, 263, 2565};
  for (size_t i = 0; i < std::size(kProfiles); ++i) {
    const std::string name = kProfiles[i];
    SCOPED_TRACE(name);
    const sim::KspResult k = Generate(name);
    ASSERT_TRUE(k.ok) << k.error;
    EXPECT_EQ(k.model.beams.size(), expectedBeams[i]);

    CTouchSystem ts;
    ASSERT_TRUE(ts.Load(k.blob, nullptr));
    EXPECT_EQ(ts.WorkingBeamCount(), k.model.beams.size());

    t9test::Rig9 rig(k.blob, 1 << 21);
    ASSERT_EQ(rig.Create(), 0u);
    const CTouchCoreT9* c = rig.Core();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->beamCount, k.model.beams.size());
    EXPECT_EQ(c->header.beamPitch, k.model.geometry.beamPitch);
    EXPECT_EQ(c->header.width, k.model.geometry.width);
    EXPECT_LT(c->header.outerXMin, c->header.outerXMax);
    EXPECT_LT(c->header.outerYMin, c->header.outerYMax);
    // Every beam is on a line; every line starts and ends at the touch area's bounds, so none
    // carries the inside flags, and its class is 1-3 (group 1) or 4-6 (group 2).
    for (uint16_t b = 0; b < c->beamCount; ++b) EXPECT_EQ(c->beamStatus[b], t9::beam::kReadapt) << b;
    size_t lines = 0;
    for (int g = 0; g < 2; ++g) {
      for (const t9::ScanLine* l = g ? c->group2Lines : c->group1Lines; l; l = l->nextInGroup, ++lines) {
        EXPECT_EQ(l->startFlags, l->lineClass);
        EXPECT_EQ(l->endFlags, l->lineClass);
        EXPECT_GE(l->lineClass, g ? 4 : 1);
        EXPECT_LE(l->lineClass, g ? 6 : 3);
        ASSERT_LT(lines, k.model.lines.size());
        EXPECT_EQ(k.model.lines[lines].group, g + 1);
      }
    }
    EXPECT_EQ(lines, k.model.lines.size());
  }
}

// The loader's node of a beam end as (edge, index along it) in the generator's terms.
std::pair<sim::Edge, int> EdgeIndex(const FrameModel& m, const Node* n) {
  const int i = int(n - m.nodes);
  auto in = [&](const Node* edge, int count) { return edge && n >= edge && n < edge + count; };
  const int x = m.board->x, y = m.board->y;
  if (in(m.firstX, x)) return {sim::Edge::FirstX, int(n - m.firstX)};
  if (in(m.secondX, x)) return {sim::Edge::SecondX, int(n - m.secondX)};
  if (in(m.firstY, y)) return {sim::Edge::FirstY, int(n - m.firstY)};
  if (in(m.secondY, y)) return {sim::Edge::SecondY, int(n - m.secondY)};
  return {sim::Edge::FirstX, -1 - i};
}

TEST_F(T9Ksp, BeamEntriesNameTheNodesTheGeneratorChose) {
  for (const char* name : kProfiles) {
    SCOPED_TRACE(name);
    const sim::KspResult k = Generate(name);
    ASSERT_TRUE(k.ok) << k.error;
    TouchPool pool;
    FrameModel m;
    ASSERT_TRUE(BuildFrameModel(k.blob, pool, &m));
    ASSERT_EQ(m.beamIndexCount, int(k.model.beams.size()));
    for (const sim::ModelBeam& b : k.model.beams) {
      const Beam* lb = m.beamByIndex[b.index];
      const Node* e = (lb->first->flags & kNodeEmitter) ? lb->first : lb->second;
      const Node* r = e == lb->first ? lb->second : lb->first;
      const sim::LayoutNode& se = k.model.layout.ring[b.emitterNode];
      const sim::LayoutNode& sr = k.model.layout.ring[b.receiverNode];
      EXPECT_EQ(EdgeIndex(m, e), std::make_pair(se.edge, int(se.index))) << b.index;
      EXPECT_EQ(EdgeIndex(m, r), std::make_pair(sr.edge, int(sr.index))) << b.index;
      // Group-1 beams run from the top edge to the bottom one, group-2 from right to left.
      const bool across = k.model.lines[size_t(b.line)].group == 1;
      EXPECT_EQ(se.edge, across ? sim::Edge::FirstX : sim::Edge::SecondY) << b.index;
      EXPECT_EQ(sr.edge, across ? sim::Edge::SecondX : sim::Edge::FirstY) << b.index;
    }
  }
}

TEST_F(T9Ksp, EveryLineCoversTheTouchAreaWithItsBands) {
  // On both sides of every line the bands reach from the area's lower bound (less half a beam
  // width) to its upper bound; a slanted line steps with codes 10 and 11 at its ends only.
  for (const char* name : kProfiles) {
    SCOPED_TRACE(name);
    const sim::KspResult k = Generate(name);
    ASSERT_TRUE(k.ok) << k.error;
    const sim::GeometryHeader& g = k.model.geometry;
    const int half = g.beamWidth / 2;
    const int H = g.beamPitch + g.beamWidth;
    for (const sim::ModelLine& line : k.model.lines) {
      const bool across = line.group == 1;
      auto along = [&](sim::PointD p) { return across ? p.x : p.y; };
      const double lo = (across ? g.rowX[0] : g.rowY[0]) - half;
      const int n = ((across ? g.rowX[1] - g.rowX[0] : g.rowY[1] - g.rowY[0]) + g.beamWidth) / H;
      const sim::ModelBeam& first = k.model.beams[line.beams.front()];
      const sim::ModelBeam& last = k.model.beams[line.beams.back()];
      EXPECT_EQ(along(first.bandA[0]), lo);
      EXPECT_EQ(along(first.bandB[0]), lo);
      EXPECT_EQ(along(last.bandA[1]), lo + n * H);
      EXPECT_EQ(along(last.bandB[1]), lo + n * H);
      for (size_t i = 0; i + 1 < line.beams.size(); ++i) {
        const sim::ModelBeam& b = k.model.beams[line.beams[i]];
        const sim::ModelBeam& next = k.model.beams[line.beams[i + 1]];
        ASSERT_TRUE(b.ownBand);
        EXPECT_NE(b.stepKind, 1);
        if (line.angleClass == 1 || line.angleClass == 4) {
          EXPECT_EQ(b.stepKind, 0);
        }
        const double stepA = along(next.bandA[0]) - along(b.bandA[0]);
        const double stepB = along(next.bandB[0]) - along(b.bandB[0]);
        EXPECT_EQ(stepA, b.stepKind == 3 ? 0 : H) << i;
        EXPECT_EQ(stepB, b.stepKind == 2 ? 0 : H) << i;
      }
    }
  }
}

}  // namespace
}  // namespace nuvix
