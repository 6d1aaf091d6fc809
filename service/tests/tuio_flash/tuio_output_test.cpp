// The TUIO output's cursor table and what it sends: areas without TUIO, a touch moving
// between destinations, the silence time-out, shared destinations, the rescale to the
// primary monitor and the 255-cursor limit.
#include "service/outputs/tuio_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "common/hardware_dev_config.h"
#include "service/outputs/process_outputs.h"
#include "service/tests/mapper/point_frame.h"
#include "service/tests/tuio_flash/tuio_decode.h"

namespace nuvix {
namespace {

using test::PointFrame;

// Feeds CTuioOutput hand-made frames under a fake clock and checks both the destination table and
// the bundles sent. Frame hands points to ProcessFrame, Sink decodes each datagram into g_sent,
// and Destination and SentTo pick out what concerns one receiver. Clock, sink and table are shared
// by the whole process, so the fixture installs them before a test attaches anything and removes
// them afterwards. An address and port name one destination, which several areas and devices can
// share.
constexpr uint32_t kA = MakeIpv4(127, 0, 0, 1);
constexpr uint32_t kB = MakeIpv4(127, 0, 0, 2);

uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

struct Sent {
  uint32_t address;
  uint16_t port;
  test::TuioBundle bundle;
};
std::vector<Sent> g_sent;
void Sink(void*, uint32_t address, uint16_t port, const char* data, size_t size) {
  g_sent.push_back({address, port, test::DecodeTuio(data, size)});
}

TouchPoint Point(uint8_t touchId, uint8_t rect, float x, float y, uint8_t state = kTouchMove,
                 uint8_t monitor = 0) {
  TouchPoint p;
  p.touchId = touchId;
  p.touchRectId = rect;
  p.monitorId = monitor;
  p.state = state;
  p.x = std::bit_cast<int32_t>(x);
  p.y = std::bit_cast<int32_t>(y);
  return p;
}

// Without an area the entry gets eight zeros. Tests that are not about rescaling use that, and
// their points keep their values, as the 0.6 in the test with two destinations shows.
TuioSetupEntry Entry(uint8_t rect, uint32_t address, uint16_t port, std::array<int32_t, 8> area = {}) {
  TuioSetupEntry e;
  e.touchRectId = rect;
  e.address = address;
  e.port = port;
  e.area = area;
  return e;
}

class TuioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 10000;
    g_sent.clear();
    SetTuioClock(&FakeNow);
    SetTuioDatagramSink(&Sink, nullptr);
    InitTuioOutputState();
  }
  // The table is freed while the fake sink and clock are still in place, so anything sent at that
  // moment would still end up in g_sent.
  void TearDown() override {
    FreeTuioOutputs();
    SetTuioDatagramSink(nullptr, nullptr);
    SetTuioClock(nullptr);
  }
  static bool Frame(CTuioOutput& out, std::vector<TouchPoint> points) {
    PointFrame f(std::move(points));
    return out.ProcessFrame(f.buffer);
  }
  // A destination missing from the table gives a default view. Empty slots therefore do not tell
  // whether the destination itself still exists; tests that need to know look at
  // TuioDestinationTable.
  static TuioDestinationView Destination(uint32_t address, uint16_t port) {
    for (const TuioDestinationView& d : TuioDestinationTable())
      if (d.address == address && d.port == port) return d;
    return {};
  }
  static std::vector<Sent> SentTo(uint32_t address) {
    std::vector<Sent> out;
    for (const Sent& s : g_sent)
      if (s.address == address) out.push_back(s);
    return out;
  }
};

TEST_F(TuioOutputTest, ATouchInAnAreaWithoutTuioHasNoCursorAndOneSlidingThereLosesIt) {
  CTuioOutput out;
  const TuioSetupEntry e = Entry(1, kA, 3333);
  out.Attach(&e, 1);
  ASSERT_TRUE(Frame(out, {Point(3, 2, 0.5f, 0.5f, kTouchDown)}));  // area 2 sends no TUIO
  EXPECT_TRUE(Destination(kA, 3333).slots.empty());
  EXPECT_TRUE(g_sent.empty()) << "a destination without cursors sends nothing";

  Frame(out, {Point(4, 1, 0.2f, 0.3f, kTouchDown)});
  ASSERT_EQ(Destination(kA, 3333).slots.size(), 1u);
  const int32_t session = Destination(kA, 3333).slots[0].sessionId;
  Frame(out, {Point(4, 2, 0.9f, 0.3f)});  // slides into area 2
  EXPECT_TRUE(Destination(kA, 3333).slots.empty());
  // The frame in area 2 sent nothing, so these two are the touch going down and its slide out of
  // area 1. The destination has no cursor left after the slide but must send once more, since the
  // empty alive list is what tells the receiver that the touch has gone.
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].bundle.alive, (std::vector<int32_t>{session}));
  EXPECT_TRUE(g_sent[1].bundle.alive.empty());
  EXPECT_TRUE(g_sent[1].bundle.sets.empty());
}

TEST_F(TuioOutputTest, ATouchMovingToAnotherDestinationLeavesTheFirstAndStartsAnewAtTheSecondInOneFrame) {
  CTuioOutput out;
  const TuioSetupEntry entries[] = {Entry(1, kA, 3333), Entry(2, kB, 3333)};
  out.Attach(entries, 2);
  Frame(out, {Point(7, 1, 0.4f, 0.5f, kTouchDown)});
  Frame(out, {Point(7, 1, 0.45f, 0.5f)});
  g_sent.clear();
  Frame(out, {Point(7, 2, 0.6f, 0.5f)});

  EXPECT_TRUE(Destination(kA, 3333).slots.empty());
  const TuioDestinationView b = Destination(kB, 3333);
  ASSERT_EQ(b.slots.size(), 1u);
  EXPECT_EQ(b.slots[0].touchId, 7);
  EXPECT_FLOAT_EQ(b.slots[0].x, 0.6f);
  const std::vector<Sent> toA = SentTo(kA), toB = SentTo(kB);
  // The frame gives each destination exactly one bundle: an empty alive list for the one left
  // behind, and a single set with a fresh cursor for the new one. Two bundles to either would show
  // the move in steps.
  ASSERT_EQ(toA.size(), 1u);
  ASSERT_EQ(toB.size(), 1u);
  EXPECT_TRUE(toA[0].bundle.alive.empty());
  ASSERT_EQ(toB[0].bundle.sets.size(), 1u);
  EXPECT_EQ(toB[0].bundle.alive, (std::vector<int32_t>{b.slots[0].sessionId}));
}

TEST_F(TuioOutputTest, ASilentTouchLosesItsCursorAtTheFirstFrameMoreThan3000MsLater) {
  CTuioOutput out;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  out.Attach(&e, 1);
  Frame(out, {Point(1, 0, 0.5f, 0.5f, kTouchDown), Point(2, 0, 0.1f, 0.1f, kTouchDown)});
  for (uint64_t t : {1000u, 2000u, 3000u}) {  // touch 1 keeps moving, touch 2 falls silent
    g_now = 10000 + t;
    Frame(out, {Point(1, 0, 0.5f, 0.5f)});
    EXPECT_EQ(Destination(kA, 3333).slots.size(), 2u) << t;
  }
  // Touch 2 was last seen at 10000. At 13000 its silence is exactly 3000 ms and it stays; at 13001
  // it is 3001 ms and it goes. The frame that removes it carries only touch 1, so the time-out has
  // to look at cursors the frame does not mention.
  g_now = 13001;
  Frame(out, {Point(1, 0, 0.5f, 0.5f)});
  const TuioDestinationView d = Destination(kA, 3333);
  ASSERT_EQ(d.slots.size(), 1u);
  EXPECT_EQ(d.slots[0].touchId, 1);
  EXPECT_EQ(g_sent.back().bundle.alive.size(), 1u);
}

TEST_F(TuioOutputTest, DevicesNamingOneAddressShareADestinationAndDetachingRemovesOnlyItsOwnCursors) {
  CTuioOutput dev1, dev2;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  dev1.Attach(&e, 1);
  dev2.Attach(&e, 1);
  ASSERT_EQ(TuioDestinationTable().size(), 1u);
  EXPECT_EQ(Destination(kA, 3333).users, 2u);
  Frame(dev1, {Point(1, 0, 0.1f, 0.1f, kTouchDown)});
  Frame(dev2, {Point(1, 0, 0.9f, 0.9f, kTouchDown)});  // same touch id, other device
  ASSERT_EQ(Destination(kA, 3333).slots.size(), 2u);

  // Detaching sends a bundle at once, without waiting for a frame of the other device: the last
  // one sent must list only the cursor that remains. The slot's owner decides which cursors go, as
  // the touch ids are equal.
  dev1.Detach();
  const TuioDestinationView d = Destination(kA, 3333);
  EXPECT_EQ(d.users, 1u);
  ASSERT_EQ(d.slots.size(), 1u);
  EXPECT_EQ(d.slots[0].owner, dev2.list);
  EXPECT_EQ(g_sent.back().bundle.alive, (std::vector<int32_t>{d.slots[0].sessionId}));
  EXPECT_FALSE(Frame(dev1, {Point(1, 0, 0.1f, 0.1f)}));

  dev2.Detach();  // the last user: its cursor leaves the receiver and the destination goes
  EXPECT_TRUE(TuioDestinationTable().empty());
  EXPECT_TRUE(g_sent.back().bundle.alive.empty());
}

// Monitor X, Y, W, H, then virtual X, Y, W, H.
TEST_F(TuioOutputTest, PositionsAreRescaledToThePrimaryMonitorOnlyWhereTheAreaIsOffTheOrigin) {
  struct Case {
    const char* what;
    std::vector<TuioSetupEntry> entries;
    TouchPoint point;
    float x, y;
  };
  const std::array<int32_t, 8> primary{0, 0, 1920, 1080, 0, 0, 1920, 1080};
  const std::array<int32_t, 8> right{1920, 0, 1280, 1024, 1920, 0, 1280, 1024};
  const std::array<int32_t, 8> sizeless{0, 0, 0, 1080, 0, 0, 1920, 1080};
  // For the area right of the primary, x is (1280 * 0.5 + 1920) / 1920 = 2560 / 1920, about 1.333,
  // and y is 512 / 1080, about 0.474. An x above 1 is kept, since the point lies beyond the
  // primary's right edge.
  const Case cases[] = {
      {"a single area at the origin is sent unscaled",
       {Entry(0, kA, 1, primary)},
       Point(1, 0, 0.5f, 0.5f),
       0.5f,
       0.5f},
      {"a single area off the origin has nothing to scale to",
       {Entry(0, kA, 1, right)},
       Point(1, 0, 0.5f, 0.5f),
       0.5f,
       0.5f},
      {"the primary area itself",
       {Entry(0, kA, 1, primary), Entry(1, kA, 1, right)},
       Point(1, 0, 0.5f, 0.5f),
       0.5f,
       0.5f},
      {"an area right of the primary",
       {Entry(0, kA, 1, primary), Entry(1, kA, 1, right)},
       Point(1, 1, 0.5f, 0.5f),
       (1280 * 0.5f + 1920) / 1920,
       (1024 * 0.5f) / 1080},
      {"a primary without a width leaves the point unscaled",
       {Entry(0, kA, 1, sizeless), Entry(1, kA, 1, right)},
       Point(1, 1, 0.5f, 0.5f),
       0.5f,
       0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTuioOutput out;
    out.Attach(c.entries.data(), int(c.entries.size()));
    // RescaleToPrimary changes the point in place, so it gets a copy. The frame below must start
    // from the unscaled point, or it would be scaled twice.
    TouchPoint p = c.point;
    // No output is passed in: the function works from the areas the Attach above made known, which
    // is why each case attaches its own and detaches at the end.
    RescaleToPrimary(p);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(p.x), c.x);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(p.y), c.y);
    Frame(out, {c.point});
    const TuioDestinationView d = Destination(kA, 1);
    ASSERT_EQ(d.slots.size(), 1u);
    EXPECT_FLOAT_EQ(d.slots[0].x, c.x);
    // Dividing by the width of 0 in the sizeless case would give infinity, and that must not reach
    // a receiver.
    EXPECT_TRUE(std::isfinite(g_sent.back().bundle.sets.at(0).x));
    out.Detach();
  }
}

TEST_F(TuioOutputTest, AddressesThatNameNoDestinationAreDroppedAndAFullDestinationTakesNoNewCursor) {
  CTuioOutput none;
  const TuioSetupEntry bad[] = {Entry(0, 0, 3333), Entry(1, 0xFFFFFFFFu, 3333)};
  EXPECT_TRUE(none.Attach(bad, 2));
  EXPECT_TRUE(TuioDestinationTable().empty());
  EXPECT_TRUE(Frame(none, {Point(1, 0, 0.5f, 0.5f, kTouchDown)}));
  EXPECT_TRUE(g_sent.empty());

  CTuioOutput out;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  out.Attach(&e, 1);
  std::vector<TouchPoint> many;
  // Ids 0 to 255 are 256 different touches, one more than a destination holds, and dividing by 256
  // keeps x below 1.
  for (int i = 0; i < 256; ++i) many.push_back(Point(uint8_t(i), 0, float(i) / 256, 0.5f, kTouchDown));
  Frame(out, many);
  EXPECT_EQ(Destination(kA, 3333).slots.size(), 255u);
  ASSERT_FALSE(g_sent.empty());
  for (const Sent& s : g_sent) {
    EXPECT_TRUE(s.bundle.wellFormed);
    EXPECT_EQ(s.bundle.alive.size(), 255u);
  }
}

TEST_F(TuioOutputTest, ALiftedTouchLeavesAndItsNextTouchGetsANewSession) {
  CTuioOutput out;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  out.Attach(&e, 1);
  Frame(out, {Point(1, 0, 0.5f, 0.5f, kTouchDown)});
  const int32_t first = Destination(kA, 3333).slots.at(0).sessionId;
  Frame(out, {Point(1, 0, 0.5f, 0.5f, kTouchUp)});
  EXPECT_TRUE(Destination(kA, 3333).slots.empty());
  EXPECT_TRUE(g_sent.back().bundle.alive.empty());
  Frame(out, {Point(1, 0, 0.5f, 0.5f, kTouchDown)});
  // The touch id is the same as before, so only the session id can tell a receiver that this is a
  // new contact and not the old one going on.
  EXPECT_NE(Destination(kA, 3333).slots.at(0).sessionId, first);
}

// Run under TSan too: output threads of two devices on one destination.
TEST_F(TuioOutputTest, TwoDevicesSendingAtOnceShareTheDestinationSafely) {
  CTuioOutput dev1, dev2;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  dev1.Attach(&e, 1);
  dev2.Attach(&e, 1);
  auto run = [](CTuioOutput* out, uint8_t touch) {
    for (int i = 0; i < 300; ++i)
      Frame(*out, {Point(touch, float(i) / 300, 0.5f, i == 0 ? kTouchDown : kTouchMove)});
  };
  std::thread a(run, &dev1, uint8_t(1)), b(run, &dev2, uint8_t(2));
  a.join();
  b.join();
  // One cursor for each device must be left: neither thread may have removed or taken over the
  // other's.
  EXPECT_EQ(Destination(kA, 3333).slots.size(), 2u);
  dev1.Detach();
  dev2.Detach();
  EXPECT_TRUE(TuioDestinationTable().empty());
  // Read only after both threads were joined, since their frames append to g_sent. The order check
  // would show a bundle into which the messages of two frames had been mixed.
  for (const Sent& s : g_sent) EXPECT_TRUE(s.bundle.wellFormed && test::InTuioOrder(s.bundle));
}

TEST_F(TuioOutputTest, WithoutTheTuioStateNothingAttaches) {
  // Undoes the fixture's set-up, after which Attach and ProcessFrame must both report failure and
  // Detach must do nothing harmful. TearDown frees the outputs again, so freeing twice in a row
  // has to work.
  FreeTuioOutputs();
  CTuioOutput out;
  const TuioSetupEntry e = Entry(0, kA, 3333);
  EXPECT_FALSE(out.Attach(&e, 1));
  EXPECT_FALSE(Frame(out, {Point(1, 0, 0.5f, 0.5f, kTouchDown)}));
  out.Detach();
}

}  // namespace
}  // namespace nuvix
