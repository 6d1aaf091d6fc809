// The TUIO sender's datagrams, byte for byte, for every cursor count from 0 to 255 against
// bundles built message by message with oscpack's stream: the way the sender first built
// them. Each frame's set messages go in as few bundles as the datagram limit allows (at
// least one set message each), every bundle with the source, the whole alive list and fseq.
// A limit below what 255 alive ids need gives bundles of one set message over the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "osc/OscOutboundPacketStream.h"
#include "platform/tuio_server.h"

namespace nuvix {
namespace {

using Datagram = std::vector<char>;

struct Capture {
  std::vector<Datagram> datagrams;
  static void Sink(void* context, const char* data, size_t size) {
    static_cast<Capture*>(context)->datagrams.emplace_back(data, data + size);
  }
};

// One bundle of the frame: source, alive (live cursors, oldest first), the given set
// messages, fseq.
Datagram ReferenceBundle(const std::string& source, const std::vector<TuioCursor*>& live,
                         const std::vector<const TuioCursor*>& sets, uint32_t fseq) {
  static std::vector<char> buffer(64 * 1024);
  osc::OutboundPacketStream p(buffer.data(), buffer.size());
  p << osc::BeginBundleImmediate;
  p << osc::BeginMessage("/tuio/2Dcur") << "source" << source.c_str() << osc::EndMessage;
  p << osc::BeginMessage("/tuio/2Dcur") << "alive";
  for (const TuioCursor* c : live) p << osc::int32(c->sessionId);
  p << osc::EndMessage;
  for (const TuioCursor* c : sets)
    p << osc::BeginMessage("/tuio/2Dcur") << "set" << osc::int32(c->sessionId) << c->x << c->y << c->xSpeed
      << c->ySpeed << c->motionAccel << osc::EndMessage;
  p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << osc::int32(int32_t(fseq)) << osc::EndMessage;
  p << osc::EndBundle;
  return Datagram(p.Data(), p.Data() + p.Size());
}

// The frame's datagrams: bundles filled with set messages up to the limit, in order.
std::vector<Datagram> ReferenceFrame(const std::string& source, const std::vector<TuioCursor*>& live,
                                     const std::set<const TuioCursor*>& changed, uint32_t fseq,
                                     size_t limit) {
  std::vector<const TuioCursor*> sets;
  for (const TuioCursor* c : live)
    if (changed.count(c) != 0) sets.push_back(c);
  // Every set message has the same size, so a bundle of k of them has base + k * each.
  const size_t base = ReferenceBundle(source, live, {}, fseq).size();
  const size_t each = sets.empty() ? 0 : ReferenceBundle(source, live, {sets[0]}, fseq).size() - base;
  std::vector<Datagram> out;
  size_t begin = 0;
  do {
    size_t end = std::min(sets.size(), begin + 1);
    while (end < sets.size() && base + (end + 1 - begin) * each <= limit) ++end;
    out.push_back(ReferenceBundle(
        source, live, {sets.begin() + std::ptrdiff_t(begin), sets.begin() + std::ptrdiff_t(end)}, fseq));
    begin = end;
  } while (begin < sets.size());
  return out;
}

// Drives one server and checks every frame it sends against the reference.
struct GoldenRun {
  Capture cap;
  TuioServer server;
  size_t limit;
  std::vector<TuioCursor*> live;  // oldest first
  std::set<const TuioCursor*> changed;
  uint64_t timeMs = 0;

  GoldenRun(size_t maxDatagram, const std::string& host)
      : server(&Capture::Sink, &cap, maxDatagram, host), limit(maxDatagram) {}

  void Begin() {
    timeMs += 7;
    server.InitFrame(timeMs);
    changed.clear();
  }
  void Add(float x, float y) {
    TuioCursor* c = server.AddTuioCursor(x, y);
    ASSERT_NE(c, nullptr);
    live.push_back(c);
    changed.insert(c);
  }
  void Move(size_t i, float x, float y) {
    server.UpdateTuioCursor(live[i], x, y);
    changed.insert(live[i]);
  }
  void Remove(size_t i) {
    changed.erase(live[i]);
    server.RemoveTuioCursor(live[i]);
    live.erase(live.begin() + std::ptrdiff_t(i));
  }
  void CommitAndCheck(const char* what) {
    cap.datagrams.clear();
    const int bundles = server.CommitFrame();
    const std::vector<Datagram> want =
        ReferenceFrame(server.Source(), live, changed, server.FrameSequence(), limit);
    ASSERT_EQ(size_t(bundles), want.size()) << what;
    ASSERT_EQ(cap.datagrams.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      const Datagram& got = cap.datagrams[i];
      ASSERT_EQ(got.size(), want[i].size()) << what << ", bundle " << i;
      const auto diff = std::mismatch(got.begin(), got.end(), want[i].begin());
      ASSERT_TRUE(diff.first == got.end())
          << what << ", bundle " << i << ": first differing byte at " << (diff.first - got.begin());
    }
  }
};

// For each count n: a frame adding n cursors, one moving every third of them, one removing
// every fourth (the alive list then has gaps in its session ids) and adding one more, and
// one in which nothing changed.
TEST(TuioServerGolden, EveryCursorCountGivesTheReferenceBytes) {
  const std::string longHost(64, 'n');
  for (size_t limit : {kTuioLoopbackDatagram, kTuioNetworkDatagram, size_t(548)}) {
    for (const std::string& host : {std::string("host.example.org"), longHost}) {
      for (int n = 0; n <= kTuioMaxCursors; ++n) {
        SCOPED_TRACE(std::to_string(limit) + " bytes, host of " + std::to_string(host.size()) + ", " +
                     std::to_string(n) + " cursors");
        GoldenRun run(limit, host);
        run.Begin();
        for (int i = 0; i < n; ++i) run.Add(float(i) / 255.0f, 1.0f - float(i) / 300.0f);
        ASSERT_NO_FATAL_FAILURE(run.CommitAndCheck("added"));

        run.Begin();
        for (size_t i = 0; i < run.live.size(); i += 3)
          run.Move(i, run.live[i]->x + 0.01f, run.live[i]->y * 0.5f);
        ASSERT_NO_FATAL_FAILURE(run.CommitAndCheck("moved"));

        run.Begin();
        for (size_t i = run.live.size(); i-- > 0;)
          if (i % 4 == 0) run.Remove(i);
        run.Add(0.5f, 0.25f);
        ASSERT_NO_FATAL_FAILURE(run.CommitAndCheck("removed"));

        run.Begin();
        ASSERT_NO_FATAL_FAILURE(run.CommitAndCheck("still"));
      }
    }
  }
}

}  // namespace
}  // namespace nuvix
