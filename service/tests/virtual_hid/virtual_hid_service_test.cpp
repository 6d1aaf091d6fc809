// The service on a simulated frame with the recording provider: a 0.6 s hold reaches the
// record as touch reports of one touching contact, then 7 and 4 for its lift; with the
// mouse output on, as mouse reports with the left button down, then up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/tests/virtual_hid/report_record.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using test::RecordedReport;

const std::string kService = std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7";

class VirtualHidService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kService.c_str(), X_OK) != 0 || access(test::FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "NuvixServiceV7 or framesim is not built";
    ASSERT_TRUE(dir_.Valid());
    for (const char* sub : {"sim", "docs", "run"}) dir_.MakeSub(sub);
    std::ofstream(dir_ / "hold.scene") << "scene warmup=100 tail=40\nhold at=0 len=60 x=0.5 y=0.5 r=4\n";
  }

  // Plays the hold with these outputs until the record holds what done says.
  std::vector<RecordedReport> Play(const std::string& outputs,
                                   const std::function<bool(const std::vector<RecordedReport>&)>& done) {
    const std::string record = dir_ / "reports.txt";
    test::ServiceOptions o;
    o.docs = dir_ / "docs";
    o.runDir = dir_ / "run";
    o.simDir = dir_ / "sim";
    o.args = {"--virtual-hid=record:" + record};
    // Without DISPLAY: the service must not inject input into the desktop of whoever runs
    // the tests.
    o.env = {"DISPLAY"};
    test::ServiceProcess service;
    EXPECT_TRUE(service.Start(o));
    test::FramesimProcess sim;
    EXPECT_TRUE(sim.Start({test::FramesimPath(), "--dir", dir_ / "sim", "--mode", "bulk", "--fps", "100",
                           "--no-state", "--outputs", outputs, "--scene", dir_ / "hold.scene"}));
    test::WaitUntil([&] { return done(test::ReadReportRecord(record)); }, 60s, 20ms);
    EXPECT_EQ(service.Stop(20s), 0);
    return test::ReadReportRecord(record);
  }

  test::TempFolder dir_{"vhidsvc"};
};

bool HasLift(const std::vector<RecordedReport>& r) {
  for (const RecordedReport& x : r)
    if (x.bytes[2] == 0x01 && x.bytes[3] == 4) return true;
  return false;
}

TEST_F(VirtualHidService, AHoldGivesTouchingReportsThenSevenAndFourForTheLift) {
  const std::vector<RecordedReport> r = Play("hid", HasLift);
  ASSERT_TRUE(HasLift(r));
  ASSERT_GE(r.size(), 20u);
  size_t lift = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& b = r[i].bytes;
    EXPECT_EQ(r[i].device, 0);
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 3)), (std::vector<uint8_t>{0x40, 0x3E, 0x01}));
    EXPECT_EQ(b[63], 1);  // one contact in every pass
    for (size_t k = 13; k < 65; ++k) {
      if (k == 63) continue;
      EXPECT_EQ(b[k], 0) << k;
    }
    if (b[3] == 4) {
      lift = i;
      break;
    }
    EXPECT_EQ(b[3], 7);
    EXPECT_EQ(b[12], r[0].bytes[12]) << "one contact identifier throughout";
  }
  ASSERT_GT(lift, 0u);
  // The lift's status 4 repeats the last touching report's contact exactly.
  std::vector<uint8_t> last = r[lift - 1].bytes, four = r[lift].bytes;
  four[3] = 7;
  EXPECT_EQ(four, last);
  EXPECT_EQ(lift + 1, r.size()) << "nothing after the lift, also not at the stop";
}

TEST_F(VirtualHidService, WithTheMouseOutputAHoldPressesAndReleasesTheLeftButton) {
  auto released = [](const std::vector<RecordedReport>& r) {
    return r.size() >= 2 && r.back().bytes[3] == 0;
  };
  const std::vector<RecordedReport> r = Play("mouse", released);
  ASSERT_TRUE(released(r));
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& b = r[i].bytes;
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 3)), (std::vector<uint8_t>{0x40, 0x07, 0x03}));
    EXPECT_EQ(b[3], i + 1 < r.size() ? 1 : 0);
    const uint16_t x = uint16_t(b[4] | b[5] << 8), y = uint16_t(b[6] | b[7] << 8);
    EXPECT_NEAR(x, 16383, 32767 * 0.1);
    EXPECT_NEAR(y, 16383, 32767 * 0.1);
  }
}

}  // namespace
}  // namespace nuvix
