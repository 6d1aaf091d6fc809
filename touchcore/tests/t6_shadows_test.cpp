// Shadows of core type 6: edge placement by the attenuations at a run's ends, open ends,
// widening, the mirrored kind 10, and rendered discs on frames of two to four edges.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/scene/t6_render.h"
#include "touchcore/tests/t6_support.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;

// Checks how blocked beams on a scan line become Shadows with two edges at each end, A and B.
// SetUp creates the core, points it at the rig's input buffer and clears the beams; a test then
// writes status words and attenuations through Block and Light, extracts one line or runs
// FindTouches on a frame, and compares the result with steps read from the line's own beam
// entries. The rendered test instead fills the buffer from a simulated disc and runs the frame
// steps in order, so its beam status comes from the core itself.
class T6Shadows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    // The loop below and both helpers write through this pointer, so it must be set first.
    c->beamData = rig.handle.currentInput->data;
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      c->beamStatus[i] = 0;
      c->beamData[i] = 0;
    }
  }
  // Both arrays are indexed by the beam number stored in the entry, not by the beam's position in
  // the line.
  void Block(const uint8_t* e, uint8_t attenuation, uint32_t word = beam::kBlocked) {
    c->beamStatus[IndexOf(e)] = word;
    c->beamData[IndexOf(e)] = attenuation;
  }
  // The status word stays clear: the beam joins no run, but its attenuation still shifts the edge
  // of a run beside it.
  void Light(const uint8_t* e, uint8_t attenuation) { c->beamData[IndexOf(e)] = attenuation; }
  void NoWidening() {
    c->t.openShadowWidening = 0;
    c->t.openShadowMinWidth = 0;
  }
  // Returns copies, so a test can keep its results while it extracts the line again. With a count
  // of 0 the pointer, which may be null, is not read.
  std::vector<Shadow> ShadowsOf(const t6::ScanLine& l) {
    std::vector<Shadow> out;
    for (uint16_t i = 0; i < l.shadowCount; ++i) out.push_back(l.firstShadow[i]);
    return out;
  }
  Rig6 rig{Blob6()};
  CTouchCoreT6* c = nullptr;
};

int16_t At(const uint8_t* e, int off) { return LoadI16(e + off); }

TEST_F(T6Shadows, WhollyBlockedAndClearLines) {
  t6::ScanLine& straight = *c->lines[0];
  for (const uint8_t* e : Entries(straight)) Block(e, 128);
  // False means the line is wholly blocked, not that it has no Shadows: the clear line below
  // returns true with a count of 0.
  EXPECT_FALSE(c->ExtractShadows(straight));
  EXPECT_EQ(straight.shadowCount, 0);
  EXPECT_EQ(straight.firstShadow, nullptr);
  for (const uint8_t* e : Entries(straight)) Block(e, 0, 0);
  EXPECT_TRUE(c->ExtractShadows(straight));
  EXPECT_EQ(straight.shadowCount, 0);
  // A wholly blocked line counts as not scanned in the frame's shadow step.
  for (const uint8_t* e : Entries(straight)) Block(e, 128);
  // Every line bit is set, so only the blocking can keep this line off the active list.
  c->scannedLineBits = 255;
  c->FindTouches();
  EXPECT_EQ(straight.firstShadow, nullptr);
  for (const t6::ScanLine* l = c->activeLineList; l; l = l->nextActive) EXPECT_NE(l, &straight);
}

TEST_F(T6Shadows, SingleFullyBlockedBeamGivesItsOwnEdges) {
  NoWidening();
  t6::ScanLine& l = *c->lines[0];
  const auto beams = Entries(l);
  // 128 is full attenuation. With 0 on the clear beams beside it the sum at each end is exactly
  // 128, so neither edge moves.
  Block(beams[5], 128);
  ASSERT_TRUE(c->ExtractShadows(l));
  const auto s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].edge1A, At(beams[5], entry::kLowA));
  EXPECT_EQ(s[0].edge1B, At(beams[5], entry::kLowB));
  EXPECT_EQ(s[0].edge2A, At(beams[5], entry::kHighA));
  EXPECT_EQ(s[0].edge2B, At(beams[5], entry::kHighB));
  EXPECT_EQ(s[0].beamCount, 1);
  EXPECT_EQ(s[0].firstBeam, beams[5]);
  EXPECT_EQ(s[0].flags, 1);  // kind 1, settled, closed
}

TEST_F(T6Shadows, TwoRunsShareTheClearBeamBetweenThem) {
  NoWidening();
  t6::ScanLine& l = *c->lines[0];
  const auto beams = Entries(l);
  Block(beams[4], 128);
  Light(beams[5], 100);
  // This status also counts as blocked, but it marks only the run that contains it as adapting.
  Block(beams[6], 128, beam::kAdaptingBlocked);
  ASSERT_TRUE(c->ExtractShadows(l));
  const auto s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 2u);
  const int upA = beams[5][entry::kUpA], downA = beams[5][entry::kDownA];
  // Each run gets half of the clear beam's 100. With a step of 64, (50 * 64) >> 7 moves the edge
  // by 25.
  EXPECT_EQ(s[0].edge2A, At(beams[4], entry::kHighA) + ((50 * upA) >> 7));
  EXPECT_EQ(s[1].edge1A, At(beams[6], entry::kLowA) - ((50 * downA) >> 7));
  EXPECT_EQ(s[0].flags & shadow_flag::kAdapting, 0);
  EXPECT_EQ(s[1].flags & shadow_flag::kAdapting, shadow_flag::kAdapting);
}

TEST_F(T6Shadows, PartlyBlockedEndsMoveTheEdgesIntoTheBeams) {
  NoWidening();
  t6::ScanLine& l = *c->lines[0];
  const auto beams = Entries(l);
  // The sum 32 + 64 = 96 is 32 short of 128, so edge 1 moves by a quarter of the beam's step: a
  // step of 40 gives (32 * 40) >> 7 = 10.
  Light(beams[2], 32);  // the clear beam before the run
  Block(beams[3], 64);
  Block(beams[4], 96);
  Light(beams[5], 0);
  ASSERT_TRUE(c->ExtractShadows(l));
  const auto s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 1u);
  // Start: S = 32 + 64 < 128 moves edge 1 up into the first blocked beam; end: 96 + 0 < 128
  // moves edge 2 down into the last one. Both ends use their beam's own step at B as at A.
  EXPECT_EQ(s[0].edge1A, At(beams[3], entry::kLowA) + ((32 * beams[3][entry::kUpA]) >> 7));
  EXPECT_EQ(s[0].edge1B, At(beams[3], entry::kLowB) + ((32 * beams[3][entry::kUpB]) >> 7));
  EXPECT_EQ(s[0].edge2B, At(beams[4], entry::kHighB) - ((32 * beams[4][entry::kDownB]) >> 7));
}

TEST_F(T6Shadows, NarrowShadowIsWidenedUnlessANeighbourLimitsIt) {
  t6::ScanLine& l = *c->lines[0];
  const auto beams = Entries(l);
  const int W = c->t.openShadowWidening, K = c->t.openShadowMinWidth;
  // At both ends 64 + 0 is 64 short of 128, so each edge moves half a step inward.
  Block(beams[6], 64);  // edges meet in the middle of the beam: width 0
  ASSERT_TRUE(c->ExtractShadows(l));
  auto s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 1u);
  // With W = 10 and K = 20 the width must reach 39; the 1 leaves room for rounding.
  EXPECT_GE(s[0].edge2A - s[0].edge1A, K + 2 * W - 1);
  EXPECT_EQ(l.widening[kWidenStartA], 0);  // a closed Shadow stores no widening

  Block(beams[4], 128);  // a neighbour one clear beam away
  ASSERT_TRUE(c->ExtractShadows(l));
  s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 2u);
  // The run at beams[4] comes first in line order, so the narrow Shadow is now s[1]. It may not
  // take its full widening, and at A the two may touch but not overlap.
  EXPECT_LT(s[1].edge2A - s[1].edge1A, K + 2 * W - 1);
  EXPECT_LE(s[0].edge2A, s[1].edge1A);
}

TEST_F(T6Shadows, OpenEndsOfASlantedLine) {
  t6::ScanLine& l = *c->lines[0]->next;  // kind 2, open at both ends
  ASSERT_EQ(l.startFlags & shadow_flag::kOpenStart, shadow_flag::kOpenStart);
  const auto beams = Entries(l);
  Light(beams.front(), 40);
  ASSERT_TRUE(c->ExtractShadows(l));
  auto s = ShadowsOf(l);
  ASSERT_EQ(s.size(), 2u);  // an empty Shadow opens and one closes the line
  // The low bits hold the line's kind. With no blocked beam at an open end, the Shadow there has
  // no beams and is marked adapting.
  EXPECT_EQ(s[0].flags, 2 | shadow_flag::kOpenStart | shadow_flag::kAdapting);
  EXPECT_EQ(s[0].beamCount, 0);
  EXPECT_EQ(s[1].flags, 2 | shadow_flag::kOpenEnd | shadow_flag::kAdapting);
  // An open end keeps its widening in the line, so the edge can be traced back to the last beam's
  // own edge.
  EXPECT_EQ(s[1].edge2A, At(beams.back(), entry::kHighA) + l.widening[kWidenEndA]);
  EXPECT_GT(l.widening[kWidenStartA], 0);
  EXPECT_GT(l.widening[kWidenEndB], 0);

  // A run reaching the line's end takes the end flags.
  Block(beams.back(), 128);
  ASSERT_TRUE(c->ExtractShadows(l));
  s = ShadowsOf(l);
  // Still two: the run becomes the closing Shadow instead of adding a third, and the adapting mark
  // goes.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].flags, 2 | shadow_flag::kOpenEnd);
  EXPECT_EQ(s[1].beamCount, 1);
}

TEST_F(T6Shadows, KindTenMirrorsEdgeA) {
  t6::ScanLine* l = c->lines[0];
  while (l && l->kind != 10) l = l->next;
  ASSERT_NE(l, nullptr);
  const auto beams = Entries(*l);
  // The blocked beam needs a clear one on each side, or its run would reach a line end.
  ASSERT_GE(beams.size(), 3u);
  Block(beams[1], 128);
  NoWidening();
  ASSERT_TRUE(c->ExtractShadowsMirrored(*l));
  std::vector<Shadow> s = ShadowsOf(*l);
  ASSERT_FALSE(s.empty());
  // With three Shadows the opening one comes first and the run is at index 1; otherwise the run is
  // at 0.
  const Shadow& run = s[s.size() == 3 ? 1 : 0];
  EXPECT_EQ(run.edge1A, At(beams[1], entry::kLowA));
  EXPECT_EQ(run.edge2A, At(beams[1], entry::kHighA));
  c->t.openShadowWidening = 10;
  c->t.openShadowMinWidth = 0;
  ASSERT_TRUE(c->ExtractShadowsMirrored(*l));
  s = ShadowsOf(*l);
  // Looked up anew, because assigning to s replaced the elements that run refers to.
  const Shadow& wide = s[s.size() == 3 ? 1 : 0];
  EXPECT_GT(wide.edge1A, At(beams[1], entry::kLowA));  // widened toward larger y at edge C
  EXPECT_LT(wide.edge1B, At(beams[1], entry::kLowB));
}

TEST_F(T6Shadows, LinesLeftOutOfTheFrameGetNoShadows) {
  // Every line gets a blocked beam, so a line without Shadows can only have been left out by its
  // line bit.
  for (int g = 0; g < 2; ++g)
    for (t6::ScanLine* l = c->lines[g]; l; l = l->next) Block(Entries(*l)[3], 128);
  c->scannedLineBits = 0x01 | 0x10;
  c->FindTouches();
  for (int g = 0; g < 2; ++g) {
    for (t6::ScanLine* l = c->lines[g]; l; l = l->next) {
      const bool scanned = l->lineBit == 0x01 || l->lineBit == 0x10;
      EXPECT_EQ(l->shadowCount > 0, scanned) << int(l->lineBit);
    }
  }
  EXPECT_EQ(c->activeLines[0], 1);
  EXPECT_EQ(c->activeLines[1], 1);
  EXPECT_GE(c->frameShadows, 2);
  c->FinishFrame();
}

// ---------------------------------------------------------------------------------------
// Rendered frames

struct Rendered {
  // Must stay declared before rig, which is built from its blob: members are initialised in
  // declaration order.
  sim::KspResult g;
  Rig6 rig;
  std::vector<double> ambient;
  explicit Rendered(const sim::KspProfile& p) : g(Generate6(p)), rig(g.blob) {
    ambient = sim::AmbientLevels(g.model.beams.size(), 180, 20, 7);
  }
  // Needs a created rig. Levels and scan masks go in first, and the beam status is updated before
  // FindTouches, which builds the Shadows from it.
  void Frame(const std::vector<sim::Contact>& contacts, const sim::T6Request& r, uint32_t index) {
    CTouchCoreT6* c = rig.Core();
    CoreInputFrame* in = rig.handle.currentInput;
    sim::RenderLevelsT6(g.model, contacts, ambient, r, sim::RenderOptions{}, index,
                        std::span<uint8_t>(in->data, c->inputCapacity));
    c->beamData = in->data;
    c->frameInterval = 10;
    c->scannedLineBits = r.lines;
    for (int i = 0; i < 4; ++i) c->scannedZoneMask[i] = r.zones[i];
    c->AgeTracks();
    c->UpdateBeamStatus();
    c->FindTouches();
  }
};

// Where the line through (x, y) parallel to a beam meets the frame edge of the beam's end.
double Across(const sim::ModelBeam& b, const sim::PointD& end, double x, double y, double edgeY) {
  const double dx = b.emitter.x - b.receiver.x, dy = b.emitter.y - b.receiver.y;
  // The exact comparison picks the axis: the result is an x on an edge along x, otherwise a y.
  // With dx = 100, dy = 200, the point (50, 60) and edgeY = 0 it gives 50 - 60 * 100 / 200 = 20.
  if (end.y == edgeY) return x + (edgeY - y) * dx / dy;  // an edge along x
  return y + (end.x - x) * dy / dx;                      // an edge along y
}

TEST(T6ShadowsRendered, DiscGivesOneBracketingShadowOnEveryLineItCrosses) {
  for (int edges : {2, 3, 4}) {
    Rendered r(Profile6(edges, 32, 18));
    ASSERT_TRUE(r.g.ok) << r.g.error;
    ASSERT_EQ(r.rig.Create(), 0u);
    CTouchCoreT6* c = r.rig.Core();
    c->t.rebaselineHold = 0xFFFFFFFFu;
    const sim::T6Request all;
    // Empty frames let the beams settle. The check below makes sure none is still blocked or
    // readapting, which could add a Shadow the disc did not cause.
    for (uint32_t f = 0; f < 150; ++f) r.Frame({}, all, f);
    for (uint16_t i = 0; i < c->beamCount; ++i)
      ASSERT_EQ(c->beamStatus[i] & (beam::kReadapt | beam::kBlockedMask), 0u)
          << edges << " edges, beam " << i;

    const sim::BeamModel& m = r.g.model;
    const double P = m.geometry.beamPitch;
    sim::Contact disc;
    disc.x = m.geometry.originX + 0.37 * m.geometry.width;
    disc.y = m.geometry.originY + 0.55 * m.geometry.height;
    disc.rx = disc.ry = 1.4 * P;
    sim::T6Request some;
    some.lines = edges == 4 ? 0x33 : 0x03;  // the straight and first slanted line of each group
    for (uint32_t f = 0; f < 3; ++f) r.Frame({disc}, some, 150 + f);

    // li counts on across both groups, so the model's lines must be in the same order as the
    // core's lists. It advances in the loop header, so a skipped line still counts.
    int li = 0, crossed = 0;
    for (int g = 0; g < 2; ++g) {
      for (const t6::ScanLine* l = c->lines[g]; l; l = l->next, ++li) {
        const sim::ModelLine& ml = m.lines[size_t(li)];
        double best = 0;
        const sim::ModelBeam* bestBeam = nullptr;
        for (uint16_t bi : ml.beams) {
          const sim::ModelBeam& b = m.beams[bi];
          const double cover = sim::CoveredFraction(b.emitter, b.receiver, P, std::span(&disc, 1));
          // The comma keeps both assignments under the if, so bestBeam is set whenever best is
          // above 0.
          if (cover > best) best = cover, bestBeam = &b;
        }
        const bool scanned = (some.lines & l->lineBit) != 0;
        SCOPED_TRACE(testing::Message() << edges << " edges, line " << li << " kind " << int(l->kind));
        // A line whose beams are less than half covered need not show a Shadow, so nothing is
        // required of it.
        if (!scanned || best < 0.5) {
          if (!scanned) {
            EXPECT_EQ(l->shadowCount, 0);
          }
          continue;
        }
        int bracketing = 0, closed = 0;
        // The most covered beam gives the direction in which the disc's centre is projected, to
        // the receiver end for A and the emitter end for B.
        const double atA = Across(*bestBeam, bestBeam->receiver, disc.x, disc.y, m.geometry.outerY[0]);
        const double atB = Across(*bestBeam, bestBeam->emitter, disc.x, disc.y, m.geometry.outerY[1]);
        for (uint16_t k = 0; k < l->shadowCount; ++k) {
          const Shadow& s = l->firstShadow[k];
          // Shadows at open line ends can exist without any blocked beam, so they are not counted
          // as the disc's.
          if (s.flags & (shadow_flag::kOpenStart | shadow_flag::kOpenEnd)) continue;
          ++closed;
          if (s.edge1A <= atA && atA <= s.edge2A && s.edge1B <= atB && atB <= s.edge2B) ++bracketing;
        }
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(bracketing, 1);
        ++crossed;
      }
    }
    // Guards against passing by skipping lines: 0x33 selects two lines in each of two groups, 0x03
    // two in all, and the disc must cross each one.
    EXPECT_EQ(crossed, edges == 4 ? 4 : 2);
  }
}

}  // namespace
}  // namespace nuvix
