// The TUIO sender: bundle bytes, decoded order, session ids, speeds, the split of a large
// frame over several datagrams, and a real send on loopback.
#include "platform/tuio_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "service/tests/tuio_flash/tuio_decode.h"

namespace nuvix {
namespace {

using test::DecodeTuio;
using test::TuioBundle;

// Checks the TUIO sender's datagrams by handing it a sink that stores them, then either comparing
// the bytes with a bundle written by hand or decoding them back into fields. A frame runs from
// InitFrame through the cursor calls to CommitFrame, and the stored datagrams are read after that.
// The server gets the Capture's address as its sink context, so the Capture is declared first and
// outlives the server. The last test uses a UDP socket on loopback instead of the sink.
struct Capture {
  std::vector<std::vector<char>> datagrams;
  static void Sink(void* context, const char* data, size_t size) {
    static_cast<Capture*>(context)->datagrams.emplace_back(data, data + size);
  }
  // at() throws on a missing datagram, so a wrong index fails the test instead of reading past the
  // vector.
  TuioBundle Bundle(size_t i) const { return DecodeTuio(datagrams.at(i).data(), datagrams.at(i).size()); }
};

// OSC by hand: big-endian words and NUL-padded strings.
struct Osc {
  std::vector<char> bytes;
  // The do loop adds at least one NUL, then fills up to a multiple of 4: "fseq" takes 8 bytes,
  // "set" takes 4. The test is on the whole buffer's size, which works because every other append
  // is a multiple of 4 too.
  Osc& Str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    do bytes.push_back('\0');
    while (bytes.size() % 4 != 0);
    return *this;
  }
  Osc& I32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char(v >> shift));
    return *this;
  }
  // The float's bit pattern goes out as a big-endian word: 0.25f is 0x3E800000, so the bytes are
  // 3E 80 00 00.
  Osc& F32(float v) { return I32(std::bit_cast<uint32_t>(v)); }
  // A bundle element is its byte count followed by its content, so e must be complete before it is
  // added.
  Osc& Element(const Osc& e) {
    I32(uint32_t(e.bytes.size()));
    bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    return *this;
  }
};

TEST(TuioServer, OneCursorFrameIsTheExpectedBundle) {
  Capture cap;
  TuioServer server(&Capture::Sink, &cap, kTuioLoopbackDatagram, "host.example.org");
  EXPECT_EQ(server.Source(), "NuvixServiceV7@host");
  server.InitFrame(1000);
  ASSERT_NE(server.AddTuioCursor(0.25f, 0.5f), nullptr);
  EXPECT_EQ(server.CommitFrame(), 1);

  Osc golden;
  // The two words form the 64-bit OSC time tag with value 1, which means "immediately".
  golden.Str("#bundle").I32(0).I32(1);
  golden.Element(Osc().Str("/tuio/2Dcur").Str(",ss").Str("source").Str("NuvixServiceV7@host"));
  // The type tags hold one i per live cursor after the s; session ids start at 0.
  golden.Element(Osc().Str("/tuio/2Dcur").Str(",si").Str("alive").I32(0));
  // After the session id come x, y, both speeds and the acceleration; a cursor just added has no
  // motion yet.
  golden.Element(
      Osc().Str("/tuio/2Dcur").Str(",sifffff").Str("set").I32(0).F32(0.25f).F32(0.5f).F32(0).F32(0).F32(0));
  golden.Element(Osc().Str("/tuio/2Dcur").Str(",si").Str("fseq").I32(1));
  ASSERT_EQ(cap.datagrams.size(), 1u);
  EXPECT_EQ(cap.datagrams[0], golden.bytes);
}

TEST(TuioServer, FramesCarryAliveSetAndFseqInOrderWithSpeedsOnlyOverTime) {
  Capture cap;
  TuioServer server(&Capture::Sink, &cap, kTuioLoopbackDatagram, "h");
  server.InitFrame(0);
  TuioCursor* a = server.AddTuioCursor(0.1f, 0.1f);
  TuioCursor* b = server.AddTuioCursor(0.9f, 0.9f);
  server.CommitFrame();
  server.InitFrame(100);  // a moves 0.1 in 100 ms; b stays untouched
  server.UpdateTuioCursor(a, 0.2f, 0.1f);
  server.CommitFrame();
  server.InitFrame(100);  // no time passed: no speed
  server.UpdateTuioCursor(a, 0.3f, 0.1f);
  server.CommitFrame();
  // A frame that only removes cursors must still be sent: its empty alive list tells receivers
  // that both are gone.
  server.InitFrame(200);
  server.RemoveTuioCursor(a);
  server.RemoveTuioCursor(b);
  server.CommitFrame();
  server.InitFrame(300);
  TuioCursor* c = server.AddTuioCursor(0.5f, 0.5f);
  server.CommitFrame();

  ASSERT_EQ(cap.datagrams.size(), 5u);
  std::vector<TuioBundle> f;
  for (size_t i = 0; i < 5; ++i) f.push_back(cap.Bundle(i));
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(f[i].wellFormed) << i;
    EXPECT_TRUE(test::InTuioOrder(f[i])) << i;
    EXPECT_TRUE(f[i].immediate);
    EXPECT_EQ(f[i].source, "NuvixServiceV7@h");
    EXPECT_EQ(f[i].fseq, int32_t(i + 1));
  }
  EXPECT_EQ(f[0].alive, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(f[0].sets.size(), 2u);
  EXPECT_EQ(f[1].alive, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(f[1].sets.size(), 1u) << "only the moved cursor gets a set message";
  EXPECT_EQ(f[1].sets[0].session, 0);
  EXPECT_NEAR(f[1].sets[0].xSpeed, 1.0f, 1e-4);  // 0.1 per 0.1 s
  EXPECT_NEAR(f[1].sets[0].accel, 10.0f, 1e-2);  // from rest to 1 per s in 0.1 s
  ASSERT_EQ(f[2].sets.size(), 1u);
  // The frame repeats time 100, so dividing the 0.1 move by the elapsed time would divide by zero.
  EXPECT_EQ(f[2].sets[0].xSpeed, 0.0f);
  EXPECT_EQ(f[2].sets[0].accel, 0.0f);
  EXPECT_TRUE(f[3].alive.empty());
  EXPECT_TRUE(f[3].sets.empty());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sessionId, 2) << "session ids are never reused";
  EXPECT_EQ(f[4].alive, (std::vector<int32_t>{2}));
}

TEST(TuioServer, ThePoolHoldsAtMost255Cursors) {
  Capture cap;
  TuioServer server(&Capture::Sink, &cap, kTuioLoopbackDatagram, "h");
  server.InitFrame(0);
  for (int i = 0; i < kTuioMaxCursors; ++i) ASSERT_NE(server.AddTuioCursor(0, 0), nullptr);
  EXPECT_EQ(server.AddTuioCursor(0, 0), nullptr);
}

// A full frame of 255 new cursors, for either datagram limit and a host name as long as
// Linux allows: every datagram fits, each bundle has the source, the whole alive list and
// the same fseq, and the set messages together name every cursor once.
TEST(TuioServer, AFrameTooLargeForOneDatagramGoesAsSeveralBundles) {
  const std::string longHost(64, 'n');
  for (size_t limit : {kTuioLoopbackDatagram, kTuioNetworkDatagram}) {
    for (const std::string& host : {std::string("h"), longHost}) {
      SCOPED_TRACE(std::to_string(limit) + " bytes, host of " + std::to_string(host.size()));
      Capture cap;
      TuioServer server(&Capture::Sink, &cap, limit, host);
      server.InitFrame(0);
      for (int i = 0; i < kTuioMaxCursors; ++i) server.AddTuioCursor(float(i) / 255, 0.5f);
      const int bundles = server.CommitFrame();
      // Without this the split could go untested: 255 set messages of 56 bytes, size word
      // included, already need 14,280 bytes.
      ASSERT_GT(bundles, 1);
      ASSERT_EQ(cap.datagrams.size(), size_t(bundles));
      std::set<int32_t> sessions;
      for (size_t i = 0; i < cap.datagrams.size(); ++i) {
        EXPECT_LE(cap.datagrams[i].size(), limit);
        const TuioBundle b = cap.Bundle(i);
        ASSERT_TRUE(b.wellFormed);
        EXPECT_TRUE(test::InTuioOrder(b));
        EXPECT_EQ(b.source, server.Source());
        EXPECT_EQ(b.alive.size(), size_t(kTuioMaxCursors));
        EXPECT_EQ(b.fseq, 1);
        // insert reports false for an id already seen, so a cursor set in two bundles fails here;
        // the count below catches one left out.
        for (const test::TuioSet& s : b.sets) EXPECT_TRUE(sessions.insert(s.session).second);
      }
      EXPECT_EQ(sessions.size(), size_t(kTuioMaxCursors));
      // Only the host's first letter is compared, which leaves open how much of a long name is
      // kept.
      EXPECT_EQ(server.Source().rfind("NuvixServiceV7@" + host.substr(0, 1), 0), 0u);
    }
  }
}

TEST(TuioServer, SendsToALoopbackReceiver) {
  UniqueFd rx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(rx.Valid());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, so the kernel picks a free one and getsockname reads it back. Binding
  // before the send lets the datagram wait in the socket's queue.
  ASSERT_EQ(::bind(rx.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(rx.Get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

  TuioServer server(0x7F000001u, ntohs(addr.sin_port));
  ASSERT_TRUE(server.IsValid());
  EXPECT_EQ(server.MaxDatagram(), kTuioLoopbackDatagram);
  server.InitFrame(server.SessionTimeMs());
  server.AddTuioCursor(0.5f, 0.25f);
  ASSERT_EQ(server.CommitFrame(), 1);

  pollfd p{rx.Get(), POLLIN, 0};
  // Waiting at most 5 seconds here makes a lost datagram a failure instead of a recv that blocks
  // forever.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buf[kTuioLoopbackDatagram];
  const ssize_t n = ::recv(rx.Get(), buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  const TuioBundle b = DecodeTuio(buf, size_t(n));
  ASSERT_TRUE(b.wellFormed);
  EXPECT_EQ(b.alive, (std::vector<int32_t>{0}));
  ASSERT_EQ(b.sets.size(), 1u);
  // Exact comparison is fine because 0.5 and 0.25 have exact float values and travel as raw bits.
  EXPECT_EQ(b.sets[0].x, 0.5f);
  EXPECT_EQ(b.sets[0].y, 0.25f);
}

}  // namespace
}  // namespace nuvix
