/*
 * Plays a scene through a CoreSceneDriver and hands each frame's outcome to a callback. The
 * overload taking a blob loads a local driver and leaves the loop to the other one.
 */
#include "sim/scene/core_scene_run.h"

namespace nuvix::sim {

bool RunSceneThroughCore(std::span<const uint8_t> blob, const Scene& scene, const SceneRunOptions& options,
                         const std::function<void(const SceneFrameResult&)>& onFrame, std::string* error) {
  CoreSceneDriver driver;
  CoreSceneOptions run;
  run.maxTouches = options.maxTouches;
  run.config = options.config;
  run.framesPerSecond = options.framesPerSecond;
  if (!driver.Load(blob, scene, run, error)) return false;
  RunSceneThroughCore(driver, options.frames, onFrame);
  return true;
}

void RunSceneThroughCore(CoreSceneDriver& driver, uint32_t frames,
                         const std::function<void(const SceneFrameResult&)>& onFrame) {
  const uint32_t first = driver.NextFrame();
  // The end is an absolute frame number: 5 frames from frame 10 run 10 to 14.
  const uint32_t end = frames ? first + frames : driver.Player().FrameCount();
  for (uint32_t f = first; f < end; ++f) {
    SceneFrameResult res;
    res.frame = f;
    // Stamp and request are read before Feed, which moves the driver on.
    res.frameValue = driver.FrameValue(f);
    res.scanRequest = driver.ScanRequest()[0];
    if (driver.Feed()) {
      driver.Step();
      driver.Collect(&res.points);
    } else {
      // A refused frame is neither stepped nor collected, but still reports its truth.
      res.refused = true;
    }
    res.truth = driver.TruthAt(f);
    onFrame(res);
  }
}

}  // namespace nuvix::sim
