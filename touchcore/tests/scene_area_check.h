#pragma once
// Scenes of many fingers near the area's limits, played through a core, and how far the
// points it reports lie beyond the touch area.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/scene/core_scene_driver.h"

namespace nuvix::coretest {

// 30 fingers dragged a fifth of the width in five rows.
inline std::string DraggedRowsScene() {
  std::string s = "scene tail=30\n";
  char line[96];
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 6; ++col) {
      const double x = 0.05 + 0.12 * col, y = 0.1 + 0.2 * row;
      std::snprintf(line, sizeof line, "drag at=0 len=200 path=%.2f,%.2f;%.2f,%.2f r=4\n", x, y, x + 0.2, y);
      s += line;
    }
  return s;
}

// Ten fingers held still in two rows of five.
inline std::string StillGridScene() {
  std::string s = "scene tail=30\n";
  char line[64];
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 5; ++col) {
      std::snprintf(line, sizeof line, "hold at=0 len=200 x=%.2f y=%.2f r=4\n", 0.1 + 0.1 * col,
                    0.3 + 0.4 * row);
      s += line;
    }
  return s;
}

struct Beyond {
  double worst = 0;  // device units beyond the touch area, over every reported point
  size_t points = 0;
  double pitch = 0;
};

// Plays the scene (the core type's variant must be registered) and measures its points.
inline Beyond PointsBeyondArea(const std::vector<uint8_t>& blob, const std::string& text) {
  Beyond b;
  sim::SceneParseResult parsed = sim::ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  sim::CoreSceneDriver driver;
  std::string err;
  if (!driver.Load(blob, parsed.scene, {}, &err)) {
    ADD_FAILURE() << err;
    return b;
  }
  const sim::RectD area = driver.Player().Model().TouchArea();
  const double w = area.right - area.left, h = area.bottom - area.top;
  b.pitch = driver.Player().Model().BandWidth();
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    driver.Feed();
    driver.Step();
    std::vector<sim::ScenePoint> pts;
    driver.Collect(&pts);
    for (const sim::ScenePoint& p : pts) {
      const double dx = std::max({0.0, -double(p.x), p.x - w}), dy = std::max({0.0, -double(p.y), p.y - h});
      b.worst = std::max({b.worst, dx, dy});
      ++b.points;
    }
  }
  return b;
}

}  // namespace nuvix::coretest
