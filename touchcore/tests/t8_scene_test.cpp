// A scene played through CTouchSystem on a frame of core type 8: the core runs every frame,
// hands back a full-scan request each time, follows the disc in its own Tracks and reports it
// as one touch that goes down, moves and lifts once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/t8_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

TEST(T8Scene, CoreFollowsAHeldDiscAndReportsItAsOneTouch) {
  const sim::KspResult k = sim::GenerateKsp(t8test::Profile8(32, 18));
  ASSERT_TRUE(k.ok) << k.error;
  sim::Scene scene;
  std::string err;
  ASSERT_TRUE(sim::LoadScene("hold", &scene, &err)) << err;
  sim::CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
  ASSERT_EQ(driver.System().CoreType(), 8);

  const uint32_t frames = driver.Player().FrameCount();
  int hits = 0;
  std::vector<sim::ScenePoint> points;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t w : driver.ScanRequest()) ASSERT_EQ(w, 0xFFFFFFFFu) << "frame " << f;
    ASSERT_TRUE(driver.Feed()) << "frame " << f;
    const uint32_t r = driver.Step() & 0xFF;
    ASSERT_TRUE(r == 0 || r == 106 || r == 107) << "frame " << f << " result " << r;
    const size_t before = points.size();
    driver.Collect(&points);

    const std::vector<sim::Contact> truth = driver.TruthAt(f);
    auto* core = driver.CoreAs<CTouchCoreT8>();
    ASSERT_NE(core, nullptr);
    if (truth.size() != 1) continue;
    for (const scan_level::Track* t = core->tracks; t; t = t->next) {
      if (t->report.state != scan_level::kTrackReported) continue;
      const double dx = t->report.x - core->header.originX - truth[0].x,
                   dy = t->report.y - core->header.originY - truth[0].y;
      if (std::abs(dx) < 2 * core->header.beamPitch && std::abs(dy) < 2 * core->header.beamPitch) ++hits;
    }
    for (size_t i = before; i < points.size(); ++i) {
      EXPECT_LT(std::abs(points[i].x - truth[0].x), 2 * core->header.beamPitch) << "frame " << f;
      EXPECT_LT(std::abs(points[i].y - truth[0].y), 2 * core->header.beamPitch) << "frame " << f;
    }
  }
  // The disc is followed for most of its 200 frames, not caught once by chance.
  EXPECT_GT(hits, 150);
  // One identifier: down first, moves, and one up at the end.
  ASSERT_GT(points.size(), 100u);
  EXPECT_EQ(points.front().state, kTouchDown);
  EXPECT_EQ(points.back().state, kTouchUp);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].id, points.front().id) << "point " << i;
    if (i > 0 && i + 1 < points.size()) {
      EXPECT_EQ(points[i].state, kTouchMove) << "point " << i;
    }
  }
}

}  // namespace
}  // namespace nuvix
