// A scene played through CTouchSystem on a frame of core type 8: the core runs every frame,
// hands back a full-scan request each time and follows the disc in its own Tracks, while
// CollectPoints yields nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene_player.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/t8_support.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

TEST(T8Scene, CoreFollowsAHeldDiscButYieldsNoPoints) {
  const sim::KspResult k = sim::GenerateKsp(t8test::Profile8(32, 18));
  ASSERT_TRUE(k.ok) << k.error;
  sim::Scene scene;
  std::string err;
  ASSERT_TRUE(sim::LoadScene("hold", &scene, &err)) << err;
  auto player = sim::ScenePlayer::FromKsp(k.blob, scene, &err);
  ASSERT_TRUE(player) << err;

  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = 10;
  ASSERT_TRUE(ts.Load(k.blob.data(), k.blob.size(), &settings));
  ASSERT_EQ(ts.CoreType(), 8);
  ts.ApplySettings(nullptr);
  FramePointBuffer* points = ts.NewPointFrame();
  ASSERT_NE(points, nullptr);

  std::vector<uint8_t> buffer(player->PayloadLength() + 64, 0);
  ScanFrame sf;
  sf.buffer = sf.payload = buffer.data();
  sf.receiveCapacity = uint16_t(buffer.size());
  const uint32_t frames = player->FrameCount();
  bool found = false;
  int hits = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, sf.scanRequest[w]);
    for (uint32_t w : sf.scanRequest) ASSERT_EQ(w, 0xFFFFFFFFu) << "frame " << f;
    sf.payload = buffer.data();
    sf.payloadLength = uint16_t(player->RenderFrame(f, request, {buffer.data(), player->PayloadLength()}));
    sf.frameValue = f * 5;
    sf.sequence = uint8_t(f);
    ASSERT_TRUE(ts.FeedFrame(sf)) << "frame " << f;
    const uint32_t r = ts.ProcessFrame() & 0xFF;
    ASSERT_TRUE(r == 0 || r == 106 || r == 107) << "frame " << f << " result " << r;
    EXPECT_FALSE(ts.CollectPoints(*points)) << "frame " << f;

    const std::vector<sim::Contact> truth = player->ContactsAt(f);
    auto* core = static_cast<CTouchCoreT8*>(ts.Handle()->variant);
    ASSERT_NE(core, nullptr);
    if (truth.size() != 1) continue;
    for (const t12::Track* t = core->tracks; t; t = t->next) {
      if (t->report.state != t12::kTrackReported) continue;
      const double dx = t->report.x - truth[0].x, dy = t->report.y - truth[0].y;
      if (std::abs(dx) < 2 * core->beamPitch && std::abs(dy) < 2 * core->beamPitch) {
        found = true;
        ++hits;
      }
    }
  }
  EXPECT_TRUE(found);
  // The disc is followed for most of its 200 frames, not caught once by chance.
  EXPECT_GT(hits, 150);
}

}  // namespace
}  // namespace nuvix
