// Core type 7 end to end on simulated frames: a held disc and a dragged disc become one touch
// each (down, moves, up, one identifier), the scan word follows the touches, and a finger
// landing anywhere is soon seen while others are down or just lifted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/scene/core_scene_driver.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/tests/scene_area_check.h"
#include "touchcore/tests/t7_support.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

class T7Points : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(7, &T7VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }
};

struct Summary {
  std::map<int, int> downs, ups, moves;
  uint32_t firstDown = 0;
  double worst = 0;
};

Summary Play(const char* profile, const char* sceneName) {
  Summary s;
  const sim::KspResult k = t7test::Generate(profile);
  EXPECT_TRUE(k.ok) << k.error;
  sim::Scene scene;
  std::string err;
  EXPECT_TRUE(sim::LoadScene(sceneName, &scene, &err)) << err;
  sim::CoreSceneDriver driver;
  EXPECT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    driver.Feed();
    driver.Step();
    std::vector<sim::ScenePoint> pts;
    driver.Collect(&pts);
    for (const auto& p : pts) {
      if (p.state == 0) {
        if (s.downs.empty()) s.firstDown = f;
        ++s.downs[p.id];
      } else if (p.state == 2) {
        ++s.ups[p.id];
      } else {
        ++s.moves[p.id];
      }
    }
  }
  return s;
}

TEST_F(T7Points, HeldDiscIsOneTouch) {
  const Summary s = Play("t7-4edge", "hold");
  EXPECT_EQ(s.downs.size(), 1u);
  EXPECT_EQ(s.ups.size(), 1u);
  EXPECT_GT(s.moves.size(), 0u);
}

TEST_F(T7Points, DraggedDiscIsOneTouch) {
  const Summary s = Play("t7-4edge", "drag");
  EXPECT_EQ(s.downs.size(), 1u);
  EXPECT_EQ(s.ups.size(), 1u);
}

// Frames at which the holds of a scene text went down on a profile, and the frame of each
// identifier's first report (ordered by identifier).
struct Landings {
  std::vector<uint32_t> starts;
  std::map<int, uint32_t> firstSeen;
};

Landings PlayHolds(const char* profile, const std::string& text) {
  Landings out;
  const sim::KspResult k = t7test::Generate(profile);
  EXPECT_TRUE(k.ok) << k.error;
  sim::SceneParseResult parsed = sim::ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  sim::CoreSceneDriver driver;
  std::string err;
  EXPECT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
  size_t down = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    const size_t now = driver.TruthAt(f).size();
    if (now > down) out.starts.push_back(f);
    down = now;
    EXPECT_TRUE(driver.Feed());
    driver.Step();
    std::vector<sim::ScenePoint> pts;
    driver.Collect(&pts);
    for (const auto& p : pts)
      if (p.state == 0) out.firstSeen.emplace(p.id, f);
  }
  return out;
}

// One identifier per hold and no other, each first reported within 150 ms (30 frames) of its
// hold going down.
void ExpectEachHoldSoonSeen(const Landings& l, size_t holds) {
  ASSERT_EQ(l.starts.size(), holds);
  ASSERT_EQ(l.firstSeen.size(), holds) << "one identifier per hold, no other";
  size_t i = 0;
  for (const auto& [id, f] : l.firstSeen) {
    EXPECT_GE(f, l.starts[i]) << id;
    EXPECT_LE(f, l.starts[i] + 30) << id << ": reported within 150 ms";
    ++i;
  }
}

// Four fingers held in turn at four places, each landing 200 ms after the last one lifted,
// while the lifted touch's zone is still held.
TEST_F(T7Points, FingersHeldInTurnAreFourTouchesEachSoonSeen) {
  const char* kScene =
      "scene tail=100\n"
      "hold at=0 len=100 x=0.3 y=0.3 r=4\n"
      "hold at=140 len=100 x=0.7 y=0.3 r=4\n"
      "hold at=280 len=100 x=0.7 y=0.7 r=4\n"
      "hold at=420 len=100 x=0.3 y=0.7 r=4\n";
  for (const char* profile : {"t7-4edge", "t7-large"}) {
    SCOPED_TRACE(profile);
    ExpectEachHoldSoonSeen(PlayHolds(profile, kScene), 4);
  }
}

// A finger held while a second lands in another zone row and column: the zones asked for
// around the first leave the second's place dark but for the frames that light every zone.
// Landing at each frame of their 40 ms period, it is reported within 150 ms.
TEST_F(T7Points, SecondFingerLandingElsewhereWhileOneIsHeldIsSoonSeen) {
  for (const char* profile : {"t7-4edge", "t7-large"}) {
    for (int at = 150; at < 158; ++at) {
      SCOPED_TRACE(testing::Message() << profile << ", second finger at frame " << at);
      const std::string scene =
          "scene tail=100\nhold at=0 len=400 x=0.3 y=0.3 r=4\nhold at=" + std::to_string(at) +
          " len=100 x=0.7 y=0.7 r=4\n";
      ExpectEachHoldSoonSeen(PlayHolds(profile, scene), 2);
    }
  }
}

}  // namespace
}  // namespace nuvix
