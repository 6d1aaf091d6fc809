#pragma once
// The points of one frame as the output thread hands them on: linked in the order given.
#include <cstdint>
#include <utility>
#include <vector>

#include "touchcore/touch_point.h"

namespace nuvix::test {

struct PointFrame {
  std::vector<TouchPoint> points;
  FramePointBuffer buffer;

  explicit PointFrame(std::vector<TouchPoint> p) : points(std::move(p)) {
    for (size_t i = 0; i + 1 < points.size(); ++i) points[i].next = &points[i + 1];
    buffer.points = points.empty() ? nullptr : points.data();
    buffer.pointCount = uint8_t(points.size());
  }
  TouchPoint& operator[](size_t i) { return points[i]; }
};

}  // namespace nuvix::test
