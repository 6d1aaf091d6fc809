// Core type 6's trajectories on hostile frames: large discs, some of them leaving the area,
// on frames whose stamps jitter by 0, -1 or -62 ms, so that the frame interval swings between
// a few and some 60 milliseconds. Velocity and acceleration measured over the short intervals
// are extrapolated over the long ones; predictions and coasting must not carry a Track off
// the touch area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/tests/t6_support.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

using namespace t6;

class T6Trajectory : public ::testing::TestWithParam<const char*> {};

// The frame of a 200 frames a second scan, stamped 0, 1 or 62 ms early.
uint32_t JitteredStamp(uint32_t frame, uint32_t& lcg) {
  static constexpr int kEarly[] = {0, 1, 62};
  lcg = lcg * 1103515245u + 12345u;
  return 100000 + 5 * frame - kEarly[(lcg >> 16) % 3];
}

TEST_P(T6Trajectory, JitteringStampsKeepEveryPointNearTheArea) {
  sim::KspProfile profile;
  std::string err;
  ASSERT_TRUE(sim::LoadKspProfile(GetParam(), &profile, &err)) << err;
  const sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  const sim::SceneParseResult scene = sim::ParseScene(
      "scene tail=50\n"
      "drag at=10 len=151 path=0.43,0.44;0.54,0.07 r=8\n"
      "drag at=12 len=140 path=0.62,0.49;-0.11,0.82 r=9\n"
      "drag at=26 len=126 path=0.76,0.22;0.51,0.17 r=9\n"
      "drag at=7 len=158 path=0.32,0.92;-0.02,0.35 r=13\n"
      "drag at=18 len=148 path=0.25,0.59;0.16,0.14 r=19\n"
      "drag at=15 len=106 path=0.47,0.38;-0.03,0.62 r=19\n"
      "drag at=33 len=105 path=0.57,0.76;0.40,0.50 r=13\n"
      "drag at=10 len=42 path=0.94,0.25;0.52,1.06 r=9\n"
      "drag at=14 len=157 path=0.53,0.75;0.44,0.43 r=8\n"
      "drag at=6 len=85 path=0.51,0.79;1.22,1.00 r=10\n");
  ASSERT_TRUE(scene.ok) << scene.error;
  const sim::ScenePlayer player(ksp.model, scene.scene);

  CTouchSystem system;
  CoreSettings settings;
  settings.maxTouches = 10;
  ASSERT_TRUE(system.Load(ksp.blob.data(), ksp.blob.size(), &settings));
  system.ApplySettings(nullptr);
  FramePointBuffer* points = system.NewPointFrame();
  ASSERT_NE(points, nullptr);
  const auto* core = static_cast<const CTouchCoreT6*>(system.Handle()->variant);
  const int32_t width = core->header.rowXMax - core->header.rowXMin,
                height = core->header.rowYMax - core->header.rowYMin;
  const int32_t margin = 2 * core->header.beamPitch;

  std::vector<uint8_t> buffer(player.PayloadLength() + 64);
  ScanFrame frame;
  frame.buffer = frame.payload = buffer.data();
  frame.receiveCapacity = uint16_t(buffer.size());
  uint32_t lcg = 5;
  int32_t farthest = 0;
  size_t reported = 0;
  for (uint32_t f = 0; f < player.FrameCount(); ++f) {
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, frame.scanRequest[w]);
    frame.payloadLength = uint16_t(
        player.RenderFrame(f, frame.sequence, request, std::span(buffer.data(), player.PayloadLength())));
    frame.payload = buffer.data();
    frame.frameValue = JitteredStamp(f, lcg);
    ASSERT_TRUE(system.FeedFrame(frame)) << f;
    system.ProcessFrame();
    while (system.CollectPoints(*points)) {
      for (const TouchPoint* p = points->points; p; p = p->next) {
        const int32_t off =
            std::max({-int32_t(p->rawX), p->rawX - width, -int32_t(p->rawY), p->rawY - height, 0});
        farthest = std::max(farthest, off);
        EXPECT_LE(off, margin) << "frame " << f << ": touch " << int(p->touchId) << " at " << p->rawX << ","
                               << p->rawY;
        ++reported;
      }
    }
  }
  EXPECT_GT(reported, 100u) << "the discs were tracked";
  RecordProperty("farthest", farthest);
}

INSTANTIATE_TEST_SUITE_P(Edges, T6Trajectory, ::testing::Values("t6-2edge", "t6-3edge", "t6-4edge"),
                         [](const auto& info) { return std::string(info.param).substr(3); });

}  // namespace
}  // namespace nuvix
