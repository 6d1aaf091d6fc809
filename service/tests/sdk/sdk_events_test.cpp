// The SDK events the device and output threads build: the touch frame and the function
// action of the output chain, and the device-added and removed events, checked with the
// decoders the client library uses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "common/sdk_events.h"
#include "platform/sim/sim_backend.h"
#include "service/device/touch_device.h"
#include "service/outputs/output_chain.h"
#include "service/runtime/touch_service.h"
#include "service/sdk/sdk_send_pool.h"
#include "tools/testsupport/temp_folder.h"
#include "udp_test_client.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Counts what the chain asks of the service and keeps what it queues.
class FakeSink final : public OutputSdkSink {
 public:
  ~FakeSink() { pool_.Free(); }
  int SdkClientCount() const override { return clients; }
  int SdkSubscriberCount() const override { return subscribers; }
  // Each request is counted before the pool is asked, so a test can tell with created == 0 that a
  // sender gave up before it wanted a buffer.
  SdkSendNode* CreateSdkSendBuffer(int32_t length) override {
    ++created;
    return pool_.Create(length, 4);
  }
  void QueueSdkSend(SdkSendNode* node) override { pool_.Queue(node); }
  // The oldest queued node's target and message; target 255 when none.
  std::pair<uint8_t, Bytes> Take() {
    SdkSendNode* node = pool_.TakeQueued();
    if (node == nullptr) return {255, {}};
    // The span points into the node, so its bytes are copied out before Release hands the node
    // back to the pool.
    auto m = node->MessageSpan();
    std::pair<uint8_t, Bytes> out{node->target, Bytes(m.begin(), m.end())};
    pool_.Release(node);
    return out;
  }

  int clients = 0, subscribers = 0, created = 0;

 private:
  CSdkSendPool pool_;
};

// A buffer of count points in list order, the first trails entries long.
struct Frame {
  // Both vectors get their full size here and must not grow afterwards, because buffer and the
  // next and trail pointers point into them. For the same reason a copied Frame would still refer
  // to the original's points.
  explicit Frame(int count, int trails = 0) : points(size_t(count)), trail(size_t(trails)) {
    buffer.frameWidth = 1366;
    buffer.frameHeight = 768;
    for (int i = 0; i < count; ++i) {
      TouchPoint& p = points[size_t(i)];
      p.touchId = uint8_t(i + 1);
      p.state = kTouchMove;
      p.rawX = int16_t(10 * i);
      p.rawY = -3;
      p.rawArea = 77;
      p.x = 100 + i;
      p.y = 200;
      p.next = i + 1 < count ? &points[size_t(i + 1)] : nullptr;
    }
    for (int i = 0; i < trails; ++i) {
      trail[size_t(i)] = TouchTrailPoint{int16_t(i), int16_t(-i), 1000 + i, 2000 + i, nullptr};
      trail[size_t(i)].next = i + 1 < trails ? &trail[size_t(i + 1)] : nullptr;
    }
    // The trail hangs on the last point, so Frame(2, 3) gives it to touch 2. With count 0 neither
    // the points nor a trail is attached.
    if (count > 0) {
      buffer.points = &points[0];
      if (trails > 0) points[size_t(count - 1)].trail = &trail[0];
    }
    buffer.pointCount = uint8_t(count);
  }
  std::vector<TouchPoint> points;
  std::vector<TouchTrailPoint> trail;
  FramePointBuffer buffer;
};

// The sizes follow from the layout: an empty frame takes 7 bytes and a point 40, so two points end
// at 7 + 2 * 40 = 87, and the trail group with its three entries fills the other 41 of the 128
// bytes.
TEST(SdkTouchFrameEvent, TwoPointsOneWithThreeTrailEntries) {
  FakeSink sink;
  sink.clients = sink.subscribers = 1;
  Frame f(2, 3);
  SendSdkTouchFrame(&sink, f.buffer, 0x0A0B);
  auto [target, message] = sink.Take();
  EXPECT_EQ(target, kSdkSendSubscribers);
  ASSERT_EQ(message.size(), 128u);
  SdkTouchFrameEvent e;
  ASSERT_TRUE(DecodeTouchFrameEvent(message, e));
  EXPECT_EQ(e.deviceId, 0x0A0Bu);
  ASSERT_EQ(e.points.size(), 2u);
  EXPECT_EQ(e.points[0].touchId, 1);
  EXPECT_EQ(e.points[1].rawX, 10);
  EXPECT_EQ(e.points[1].x, 101);
  EXPECT_EQ(e.points[0].frameWidth, 1366);
  EXPECT_EQ(e.points[0].frameHeight, 768);
  EXPECT_EQ(e.points[0].rawArea, 77u);
  ASSERT_EQ(e.trails.size(), 1u);
  EXPECT_EQ(e.trails[0].touchId, 2);
  ASSERT_EQ(e.trails[0].entries.size(), 3u);
  EXPECT_EQ(e.trails[0].entries[2], (SdkTrailEntry{2, -2, 1002, 2002}));

  Frame empty(0);
  SendSdkTouchFrame(&sink, empty.buffer, 1);
  EXPECT_EQ(sink.Take().second, (Bytes{0x32, 1, 0, 0, 0, 0, 0}));
}

TEST(SdkTouchFrameEvent, NothingIsBuiltWithoutSomeoneToSendItTo) {
  FakeSink sink;
  sink.clients = 3;  // connected, none subscribed
  Frame f(2);
  SendSdkTouchFrame(&sink, f.buffer, 1);
  SendSdkTouchFrame(nullptr, f.buffer, 1);
  std::array<uint8_t, kShortcutEventSize> event{};
  // The function action goes to all clients and not just to subscribers, so the client count
  // itself must be 0 for nobody to be left.
  sink.clients = 0;
  SendShortcutEvent(&sink, event);
  EXPECT_EQ(sink.created, 0);
  EXPECT_EQ(sink.Take().first, 255);
}

TEST(SdkFunctionActionEvent, GoesAsASendNodeForAllClients) {
  FakeSink sink;
  sink.clients = 1;
  std::array<uint8_t, kShortcutEventSize> event{};
  event.fill(0xEE);  // the header room is not sent
  event[4] = SDK_EVT_FUNCTION_ACTION;
  event[5] = 3;
  event[6] = 'W';
  event[7] = 0;
  // Offsets 66 and 78 count from the message, which starts at event[4]; event[114] is then its
  // byte 110, the last of the 111 sent.
  StoreU32(&event[4 + 66], 0x0400);
  StoreU32(&event[4 + 78], 0x1D11);
  event[114] = 0;
  SendShortcutEvent(&sink, event);
  auto [target, message] = sink.Take();
  EXPECT_EQ(target, kSdkSendAll);
  ASSERT_EQ(message.size(), 111u);
  SdkFunctionActionEvent a;
  ASSERT_TRUE(DecodeFunctionActionEvent(message, a));
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.text[0], u'W');
  EXPECT_EQ(a.message, 0x0400u);
  EXPECT_EQ(a.modifiers[0], 0x1D11u);
}

// The service with its SDK server: the events as clients receive them.
class SdkEventServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string docs = dir_.MakeSub("docs/NuvixV7");
    dir_.MakeSub("sim");
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    std::ofstream(docs + "/ServiceConfig.ini")
        << "<DevicePlugInStartup Switch=\"0\" />\n<SDK Port=\"" << port_ << "\" />\n";
    // The folders, the settings file and this variable have to be in place before the service
    // starts, or it would not come up on port_.
    setenv("NUVIX_COMMON_DOCUMENTS", (dir_ / "docs").c_str(), 1);
    backend_ = MakeSimDeviceBackend(dir_ / "sim");
    service_ = std::make_unique<CTouchService>(*backend_);
    ASSERT_TRUE(service_->Start());
    // An answered echo shows that the server is receiving, so a client's first hello is not sent
    // too early.
    ASSERT_TRUE(test::WaitForSdkEcho(port_, 10s));
  }
  void TearDown() override { service_.reset(); }

  test::TempFolder dir_{"sdk-events"};
  uint16_t port_ = 0;
  std::unique_ptr<DeviceBackend> backend_;
  // Declared after backend_, which it was given by reference, so that it is also destroyed first.
  std::unique_ptr<CTouchService> service_;
};

// Type 0 with tag 255 is an event, where a reply carries the tag of its request. The size check
// guarantees at least one message byte behind the 4-byte header.
bool IsEvent(const Bytes& d) { return d.size() > 4 && d[0] == 0 && d[2] == 255; }

TEST_F(SdkEventServiceTest, TouchFramesReachSubscribersOnlyAndLongOnesGoByTransfer) {
  test::UdpTestClient watcher(port_), other(port_);
  ASSERT_TRUE(watcher.Connect(3, "watcher"));
  other.slot = 4;
  other.Send(test::HelloBytes(4, "other", 7, 1, 0));
  ASSERT_TRUE(other.Receive());
  ASSERT_EQ(service_->Sdk().SubscribedCount(), 1);

  Frame full(204);
  SendSdkTouchFrame(service_.get(), full.buffer, 5);
  auto d = watcher.ReceiveWhere(IsEvent);
  ASSERT_TRUE(d);
  // 7 + 204 * 40 = 8167, plus the 4-byte header.
  EXPECT_EQ(d->size(), 4u + 8167u);  // one datagram
  SdkTouchFrameEvent e;
  EXPECT_TRUE(DecodeTouchFrameEvent(std::span(*d).subspan(4), e));
  EXPECT_EQ(e.points.size(), 204u);

  Frame over(205);
  SendSdkTouchFrame(service_.get(), over.buffer, 5);
  d = watcher.ReceiveWhere([](const Bytes& b) { return b[0] == 1; });  // the announce
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 5u);
  EXPECT_EQ((*d)[2], 255);
  // A 205th point makes the message 8207 bytes, more than the 8177 one fragment carries, so 30
  // bytes go into a second.
  EXPECT_EQ((*d)[4], 2);  // two fragments

  // The client that did not subscribe sees neither; the device events it does see (a
  // device that is not started at once is announced when it is added).
  CTouchDevice* device = service_->AddDevice(u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&a1&0&0001#{x}");
  ASSERT_NE(device, nullptr);
  service_->SendDeviceEvent(SDK_EVT_DEVICE_REMOVED, *device);
  // IsEvent takes any event, so a touch frame wrongly sent to this client would turn up here in
  // place of the added event. The loop also fixes the order, added before removed.
  for (uint8_t want : {SDK_EVT_DEVICE_ADDED, SDK_EVT_DEVICE_REMOVED}) {
    d = other.ReceiveWhere(IsEvent);
    ASSERT_TRUE(d);
    uint8_t code = 0;
    DeviceInfoWire info;
    ASSERT_TRUE(DecodeDeviceEvent(std::span(*d).subspan(4), code, info));
    EXPECT_EQ(code, want);
    EXPECT_EQ(info.id, device->id);
    EXPECT_EQ(info.path, device->interfacePath);
    // 86 fixed bytes, then the path at two bytes a unit with its closing NUL.
    EXPECT_EQ(d->size(), 4u + 86u + 2 * (device->interfacePath.size() + 1));
  }
}

}  // namespace
}  // namespace nuvix
