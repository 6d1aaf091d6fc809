/*
 * Drives CTouchSystem through a fake core variant, so that loading, settings, feeding, processing
 * and point collection can be tested without a real touch algorithm. Load reaches FakeCreate,
 * which carves the input records from the arena and attaches the fixture's FakeVariant. Feeds then
 * end in FakeFeed, ProcessFrame in the logging stages, and CollectPoints reads the Tracks through
 * the view FakePoints fills in. The fake's functions share the global ctl, which SetUp resets for
 * each test, and a test has to load a blob before the system accepts anything. The frame timing
 * rule and the TouchPool allocator are tested on their own, without the fake.
 */
#include "touchcore/touch_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "touchcore/core_arena.h"
#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix {
namespace {

// ---------------------------------------------------------------------------------------
// A fake core variant: enough of a variant to drive every path of CTouchSystem.

struct FakeTrack {
  TrackReport report;  // first member: the view maps between the two
  // TrailWalk visits these nodes by index, while the next links serve the report cursor. A test
  // can therefore give a node a null next and still see it in the trail.
  TrailNode ring[8];
  int ringSize = 0;
  FakeTrack* next = nullptr;
};

// Stands in for a core's own state. The fixture owns it, and the tests write Tracks and flags into
// it directly, as a core's stages would.
struct FakeVariant {
  uint16_t reportFlags = 0;
  FakeTrack tracks[64];
  int trackCount = 0;
  uint32_t lastFrame = 0;
  uint8_t interval = 10;
  const uint8_t* payload = nullptr;
  uint32_t scanWord = 0;
};

struct FakeControl {
  bool createFails = false;
  // What FakeConfigure returns; 0 is success, and any other result word makes ApplySettings take
  // its failure path.
  uint32_t configureResult = 0;
  int configureCalls = 0, resetCalls = 0, afterCalls = 0;
  std::vector<std::string> log;
  FakeVariant* variant = nullptr;
};

// The ops are plain functions that receive only a CoreHandle, which may not have a variant yet, so
// the switches and counters they need are kept in a global.
FakeControl ctl;
constexpr uint16_t kCapacity = 26;  // the blob's beam count

// Returns early on any failure, before h->variant is set. A null variant is how the system learns
// that the core is unusable.
uint32_t FakeCreate(CoreHandle* h, uint8_t* block, uint32_t size) {
  if (ctl.createFails) return ResultWord(CoreResult::kBadLayout);
  CoreArena* arena = CoreArena::Initialise(block, size, 64);
  if (!arena) return ResultWord(CoreResult::kArenaFull);
  // Feeding needs two records: one the core reads and one the next frame is written to. Each gets
  // its own data buffer of kCapacity bytes.
  for (CoreInputFrame** slot : {&h->currentInput, &h->spareInput}) {
    auto* f = static_cast<CoreInputFrame*>(arena->CarveKept(sizeof(CoreInputFrame)));
    auto* data = static_cast<uint8_t*>(arena->CarveKept(kCapacity));
    if (!f || !data) return ResultWord(CoreResult::kArenaFull);
    *f = CoreInputFrame{};
    f->marker = kInputFrameMarker;
    f->data = data;
    std::memset(data, 0, kCapacity);
    *slot = f;
  }
  // Set last, when both input records exist, so a core that has a variant also has its inputs.
  h->variant = ctl.variant;
  return 0;
}
uint32_t FakeConfigure(CoreHandle*) {
  ++ctl.configureCalls;
  return ctl.configureResult;
}
uint32_t FakeReset(CoreHandle*) {
  ++ctl.resetCalls;
  return 0;
}
void FakeAfter(CoreHandle*) { ++ctl.afterCalls; }
uint16_t FakeCapacity(const CoreHandle*) { return kCapacity; }
void FakeFeed(CoreHandle* h, FeedReply* reply) {
  auto* v = static_cast<FakeVariant*>(h->variant);
  // UpdateFrameTiming changes lastFrame and interval in place, so the variant carries both from
  // one frame to the next.
  UpdateFrameTiming(v->lastFrame, v->interval, h->currentInput->frameValue);
  v->payload = h->currentInput->data;
  v->scanWord = h->currentInput->scanWords[0];
  // A fixed word that the feed test looks for in scanRequest[0], to prove that the reply travels
  // back to the caller.
  reply->words[0] = 0xE0001234u;
}
// The stages return 7 and 8, which ProcessFrame neither stops at nor hands back: the tail still
// runs, and its result is the one returned.
uint32_t StageA(CoreHandle*) {
  ctl.log.push_back("A");
  return 7;
}
uint32_t StageB(CoreHandle*) {
  ctl.log.push_back("B");
  return 8;
}
uint32_t Tail(CoreHandle*) {
  ctl.log.push_back("tail");
  return ResultWord(CoreResult::kNoCandidates);
}

TrackReport* NextTrack(void*, TrackReport* t) {
  FakeTrack* next = reinterpret_cast<FakeTrack*>(t)->next;
  return next ? &next->report : nullptr;
}
void TrailWalk(void*, const TrackReport* t, void* context, TrailVisit visit) {
  const auto* ft = reinterpret_cast<const FakeTrack*>(t);
  // A false from visit ends the walk at once. CollectPoints relies on this when its storage has no
  // room for another trail entry.
  for (int i = 0; i < ft->ringSize; ++i)
    if (!visit(context, ft->ring[i].x, ft->ring[i].y)) return;
}
bool FakePoints(CoreHandle* h, PointView* view) {
  auto* v = static_cast<FakeVariant*>(h->variant);
  // The view holds a pointer to the flags and not a copy, so CollectPoints can clear bits in the
  // variant itself.
  view->reportFlags = &v->reportFlags;
  // The same origin as in the blob's header. A raw position is the Track position less this
  // origin, so x = 10 is reported as 310 and y = 20 as 200.
  view->originX = -300;
  view->originY = -180;
  view->first = v->trackCount ? &v->tracks[0].report : nullptr;
  view->next = NextTrack;
  view->forEachTrailNode = TrailWalk;
  return true;
}

// Returns the table by value, so a test can change single entries of its own copy without touching
// kFakeOps.
VariantOps MakeFakeOps() {
  VariantOps ops;
  ops.name = "fake";
  ops.create = FakeCreate;
  ops.configure = FakeConfigure;
  ops.reset = FakeReset;
  ops.afterFailedConfigure = FakeAfter;
  ops.inputCapacity = FakeCapacity;
  ops.feedKind = FeedKind::ScanWord;
  ops.feed = FakeFeed;
  ops.stages[0] = StageA;
  ops.stages[1] = StageB;
  ops.tail = Tail;
  ops.points = FakePoints;
  return ops;
}

const VariantOps kFakeOps = MakeFakeOps();

class TouchSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before ctl.variant is set, since the assignment clears that pointer along with
    // the counters and the log.
    ctl = FakeControl{};
    variant_ = std::make_unique<FakeVariant>();
    ctl.variant = variant_.get();
    RegisterVariant(1, &kFakeOps);
    blob_ = testblob::BuildBlob().bytes;
  }
  void TearDown() override { ResetRegisteredVariants(); }

  // Loads whatever blob_ holds at the time, so a test that wants a damaged or different blob
  // changes blob_ first.
  bool LoadDefault() {
    CoreSettings s;
    s.maxTouches = 10;
    s.identityByte = 0x10;
    s.hardwareLetter = 'X';
    return ts_.Load(blob_.data(), blob_.size(), &s);
  }

  // Tracks 0..n-1, each with one trail node at (10 * i, 20 * i), seen for the first time.
  void AddTracks(int n, uint8_t state = 3) {
    FakeVariant& v = *variant_;
    v.trackCount = n;
    for (int i = 0; i < n; ++i) {
      FakeTrack& t = v.tracks[i];
      // Clears everything an earlier call left, the report flags among it, so the Track counts as
      // not yet reported.
      t = FakeTrack{};
      t.report.touchId = uint8_t(i + 1);
      t.report.state = state;
      t.report.x = int16_t(10 * i);
      t.report.y = int16_t(20 * i);
      t.report.rawWidth = 5;
      t.report.rawHeight = 6;
      t.report.rawArea = 30;
      // A single node linked to itself is the smallest valid ring. With cursor, newest and rearm
      // all on it, the Track has exactly one position to report.
      t.ring[0] = {int16_t(10 * i), int16_t(20 * i), &t.ring[0]};
      t.ringSize = 1;
      t.report.cursor = t.report.newest = t.report.rearm = &t.ring[0];
      t.next = i + 1 < n ? &v.tracks[i + 1] : nullptr;
    }
  }

  struct Seen {
    int id, state, rawX, rawY;
    bool operator==(const Seen&) const = default;
  };
  // Calls CollectPoints until it answers false; one vector of points per true answer, in
  // track order.
  std::vector<std::vector<Seen>> CollectAll(FramePointBuffer& f) {
    std::vector<std::vector<Seen>> calls;
    // The guard ends the loop after 100 calls, so a CollectPoints that never answers false fails a
    // test instead of hanging it.
    for (int guard = 0; guard < 100 && ts_.CollectPoints(f); ++guard) {
      std::vector<Seen> seen;
      for (TouchPoint* p = f.points; p; p = p->next)
        seen.insert(seen.begin(), {p->touchId, p->state, p->rawX, p->rawY});
      EXPECT_EQ(seen.size(), f.pointCount);
      calls.push_back(seen);
    }
    return calls;
  }

  std::unique_ptr<FakeVariant> variant_;
  std::vector<uint8_t> blob_;
  CTouchSystem ts_;
};

TEST_F(TouchSystemTest, LoadCreatesTheCoreAndTakesTheHeaderGeometry) {
  GeometryRecord g;
  EXPECT_FALSE(ts_.GetGeometry(&g));
  ASSERT_TRUE(LoadDefault());
  ASSERT_TRUE(ts_.Usable());
  ASSERT_TRUE(ts_.GetGeometry(&g));
  EXPECT_EQ(g.beamCount, 26);
  EXPECT_EQ(g.workingBeamCount, 26);
  EXPECT_EQ(g.unit, 40);
  EXPECT_EQ(g.originX, -300);
  EXPECT_EQ(g.originY, -180);
  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 360);
  EXPECT_EQ(g.outerXMin, -320);
  EXPECT_EQ(g.rowYMax, 180);
  // The physical size scales the width by 50 / 40: 600 becomes 750, and 360 becomes 450.
  EXPECT_EQ(g.physicalWidth, 600 * 50 / 40);
  EXPECT_EQ(g.physicalHeight, 360 * 50 / 40);
  EXPECT_EQ(g.zoneColumns, 7);
  EXPECT_EQ(g.zoneRows, 4);

  CoreHandle* h = ts_.Handle();
  EXPECT_EQ(h->maxTouches, 10);
  EXPECT_EQ(h->identityByte, 0x10);
  EXPECT_EQ(h->hardwareLetter, 'X');
  EXPECT_EQ(h->workArea, h->work);
  ASSERT_EQ(h->hardwareDataLength, blob_.size());
  EXPECT_EQ(std::memcmp(h->hardwareData, blob_.data(), blob_.size()), 0);
  EXPECT_NE(h->hardwareData, blob_.data());  // a private copy
  ASSERT_GT(h->configBlockLength, 3u);
  EXPECT_EQ(h->configBlock[2], kDeviceConfigBlockTag);
  EXPECT_EQ(size_t(ts_.ArenaCapacity()), CoreArenaBytes(true, 0, 0xB400, 10));
  // Reads one byte from the middle of the arena, away from the records Create carves, where the
  // fill pattern is still untouched.
  EXPECT_EQ(ts_.Arena()[ts_.ArenaCapacity() / 2], 0x0F);  // filled before Create
  EXPECT_EQ(ts_.CoreType(), 1);
  EXPECT_EQ(ts_.WorkingBeamCount(), 26);
}

TEST_F(TouchSystemTest, UnusableCoresDoNothing) {
  struct Row {
    std::string name;
    std::function<void()> setup;
  } rows[] = {
      {"no variant for the core type", [] { RegisterVariant(1, nullptr); }},
      {"Create leaves the variant null", [] { ctl.createFails = true; }},
      {"core type 10", [this] { blob_[testblob::BuildBlob().s1 + 13] = 10; }},
      {"core type 0", [this] { blob_[testblob::BuildBlob().s1 + 13] = 0; }},
  };
  for (Row& r : rows) {
    // SetUp and TearDown are called by hand around each row, because one row's damaged blob or
    // missing variant must not reach the next. The object ts_ is the same throughout, so each Load
    // also follows a failed one.
    SetUp();
    r.setup();
    EXPECT_FALSE(LoadDefault()) << r.name;
    EXPECT_FALSE(ts_.Usable()) << r.name;
    GeometryRecord g;
    EXPECT_FALSE(ts_.GetGeometry(&g)) << r.name << ": no frame size without a core";
    EXPECT_FALSE(ts_.ApplySettings(nullptr));
    EXPECT_EQ(ctl.configureCalls, 0) << r.name;
    uint8_t payload[4] = {1, 2, 3, 4};
    ScanFrame f;
    f.payload = payload;
    f.payloadLength = 4;
    EXPECT_FALSE(ts_.FeedFrame(f)) << r.name;
    EXPECT_FALSE(ts_.FeedFrameT12(f)) << r.name;
    EXPECT_EQ(ts_.ProcessFrame(), 0u) << r.name;
    EXPECT_TRUE(ctl.log.empty()) << r.name;
    AddTracks(2);
    // There are Tracks and a pending flag, so CollectPoints would have work to do. The flag has to
    // survive, which shows that the variant was not consulted.
    variant_->reportFlags = kReportPending;
    FramePointBuffer* frame = ts_.NewPointFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(ts_.CollectPoints(*frame)) << r.name;
    EXPECT_EQ(variant_->reportFlags, kReportPending) << r.name;
    TearDown();
  }
}

TEST_F(TouchSystemTest, FeedsTakeOnlyWholeFrames) {
  ASSERT_TRUE(LoadDefault());
  CoreHandle* h = ts_.Handle();
  CoreInputFrame* current = h->currentInput;
  CoreInputFrame* spare = h->spareInput;
  // Marks the record the next frame will be written to. The pattern shows both that a refused feed
  // leaves it alone and that a short frame does not let old levels through.
  std::memset(spare->data, 0xAA, kCapacity);  // stale levels of an older frame

  // Longer than the input capacity: refused, both records untouched.
  std::vector<uint8_t> big(kCapacity + 1, 0x55);
  ScanFrame f;
  f.payload = big.data();
  f.payloadLength = uint16_t(big.size());
  f.frameValue = 1000;
  EXPECT_FALSE(ts_.FeedFrameT12(f));
  EXPECT_EQ(h->currentInput, current);
  EXPECT_EQ(h->spareInput, spare);
  EXPECT_EQ(spare->data[0], 0xAA);
  EXPECT_EQ(f.payloadLength, kCapacity + 1);

  // A short frame: accepted, its tail reads 0 (not read), the records swap.
  uint8_t shortFrame[10];
  std::memset(shortFrame, 0x33, sizeof shortFrame);
  f.payload = shortFrame;
  f.payloadLength = 10;
  f.scanRequest[0] = 0x40000006u;
  EXPECT_TRUE(ts_.FeedFrameT12(f));
  // The frame is written to the spare record, which then becomes current. The record that was
  // current is free for the next frame.
  EXPECT_EQ(h->currentInput, spare);
  EXPECT_EQ(h->spareInput, current);
  EXPECT_EQ(variant_->payload, spare->data);
  EXPECT_EQ(variant_->scanWord, 0x40000006u);
  for (int i = 0; i < kCapacity; ++i) EXPECT_EQ(spare->data[i], i < 10 ? 0x33 : 0) << i;
  EXPECT_EQ(spare->length, 10);
  EXPECT_EQ(spare->frameValue, 1000u);
  // Handed back: the spare record's length and the variant's next scan-mode word.
  EXPECT_EQ(f.payloadLength, current->length);
  EXPECT_EQ(f.scanRequest[0], 0xE0001234u);

  // The feed of another core type refuses the frame.
  f.payloadLength = 10;
  EXPECT_FALSE(ts_.FeedFrameT6(f));
  EXPECT_FALSE(ts_.FeedFrameT9(f));
  // A payload length without a payload is refused.
  f.payload = nullptr;
  EXPECT_FALSE(ts_.FeedFrameT12(f));
}

// Core type 4 swaps its input records itself and hands back the mode byte and the four
// zone-mask words of the record that is then spare.
void SelfSwappingFeed(CoreHandle* h, FeedReply* reply) {
  // The swap has to come first. The system has put the new frame into the spare record, and the
  // swap makes that one current. The values to hand back then go into the other record; written
  // before the swap, they would overwrite the frame just fed.
  std::swap(h->currentInput, h->spareInput);
  h->spareInput->modeByte = 0x42;
  for (int i = 0; i < 4; ++i) h->spareInput->scanWords[i] = 0x100u + uint32_t(i);
  reply->modeByte = h->spareInput->modeByte;
  for (int i = 0; i < 4; ++i) reply->words[i] = h->spareInput->scanWords[i];
}

TEST_F(TouchSystemTest, ZoneMaskFeedOfAVariantThatSwapsItself) {
  VariantOps ops = MakeFakeOps();
  ops.feedKind = FeedKind::ZoneMask;
  // Tells the system to leave the swap to the variant. A second swap would undo the first and
  // leave the core with the old frame.
  ops.swapsInputs = true;
  ops.feed = SelfSwappingFeed;
  RegisterVariant(4, &ops);
  // A two-edge core type 4 frame: board code 0; one beam from second x node 1 to first x node 3.
  testblob::BlobSpec spec;
  spec.coreType = 4;
  spec.edges = 2;
  spec.boardIds = {0, 1};
  spec.beams = 1;
  std::vector<uint8_t> s2 = {0, 0, 0, 1, 1, 2, 3, 4};
  testblob::Put32(s2, 12);
  testblob::Put16(s2, 0);  // the list's two lead bytes
  testblob::Put16(s2, 0x0201);
  testblob::Put16(s2, 0x8040);
  s2.resize(s2.size() + 18, 0);
  testblob::Put16(s2, 0xFFFF);
  spec.section2 = s2;
  blob_ = testblob::BuildBlob(spec).bytes;
  ASSERT_TRUE(LoadDefault());
  CoreInputFrame* before = ts_.Handle()->currentInput;
  uint8_t payload[1] = {9};
  ScanFrame f;
  f.payload = payload;
  f.payloadLength = 1;
  f.sequence = 3;
  f.scanRequest = {1, 2, 3, 4};
  // The refusal must also leave the records unswapped, or the comparison with before would fail
  // after the accepted feed.
  EXPECT_FALSE(ts_.FeedFrameT12(f));  // not this core type's feed
  ASSERT_TRUE(ts_.FeedFrameT4(f));
  EXPECT_EQ(ts_.Handle()->spareInput, before);  // swapped once, by the variant
  EXPECT_EQ(ts_.Handle()->currentInput->modeByte, 3);
  EXPECT_EQ(ts_.Handle()->currentInput->scanWords[3], 4u);
  EXPECT_EQ(f.sequence, 0x42);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.scanRequest[i], 0x100u + uint32_t(i));
}

TEST(FrameTimingTest, IntervalRules) {
  struct Row {
    // Only a difference of 1 to 254 ms is taken as the interval. From 100, a stamp of 354 gives
    // 254, while 355 gives 255 and leaves the old interval of 10. After the clock wraps, the new
    // stamp is smaller than the last and counts as older.
    uint32_t last, now;
    uint8_t interval;
  } rows[] = {
      {100, 110, 10},        // a normal step
      {100, 90, 10},         // an older time stamp: unchanged
      {100, 100, 10},        // same time stamp: unchanged
      {100, 354, 254},       // largest step taken
      {100, 355, 10},        // 255 ms or more: unchanged
      {0xFFFFFFF0u, 5, 10},  // wrap of the clock: unchanged
  };
  for (const Row& r : rows) {
    uint32_t last = r.last;
    uint8_t interval = 10;
    UpdateFrameTiming(last, interval, r.now);
    EXPECT_EQ(interval, r.interval) << r.last << "->" << r.now;
    // The last stamp moves on even when the interval is kept, so after a pause or a wrap the next
    // step is measured from the newest frame.
    EXPECT_EQ(last, r.now);
  }
}

TEST_F(TouchSystemTest, ProcessFrameRunsTheStagesThenTheTail) {
  ASSERT_TRUE(LoadDefault());
  EXPECT_EQ(ts_.ProcessFrame(), ResultWord(CoreResult::kNoCandidates));
  EXPECT_EQ(ctl.log, (std::vector<std::string>{"A", "B", "tail"}));
}

TEST_F(TouchSystemTest, ApplySettingsReconfiguresAndFallsBackToDefaults) {
  ASSERT_TRUE(LoadDefault());
  const int configureAtCreate = ctl.configureCalls;  // the fake's Create does not configure
  const uint8_t* oldBlock = ts_.Handle()->configBlock;

  HardwareDevConfig config = MakeDefaultHardwareDevConfig();
  config.SmoothQuality = 7;
  // The false here goes with a configure that succeeded and a stored block, so it can't be read as
  // a failure of the settings.
  EXPECT_FALSE(ts_.ApplySettings(&config));
  EXPECT_EQ(ctl.configureCalls, configureAtCreate + 1);
  EXPECT_EQ(ctl.resetCalls, 0);
  HardwareDevConfig decoded{};
  const CoreHandle* h = ts_.Handle();
  ASSERT_EQ(DecodeDeviceConfigBlock({h->configBlock, h->configBlockLength}, &decoded), kConfigBlockDecoded);
  EXPECT_EQ(decoded.SmoothQuality, 7);
  (void)oldBlock;

  // A failing configure leads to one reset and one afterFailedConfigure call, while the successful
  // one above made neither.
  ctl.configureResult = ResultWord(CoreResult::kBadCalRect);
  EXPECT_FALSE(ts_.ApplySettings(nullptr));
  EXPECT_EQ(ctl.resetCalls, 1);
  EXPECT_EQ(ctl.afterCalls, 1);
}

// ---------------------------------------------------------------------------------------
// CollectPoints

TEST_F(TouchSystemTest, CollectPointsFollowsATouchFromDownToUp) {
  ASSERT_TRUE(LoadDefault());
  FramePointBuffer* f = ts_.NewPointFrame();
  ASSERT_NE(f, nullptr);
  AddTracks(1);
  FakeTrack& t = variant_->tracks[0];
  t.report.x = 10;
  t.ring[0] = {10, 20, &t.ring[0]};
  using Calls = std::vector<std::vector<Seen>>;
  // raw = position less the origin (-300, -180).
  struct Frame {
    std::string name;
    std::function<void()> step;
    Calls expected;
  } frames[] = {
      {"first sight", [] {}, {{{1, kTouchDown, 310, 200}}}},
      {"moved one node: the lagging cursor reports each node",
       [&] {
         // Appends a second node behind the cursor's node and closes the ring again. The cursor
         // stays on (10, 20), so the next two calls report first that node and then (30, 40), as
         // 330 and 220.
         t.ring[1] = {30, 40, &t.ring[0]};
         t.ring[0].next = &t.ring[1];
         t.report.newest = &t.ring[1];
       },
       {{{1, kTouchMove, 310, 200}}, {{1, kTouchMove, 330, 220}}}},
      {"still", [] {}, {{{1, kTouchMove, 330, 220}}}},
      {"ending: up", [&] { t.report.state = 7; }, {{{1, kTouchUp, 330, 220}}}},
      {"nothing after the last", [] {}, {}},
  };
  for (Frame& fr : frames) {
    fr.step();
    // Set again before each frame, because CollectPoints answers false at once when this flag is
    // clear.
    variant_->reportFlags = kReportPending;
    EXPECT_EQ(CollectAll(*f), fr.expected) << fr.name;
  }
  // Raw size fields come from the Track, the header from the geometry record.
  variant_->reportFlags = kReportPending;
  t.report.state = 3;
  // The up has already gone out. Clearing the Track's own report flags makes it look new again, so
  // that there is a point whose size fields can be read.
  t.report.reportFlags = 0;
  ASSERT_TRUE(ts_.CollectPoints(*f));
  EXPECT_EQ(f->points->rawWidth, 5);
  EXPECT_EQ(f->points->rawHeight, 6);
  EXPECT_EQ(f->points->rawArea, 30u);
  EXPECT_EQ(f->frameWidth, 600);
  EXPECT_EQ(f->physicalWidth, 750);
}

TEST_F(TouchSystemTest, ATrackEndingWhenFirstSeenIsReportedDownThenUp) {
  ASSERT_TRUE(LoadDefault());
  FramePointBuffer* f = ts_.NewPointFrame();
  for (uint8_t state : {uint8_t(9), uint8_t(6), uint8_t(7)}) {
    AddTracks(1, state);
    variant_->reportFlags = kReportPending;
    auto first = CollectAll(*f);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0][0].state, kTouchDown) << int(state);
    // States 9 and 6 are put back by one. In core type 9, ageing releases a Track in state 9 and
    // takes the identifier from one in state 6; from 8 or 5 the Track lasts one more ageing with
    // its identifier, long enough for its up. State 7 needs no such step.
    EXPECT_EQ(variant_->tracks[0].report.state, state == 9 ? 8 : state == 6 ? 5 : 7);
    variant_->reportFlags = kReportPending;
    auto later = CollectAll(*f);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0][0].state, kTouchUp) << int(state);
  }
}

TEST_F(TouchSystemTest, MoreTouchesThanFitKeepGoingOnTheNextCall) {
  ASSERT_TRUE(LoadDefault());
  FramePointBuffer* f = ts_.NewPointFrame();
  AddTracks(60);
  auto countStates = [](const std::vector<std::vector<Seen>>& calls, int state) {
    std::map<int, int> perId;
    for (const auto& c : calls)
      for (const Seen& s : c)
        if (s.state == state) ++perId[s.id];
    return perId;
  };
  variant_->reportFlags = kReportPending;
  auto downs = CollectAll(*f);
  // The 60 touches need two calls, 46 + 14. The second goes on behind the last Track that fitted,
  // which is why no identifier has two downs.
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].size(), 46u);  // the device's 2,048 bytes hold 46 points
  EXPECT_EQ(downs[1].size(), 14u);
  auto perId = countStates(downs, kTouchDown);
  EXPECT_EQ(perId.size(), 60u);
  for (auto& [id, n] : perId) EXPECT_EQ(n, 1) << id;

  for (int i = 0; i < 60; ++i) variant_->tracks[i].report.state = 7;
  variant_->reportFlags = kReportPending;
  auto ups = CollectAll(*f);
  auto upIds = countStates(ups, kTouchUp);
  EXPECT_EQ(upIds.size(), 60u);  // no touch loses its up report
  for (auto& [id, n] : upIds) EXPECT_EQ(n, 1) << id;
  variant_->reportFlags = kReportPending;
  // After its up a Track yields nothing more, even though it is still in the list and the frame is
  // marked pending.
  EXPECT_FALSE(ts_.CollectPoints(*f));
}

TEST_F(TouchSystemTest, ReportFlagBits) {
  ASSERT_TRUE(LoadDefault());
  FramePointBuffer* f = ts_.NewPointFrame();
  AddTracks(1);
  FakeTrack& t = variant_->tracks[0];
  // Bit 15 clear: false, no Track touched.
  variant_->reportFlags = 0;
  EXPECT_FALSE(ts_.CollectPoints(*f));
  EXPECT_EQ(t.report.reportFlags, 0);
  // Bit 14: every cursor returns to its re-arm node, then the bit is cleared.
  t.ring[1] = {50, 60, &t.ring[0]};
  t.ring[0].next = &t.ring[1];
  t.report.newest = &t.ring[1];
  // The cursor is put on the newer node and rearm on the older one, so the reported x tells them
  // apart: 300 from the re-arm node, 350 if the cursor had stayed.
  t.report.cursor = &t.ring[1];
  t.report.rearm = &t.ring[0];
  variant_->reportFlags = kReportRearm | kReportPending;
  ASSERT_TRUE(ts_.CollectPoints(*f));
  EXPECT_EQ(f->points->rawX, 0 + 300);  // reported from the re-arm node
  EXPECT_EQ(variant_->reportFlags & kReportRearm, 0);
  // A Track without cursor is skipped.
  AddTracks(1);
  variant_->tracks[0].report.cursor = nullptr;
  variant_->reportFlags = kReportPending;
  EXPECT_FALSE(ts_.CollectPoints(*f));
}

TEST_F(TouchSystemTest, TrailsFollowThePointsWhileRoomLasts) {
  ASSERT_TRUE(LoadDefault());
  AddTracks(1);
  FakeTrack& t = variant_->tracks[0];
  t.report.x = 100;
  t.report.y = 100;
  t.ring[0] = {100, 100, &t.ring[0]};
  // Nodes off the Track's position give trail points off the touch point. For this one, 400 + 90 -
  // 100 = 390 and 280 + 95 - 100 = 275.
  t.ring[1] = {90, 95, nullptr};
  t.ring[2] = {110, 105, nullptr};
  t.ring[3] = {100, 120, nullptr};
  t.ringSize = 4;
  FramePointBuffer* f = ts_.NewPointFrame();
  variant_->reportFlags = kReportPending;
  ASSERT_TRUE(ts_.CollectPoints(*f));
  std::vector<std::pair<int, int>> trail;
  for (TouchTrailPoint* tp = f->points->trail; tp; tp = tp->next) trail.push_back({tp->rawX, tp->rawY});
  // raw = point raw + node - Track position; point raw = (400, 280).
  EXPECT_EQ(trail, (std::vector<std::pair<int, int>>{{400, 280}, {390, 275}, {410, 285}, {400, 300}}));

  // Storage for one point and two trail entries: the trail stops at the storage end.
  std::vector<uint8_t> small(sizeof(TouchPoint) + 2 * sizeof(TouchTrailPoint) + 4);
  FramePointBuffer tight;
  tight.storage = small.data();
  tight.storageCapacity = uint16_t(small.size());
  variant_->reportFlags = kReportPending;
  ASSERT_TRUE(ts_.CollectPoints(tight));
  int n = 0;
  for (TouchTrailPoint* tp = tight.points->trail; tp; tp = tp->next) ++n;
  EXPECT_EQ(n, 2);
}

// ---------------------------------------------------------------------------------------
// The pool

TEST(TouchPoolTest, BlocksChunksAndTheFreeList) {
  TouchPool pool;
  void* one = pool.Alloc(1);
  EXPECT_EQ(TouchPool::BlockSize(one), 16u);  // size word and padding, at least 16 here
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 8, 0u);
  EXPECT_EQ(pool.ChunkCount(), 1u);
  EXPECT_EQ(pool.ChunkCapacity(0), TouchPool::kChunkBytes);

  // A request over 1 MiB gets a chunk of exactly its size.
  void* big = pool.Alloc(0x180000);
  // The new chunk takes index 0, and the first one moves up behind it.
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(pool.ChunkCount(), 2u);
  EXPECT_EQ(pool.ChunkCapacity(0), 0x180000u + TouchPool::kBlockHeader);

  // A free block more than twice the need is split: it shrinks in place, its end is handed out.
  void* forty = pool.Alloc(32);  // 40 bytes with its size word
  EXPECT_EQ(TouchPool::BlockSize(forty), 40u);
  pool.Free(forty);
  // The free block of 40 is more than twice the 16 needed, so it is split into 24, which stays
  // free at the old address, and 16 at offset 24.
  void* part = pool.Alloc(4);  // need 16: 32 < 40
  EXPECT_EQ(TouchPool::BlockSize(part), 16u);
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(pool.FreeSizeAt(0), 24u);
  EXPECT_EQ(static_cast<uint8_t*>(part), static_cast<uint8_t*>(forty) + 24);
  // Not more than twice the need: the whole block is handed out.
  void* whole = pool.Alloc(12);  // need 24
  EXPECT_EQ(whole, forty);
  EXPECT_EQ(pool.FreeCount(), 0u);

  // The free list is kept in ascending order of size.
  void* a = pool.Alloc(100);
  void* b = pool.Alloc(10);
  void* c = pool.Alloc(50);
  pool.Free(a);
  pool.Free(b);
  pool.Free(c);
  ASSERT_EQ(pool.FreeCount(), 3u);
  EXPECT_LT(pool.FreeSizeAt(0), pool.FreeSizeAt(1));
  EXPECT_LT(pool.FreeSizeAt(1), pool.FreeSizeAt(2));
  // Drops the chunks and the free list together, so no pointer handed out before may be used
  // afterwards.
  pool.Clear();
  EXPECT_EQ(pool.ChunkCount(), 0u);
  EXPECT_EQ(pool.FreeCount(), 0u);
}

}  // namespace
}  // namespace nuvix
