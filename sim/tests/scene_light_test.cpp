// A scene follows the frame's HardwareData: after a new blob the payload has the new blob's
// beams and the scene starts again from its warm-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/frame/scene_light.h"
#include "sim/frame/sim_firmware.h"
#include "sim/frame/sim_frame_state.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {
namespace {

std::vector<uint8_t> Blob(uint16_t xNodes, uint16_t yNodes) {
  KspProfile p;
  p.xNodes = xNodes;
  p.yNodes = yNodes;
  KspResult r = GenerateKsp(p);
  EXPECT_TRUE(r.ok) << r.error;
  return r.blob;
}

TEST(SceneLight, FollowsTheFramesHardwareData) {
  Scene scene;
  std::string why;
  ASSERT_FALSE(BuiltinSceneNames().empty());
  ASSERT_TRUE(LoadScene(std::string(BuiltinSceneNames().front()), &scene, &why)) << why;

  const std::vector<uint8_t> first = Blob(32, 18), second = Blob(24, 16);
  const uint16_t firstBeams = HardwareDataBeamCount(first), secondBeams = HardwareDataBeamCount(second);
  ASSERT_NE(firstBeams, secondBeams);

  SimFrameState state;
  state.hardwareData = first;
  SimFirmware firmware(state);
  auto light = std::make_shared<SceneLight>(scene, 200);
  ASSERT_TRUE(SceneLight::Attach(light, firmware, "ZSIM", &why)) << why;

  std::array<uint8_t, 16> all;
  all.fill(0xFF);
  std::vector<uint8_t> payload(4096);
  EXPECT_EQ(light->Render(0, 255, all, payload), firstBeams);
  EXPECT_EQ(light->Render(500, 255, all, payload), firstBeams);

  // An upload: the next frame is the first warm-up frame of the scene on the new beams.
  firmware.SetHardwareData(second);
  auto expected = ScenePlayer::FromKsp(second, scene, &why);
  ASSERT_TRUE(expected) << why;
  std::vector<uint8_t> want(4096);
  ASSERT_EQ(expected->RenderFrame(0, all, want), secondBeams);
  ASSERT_EQ(light->Render(501, 255, all, payload), secondBeams);
  EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + secondBeams, want.begin()));

  // A blob that cannot be modelled: the ambient level until the next change.
  std::vector<uint8_t> junk = second;
  junk.resize(40);
  firmware.SetHardwareData(junk);
  const size_t n = light->Render(502, 255, all, payload);
  ASSERT_GT(n, 0u);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(payload[i], 200) << i;
  firmware.SetHardwareData(first);
  EXPECT_EQ(light->Render(503, 255, all, payload), firstBeams);
}

// The frame's payload follows the scene's light, counted from the frame the scene started at.
TEST(SceneLight, PlaysTheScenesLightChanges) {
  const SceneParseResult r = ParseScene("scene warmup=2 ambient=200\nlight at=3 len=1 to=100\n");
  ASSERT_TRUE(r.ok) << r.error;
  SimFrameState state;
  state.hardwareData = Blob(24, 16);
  SimFirmware firmware(state);
  auto light = std::make_shared<SceneLight>(r.scene, 200);
  std::string why;
  ASSERT_TRUE(SceneLight::Attach(light, firmware, "ZSIM", &why)) << why;
  std::array<uint8_t, 16> all;
  all.fill(0xFF);
  std::vector<uint8_t> payload(4096);
  const size_t n = light->Render(100, 255, all, payload);  // the scene's first frame
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(std::all_of(payload.begin(), payload.begin() + n, [](uint8_t v) { return v == 200; }));
  EXPECT_EQ(light->Render(104, 255, all, payload), n);  // two frames into the script: unchanged
  EXPECT_TRUE(std::all_of(payload.begin(), payload.begin() + n, [](uint8_t v) { return v == 200; }));
  EXPECT_EQ(light->Render(105, 255, all, payload), n);  // the step
  EXPECT_TRUE(std::all_of(payload.begin(), payload.begin() + n, [](uint8_t v) { return v == 100; }));
}

}  // namespace
}  // namespace nuvix::sim
