// The service binary's SDK port against senders that hold no slot or want several: raw
// datagrams from sockets of the test, the log read from the data folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service/tests/faults/service_child.h"
#include "service/tests/sdk/udp_test_client.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::UdpTestClient;
namespace fs = std::filesystem;

bool IsAccept(const std::optional<Bytes>& d) { return d && d->size() == 19 && (*d)[2] == 0; }
bool IsReply(const Bytes& d, uint8_t tag) {
  return d.size() >= 14 && d[0] == 0 && d[2] == tag && d[4] == 0x37;
}

class SdkSenderSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the service is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs/NuvixV7", "/run"}) fs::create_directories(dir_ + sub);
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    service_.Signal(SIGTERM);
    service_.Wait();
  }
  // Starts the service with these SDK attributes and waits until it answers an echo.
  void Start(const std::string& sdkAttributes = "", std::vector<std::string> env = {}) {
    std::ofstream(dir_ + "/docs/NuvixV7/ServiceConfig.ini")
        << "<SDK Port=\"" << port_ << "\" " << sdkAttributes << " />\n";
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    o.env = std::move(env);
    ASSERT_TRUE(service_.Start(o));
    ASSERT_TRUE(test::WaitForSdkEcho(port_, 20s));
  }
  std::string Log() const { return test::ReadServiceLog(dir_ + "/docs/NuvixV7"); }
  bool Asks(UdpTestClient& c, uint8_t tag) {
    c.SendData(tag, test::RequestBytes(1));
    return c.ReceiveWhere([tag](const Bytes& d) { return IsReply(d, tag); }, 5s).has_value();
  }

  test::TempFolder tmp_{"sdkslots"};
  std::string dir_ = tmp_.Path();
  uint16_t port_ = 0;
  test::ServiceProcess service_;
};

// Whatever a sender without a slot sends, but a hello or an echo request, ends on arrival:
// no log line, no answer, no effect on the client whose slot it names.
TEST_F(SdkSenderSlots, DatagramsFromASenderWithoutASlotEndUnheardAndUnlogged) {
  Start();
  UdpTestClient good(port_), stranger(port_);
  ASSERT_TRUE(IsAccept(good.Connect(5, "good")));

  std::vector<Bytes> junk = {
      {5, 255, 0},                                    // logical error
      {6, 1},                                         // the server's stop
      Bytes(9000, 0x36),                              // too long to receive
      {0, 5, 1, 0, 0x36, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // a request on the good client's slot
      {6, 0, 5},                                      // its goodbye
      {5, 2, 5},                                      // its heartbeat answer
      {1, 5, 1, 0, 3},                                // a transfer announce
      {},                                             // empty
  };
  std::mt19937 random(56);
  for (int i = 0; i < 500; ++i) {
    Bytes d(4 + random() % 200);
    for (auto& b : d) b = uint8_t(random());
    d[1] |= 1;  // never a hello
    junk.push_back(d);
  }
  for (const Bytes& d : junk) stranger.Send(d);
  // A hello from the same socket is handled after everything it sent before.
  ASSERT_TRUE(IsAccept(stranger.Connect(6, "marker")));
  ASSERT_TRUE(test::WaitUntil([&] { return Log().find("SDK client(marker) connect") != std::string::npos; }));

  const std::string log = Log();
  EXPECT_EQ(log.find("SDK logical error!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sdk recv error"), std::string::npos) << log;
  EXPECT_EQ(log.find("disconnect from server"), std::string::npos) << log;
  EXPECT_TRUE(Asks(good, 9));

  // Holding a slot now, the same socket is heard.
  stranger.Send(Bytes{5, 255, 0});
  EXPECT_TRUE(test::WaitUntil([&] { return Log().find("SDK logical error!") != std::string::npos; }));
}

// A hello from a sender that holds a slot gives that slot up as its goodbye would, so one
// socket never holds more than one slot and the table stays open for others.
TEST_F(SdkSenderSlots, OneSenderAddressAndPortHoldsOneSlot) {
  Start("ClientMaxCount=\"3\"");
  UdpTestClient a(port_), b(port_), c(port_), d(port_);
  ASSERT_TRUE(IsAccept(a.Connect(1, "first")));
  ASSERT_TRUE(IsAccept(a.Connect(2, "second")));
  EXPECT_TRUE(IsAccept(b.Connect(1, "other"))) << "slot 1 was given up";
  EXPECT_TRUE(IsAccept(a.Connect(2, "again"))) << "its own slot again";
  for (uint8_t slot = 10; slot <= 20; ++slot) EXPECT_TRUE(IsAccept(a.Connect(slot, "many"))) << int(slot);
  EXPECT_TRUE(IsAccept(c.Connect(30, "third")));
  EXPECT_EQ(d.Connect(31, "fourth"), (Bytes{5, 0, 1})) << "a, b and c fill the three places";

  EXPECT_TRUE(Asks(a, 1));  // on slot 20
  EXPECT_TRUE(Asks(b, 2));
  const std::string log = Log();
  for (const char* name : {"first", "second", "again"})
    EXPECT_NE(log.find(std::string("SDK client(") + name + ") disconnect from server!"), std::string::npos)
        << name;
  EXPECT_EQ(log.find("SDK client(other) disconnect"), std::string::npos);
}

// About 10,000 hello-shaped datagrams a second from one local socket (a wrong version, which
// is answered, and a wrong length, which is not) beside a served client: the flood is
// drained without a reply storm or queue room, so the client's heartbeat answers are
// heard and it stays served.
TEST_F(SdkSenderSlots, AHelloFloodLeavesAServedClientServed) {
  Start("", {"NUVIX_TIME_SCALE_PERCENT=25"});  // probes after 250 ms of silence
  UdpTestClient served(port_);
  ASSERT_TRUE(IsAccept(served.Connect(5, "served")));
  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> sent{0}, answered{0};
  std::thread flood([&] {
    UdpTestClient flooder(port_);
    const Bytes badVersion = test::HelloBytes(7, "flood", 7, 2);
    Bytes badLength = test::HelloBytes(8, "flood");
    badLength.pop_back();
    uint8_t sink[64];
    while (flooding.load()) {
      for (int i = 0; i < 50; ++i) {
        flooder.Send(badVersion);
        flooder.Send(badLength);
      }
      sent += 100;
      while (::recv(flooder.Fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) ++answered;
      std::this_thread::sleep_for(10ms);
    }
  });
  // The client answers each probe of the service; six in a row span more than four
  // probe periods, so a lost answer would have dropped it.
  int probes = 0;
  const Bytes probe = {5, 1, 5};
  const bool stayed = test::WaitUntil(
      [&] {
        if (Log().find("SDK Client(served) Lost") != std::string::npos) return true;
        if (served.ReceiveWhere([&](const Bytes& d) { return d == probe; }, 200ms, false)) {
          served.Send(Bytes{5, 2, 5});
          ++probes;
        }
        return probes >= 6;
      },
      60s);
  flooding = false;
  flood.join();
  ASSERT_TRUE(stayed);
  EXPECT_EQ(Log().find("SDK Client(served) Lost"), std::string::npos) << Log();
  EXPECT_GE(probes, 6);
  EXPECT_TRUE(Asks(served, 4));
  EXPECT_LT(answered.load(), sent.load() / 20) << "refusals to one sender are few";
}

}  // namespace
}  // namespace nuvix
