// The frame commands as a client meets them: NuvixServiceV7 on a sim folder with framesim,
// and a raw SDK client that takes and sends long messages as multi-packet transfers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "common/sdk_status.h"
#include "common/sdk_transfer.h"
#include "common/sdk_wire.h"
#include "service/tests/sdk/udp_test_client.h"
#include "service/tests/tuio_flash_e2e/service_run.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kSlot = 1;

uint64_t NowMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// A connected client with a transfer engine of its own: requests go as one data datagram
// or, when longer, as a transfer; replies come either way.
class FrameClient {
 public:
  explicit FrameClient(uint16_t port) : udp_(port) {
    SdkTransferHooks hooks;
    hooks.now = NowMs;
    hooks.send = [this](std::span<const uint8_t> d) { udp_.Send(Bytes(d.begin(), d.end())); };
    hooks.deliver = [this](uint8_t tag, std::span<const uint8_t> m) {
      delivered_.push_back({tag, Bytes(m.begin(), m.end())});
      ++transfers;
    };
    engine_ = std::make_unique<SdkTransferEngine>(kSlot, SdkTransferLimits{}, std::move(hooks));
  }

  bool Connect() {
    auto a = udp_.Connect(kSlot, "frame");
    return a && a->size() == 19 && (*a)[2] == 0;
  }

  // The reply message to the request, or nothing within the limit.
  std::optional<Bytes> Request(uint8_t command, const Bytes& data, std::chrono::milliseconds limit = 10s) {
    const uint8_t tag = ++tag_;
    const Bytes message = RequestBytes(command, data);
    if (message.size() > kSdkFragmentData) {
      if (!engine_->StartOutgoing(tag, message)) return std::nullopt;
    } else {
      udp_.SendData(tag, message);
    }
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      for (auto it = delivered_.begin(); it != delivered_.end(); ++it) {
        if (it->first != tag) continue;
        Bytes m = std::move(it->second);
        delivered_.erase(it);
        return m;
      }
      engine_->Poll();
      auto d = udp_.Receive(10ms);
      if (!d || d->size() < 2) continue;
      const Bytes& b = *d;
      if (b[0] == 5 && b[1] == 1 && b.size() == 3) {
        udp_.Send(Bytes{5, 2, b[2]});
      } else if (b[0] == 0 && b.size() >= 4 && b[1] == kSlot) {
        delivered_.push_back({b[2], Bytes(b.begin() + 4, b.end())});
      } else if (b[0] >= 1 && b[0] <= 4 && b[1] == kSlot) {
        engine_->HandleDatagram(b);
      }
    }
    return std::nullopt;
  }

  int transfers = 0;  // messages that came as transfers

 private:
  UdpTestClient udp_;
  std::unique_ptr<SdkTransferEngine> engine_;
  std::vector<std::pair<uint8_t, Bytes>> delivered_;
  uint8_t tag_ = 0;
};

Bytes AllDevices(const Bytes& rest = {}) {
  Bytes d(4 + rest.size(), 0xFF);
  std::copy(rest.begin(), rest.end(), d.begin() + 4);
  return d;
}

uint32_t StatusOf(const Bytes& reply) { return reply.size() >= 10 ? LoadU32(&reply[2]) : 0xFFFFFFFFu; }

class FrameCommandsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access((std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7").c_str(), X_OK) != 0 ||
        ::access(FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "NuvixServiceV7 or framesim is not built";
    ASSERT_TRUE(folders_.Valid());
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    std::filesystem::create_directories(folders_.Path("docs/NuvixV7"));
    std::ofstream(folders_.Path("docs/NuvixV7/ServiceConfig.ini")) << "<SDK Port=\"" << port_ << "\" />\n";
    // The scene goes on playing on the HardwareData the test uploads.
    ASSERT_TRUE(sim_.Start({FramesimPath(), "--dir", folders_.Sim(), "--scene", "drag"}));
    ASSERT_TRUE(folders_.StartService(service_));
  }

  // Asks until the reply has status 0 (the device is identified and its control link open).
  std::optional<Bytes> UntilOk(FrameClient& c, uint8_t command, const Bytes& data,
                               std::chrono::seconds limit = 30s) {
    std::optional<Bytes> r;
    if (WaitUntil(
            [&] {
              r = c.Request(command, data, 5s);
              return r && StatusOf(*r) == SDK_ST_OK;
            },
            limit, 100ms))
      return r;
    return std::nullopt;
  }

  ServiceFolders folders_;
  ServiceProcess service_;
  FramesimProcess sim_;
  uint16_t port_ = 0;
};

TEST_F(FrameCommandsEndToEnd, ConfigReadUploadRestartAndReadBack) {
  FrameClient c(port_);
  bool connected = false;
  for (int i = 0; i < 100 && !connected; ++i) connected = c.Connect();
  ASSERT_TRUE(connected);

  // 61: the frame's stored configuration, 15,728 bytes, too long for one datagram.
  auto r = UntilOk(c, 61, AllDevices());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 10 + kHardwareDevConfigSize);
  EXPECT_EQ((*r)[0], 0x37);
  EXPECT_EQ((*r)[1], 61);
  EXPECT_EQ(LoadU32(&(*r)[6]), kHardwareDevConfigSize);
  EXPECT_GE(c.transfers, 1);

  // 65 never opens a file outside the data folder.
  r = c.Request(65, AllDevices(Bytes{'/', 'e', 't', 'c', '/', 'p', 'a', 's', 's', 'w', 'd', 0}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{0x41, 65, SDK_ST_FILE_OPEN, 0, 0, 0, 0, 0, 0, 0}));

  // 58: a HardwareData blob longer than a datagram goes up as a transfer.
  sim::KspProfile profile;
  profile.xNodes = 200;
  profile.yNodes = 100;
  profile.boardNodes = 64;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  ASSERT_GT(ksp.blob.size(), kSdkFragmentData);
  Bytes upload = AllDevices(Bytes(4, 0));
  StoreU32(&upload[4], uint32_t(ksp.blob.size()));
  upload.insert(upload.end(), ksp.blob.begin(), ksp.blob.end());
  r = c.Request(58, upload, 30s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{0x3A, 58, 0, 0, 0, 0, 0, 0, 0, 0}));

  // 38: the frame restarts, comes back as a new device and is identified with the blob.
  r = c.Request(38, AllDevices());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{0x37, 38, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::optional<Bytes> back;
  WaitUntil(
      [&] {
        back = c.Request(75, AllDevices(), 5s);
        return back && StatusOf(*back) == SDK_ST_OK && back->size() == 10 + ksp.blob.size();
      },
      30s, 100ms);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 10 + ksp.blob.size());
  EXPECT_EQ(Bytes(back->begin() + 10, back->end()), ksp.blob);
}

}  // namespace
}  // namespace nuvix::test
