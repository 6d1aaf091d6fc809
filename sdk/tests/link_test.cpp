// The client link against a scripted service: connecting through refusals, requests and
// their replies, link loss and reconnect, the event queue, malformed events and function
// actions.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "sdk/src/sdk_user.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/scoped_time_scale.h"

namespace {

using touchlink_test::Bytes;
using touchlink_test::Loopback;
using touchlink_test::ReplyMessage;
using touchlink_test::ScriptedService;

// What the callbacks saw, shared with the dispatch thread.
struct Seen {
  // Held by the callbacks while they write the fields below, and by Wait whenever it evaluates its
  // predicate.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> connects;  // 1 connected, 0 disconnected
  std::vector<DeviceState> states;
  std::vector<std::pair<int, DeviceInfo>> plugs;
  struct Frame {
    uint32_t deviceId;
    std::vector<TouchPointInfo> points;
    std::vector<std::vector<TouchTrailPoint>> trails;
  };
  std::vector<Frame> frames;
  bool blockStates = false;  // the state callback waits while set

  // Returns the predicate's last value, so false means ms ran out. The predicate runs with the
  // mutex held: it can read the fields directly but must not lock the mutex again.
  template <class P>
  bool Wait(P pred, int ms = 5000) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
  }
};
// The callbacks are plain functions with no fixture at hand and reach the running test's record
// through this pointer. They never check it for null, so it has to stay set for as long as a
// callback can run.
Seen* g_seen = nullptr;

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_seen->mutex);
  g_seen->connects.push_back(connected);
  g_seen->cv.notify_all();
}
// The state is recorded before the wait, so a test can see that an event arrived while its
// callback is still held here. The wait gives up the mutex, which lets the test clear blockStates;
// the clearing must be followed by a notify.
void OnState(DeviceState* s, uint32_t) {
  std::unique_lock lock(g_seen->mutex);
  g_seen->states.push_back(*s);
  g_seen->cv.notify_all();
  g_seen->cv.wait(lock, [] { return !g_seen->blockStates; });
}
void OnPlug(int plugged, DeviceInfo* info, uint32_t) {
  std::lock_guard lock(g_seen->mutex);
  g_seen->plugs.emplace_back(plugged, *info);
  g_seen->cv.notify_all();
}
// Trails come as linked lists, so each is walked and flattened into its own vector. The copied
// points still carry the client's trail pointers; tests should read trails[i], which belongs to
// the copy. The copying is done before the lock is taken.
void OnFrame(TouchPointFrame* f, uint32_t) {
  Seen::Frame copy{f->deviceId, {}, {}};
  for (int i = 0; i < f->pointCount; ++i) {
    copy.points.push_back(f->points[i]);
    std::vector<TouchTrailPoint> trail;
    for (const TouchTrailPoint* t = f->points[i].trail; t != nullptr; t = t->next) trail.push_back(*t);
    // The count in the point must agree with the length of its list, in every frame of every test.
    EXPECT_EQ(trail.size(), f->points[i].trailCount);
    copy.trails.push_back(trail);
  }
  std::lock_guard lock(g_seen->mutex);
  g_seen->frames.push_back(std::move(copy));
  g_seen->cv.notify_all();
}

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// 13 bytes: the code, the device id, then the same eight bytes a reply to command 3 carries as
// data (rate, 4, 2, four zeros). Tests tell events apart by the id.
Bytes StateEvent(uint32_t id, uint16_t rate = 60) {
  Bytes m = {0x33};
  Put32(m, id);
  Put16(m, rate);
  m.push_back(4);
  m.push_back(2);
  Put32(m, 0);
  return m;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = &seen_; }
  // The order matters. A dispatch thread held in OnState is let go first, then the client stops,
  // and only then is g_seen cleared, because a callback still running would dereference it.
  void TearDown() override {
    {
      std::lock_guard lock(seen_.mutex);
      seen_.blockStates = false;
    }
    seen_.cv.notify_all();
    user_.Stop();
    g_seen = nullptr;
  }
  // Callbacks are registered before Start so that the first connect report cannot be missed. It
  // returns on the first report, and tests that index connects count on that entry being number 0.
  void StartAndConnect() {
    user_.SetConnectCallback(OnConnect, 0);
    user_.SetStateCallback(OnState, 0);
    user_.SetPluginCallback(OnPlug, 0);
    user_.SetTouchFrameCallback(OnFrame, 0);
    ASSERT_EQ(user_.Start(Loopback(), service_.Port(), nullptr), 0);
    ASSERT_TRUE(seen_.Wait([&] { return !seen_.connects.empty(); })) << "no connect";
  }
  // Every datagram the client has sent so far has been handled once this returns: the
  // probe's answer comes after them.
  void Sync() {
    // Taken before the probe goes out, so the answer to an earlier Sync, which has the same bytes,
    // cannot end this wait.
    const size_t from = service_.ReceivedCount();
    const uint8_t slot = service_.Slot();
    service_.Send(Bytes{5, 1, slot});
    ASSERT_TRUE(service_.WaitFor([&](const Bytes& d) { return d == Bytes{5, 2, slot}; }, from));
  }

  // Members are destroyed in reverse order: the client goes first, while the service it talks to
  // and the record its callbacks write to still exist.
  Seen seen_;
  ScriptedService service_;
  SdkUser user_;
};

// Refusals are set before the client starts, so the first five hellos all meet them. Slots count
// up and go from 254 to 1: starting at 252, the six hellos would carry 252, 253, 254, 1, 2, 3.
TEST_F(LinkTest, FiveSlotRefusalsRaiseTheSlotByFiveAndTheSixthHelloConnects) {
  service_.RefuseHellos(5);
  StartAndConnect();
  std::vector<uint8_t> slots;
  for (const Bytes& d : service_.Received())
    if (d.size() == 136 && d[0] == 5 && d[1] == 0) slots.push_back(d[4]);
  ASSERT_EQ(slots.size(), 6u);
  for (size_t i = 1; i < slots.size(); ++i) {
    EXPECT_NE(slots[i], 0) << "slot 0 reads as the echo";
    EXPECT_EQ(slots[i], slots[i - 1] >= 254 ? 1 : slots[i - 1] + 1);
  }
  EXPECT_NE(slots[0], 0);
  // Both ends must have settled on the slot of the accepted hello, not on that of a refused one.
  EXPECT_EQ(user_.SlotByte(), slots.back());
  EXPECT_EQ(service_.Slot(), slots.back());
  // The hello left from the socket the replies come to.
  EXPECT_EQ(service_.ClientPort(), user_.LocalPort());
}

// The first request stays unanswered. The second gets two replies, the first request's tag with
// rate 99 and then its own tag with rate 60, so a client that matched on the command alone would
// return 99.
TEST_F(LinkTest, AReplyWithAStaleTagIsDroppedAndTheRequestTimesOut) {
  nuvix::test::ScopedTimeScale fast(50);
  uint8_t firstTag = 0;
  service_.SetHandler([&](const touchlink_test::Request& r) -> std::optional<Bytes> {
    if (r.command != 3) return std::nullopt;
    Bytes state = {60, 0, 4, 2, 0, 0, 0, 0};
    // Zero stands for "no request seen yet"; from the second request on it holds the tag to
    // replay.
    if (firstTag == 0) {
      firstTag = r.tag;  // the first request gets no reply in time
      return std::nullopt;
    }
    // The late reply of the first request, then the right one.
    const Bytes stale = ReplyMessage(3, 0, {99, 0, 1, 1, 0, 0, 0, 0});
    // The service calls the handler with none of its mutexes held, so the handler may send by
    // itself. This datagram leaves before the returned reply does, so the stale one arrives first.
    service_.SendMessage(firstTag, stale);
    return ReplyMessage(3, 0, state);
  });
  StartAndConnect();
  DeviceState s{};
  s.deviceId = 7;
  EXPECT_EQ(GetDeviceState(&s, &user_), SDK_ERR_TIMEOUT);
  EXPECT_EQ(GetDeviceState(&s, &user_), 0);
  EXPECT_EQ(s.frameRate, 60);
  EXPECT_EQ(s.runState, 4);

  // A reply whose tag is not the waiting request's: 8.
  service_.SetHandler([&](const touchlink_test::Request& r) -> std::optional<Bytes> {
    // Command, status and data are all valid here; the tag, one too low, is the only thing that
    // can make the request time out.
    service_.SendMessage(uint8_t(r.tag - 1), ReplyMessage(r.command, 0, {60, 0, 4, 2, 0, 0, 0, 0}));
    return std::nullopt;
  });
  EXPECT_EQ(GetDeviceState(&s, &user_), SDK_ERR_TIMEOUT);
}

TEST_F(LinkTest, OrdinaryRequestsFromTwoThreadsEachGetTheirOwnReply) {
  service_.SetHandler([](const touchlink_test::Request& r) -> std::optional<Bytes> {
    if (r.command != 3 || r.data.size() != 4) return std::nullopt;
    // The reply gives the low 16 bits of the device id back as the frame rate, which ties each
    // reply to its request: id 1005 is sent as ED 03 and must come back as rate 1005.
    const uint16_t id = uint16_t(r.data[0] | (r.data[1] << 8));
    return ReplyMessage(3, 0, {uint8_t(id), uint8_t(id >> 8), 4, 2, 0, 0, 0, 0});
  });
  StartAndConnect();
  // The two ranges, 1000 to 1029 and 2000 to 2029, do not overlap, so a reply handed to the wrong
  // thread shows up as a wrong rate. Ids must stay below 65536 to survive the 16-bit echo. Each
  // thread counts in its own integer, read only after the join.
  auto worker = [&](uint32_t base, int* failures) {
    for (uint32_t i = 0; i < 30; ++i) {
      DeviceState s{};
      s.deviceId = base + i;
      if (GetDeviceState(&s, &user_) != 0 || s.frameRate != base + i) ++*failures;
    }
  };
  int failA = 0, failB = 0;
  std::thread a(worker, 1000, &failA), b(worker, 2000, &failB);
  a.join();
  b.join();
  EXPECT_EQ(failA, 0);
  EXPECT_EQ(failB, 0);
}

TEST_F(LinkTest, FourSilentTicksLoseTheLinkAndTheClientConnectsAgain) {
  nuvix::test::ScopedTimeScale fast(10);
  StartAndConnect();
  // Counts every datagram so far, not just hellos. It serves as the start index for the wait
  // below, so only a hello sent after this point satisfies it.
  const size_t hellosBefore = service_.Received().size();
  // The service says nothing from here on: four ticks of silence.
  ASSERT_TRUE(seen_.Wait([&] { return seen_.connects.size() >= 3; }, 10000));
  EXPECT_EQ(seen_.connects[0], 1);
  EXPECT_EQ(seen_.connects[1], 0);
  EXPECT_EQ(seen_.connects[2], 1);
  EXPECT_TRUE(service_.WaitFor([](const Bytes& d) { return d.size() == 136; }, hellosBefore));
  EXPECT_TRUE(user_.Connected());
}

TEST_F(LinkTest, TheServiceStoppingIsALostLink) {
  StartAndConnect();
  service_.Send(Bytes{6, 1});
  // At least two, not exactly two: the service still accepts hellos, so a reconnect may already
  // have added a third entry.
  ASSERT_TRUE(seen_.Wait([&] { return seen_.connects.size() >= 2; }));
  EXPECT_EQ(seen_.connects[1], 0);
}

// Event 1 sits in the callback and still holds its node, events 2 to 64 queue behind it, and event
// 65 finds no node free.
TEST_F(LinkTest, WithTheCallbackBlocked64EventsArriveInOrderAndThe65thIsDropped) {
  StartAndConnect();
  {
    std::lock_guard lock(seen_.mutex);
    seen_.blockStates = true;
  }
  for (uint32_t id = 1; id <= 65; ++id) service_.SendEvent(StateEvent(id));
  // All 65 events must have reached the client before the callback is released. Otherwise a node
  // freed early could take in event 65 and the drop would not happen.
  Sync();
  {
    std::lock_guard lock(seen_.mutex);
    seen_.blockStates = false;
  }
  seen_.cv.notify_all();
  ASSERT_TRUE(seen_.Wait([&] { return seen_.states.size() >= 64; }));
  Sync();
  // Nodes are free again: a later event is delivered.
  service_.SendEvent(StateEvent(100));
  ASSERT_TRUE(seen_.Wait([&] { return seen_.states.size() >= 65; }));
  std::lock_guard lock(seen_.mutex);
  // Had event 65 been kept, it would sit at index 64 ahead of event 100, so the exact size and the
  // last id together prove the drop.
  ASSERT_EQ(seen_.states.size(), 65u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(seen_.states[i].deviceId, i + 1);
  EXPECT_EQ(seen_.states[64].deviceId, 100u);
}

TEST_F(LinkTest, DatagramsFromAnyoneButTheServiceNeverReachTheLink) {
  StartAndConnect();
  // Another local process sends a well-formed event, a function action and a stop to the
  // client's port.
  nuvix::UniqueFd stranger(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(user_.LocalPort());
  // The stranger uses the right slot and the event tag, so its datagrams differ from real ones
  // only in where they come from, apart from the sequence number.
  const uint8_t slot = service_.Slot();
  for (Bytes m : {StateEvent(66), Bytes{6, 1}}) {
    // The stop goes out as it is; the state event first gets the four-byte data header of kind,
    // slot, tag and sequence.
    Bytes d = m[0] == 6 ? m : Bytes{0, slot, 255, 200};
    if (m[0] != 6) d.insert(d.end(), m.begin(), m.end());
    ::sendto(stranger.Get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Sent after the stranger's datagrams, so when 67 arrives they have already had their chance.
  // Had they been accepted, state 66 or a disconnect would be on record.
  service_.SendEvent(StateEvent(67));
  ASSERT_TRUE(seen_.Wait([&] { return !seen_.states.empty(); }));
  Sync();
  std::lock_guard lock(seen_.mutex);
  ASSERT_EQ(seen_.states.size(), 1u);
  EXPECT_EQ(seen_.states[0].deviceId, 67u);
  EXPECT_EQ(seen_.connects, std::vector<int>{1});
}

TEST_F(LinkTest, StoppingWhileConnectedSaysGoodbyeOnce) {
  StartAndConnect();
  const uint8_t slot = service_.Slot();
  const size_t from = service_.ReceivedCount();
  user_.Stop();
  ASSERT_TRUE(service_.WaitFor([&](const Bytes& d) { return d == Bytes{6, 0, slot}; }, from));
  // Counted before TearDown, which calls Stop a second time.
  size_t byes = 0;
  for (const Bytes& d : service_.Received())
    if (d.size() == 3 && d[0] == 6) ++byes;
  EXPECT_EQ(byes, 1u);
  EXPECT_FALSE(user_.Connected());
}

// ---- events ----

Bytes WirePoint(uint8_t id, uint8_t state, int32_t x) {
  // 40 bytes. The values differ from field to field so that a misread offset shows: the 16-bit run
  // is 100 to 103 and the closing 32-bit run is 10 to 13, whose last value the frame test expects
  // as area.
  Bytes p = {id, state, 1, 2};
  Put16(p, 1366);
  Put16(p, 768);
  for (int i = 0; i < 4; ++i) Put16(p, uint16_t(100 + i));
  Put32(p, 500);
  Put32(p, uint32_t(x));
  for (int i = 0; i < 4; ++i) Put32(p, uint32_t(10 + i));
  return p;
}

// A five-byte head, then m entries of 12 bytes. Entry k holds k, k+1, 10k and 20k, so entry 1
// reads 1, 2, 10, 20.
Bytes TrailBlock(uint8_t id, uint32_t m) {
  Bytes b = {id};
  Put32(b, m);
  for (uint32_t k = 0; k < m; ++k) {
    Put16(b, uint16_t(k));
    Put16(b, uint16_t(k + 1));
    Put32(b, k * 10);
    Put32(b, k * 20);
  }
  return b;
}

// A seven-byte head with the point count at offset 5 and the block count at offset 6. The counts
// are not checked against each other, which lets a test build a frame with more blocks than
// points.
Bytes Frame(uint32_t device, std::vector<Bytes> points, std::vector<Bytes> blocks) {
  Bytes m = {0x32};
  Put32(m, device);
  m.push_back(uint8_t(points.size()));
  m.push_back(uint8_t(blocks.size()));
  for (auto& p : points) m.insert(m.end(), p.begin(), p.end());
  for (auto& b : blocks) m.insert(m.end(), b.begin(), b.end());
  return m;
}

// The code, an 85-byte record and then the path. The length n written into the record is
// independent of pathUnits, so the two can be made to disagree. pathUnits includes the closing
// zero: 4 gives "aaa" and a terminator.
Bytes DeviceEvent(uint8_t code, uint32_t id, uint32_t n, size_t pathUnits) {
  Bytes m = {code};
  Bytes r(85, 0);
  nuvix::StoreU32(&r[0], id);
  std::memcpy(&r[4], "ZSIM00000000001", 15);
  nuvix::StoreU16(&r[60], 4095);
  nuvix::StoreU16(&r[62], 2047);
  r[76] = 'S';
  nuvix::StoreU32(&r[70], n);
  m.insert(m.end(), r.begin(), r.end());
  for (size_t i = 0; i + 1 < pathUnits; ++i) Put16(m, u'a');
  if (pathUnits > 0) Put16(m, 0);
  return m;
}

// A block without a matching point is ignored and does not cost the frame: both points arrive, and
// point 4 has an empty trail.
TEST_F(LinkTest, TouchFramesArriveWithTheirTrailsOnTheMatchingPoint) {
  StartAndConnect();
  // Point 3 gets two trail entries; the block for touch id 7 matches no point.
  service_.SendEvent(
      Frame(9, {WirePoint(3, 0, 111), WirePoint(4, 1, 222)}, {TrailBlock(3, 2), TrailBlock(7, 1)}));
  ASSERT_TRUE(seen_.Wait([&] { return !seen_.frames.empty(); }));
  std::lock_guard lock(seen_.mutex);
  const Seen::Frame& f = seen_.frames[0];
  EXPECT_EQ(f.deviceId, 9u);
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_EQ(f.points[0].touchId, 3);
  EXPECT_EQ(f.points[0].x, 111);
  EXPECT_EQ(f.points[0].xRange, 1366);
  EXPECT_EQ(f.points[0].rawArea, 500u);
  EXPECT_EQ(f.points[1].state, 1);
  EXPECT_EQ(f.points[1].area, 13);
  ASSERT_EQ(f.trails[0].size(), 2u);
  EXPECT_EQ(f.trails[0][1].rawX, 1);
  EXPECT_EQ(f.trails[0][1].y, 20);
  EXPECT_TRUE(f.trails[1].empty());
}

TEST_F(LinkTest, MalformedEventsAreDroppedAndTheNextOneStillArrives) {
  StartAndConnect();
  Bytes extra = Frame(1, {WirePoint(1, 0, 5)}, {});
  extra.push_back(0);
  Bytes wrap = Frame(1, {WirePoint(1, 0, 5)}, {});
  wrap[6] = 1;  // one block, whose m x 12 wraps to 8 in 32 bits
  Bytes block = {1};
  // 0x15555556 x 12 is 2^32 + 8. The block is given exactly 8 bytes of entries, so a length
  // computed in 32 bits would match and the check has to be done in a wider type.
  Put32(block, 0x15555556u);
  block.resize(block.size() + 8);
  wrap.insert(wrap.end(), block.begin(), block.end());
  Bytes shortState = StateEvent(1);
  shortState.pop_back();
  const std::vector<Bytes> bad = {
      Frame(1, {WirePoint(1, 0, 5)}, {TrailBlock(1, 1), TrailBlock(1, 1)}),  // B > P
      extra,                                                                 // one byte too many
      wrap,
      DeviceEvent(0x34, 1, 260, 260),  // n of 260
      DeviceEvent(0x35, 1, 3, 2),      // path shorter than n
      shortState,                      // 12-byte state event
      Bytes{0x32, 1, 0},
  };
  // The bad messages go first, so any that got through would be recorded ahead of the two good
  // ones, and the exact counts below would fail.
  for (const Bytes& m : bad) service_.SendEvent(m);
  service_.SendEvent(DeviceEvent(0x35, 5, 4, 4));
  service_.SendEvent(StateEvent(42));
  ASSERT_TRUE(seen_.Wait([&] { return !seen_.states.empty(); }));
  Sync();
  std::lock_guard lock(seen_.mutex);
  EXPECT_TRUE(seen_.frames.empty());
  ASSERT_EQ(seen_.states.size(), 1u);
  EXPECT_EQ(seen_.states[0].deviceId, 42u);
  // One entry, for device 5: both malformed device events, which carry id 1, were dropped. Code
  // 0x35 reports as unplugged, hence the 0.
  ASSERT_EQ(seen_.plugs.size(), 1u);
  EXPECT_EQ(seen_.plugs[0].first, 0);
  const DeviceInfo& info = seen_.plugs[0].second;
  EXPECT_EQ(info.deviceId, 5u);
  EXPECT_EQ(info.xRange, 4095);
  EXPECT_EQ(info.yRange, 2047);
  EXPECT_EQ(info.hardwareLetter, 'S');
  EXPECT_EQ(std::u16string(info.devicePath), u"aaa");
  EXPECT_EQ(std::string(info.serialNumber, 15), "ZSIM00000000001");
}

// ---- function actions ----

Bytes Action(uint8_t kind, std::u16string_view text, uint32_t msg, uint32_t w, uint32_t l,
             std::array<int32_t, 3> mods, std::array<int32_t, 5> keys) {
  // Fixed 111 bytes: text at 2, the three message numbers at 66, 70 and 74, modifiers from 78,
  // keys from 90. Unset fields and the last byte stay zero.
  Bytes m(111, 0);
  m[0] = 0x3F;
  m[1] = kind;
  // Text of 32 units fills the field to its end and leaves no terminating zero; longer text is
  // cut.
  for (size_t i = 0; i < text.size() && i < 32; ++i) nuvix::StoreU16(&m[2 + 2 * i], text[i]);
  nuvix::StoreU32(&m[66], msg);
  nuvix::StoreU32(&m[70], w);
  nuvix::StoreU32(&m[74], l);
  for (int i = 0; i < 3; ++i) nuvix::StoreU32(&m[78 + 4 * i], uint32_t(mods[i]));
  for (int i = 0; i < 5; ++i) nuvix::StoreU32(&m[90 + 4 * i], uint32_t(keys[i]));
  return m;
}

TEST_F(LinkTest, FunctionActionsPressKeysAndSendWindowMessages) {
  auto injector = std::make_shared<nuvix::RecordingInputInjector>();
  auto messenger = std::make_shared<nuvix::RecordingWindowMessenger>();
  // A title of 32 units reaches the messenger cut at unit 31.
  const std::u16string title32(32, u'T');
  // The window bears the 31-unit title while the action carries all 32 units, so the post below
  // happens only if the client cuts the title before looking it up.
  const uint64_t window = messenger->AddWindow(title32.substr(0, 31));
  user_.SetFunctionActionsForTest(std::make_unique<nuvix::client::FunctionActions>(injector, messenger));
  StartAndConnect();
  // Key 0x1E43 splits into scan code 0x1E and key 0x43. The zeros and -5 must produce nothing. The
  // modifier goes down first and comes up last, around the key.
  service_.SendEvent(Action(1, u"", 0, 0, 0, {0x11, 0, 0}, {0x1E43, 0, -5, 0, 0}));
  service_.SendEvent(Action(2, u"NuvixShortcut", 0, 11, 12, {}, {}));
  service_.SendEvent(Action(3, title32, 0x401, 21, 22, {}, {}));
  // Neither this action nor the next may leave a trace: no window has this title, and kind 9
  // presses nothing although it carries a modifier.
  service_.SendEvent(Action(3, u"no such window", 0x402, 0, 0, {}, {}));
  service_.SendEvent(Action(9, u"", 0, 0, 0, {0x11, 0, 0}, {}));
  Sync();

  using E = nuvix::RecordingInputInjector::Event;
  const std::vector<E> expected = {
      {E::Key, 0, 0, nuvix::PointerButton::Left, true, 0x11, 0},
      {E::Key, 0, 0, nuvix::PointerButton::Left, true, 0x43, 0x1E},
      {E::Key, 0, 0, nuvix::PointerButton::Left, false, 0x43, 0x1E},
      {E::Key, 0, 0, nuvix::PointerButton::Left, false, 0x11, 0},
  };
  EXPECT_EQ(injector->Events(), expected);
  using C = nuvix::RecordingWindowMessenger::Call;
  // The broadcast must carry the number registered for the name, not the zero in the action's
  // message field.
  const uint32_t registered = messenger->RegisterMessage(u"NuvixShortcut");
  const std::vector<C> calls = {{C::Broadcast, 0, registered, 11, 12}, {C::Post, window, 0x401, 21, 22}};
  EXPECT_EQ(messenger->Calls(), calls);
}

}  // namespace

namespace {

TEST_F(LinkTest, WithoutADisplayActionsDoNothingAndSaySoOnce) {
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStderr();
  StartAndConnect();
  // Two actions of different kinds, so that a notice printed per action or per kind would appear
  // twice.
  service_.SendEvent(Action(1, u"", 0, 0, 0, {0x11, 0, 0}, {0x43, 0, 0, 0, 0}));
  service_.SendEvent(Action(2, u"NuvixShortcut", 0, 1, 2, {}, {}));
  Sync();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "TouchLinkV7: shortcut actions do nothing";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // The search resumes one past the first match. The assertion above has to come first: with no
  // match, npos + 1 would wrap to 0.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
  EXPECT_TRUE(user_.Connected());
}

}  // namespace
