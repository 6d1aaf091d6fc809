// The touch service's SDK server as clients meet it: in-process on the sim backend (the
// connect, the message check, a flood of malformed datagrams, the stop) and as the
// NuvixServiceV7 program (a taken port, SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "common/utf16.h"
#include "nuvix_version.h"
#include "platform/sim/sim_backend.h"
#include "platform/unique_fd.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"
#include "udp_test_client.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::UdpTestClient;
namespace fs = std::filesystem;

// This path comes from the build, so the two tests of the program skip themselves where the binary
// is missing.
const std::string kBinary = std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7";

// The server's yes to a hello: 5, 0, 0 and then four u32 version parts, low byte first, 3 + 4 * 4
// = 19 bytes. A version part of 258 would go in as 2, 1, 0, 0.
Bytes Accept() {
  Bytes a = {5, 0, 0};
  for (uint32_t v : {uint32_t(NUVIX_VERSION_MAJOR), uint32_t(NUVIX_VERSION_MINOR),
                     uint32_t(NUVIX_VERSION_PATCH), uint32_t(NUVIX_VERSION_TWEAK)})
    for (int i = 0; i < 4; ++i) a.push_back(uint8_t(v >> (8 * i)));
  return a;
}

// A data datagram starts with four header bytes: 0, slot, tag and sequence. The size check lets
// callers read d[2] and d[3] without a test of their own.
bool IsData(const Bytes& d) { return d.size() >= 4 && d[0] == 0; }

// Gives a test its own folders and port. Tests either run the service in this process through
// StartService or spawn the program on the same folders, and then judge it by its datagrams and
// its log.
class SdkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs/NuvixV7", "/run"}) fs::create_directories(dir_ + sub);
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    // The stream is a temporary, so it is closed and its text is on disk at the end of this
    // statement, before a service reads the port from it.
    std::ofstream(dir_ + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << port_ << "\" />\n";
  }

  // The in-process service on the sim backend, its SDK answering.
  void StartService() {
    // This must be set before the service starts. The variable belongs to the whole process, so
    // each test that starts a service here sets it again to its own folder.
    setenv("NUVIX_COMMON_DOCUMENTS", (dir_ + "/docs").c_str(), 1);
    backend_ = MakeSimDeviceBackend(dir_ + "/sim");
    service_ = std::make_unique<CTouchService>(*backend_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(WaitForEcho());
  }
  bool WaitForEcho() const { return test::WaitForSdkEcho(port_, 10s); }

  // Reads the whole log afresh on each call, since the service may still be writing to it. The
  // file holds UTF-16LE and is turned into UTF-8 so that tests can search it with plain strings; a
  // log that does not exist yet reads as empty.
  std::string Log() const {
    std::ifstream in(dir_ + "/docs/NuvixV7/ServiceLog.txt", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Utf16ToUtf8(ReadUtf16Le(bytes, false));
  }
  bool WaitForLog(const std::string& what, std::chrono::milliseconds limit = 10s) const {
    return test::WaitUntil([&] { return Log().find(what) != std::string::npos; }, limit);
  }

  test::TempFolder tmp_{"sdk"};
  // Initialised from tmp_, so it has to stay declared after it.
  std::string dir_ = tmp_.Path();
  uint16_t port_ = 0;
  std::unique_ptr<DeviceBackend> backend_;
  // Declared after backend_ and so destroyed before it: the service is built on a reference to the
  // backend.
  std::unique_ptr<CTouchService> service_;
};

TEST_F(SdkServiceTest, ClientConnectsAndItsRequestsAreChecked) {
  StartService();
  UdpTestClient c(port_);
  EXPECT_EQ(c.Connect(8, "panel"), Accept());

  struct Case {
    const char* what;
    Bytes message;
    bool answered;
  };
  // The message has its u32 data length at bytes 6 to 9, so changing byte 6 alone makes the length
  // disagree with the data that follows.
  Bytes withData = test::RequestBytes(0x11, Bytes(20, 7));
  Bytes badLength = withData;
  badLength[6] = 19;  // says 19 data bytes, carries 20
  const Case cases[] = {
      {"unknown command", test::RequestBytes(0x09), true},
      {"unknown command with data", withData, true},
      {"known command with the wrong length", test::RequestBytes(0x05), false},
      {"data length disagrees", badLength, false},
      {"not a request", Bytes{0x37, 5, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"shorter than its header", Bytes{0x36, 5, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  uint8_t tag = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.SendData(tag, k.message);
    // Silence cannot be waited for quickly, so the marker stands in for it: when its answer is the
    // next data datagram, the case before it got none. The cases use tags 1 to 6, which cannot be
    // mistaken for 99.
    c.SendData(99, test::RequestBytes(0x01));  // a marker that is always answered
    auto d = c.ReceiveWhere(IsData);
    ASSERT_TRUE(d);
    if (k.answered) {
      // Skips the type and slot bytes and takes the sequence from the datagram itself, so this
      // compares the tag and the ten-byte reply: 0x37, the command, status 9 and data length 0.
      EXPECT_EQ(Bytes(d->begin() + 2, d->end()),
                (Bytes{tag, (*d)[3], 0x37, k.message[1], 9, 0, 0, 0, 0, 0, 0, 0}));
      d = c.ReceiveWhere(IsData);
      ASSERT_TRUE(d);
    }
    // A reply to a case that should be ignored would arrive here with that case's tag and fail the
    // test.
    EXPECT_EQ((*d)[2], 99);
    ++tag;
  }
  // The data datagrams count up their sequence from 0.
  c.SendData(1, test::RequestBytes(0x01));
  auto d = c.ReceiveWhere(IsData);
  ASSERT_TRUE(d);
  // Six markers and two answered cases used the sequence numbers 0 to 7, so this ninth answer has
  // 8.
  EXPECT_EQ((*d)[3], 8);

  service_->Stop();
  // The goodbye does not carry the client's slot: this client has slot 8 and still gets 6, 1.
  EXPECT_EQ(c.ReceiveWhere([](const Bytes& b) { return b[0] == 6; }), (Bytes{6, 1}));
}

TEST_F(SdkServiceTest, ADepartingClientsDevicesAreGivenBack) {
  setenv("NUVIX_COMMON_DOCUMENTS", (dir_ + "/docs").c_str(), 1);
  backend_ = MakeSimDeviceBackend(dir_ + "/sim");
  CTouchService service(*backend_, false);
  ASSERT_TRUE(service.Start());
  CTouchDevice* held = service.AddDevice(u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&a1&0&0001#{x}");
  CTouchDevice* other = service.AddDevice(u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&b2&0&0001#{x}");
  ASSERT_TRUE(held && other);
  // Two devices with different owners show that the release goes by client number and leaves the
  // other client's device alone.
  held->ClaimOwner(3);
  other->ClaimOwner(4);
  service.ReleaseClientDevices(3);
  EXPECT_EQ(held->OwnerClient(), kNoOwnerClient);
  EXPECT_EQ(other->OwnerClient(), 4);
}

// Malformed datagrams from strangers, in bursts paced by the echo so that the socket never
// overflows, while a client makes requests and answers its probes.
TEST_F(SdkServiceTest, MalformedDatagramsLeaveAClientsServiceIntact) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  size_t total = 20000;  // the sanitizers look at every byte, the optimised build counts
#else
  size_t total = 200000;
#endif
  if (const char* n = getenv("NUVIX_SDK_FLOOD_COUNT")) total = std::strtoul(n, nullptr, 10);
  StartService();
  UdpTestClient c(port_);
  ASSERT_EQ(c.Connect(1, "steady"), Accept());

  std::atomic<bool> floodDone{false};
  std::thread flood([&] {
    UdpTestClient junk(port_);
    // The fixed seed makes each run send the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    for (size_t sent = 0; sent < total;) {
      for (int k = 0; k < 32 && sent < total; ++k, ++sent) {
        const uint32_t pick = rng() % 1000;
        Bytes d;
        if (pick == 0) {
          d.assign(9000, 0);  // too long to receive
        } else if (pick == 1) {
          // These are the bytes of the server's own goodbye, here coming from a stranger.
          d = {6, 1};
        } else {
          // Gives 0 to 299 bytes, so empty datagrams occur as well as some with the 136 bytes of a
          // hello.
          d.resize(rng() % 300);
          for (auto& b : d) b = uint8_t(rng());
          if (!d.empty()) d[0] = uint8_t(rng() % 8);              // mostly the known types
          if (d.size() > 1 && rng() % 2) d[1] = 1;                // the client's slot, from a stranger
          if (d.size() >= 4 && d[0] == 5 && d[1] == 0) d[2] = 6;  // never a valid hello
        }
        junk.Send(d);
      }
      // The echo answer comes once the listen thread has read everything before it.
      junk.Send(Bytes{5, 2, 0});
      // Drops whatever else the server answered to the junk. Five seconds of silence end the wait,
      // so a lost echo cannot hang the flood.
      while (true) {
        auto a = junk.Receive(5s);
        if (!a || *a == Bytes{5, 2, 1}) break;
      }
    }
    floodDone = true;
  });

  int requests = 0, answered = 0;
  // At least 20 requests are made, even when a small flood count ends the flood at once.
  while (!floodDone || requests < 20) {
    // Tags run from 0 to 199 and start again. One request is open at a time, and an answer that
    // comes late has an older tag and is not counted.
    const uint8_t tag = uint8_t(requests % 200);
    c.SendData(tag, test::RequestBytes(0x01));
    ++requests;
    auto d = c.ReceiveWhere(IsData, 2s);
    if (d && (*d)[2] == tag) ++answered;
  }
  // No ASSERT may stand between the start of the thread and this join: an early return would
  // destroy a joinable thread, which ends the process.
  flood.join();
  EXPECT_EQ(answered, requests);
  EXPECT_EQ(service_->Sdk().ClientCount(), 1);
  EXPECT_EQ(Log().find("SDK Client(steady) Lost"), std::string::npos);
}

// ---- the program ----

// The program on the test's folders, its output dropped.
bool Spawn(test::ServiceProcess& service, const std::string& dir) {
  test::ServiceOptions o;
  o.docs = dir + "/docs";
  o.runDir = dir + "/run";
  o.simDir = dir + "/sim";
  return service.Start(o);
}

TEST_F(SdkServiceTest, ProgramServesClientsAndSaysGoodbyeOnSigterm) {
  if (access(kBinary.c_str(), X_OK) != 0) GTEST_SKIP() << kBinary << " is not built";
  test::ServiceProcess service;
  ASSERT_TRUE(Spawn(service, dir_));
  ASSERT_TRUE(WaitForEcho());
  UdpTestClient a(port_), b(port_);
  EXPECT_EQ(a.Connect(0), Accept());
  EXPECT_EQ(b.Connect(1), Accept());
  service.Signal(SIGTERM);
  for (UdpTestClient* c : {&a, &b}) {
    EXPECT_EQ(c->ReceiveWhere([](const Bytes& d) { return d[0] == 6; }), (Bytes{6, 1}));
  }
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(SdkServiceTest, ProgramWithItsPortTakenServesFramesWithoutTheSdk) {
  if (access(kBinary.c_str(), X_OK) != 0) GTEST_SKIP() << kBinary << " is not built";
  // Holds the port until the end of the test, and is bound before the program starts, so the
  // program cannot get the port first.
  UniqueFd taken(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port_);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  sim::SimFrameOptions options;
  options.dir = dir_ + "/sim";
  options.mode = sim::SimMode::Bulk;
  sim::SimFrame frame(options);
  std::string why;
  ASSERT_TRUE(frame.Start(&why)) << why;
  test::ServiceProcess service;
  ASSERT_TRUE(Spawn(service, dir_));
  EXPECT_TRUE(WaitForLog("SDK bind port(" + std::to_string(port_) + ") failed!"));
  EXPECT_TRUE(WaitForLog("Network initialize failed!"));
  EXPECT_TRUE(WaitForLog("Device is Added!"));
  service.Signal(SIGTERM);
  // Failing to open the SDK port is no failure of the program: it still ends with 0.
  EXPECT_EQ(service.Wait(), 0);
}

}  // namespace
}  // namespace nuvix

namespace nuvix {
namespace {

// The address to serve on is read from the settings but never put into a file.
TEST(SdkAddressSetting, IsReadWhenGivenAndNeverWritten) {
  struct Case {
    const char* file;
    const char* address;
    bool noted;
  };
  const Case cases[] = {
      {nullptr, "127.0.0.1", false},
      {"<SDK Port=\"7551\" Address=\"0.0.0.0\" />", "0.0.0.0", false},
      {"<SDK Port=\"7551\" Address=\"localhost\" />", "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    test::TempFolder tmp("sdkaddr");
    ASSERT_TRUE(tmp.Valid());
    const std::string dir = tmp.Path();
    if (c.file) std::ofstream(dir + "/ServiceConfig.ini") << c.file;
    ConfigLoadResult r = LoadServiceConfig(dir);
    EXPECT_EQ(r.settings.sdkAddress, c.address);
    // Looks at the last note alone, and tests for an empty list first because back() needs an
    // element.
    EXPECT_EQ(!r.notes.empty() && r.notes.back().find("Address") != std::string::npos, c.noted);
    std::ifstream in(dir + "/ServiceConfig.ini");
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    // The file is read after the load, so the word may be there just when the test itself put it
    // there.
    EXPECT_EQ(written.find("Address") != std::string::npos,
              c.file != nullptr && std::string(c.file).find("Address") != std::string::npos);
  }
}

}  // namespace
}  // namespace nuvix
