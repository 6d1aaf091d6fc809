#pragma once
// Tests of the virtual-HID outputs over the recording provider: the outputs are set up on
// a fresh recording file, and the reports written since the last look are read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/virtual_hid_record.h"
#include "service/outputs/hid_touch_output.h"
#include "service/outputs/mouse_emulator.h"
#include "tools/testsupport/temp_folder.h"
#include "touchcore/touch_point.h"

namespace nuvix::test {

struct RecordedReport {
  int device = -1;
  std::vector<uint8_t> bytes;
};

// Reads the report lines "<device> <130 hex digits>" of a recording file, past the
// descriptor lines "<device> descriptor <hex>"; a malformed line fails the test.
inline std::vector<RecordedReport> ReadReportRecord(const std::string& path) {
  std::vector<RecordedReport> out;
  std::ifstream in(path);
  std::string name, hex;
  while (in >> name >> hex) {
    if (hex == "descriptor") {
      in >> hex;
      continue;
    }
    RecordedReport r;
    r.device = VirtualHidDeviceIndex(std::u16string(name.begin(), name.end()));
    EXPECT_GE(r.device, 0) << name;
    EXPECT_EQ(hex.size(), 2 * kVirtualHidReportSize) << hex;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      r.bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    out.push_back(std::move(r));
  }
  return out;
}

inline TouchPoint Touch(uint8_t id, int32_t x, int32_t y, uint8_t monitor = 0, uint8_t state = kTouchMove,
                        uint8_t rect = 0) {
  TouchPoint p;
  p.touchId = id;
  p.x = x;
  p.y = y;
  p.width = 40 + id;
  p.height = 60 + id;
  p.monitorId = monitor;
  p.state = state;
  p.touchRectId = rect;
  return p;
}

// One frame of points, linked in the order given.
struct Frame {
  std::vector<TouchPoint> points;
  FramePointBuffer buffer;
  Frame(std::vector<TouchPoint> p) : points(std::move(p)) {  // NOLINT: frames are written as lists
    for (size_t i = 0; i + 1 < points.size(); ++i) points[i].next = &points[i + 1];
    buffer.points = points.empty() ? nullptr : points.data();
    buffer.pointCount = uint8_t(points.size());
  }
};

class ReportRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    path_ = folder_ / "reports.txt";
    int error = 0;
    record_ = RecordingVirtualHid::Create(path_, &error);
    ASSERT_NE(record_, nullptr) << error;
    SetVirtualHid(record_);
    ASSERT_TRUE(InitHidTouchOutput());
    ASSERT_TRUE(InitMouseEmulation());
  }
  void TearDown() override {
    FreeHidTouchOutput();
    FreeMouseEmulation();
    SetVirtualHid(nullptr);
  }
  // The reports written since the last call.
  std::vector<RecordedReport> Take() {
    std::vector<RecordedReport> all = ReadReportRecord(path_);
    std::vector<RecordedReport> fresh(all.begin() + std::min(seen_, all.size()), all.end());
    seen_ = all.size();
    return fresh;
  }

  TempFolder folder_{"vhid"};
  std::string path_;
  std::shared_ptr<RecordingVirtualHid> record_;
  size_t seen_ = 0;
};

}  // namespace nuvix::test
