// Core type 7 end to end on simulated frames: a held disc and a dragged disc become one touch
// each (down, moves, up, one identifier), and the scan word follows the touches.
#include <gtest/gtest.h>

#include <map>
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
    const sim::KspResult k = t7test::Generate(profile);
    ASSERT_TRUE(k.ok) << k.error;
    sim::SceneParseResult parsed = sim::ParseScene(kScene);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    sim::CoreSceneDriver driver;
    std::string err;
    ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
    std::map<int, uint32_t> firstSeen;  // identifier -> frame of its down
    std::vector<uint32_t> starts;       // frame each hold went down
    size_t down = 0;
    for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
      const size_t now = driver.TruthAt(f).size();
      if (now > down) starts.push_back(f);
      down = now;
      ASSERT_TRUE(driver.Feed());
      driver.Step();
      std::vector<sim::ScenePoint> pts;
      driver.Collect(&pts);
      for (const auto& p : pts)
        if (p.state == 0) firstSeen.emplace(p.id, f);
    }
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(firstSeen.size(), 4u) << "one identifier per hold, no other";
    size_t i = 0;
    for (const auto& [id, f] : firstSeen) {
      EXPECT_GE(f, starts[i]) << id;
      EXPECT_LE(f, starts[i] + 30) << id << ": reported within 150 ms";
      ++i;
    }
  }
}

// A finger down, then the whole frame covered for a second, then the finger alone again: the
// frame lights only some zones and classes under the cover, and its lines learn the cover.
TEST_F(T7Points, FingerThenWholeFrameBlockedIsAtMostThreeTouches) {
  const char* kScene =
      "hold at=0 len=600 x=0.4 y=0.5 r=4\n"
      "palm at=200 len=200 x=0.5 y=0.5 w=3600 h=3600\n";
  for (const char* profile : {"t7-2edge", "t7-3edge", "t7-4edge", "t7-large"}) {
    SCOPED_TRACE(profile);
    const sim::KspResult k = t7test::Generate(profile);
    ASSERT_TRUE(k.ok) << k.error;
    sim::SceneParseResult parsed = sim::ParseScene(kScene);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    sim::CoreSceneDriver driver;
    std::string err;
    ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
    int downs = 0;
    std::map<int, bool> live;
    for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
      ASSERT_TRUE(driver.Feed());
      driver.Step();
      std::vector<sim::ScenePoint> pts;
      driver.Collect(&pts);
      for (const auto& p : pts) {
        if (p.state == 0) ++downs;
        live[p.id] = p.state != 2;
      }
    }
    EXPECT_GE(downs, 1);
    EXPECT_LE(downs, 3);
    for (const auto& [id, down] : live) EXPECT_FALSE(down) << "touch " << id << " never lifted";
  }
}

// Many fingers on frames of two and three edges: strips crossing at small angles and strips
// lengthened past the edges reach far beyond the frame; no point may lie there.
TEST_F(T7Points, ManyFingersStayWithinAPitchOfTheArea) {
  for (const char* profile : {"t7-2edge", "t7-3edge", "t7-4edge", "t7-large"}) {
    const sim::KspResult k = t7test::Generate(profile);
    ASSERT_TRUE(k.ok) << k.error;
    for (const std::string& scene : {coretest::DraggedRowsScene(), coretest::StillGridScene()}) {
      SCOPED_TRACE(std::string(profile) + "\n" + scene);
      const coretest::Beyond b = coretest::PointsBeyondArea(k.blob, scene);
      EXPECT_GT(b.points, 500u);
      EXPECT_LE(b.worst, b.pitch);
    }
  }
}

}  // namespace
}  // namespace nuvix
