// The physical model of the simulated frame: which beams a contact darkens and by how much,
// the floor of a blocked beam, and the beams a scan request leaves unlit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/beam_renderer.h"
#include "sim/scene/core_families.h"
#include "sim/scene/scene_player.h"

namespace nuvix::sim {
namespace {

Contact Disc(double x, double y, double r) {
  Contact c;
  c.x = x;
  c.y = y;
  c.rx = c.ry = r;
  return c;
}

// A beam along the x axis from (0,0) to (100,0), band 10 wide: across-offsets -5..5.
struct FractionCase {
  const char* what;
  std::vector<Contact> contacts;
  double expected;
};

TEST(CoveredFraction, ExactShareOfTheBandWidth) {
  const PointD a{0, 0}, b{100, 0};
  const std::vector<FractionCase> cases = {
      {"centred disc narrower than the band", {Disc(50, 0, 2)}, 0.4},
      {"disc wider than the band", {Disc(30, 1, 9)}, 1.0},
      {"disc centred on the band edge", {Disc(50, 5, 3)}, 0.3},
      {"disc reaching one unit over the edge", {Disc(50, 7, 3)}, 0.1},
      {"disc touching the edge from outside", {Disc(50, 8, 3)}, 0.0},
      {"disc beyond the far side", {Disc(50, -9, 3)}, 0.0},
      {"overlapping discs count once", {Disc(50, 0, 2), Disc(60, 1, 2)}, 0.5},
      {"disc past the emitter end reaches in by one unit", {Disc(-1, 0, 2)}, 2 * std::sqrt(3.0) / 10},
      {"disc wholly behind the emitter", {Disc(-3, 0, 2)}, 0.0},
      {"disc wholly past the receiver", {Disc(103, 0, 2)}, 0.0},
  };
  for (const FractionCase& c : cases)
    EXPECT_NEAR(CoveredFraction(a, b, 10, c.contacts), c.expected, 1e-9) << c.what;
}

TEST(CoveredFraction, SlantedBeamAndEllipseAgreeWithTheDisc) {
  // The same geometry turned by 30 degrees: the result must not depend on the beam's direction.
  const double ang = 30 * 3.14159265358979323846 / 180;
  const PointD a{10, 20}, b{10 + 100 * std::cos(ang), 20 + 100 * std::sin(ang)};
  auto at = [&](double s, double t) {
    return PointD{a.x + s * std::cos(ang) - t * std::sin(ang), a.y + s * std::sin(ang) + t * std::cos(ang)};
  };
  const PointD c = at(50, 5);
  EXPECT_NEAR(CoveredFraction(a, b, 10, std::vector{Disc(c.x, c.y, 3)}), 0.3, 1e-9);

  // An ellipse with equal axes is the disc: exactly inside the segment, sampled across the
  // end where it reaches past the emitter.
  Contact e = Disc(c.x, c.y, 3);
  e.kind = ContactKind::Ellipse;
  e.angle = 0.7;
  EXPECT_NEAR(CoveredFraction(a, b, 10, std::vector{e}), 0.3, 1e-9);
  const PointD end = at(-1, 0);
  Contact ee = Disc(end.x, end.y, 2);
  ee.kind = ContactKind::Ellipse;
  EXPECT_NEAR(CoveredFraction(a, b, 10, std::vector{ee}), 2 * std::sqrt(3.0) / 10, 2.0 / 512);

  // A flat ellipse across the beam covers its thin axis only.
  Contact flat = Disc(50, 0, 1);
  flat.kind = ContactKind::Ellipse;
  flat.rx = 1;  // along x (the beam)
  flat.ry = 2;  // across
  EXPECT_NEAR(CoveredFraction({0, 0}, {100, 0}, 10, std::vector{flat}), 0.4, 1e-9);
}

// A two-edge frame of 8 straight beams: elements of 5 mm, pitch 64 device units, the element
// rows from x = -256 to 256, so beam i's band spans [-256 + 64 i, -192 + 64 i].
KspResult EightStraightBeams() {
  KspProfile p;
  p.coreType = 1;
  p.edges = 2;
  p.xNodes = 8;
  p.yNodes = 4;
  p.lines = {{1, 0, 0}};
  KspResult r = GenerateKsp(p);
  EXPECT_TRUE(r.ok) << r.error;
  return r;
}

TEST(CoveredFraction, DiscDarkensExactlyTheBeamsWhoseBandItMeets) {
  const KspResult k = EightStraightBeams();
  ASSERT_EQ(k.model.beams.size(), 8u);
  ASSERT_EQ(k.model.geometry.beamPitch, 64);
  struct Case {
    double x, r;
    std::set<int> beams;
  };
  const std::vector<Case> cases = {
      {0, 10, {3, 4}},        // on the border of beams 3 and 4
      {32, 10, {4}},          // inside beam 4
      {-100, 40, {1, 2, 3}},  // [-140, -60] reaches 4 units into beam 3
      {-100, 35, {1, 2}},     // [-135, -65] stops 1 unit short of beam 3
      {300, 10, {}},          // outside the element rows
      {-240, 20, {0}},
  };
  for (const Case& c : cases) {
    const std::vector<Contact> contacts{Disc(c.x, 0, c.r)};
    std::set<int> dark;
    for (const ModelBeam& b : k.model.beams)
      if (CoveredFraction(b.emitter, b.receiver, k.model.BandWidth(), contacts) > 0) dark.insert(b.index);
    EXPECT_EQ(dark, c.beams) << "disc at x=" << c.x << " r=" << c.r;
  }
  // Beam 4 under a disc of radius 10 at its centre: 20 of its 64 units dark.
  const ModelBeam& b4 = k.model.beams[4];
  EXPECT_NEAR(CoveredFraction(b4.emitter, b4.receiver, 64, std::vector{Disc(32, 0, 10)}), 20.0 / 64, 1e-9);
}

TEST(BeamLevel, BlockedBeamReadsSmallButNeverZero) {
  struct Case {
    double ambient, covered, leak, noise;
  };
  const std::vector<Case> cases = {
      {200, 1.0, 0.02, 0}, {200, 1.0, 0.0, 0}, {200, 1.0, 0.0, 6}, {1, 1.0, 0.0, 3}, {3, 0.9, 0.0, 8},
  };
  for (const Case& c : cases) {
    RenderOptions opt;
    opt.leak = c.leak;
    opt.noise = c.noise;
    int lowest = 255;
    for (uint32_t f = 0; f < 500; ++f)
      lowest = std::min<int>(lowest, BeamLevel(c.ambient, c.covered, opt, f, 7));
    EXPECT_GE(lowest, 1) << "ambient " << c.ambient << " noise " << c.noise;
    EXPECT_LE(lowest, std::max(1.0, c.ambient * (1 - c.covered) + c.ambient * c.leak + c.noise + 1));
  }
  RenderOptions plain;
  EXPECT_EQ(BeamLevel(200, 0.0, plain, 0, 0), 200);
  EXPECT_EQ(BeamLevel(200, 0.5, plain, 0, 0), 102);  // 200 x (1 - 0.5 x 0.98)
}

// A four-edge frame with straight lines at level 0 and slanted lines at level 1, 7 x 4 zones.
TEST(ScenePlayer, BeamsTheCoreDidNotAskForReadZero) {
  KspProfile p;
  p.coreType = 2;
  const KspResult k = GenerateKsp(p);
  ASSERT_TRUE(k.ok) << k.error;
  ASSERT_EQ(k.model.ZoneCount(), 28);
  Scene scene;
  scene.settings.warmup = 0;
  scene.settings.noise = 4;
  const ScenePlayer player(k.model, scene);
  std::vector<uint8_t> payload(player.PayloadLength(), 0xAA);

  auto render = [&](uint32_t word) {
    uint8_t req[16];
    std::fill(std::begin(req), std::end(req), uint8_t(0xFF));
    req[0] = uint8_t(word);
    req[1] = uint8_t(word >> 8);
    req[2] = uint8_t(word >> 16);
    req[3] = uint8_t(word >> 24);
    std::fill(payload.begin(), payload.end(), uint8_t(0xAA));
    ASSERT_EQ(player.RenderFrame(5, req, payload), payload.size());
  };

  render(0xFFFFFFFFu);  // everything
  for (const ModelBeam& b : k.model.beams) EXPECT_GT(payload[b.index], 0) << b.index;

  render(0x1FFFFFFFu);  // level 0, all zones: the slanted level-1 lines stay dark
  size_t lit = 0;
  for (const ModelBeam& b : k.model.beams) {
    EXPECT_EQ(payload[b.index] != 0, b.level == 0) << b.index;
    lit += payload[b.index] != 0;
  }
  EXPECT_GT(lit, 0u);
  EXPECT_LT(lit, k.model.beams.size());

  const uint32_t zone = 2u << 9;  // cell 9: row 1, column 2
  render(0xE0000000u | zone);
  size_t crossing = 0;
  for (const ModelBeam& b : k.model.beams) {
    EXPECT_EQ(payload[b.index] != 0, (b.zoneMask & zone) != 0) << b.index;
    crossing += (b.zoneMask & zone) != 0;
  }
  EXPECT_GT(crossing, 0u);
  EXPECT_LT(crossing, k.model.beams.size());

  std::vector<uint8_t> tooSmall(player.PayloadLength() - 1, 0xAA);
  EXPECT_EQ(player.RenderFrame(0, {}, tooSmall), 0u);
  EXPECT_TRUE(std::all_of(tooSmall.begin(), tooSmall.end(), [](uint8_t v) { return v == 0xAA; }));
}

// The scene's light scales every beam, open or under a finger, in proportion to its own level,
// on every frame family's payload (bytes, the u16 levels of core type 5, the zone-lit frames of
// core types 4 and 6); before the first change the frame is the frame of the scene without light.
TEST(ScenePlayer, BeamLevelsFollowTheLightInProportion) {
  const char* const kScene =
      "scene warmup=0 ambient=160 spread=20 seed=3\nhold at=0 len=40 x=0.4 y=0.55 r=5\n";
  const std::string lit = std::string(kScene) +
                          "light at=10 len=1 to=120\n"   // a step: 0.75 from frame 10
                          "light at=20 len=10 to=80\n";  // a fall to 0.5, 0.625 at frame 24
  struct Case {
    uint32_t frame;
    double factor;
  };
  const Case cases[] = {{10, 0.75}, {19, 0.75}, {24, 0.625}, {29, 0.5}, {39, 0.5}};
  const uint8_t request[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const FrameFamily& fam : FrameFamilies()) {
    if (fam.Has(kLargeFrame)) continue;
    SCOPED_TRACE(fam.name);
    const KspResult k = GenerateKsp(FamilyProfile(fam));
    ASSERT_TRUE(k.ok) << k.error;
    const SceneParseResult plain = ParseScene(kScene), changing = ParseScene(lit);
    ASSERT_TRUE(plain.ok && changing.ok) << changing.error;
    const ScenePlayer without(k.model, plain.scene), with(k.model, changing.scene);
    const size_t beams = k.model.beams.size();
    const bool words = with.PayloadLength() == 2 * beams;
    std::vector<uint8_t> a(with.PayloadLength()), b(with.PayloadLength());
    auto levels = [&](const ScenePlayer& player, uint32_t frame, std::vector<uint8_t>& out) {
      EXPECT_EQ(player.RenderFrame(frame, 0xFF, request, out), out.size());
      std::vector<double> v(beams);
      for (size_t i = 0; i < beams; ++i) v[i] = words ? LoadU16(out.data() + 2 * i) : out[i];
      return v;
    };
    for (uint32_t f : {0u, 9u}) {
      levels(without, f, a);
      levels(with, f, b);
      EXPECT_EQ(a, b) << "frame " << f;
    }
    const std::vector<double> before = levels(with, 9, a);
    size_t shaded = 0;
    for (const Case& c : cases) {
      const std::vector<double> now = levels(with, c.frame, b);
      for (size_t i = 0; i < beams; ++i) {
        if (before[i] == 0) continue;  // not a scanned beam
        ASSERT_NEAR(now[i], before[i] * c.factor, 1.0) << "frame " << c.frame << " beam " << i;
        shaded += before[i] < (words ? 16 : 1) * 100.0;
      }
    }
    EXPECT_GT(shaded, 0u) << "the finger darkens some beams";
  }
}

}  // namespace
}  // namespace nuvix::sim
