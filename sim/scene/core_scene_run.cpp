#include "sim/scene/core_scene_run.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/touch_system.h"

namespace nuvix::sim {

bool RunSceneThroughCore(std::span<const uint8_t> blob, const Scene& scene, const SceneRunOptions& options,
                         const std::function<void(const SceneFrameResult&)>& onFrame, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  auto player = ScenePlayer::FromKsp(blob, scene, err);
  if (!player) return false;
  if (player->PayloadLength() > 0xFFFF) {
    *err = "more beams than a scan frame carries";
    return false;
  }

  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = options.maxTouches;
  settings.config = options.config;
  if (!ts.Load(blob.data(), blob.size(), &settings)) {
    *err = "core load failed";
    return false;
  }
  ts.ApplySettings(options.config);
  FramePointBuffer* points = ts.NewPointFrame();
  if (!points) {
    *err = "no room for the point frame";
    return false;
  }

  const RectD area = player->Model().TouchArea();
  const uint32_t fps = std::max<uint32_t>(options.framesPerSecond, 1);
  const uint32_t total = options.frames ? options.frames : player->FrameCount();
  // The device thread's buffer: the working beam count plus 64 bytes.
  std::vector<uint8_t> buffer(player->PayloadLength() + 64, 0);
  ScanFrame sf;
  sf.buffer = buffer.data();
  sf.payload = buffer.data();
  sf.receiveCapacity = uint16_t(std::min<size_t>(buffer.size(), 0xFFFF));
  for (uint32_t f = 0; f < total; ++f) {
    SceneFrameResult res;
    res.frame = f;
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, sf.scanRequest[w]);
    res.scanRequest = sf.scanRequest[0];
    // The frame scans what was asked and answers with the same request words.
    const size_t n = player->RenderFrame(f, request, std::span<uint8_t>(buffer.data(), player->PayloadLength()));
    sf.payload = buffer.data();
    sf.payloadLength = uint16_t(n);
    sf.frameValue = uint32_t(uint64_t(f) * 1000 / fps);
    sf.sequence = uint8_t(f);
    res.frameValue = sf.frameValue;
    if (!ts.FeedFrame(sf)) {
      res.refused = true;
    } else {
      ts.ProcessFrame();
      while (ts.CollectPoints(*points)) {
        for (const TouchPoint* p = points->points; p; p = p->next)
          res.points.push_back({p->touchId, p->state, p->rawX, p->rawY, p->rawWidth, p->rawHeight, p->rawArea});
      }
    }
    res.truth = player->ContactsAt(f);
    for (Contact& c : res.truth) {
      c.x -= area.left;
      c.y -= area.top;
    }
    onFrame(res);
  }
  return true;
}

}  // namespace nuvix::sim
