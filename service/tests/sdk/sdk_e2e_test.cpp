// As a client program meets the service: NuvixServiceV7 on a sim folder, framesim playing a
// scene, and raw SDK clients asking for the device list, taking touch frames and making a
// diagnosis recording that kdinfo reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/le_bytes.h"
#include "common/sdk_device_info.h"
#include "common/sdk_events.h"
#include "common/utf16.h"
#include "service/tests/tuio_flash_e2e/service_run.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/wait_until.h"
#include "udp_test_client.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;

constexpr char kSerial[] = "ZSDKE2E00000042";
constexpr auto kLimit = 60s;  // against a hang on a loaded machine

bool IsReply(const Bytes& d, uint8_t tag) {
  return d.size() >= 14 && d[0] == 0 && d[2] == tag && d[4] == 0x37;
}
bool IsTouchFrame(const Bytes& d) { return d.size() >= 11 && d[0] == 0 && d[2] == 255 && d[4] == 0x32; }

struct Reply {
  uint32_t status = 0;
  Bytes data;
};

class SdkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string service = std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7";
    if (::access(service.c_str(), X_OK) != 0 || ::access(test::FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "NuvixServiceV7 or framesim is not built";
    ASSERT_TRUE(folders_.Valid());
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    std::filesystem::create_directories(folders_.Path("docs/NuvixV7"));
    std::ofstream(folders_.Path("docs/NuvixV7/ServiceConfig.ini")) << "<SDK Port=\"" << port_ << "\" />\n";
    // One finger resting for longer than any run of this test.
    std::ofstream(folders_.Path("hold.scene")) << "hold at=0 len=1000000 x=0.4 y=0.6 r=4\n";
    ASSERT_TRUE(folders_.StartService(service_));
    ASSERT_TRUE(test::WaitForSdkEcho(port_, 20s));
  }

  std::optional<Reply> Ask(test::UdpTestClient& c, uint8_t command, const Bytes& data) {
    const uint8_t tag = ++tag_;
    c.SendData(tag, test::RequestBytes(command, data));
    auto d = c.ReceiveWhere([tag](const Bytes& b) { return IsReply(b, tag); }, 10s);
    if (!d) return std::nullopt;
    Reply r{LoadU32(&(*d)[6]), Bytes(d->begin() + 14, d->end())};
    EXPECT_EQ(LoadU32(&(*d)[10]), r.data.size());
    return r;
  }

  // Asks for the list until the frame is in it; its record.
  std::optional<DeviceInfoWire> WaitForDevice(test::UdpTestClient& c) {
    DeviceInfoWire info;
    const bool listed = test::WaitUntil(
        [&] {
          auto r = Ask(c, 1, {});
          return r && r->status == 0 && !r->data.empty() && r->data[0] >= 1 &&
                 DecodeDeviceInfoWire(std::span(r->data).subspan(1), info) > 0 && info.deviceState == 2;
        },
        kLimit, 50ms);
    if (listed) return info;
    return std::nullopt;
  }

  test::ServiceFolders folders_;
  test::ServiceProcess service_;
  test::FramesimProcess sim_;
  uint16_t port_ = 0;
  uint8_t tag_ = 0;
};

TEST_F(SdkEndToEnd, TheListTouchFramesForSubscribersOnlyAndARecording) {
  test::UdpTestClient watcher(port_), other(port_);
  ASSERT_TRUE(watcher.Connect(1, "watcher"));
  other.slot = 2;
  other.Send(test::HelloBytes(2, "other", 7, 1, 0));
  ASSERT_TRUE(other.Receive());
  ASSERT_TRUE(sim_.Start({test::FramesimPath(), "--dir", folders_.Sim(), "--no-state", "--serial", kSerial,
                          "--scene", folders_.Path("hold.scene")}));

  const auto info = WaitForDevice(other);
  ASSERT_TRUE(info);
  EXPECT_EQ(std::string(info->serialNumber.begin(), info->serialNumber.end()), kSerial);
  EXPECT_GT(info->frameWidth, 0);
  EXPECT_GT(info->xRange, 0);

  // Touch frames with the finger in them reach the subscribed client.
  int withPoints = 0;
  const auto end = Clock::now() + kLimit;
  while (withPoints < 20 && Clock::now() < end) {
    auto d = watcher.ReceiveWhere(IsTouchFrame, 5s);
    ASSERT_TRUE(d);
    SdkTouchFrameEvent e;
    ASSERT_TRUE(DecodeTouchFrameEvent(std::span(*d).subspan(4), e));
    EXPECT_EQ(e.deviceId, info->id);
    if (!e.points.empty()) ++withPoints;
  }
  EXPECT_EQ(withPoints, 20);

  // A recording: started, frames pass, finished into a KD file kdinfo reads.
  Bytes id(4);
  StoreU32(id.data(), info->id);
  auto r = Ask(watcher, 40, id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 0u);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(watcher.ReceiveWhere(IsTouchFrame, 5s));
  r = Ask(watcher, 42, id);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 0u);
  ASSERT_GE(r->data.size(), 3u);
  const size_t n = r->data[0];
  ASSERT_EQ(r->data.size(), 1 + 2 * n);
  EXPECT_EQ(LoadU16(&r->data[2 * n - 1]), 0);  // the NUL
  const std::string path = Utf16ToUtf8(ReadUtf16Le(std::span(r->data).subspan(1)));
  EXPECT_EQ(path, folders_.Path("docs") + "/NuvixV7/" + kSerial + ".kd");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "readable by the group only, whatever the umask";
  const std::string command = std::string(NUVIX_BINARY_DIR) + "/sim/kdinfo '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Finished: a second finish has nothing to save.
  r = Ask(watcher, 42, id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 16u);

  // The client that did not subscribe got none of the frames.
  EXPECT_FALSE(other.ReceiveWhere(IsTouchFrame, 300ms));
}

}  // namespace
}  // namespace nuvix
