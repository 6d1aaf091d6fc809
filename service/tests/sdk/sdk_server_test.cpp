// The SDK server's transport from a raw UDP client: connects and refusals, the sender
// check, the sequence filter, echo, heartbeats and loss, transfers both ways and the stop.
#include "service/sdk/sdk_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "common/utf16.h"
#include "platform/auto_reset_event.h"
#include "service/base/service_log.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"
#include "udp_test_client.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::UdpTestClient;

// Echoes every message back with its tag and records the releases.
class EchoHost : public SdkServerHost {
 public:
  // Set in the fixture's SetUp, since the host is built before the server that takes it by
  // reference. It must be set before a command arrives.
  CSdkServer* server = nullptr;
  std::mutex mutex;
  std::vector<uint8_t> released;
  std::atomic<int> messages{0};

  void ReleaseClientDevices(uint8_t slot) override {
    {
      std::lock_guard lock(mutex);
      released.push_back(slot);
    }
    releasedChanged.notify_all();
  }
  bool HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) override {
    ++messages;
    server->SendReply(client, tag, message);
    return true;
  }
  std::vector<uint8_t> Released() {
    std::lock_guard lock(mutex);
    return released;
  }
  // The releases once there are at least count of them (the server logs a client's loss
  // before it releases the client's devices), or as they are after the limit.
  std::vector<uint8_t> ReleasedWhen(size_t count,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    // The condition is tested before the first wait, so releases made earlier count too. Running
    // into the limit is not reported; the caller's comparison then fails on the short list.
    releasedChanged.wait_for(lock, limit, [&] { return released.size() >= count; });
    return released;
  }

 private:
  std::condition_variable releasedChanged;
};

class SdkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSettings log;
    log.truncate = true;
    log.maxBytes = 1 << 20;
    log.path = tmp_.Path() + "/ServiceLog.txt";
    ASSERT_TRUE(LogOpen(log));
    host_.server = &server_;
  }
  void TearDown() override {
    // The threads end first, so that Stop runs with neither of them inside the server. The log
    // closes last, because the server may write to it until then.
    StopLoop();
    server_.Stop();
    LogClose();
  }

  // The system control thread's SDK steps and the heartbeat thread's probes.
  void StartLoop(SdkServerConfig config = {}) {
    config.port = 0;
    config.version = {7, 0, 0, 1};
    ASSERT_TRUE(server_.Open(config));
    // Set before the threads start, or they could find it false and leave at once.
    running_ = true;
    loop_ = std::thread([this] {
      while (running_) {
        const bool idle = server_.HandleReceived(5);
        server_.ServiceClients();
        // HandleReceived returns true once the queue is empty. The wait ends early when the
        // server's callback sets wake_, and its limit keeps ServiceClients running when nothing
        // arrives.
        if (idle) wake_.Wait(10);
      }
    });
    heartbeat_ = std::thread([this] {
      while (running_) {
        server_.ProbeSilentClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(500)));
      }
    });
  }
  void StopLoop() {
    running_ = false;
    // Wakes the loop out of its wait so that it sees running_ false. The joinable checks let
    // TearDown call this again after a test that has already stopped the loop, or never started
    // it.
    wake_.Set();
    if (loop_.joinable()) loop_.join();
    if (heartbeat_.joinable()) heartbeat_.join();
  }

  std::string Log() const {
    std::ifstream in(tmp_.Path() + "/ServiceLog.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text;
    // The log is little-endian UTF-16 behind two leading bytes, so 41 00 becomes 'A'. The loop's
    // bound leaves out an odd byte at the end, which a read during a write may see.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return Utf16ToUtf8(text);
  }
  bool WaitForLog(const std::string& line, std::chrono::milliseconds limit = 10s) const {
    return test::WaitUntil([&] { return Log().find(line) != std::string::npos; }, limit);
  }
  // The next data datagram's message, answering probes meanwhile.
  static std::optional<Bytes> NextData(const UdpTestClient& c, std::chrono::milliseconds limit = 3s) {
    // Datagrams of other types that come first are passed over, and the 4-byte header is cut off
    // below, so callers compare messages only.
    auto d = c.ReceiveWhere([](const Bytes& b) { return b.size() >= 4 && b[0] == 0; }, limit);
    if (!d) return std::nullopt;
    return Bytes(d->begin() + 4, d->end());
  }

  test::TempFolder tmp_{"sdk"};
  EchoHost host_;
  SdkClientTable table_;
  AutoResetEvent wake_;
  // The server is given the host, the table and wake_ by reference, so it is declared after them
  // and destroyed before them.
  CSdkServer server_{host_, table_, [this] { wake_.Set(); }};
  std::atomic<bool> running_{false};
  std::thread loop_, heartbeat_;
};

TEST_F(SdkServerTest, HelloIsAcceptedOrRefusedByItsBytes) {
  StartLoop();  // ClientMaxCount 12
  const uint16_t port = server_.Port();

  UdpTestClient a(port);
  uint16_t from = 0;
  a.Send(test::HelloBytes(4, "alpha"));
  auto accept = a.Receive(3s, &from);
  ASSERT_TRUE(accept);
  // 5, 0, 0 is an accepted hello; the server's version follows as four little-endian 32-bit
  // numbers, here 7, 0, 0, 1. That makes 3 + 4 * 4 = 19 bytes, the size by which the other tests
  // recognise an accept.
  EXPECT_EQ(*accept, (Bytes{5, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(from, port);  // answers come from the service port
  EXPECT_TRUE(WaitForLog("SDK client(alpha) connect to the server"));

  struct Case {
    const char* what;
    Bytes hello;
    std::optional<Bytes> answer;
  };
  Bytes shortHello = test::HelloBytes(5, "short");
  shortHello.pop_back();
  // The third answer byte gives the reason: 3 for the version, 2 for the slot and, further down, 1
  // for a full server. A 6-byte hello of version 6.1 still gets its 3, so the version is judged
  // before the length, while a hello of an accepted version that is one byte short gets no answer.
  const Case cases[] = {
      {"version 7.2", test::HelloBytes(5, "v72", 7, 2), Bytes{5, 0, 3}},
      {"version 6.1 in a short datagram", Bytes{5, 0, 6, 1, 5, 0}, Bytes{5, 0, 3}},
      {"135 bytes", shortHello, std::nullopt},
      {"slot held by another client", test::HelloBytes(4, "clash"), Bytes{5, 0, 2}},
      {"slot 255", test::HelloBytes(255, "none"), Bytes{5, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdpTestClient other(port);
    other.Send(c.hello);
    auto got = other.Receive(c.answer ? 3000ms : 300ms);
    EXPECT_EQ(got, c.answer);
  }
  // A new hello from the holder itself gives its slot up first, so it connects again.
  EXPECT_EQ(a.Connect(4)->size(), 19u);
  EXPECT_TRUE(WaitForLog("SDK client(alpha) disconnect from server!"));
  EXPECT_EQ(server_.ClientCount(), 1);

  std::vector<std::unique_ptr<UdpTestClient>> more;
  for (uint8_t slot = 10; slot < 21; ++slot) {
    more.push_back(std::make_unique<UdpTestClient>(port));
    EXPECT_EQ(more.back()->Connect(slot)->size(), 19u);
  }
  UdpTestClient thirteenth(port);
  EXPECT_EQ(thirteenth.Connect(30), (Bytes{5, 0, 1}));  // beyond ClientMaxCount
  EXPECT_EQ(server_.ClientCount(), 12);
}

TEST_F(SdkServerTest, ADatagramCountsOnlyFromTheClientsOwnAddressAndPort) {
  StartLoop();
  UdpTestClient a(server_.Port()), stranger(server_.Port());
  ASSERT_EQ(a.Connect(9)->size(), 19u);
  a.SendData(1, Bytes{0x36, 1});
  EXPECT_EQ(NextData(a), (Bytes{0x36, 1}));

  stranger.slot = 9;
  stranger.SendData(2, Bytes{0x36, 2});
  stranger.Send(Bytes{6, 0, 9});  // nor may it disconnect the client
  a.SendData(3, Bytes{0x36, 3});
  EXPECT_EQ(NextData(a), (Bytes{0x36, 3}));
  EXPECT_EQ(host_.messages.load(), 2);
  EXPECT_FALSE(stranger.Receive(100ms));
  EXPECT_EQ(server_.ClientCount(), 1);

  a.Send(Bytes{6, 0, 9});
  EXPECT_TRUE(WaitForLog("SDK client(test) disconnect from server!"));
  EXPECT_EQ(server_.ClientCount(), 0);
  EXPECT_EQ(host_.ReleasedWhen(1), std::vector<uint8_t>{9});
}

TEST_F(SdkServerTest, SequenceFilterKeepsWrapAroundAndEqualAndDropsOldOnes) {
  StartLoop();
  UdpTestClient a(server_.Port());
  ASSERT_EQ(a.Connect(2)->size(), 19u);
  // Each number is judged against the last one kept. An equal or higher one passes, even 250 after
  // 100. A lower one passes only as a wrap-around: from 250 to 3 is a fall of 247 and is kept,
  // while 3 to 2 and 250 to 100, falls of 1 and 150, are dropped.
  const struct {
    uint8_t sequence;
    bool kept;
  } steps[] = {{250, true}, {3, true},   {3, true},    {2, false},
               {100, true}, {250, true}, {100, false}, {250, true}};
  uint8_t tag = 0, last = 0;
  for (const auto& s : steps) {
    a.SendData(tag, Bytes{0x36, tag}, s.sequence);
    // A marker that is always kept: the same sequence as the last one accepted.
    if (s.kept) last = s.sequence;
    a.SendData(200, Bytes{0x36, 200}, last);
    // If the step was dropped, the marker's 200 is the first echo, so no time is spent waiting for
    // silence. If it was kept, the marker's echo comes second and is read below, or it would be
    // taken for the next step's.
    auto first = NextData(a);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[1], s.kept ? tag : 200) << "sequence " << int(s.sequence);
    if (s.kept) {
      EXPECT_EQ(NextData(a), (Bytes{0x36, 200}));
    }
    ++tag;
  }
  EXPECT_TRUE(WaitForLog("The packet is out of date!"));
}

TEST_F(SdkServerTest, EchoIsAnsweredAndStopPokesAndLogicalErrorsAreIgnored) {
  StartLoop();
  UdpTestClient a(server_.Port());
  uint16_t from = 0;
  a.Send(Bytes{5, 2, 0});
  EXPECT_EQ(a.Receive(3s, &from), (Bytes{5, 2, 1}));
  EXPECT_EQ(from, server_.Port());

  // From a client the stop poke and the logical error are logged; the server still serves.
  ASSERT_EQ(a.Connect(0)->size(), 19u);
  a.Send(Bytes{6, 1});
  a.Send(Bytes{5, 255, 0});
  EXPECT_TRUE(WaitForLog("SDK logical error!"));
  // On slot 0, [5, 2, 0] from the client is its heartbeat answer, not an echo.
  a.Send(Bytes{5, 2, 0});
  EXPECT_FALSE(a.Receive(200ms));

  // A datagram too long to receive whole is dropped, never handled cut.
  Bytes huge(9000, 0);
  huge[1] = 0;
  huge[3] = 1;
  // The first bytes make a valid data header for slot 0, so the length is the only reason left to
  // drop it.
  huge[4] = 0x36;
  a.Send(huge);
  EXPECT_TRUE(WaitForLog("Sdk recv error:"));
  a.SendData(7, Bytes{0x36, 7});
  EXPECT_EQ(NextData(a), (Bytes{0x36, 7}));
  EXPECT_EQ(host_.messages.load(), 1);
}

TEST_F(SdkServerTest, AStrangersDatagramsEndInTheListenThreadAndNeverReachTheQueue) {
  SdkServerConfig config;
  config.port = 0;
  ASSERT_TRUE(server_.Open(config));  // no loop: nothing takes from the queue
  UdpTestClient stranger(server_.Port());
  // The first byte runs through the types 0 to 6, and with 1 as the second byte none of these is a
  // hello or an echo.
  for (uint8_t i = 0; i < 50; ++i) stranger.Send(Bytes{uint8_t(i % 7), 1, i, 0, 0x36});
  // Echoes are answered in the listen thread, after everything the socket sent before.
  stranger.Send(Bytes{5, 2, 0});
  EXPECT_EQ(stranger.Receive(3s), (Bytes{5, 2, 1}));
  EXPECT_EQ(server_.DroppedFromStrangers(), 50u);
  EXPECT_TRUE(server_.HandleReceived(1)) << "the queue is empty";
  // A hello is queued.
  stranger.Send(test::HelloBytes(3, "late"));
  test::WaitUntil(
      [&] {
        // This thread does the loop's work here, and keeps at it because the hello may still be on
        // its way.
        server_.HandleReceived(5);
        return server_.ClientCount() != 0;
      },
      10s, 1ms);
  EXPECT_EQ(server_.ClientCount(), 1);
}

TEST_F(SdkServerTest, SilentClientIsProbedThenDroppedAndItsDevicesReleased) {
  test::ScopedTimeScale fast(20);  // probes after 200 ms of silence
  StartLoop();
  UdpTestClient quiet(server_.Port()), lively(server_.Port());
  ASSERT_EQ(quiet.Connect(5, "quiet")->size(), 19u);
  ASSERT_EQ(lively.Connect(6, "lively")->size(), 19u);
  // The lively one answers every probe.
  std::atomic<bool> done{false};
  std::atomic<int> livelyProbes{0};
  // Answers from its own thread, because the test thread is busy with the quiet client. Up to the
  // join there are only EXPECTs: a failed ASSERT would return with the thread still joinable,
  // which ends the process.
  std::thread answering([&] {
    while (!done) {
      auto d = lively.Receive(20ms);
      if (d && *d == Bytes{5, 1, 6}) {
        ++livelyProbes;
        lively.Send(Bytes{5, 2, 6});
      }
    }
  });
  // The first datagram is taken whatever it is, and the false keeps a probe unanswered, so the
  // client stays silent and is lost.
  auto probe = quiet.ReceiveWhere([](const Bytes&) { return true; }, 3s, false);
  EXPECT_EQ(probe, (Bytes{5, 1, 5}));
  EXPECT_TRUE(WaitForLog("SDK Client(quiet) Lost"));
  EXPECT_EQ(host_.ReleasedWhen(1), std::vector<uint8_t>{5});
  test::WaitUntil([&] { return livelyProbes >= 6; }, 10s);
  done = true;
  answering.join();
  EXPECT_GE(livelyProbes.load(), 6);
  EXPECT_EQ(server_.ClientCount(), 1);
  EXPECT_EQ(Log().find("SDK Client(lively) Lost"), std::string::npos);
}

TEST_F(SdkServerTest, LargeMessagesTravelAsTransfersBothWays) {
  StartLoop();
  UdpTestClient a(server_.Port());
  ASSERT_EQ(a.Connect(3)->size(), 19u);

  // 9,000 bytes from the client: announce, acknowledgement, two fragments.
  Bytes msg(9000);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 7);
  a.Send(Bytes{1, 3, 77, 0, 2});
  // Nothing has arrived yet: 0 of 2 fragments, and no bit set in the last byte. Once both are in,
  // the next acknowledgement reads 2 of 2 and 3, which is bits 0 and 1.
  EXPECT_EQ(a.ReceiveWhere([](const Bytes& d) { return d[0] == 2; }), (Bytes{2, 3, 77, 0, 0, 2, 0}));
  Bytes f0 = {3, 3, 0, 0}, f1 = {3, 3, 0, 1};
  // A fragment carries up to 8177 bytes behind its 4-byte header, so 9000 splits into 8177 + 823,
  // seen again below as datagrams of 8181 and 827 bytes.
  f0.insert(f0.end(), msg.begin(), msg.begin() + 8177);
  f1.insert(f1.end(), msg.begin() + 8177, msg.end());
  a.Send(f0);
  a.Send(f1);
  EXPECT_EQ(a.ReceiveWhere([](const Bytes& d) { return d[0] == 2; }), (Bytes{2, 3, 77, 0, 2, 2, 3}));

  // The echo goes back as a transfer of its own: announce, then the fragments after our
  // acknowledgement.
  auto announce = a.ReceiveWhere([](const Bytes& d) { return d[0] == 1; });
  ASSERT_EQ(announce, (Bytes{1, 3, 77, 0, 2}));
  a.Send(Bytes{2, 3, 77, 0, 0, 2, 0});
  auto g0 = a.ReceiveWhere([](const Bytes& d) { return d[0] == 3 && d[3] == 0; });
  auto g1 = a.ReceiveWhere([](const Bytes& d) { return d[0] == 3 && d[3] == 1; });
  ASSERT_TRUE(g0 && g1);
  EXPECT_EQ(g0->size(), 8181u);
  EXPECT_EQ(g1->size(), 827u);
  Bytes back(g0->begin() + 4, g0->end());
  back.insert(back.end(), g1->begin() + 4, g1->end());
  EXPECT_EQ(back, msg);
  EXPECT_EQ(a.ReceiveWhere([](const Bytes& d) { return d[0] == 4; }), (Bytes{4, 3, 0, 2}));
}

TEST_F(SdkServerTest, QueuedNodesGoToTheirTargets) {
  StartLoop();
  UdpTestClient sub(server_.Port()), plain(server_.Port());
  ASSERT_EQ(sub.Connect(1)->size(), 19u);
  plain.slot = 2;
  plain.Send(test::HelloBytes(2, "plain", 7, 1, 0));  // no touch frames
  ASSERT_EQ(plain.Receive()->size(), 19u);
  StopLoop();  // this thread is the system control thread from here on

  CSdkSendPool pool;
  auto send = [&](uint8_t target, uint8_t slot, uint8_t tag, const Bytes& message) {
    SdkSendNode* node = pool.Create(int32_t(message.size()), 4);
    ASSERT_NE(node, nullptr);
    node->target = target;
    node->slot = slot;
    node->tag = tag;
    std::copy(message.begin(), message.end(), node->Message());
    server_.SendQueuedNode(*node);
    pool.Release(node);
  };
  send(kSdkSendAll, 0, 0, Bytes{0x33, 1});
  send(kSdkSendSubscribers, 0, 0, Bytes{0x32, 2});
  send(kSdkSendOneClient, 2, 7, Bytes{0x37, 3});
  send(kSdkSendOneClient, 9, 7, Bytes{0x37, 4});  // nobody on slot 9
  send(kSdkSendAll, 0, 0, Bytes(9000, 0x34));

  auto next = [](const UdpTestClient& c) { return c.Receive(1s); };
  // Type, slot, tag, sequence, then the message. Sends to several clients arrive with tag 255
  // although the node's tag was 0. Each client has its own sequence: both start at 0 and reach 1
  // with different messages.
  EXPECT_EQ(next(sub), (Bytes{0, 1, 255, 0, 0x33, 1}));
  EXPECT_EQ(next(sub), (Bytes{0, 1, 255, 1, 0x32, 2}));
  // 9000 bytes do not fit one datagram, so only the announce of two fragments comes; nobody
  // acknowledges it, and the fragments stay back.
  EXPECT_EQ(next(sub), (Bytes{1, 1, 255, 0, 2}));
  EXPECT_EQ(next(plain), (Bytes{0, 2, 255, 0, 0x33, 1}));
  EXPECT_EQ(next(plain), (Bytes{0, 2, 7, 1, 0x37, 3}));
  EXPECT_EQ(next(plain), (Bytes{1, 2, 255, 0, 2}));
  // Nothing is left over, such as the message for slot 9.
  EXPECT_FALSE(plain.Receive(100ms));
}

TEST_F(SdkServerTest, StopSendsEveryClientTheServerStopAndReleasesIt) {
  StartLoop();
  UdpTestClient a(server_.Port()), b(server_.Port());
  ASSERT_EQ(a.Connect(1)->size(), 19u);
  ASSERT_EQ(b.Connect(2)->size(), 19u);
  StopLoop();
  server_.Stop();
  for (UdpTestClient* c : {&a, &b}) {
    EXPECT_EQ(c->ReceiveWhere([](const Bytes& d) { return d[0] == 6; }), (Bytes{6, 1}));
  }
  auto released = host_.Released();
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(table_.connectedClients.load(), 0);
}

}  // namespace
}  // namespace nuvix
