// The point-frame pool of a device: storage sizes, the limit and its log line, the copy of
// the collected frame, and freeing what is queued.
#include "service/device/frame_point_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "service/base/service_log.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

TEST(FramePointBuffer, StorageHoldsTheMaximumTouchesButNeverLessThanTheCollectedFrame) {
  struct Case {
    uint8_t maxTouches;
    size_t bytes;
  };
  const Case cases[] = {{0, kPointStorageBytes},
                        {10, kPointStorageBytes},
                        {46, kPointStorageBytes},
                        {50, 50 * sizeof(TouchPoint)},
                        {255, 255 * sizeof(TouchPoint)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.maxTouches));
    EXPECT_EQ(PointBufferStorageBytes(c.maxTouches), c.bytes);
    FramePointQueue queue;
    FramePointBuffer* b = queue.Take(c.maxTouches);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->storageCapacity, c.bytes);
    queue.Return(b);
  }
}

std::string ReadLogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 2) bytes.erase(bytes.begin(), bytes.begin() + 2);  // byte-order mark
  return Utf16ToUtf8(ReadUtf16Le(bytes, false));
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The frame thread retries every millisecond while the pool is exhausted: the limit is
// logged once for each stall, not once for each retry.
TEST(FramePointBuffer, LimitIsLoggedOncePerStall) {
  test::TempFolder dir("points");
  ASSERT_TRUE(dir.Valid());
  LogSettings settings;
  settings.path = dir / "ServiceLog.txt";
  ASSERT_TRUE(LogOpen(settings));
  {
    FramePointQueue queue(3);
    std::vector<FramePointBuffer*> held;
    for (int i = 0; i < 3; ++i) held.push_back(queue.Take(10));
    for (FramePointBuffer* b : held) ASSERT_NE(b, nullptr);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(queue.Take(10), nullptr);
    queue.Return(held.back());  // the output thread gives one back
    held.back() = queue.Take(10);
    ASSERT_NE(held.back(), nullptr);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(queue.Take(10), nullptr);
    EXPECT_EQ(queue.Count(), 3);
    for (FramePointBuffer* b : held) queue.Return(b);
  }
  LogClose();
  EXPECT_EQ(Occurrences(ReadLogText(settings.path), "Frame point buffer is beyond max count(3)!"), 2u);
}

TEST(FramePointBuffer, ReadyQueueIsFifoAndFreeAllTakesBothLists) {
  FramePointQueue queue;
  FramePointBuffer* a = queue.Take(10);
  FramePointBuffer* b = queue.Take(10);
  FramePointBuffer* c = queue.Take(10);
  queue.QueueReady(a);
  queue.QueueReady(b);
  queue.Return(c);
  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.ReadyCount(), 2u);
  EXPECT_EQ(queue.FreeCount(), 1u);
  EXPECT_EQ(queue.PopReady(), a);
  queue.QueueReady(a);
  EXPECT_EQ(queue.PopReady(), b);
  queue.Return(b);
  EXPECT_EQ(queue.Take(10), b);  // the front of the free list
  queue.Return(b);
  queue.FreeAll();  // a still queued: freed with the rest (the leak checker watches)
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.ReadyCount(), 0u);
  EXPECT_EQ(queue.FreeCount(), 0u);
  EXPECT_EQ(queue.PopReady(), nullptr);
}

// A collected frame of two points with trails, as CollectPoints leaves it in its storage.
struct Collected {
  std::vector<uint8_t> storage = std::vector<uint8_t>(kPointStorageBytes);
  FramePointBuffer frame;
  Collected() {
    frame.physicalWidth = 1200;
    frame.physicalHeight = 700;
    frame.frameWidth = 320;
    frame.frameHeight = 180;
    frame.storage = storage.data();
    frame.storageCapacity = uint16_t(storage.size());
    uint8_t* cursor = storage.data();
    for (int16_t id = 1; id <= 2; ++id) {
      auto* p = new (cursor) TouchPoint();
      cursor += sizeof(TouchPoint);
      p->touchId = uint8_t(id);
      p->rawX = int16_t(10 * id);
      TouchTrailPoint* last = nullptr;
      for (int16_t k = 0; k < 2; ++k) {
        auto* t = new (cursor) TouchTrailPoint();
        cursor += sizeof(TouchTrailPoint);
        t->rawX = int16_t(100 * id + k);
        if (last)
          last->next = t;
        else
          p->trail = t;
        last = t;
      }
      p->next = frame.points;
      frame.points = p;
      ++frame.pointCount;
    }
  }
};

TEST(FramePointBuffer, CopyReversesPointsAndTrailsIntoTheBuffersOwnStorage) {
  Collected c;  // list: point 2 (trail 200, 201), point 1 (trail 100, 101)
  FramePointQueue queue;
  FramePointBuffer* b = queue.Take(10);
  ASSERT_EQ(CopyCollectedPoints(c.frame, *b), 2);
  EXPECT_EQ(b->physicalWidth, 1200);
  EXPECT_EQ(b->physicalHeight, 700);
  EXPECT_EQ(b->frameWidth, 320);
  EXPECT_EQ(b->frameHeight, 180);
  EXPECT_EQ(b->pointCount, 2);
  std::vector<int> order;
  for (TouchPoint* p = b->points; p; p = p->next) {
    EXPECT_GE(reinterpret_cast<uint8_t*>(p), b->storage);
    EXPECT_LT(reinterpret_cast<uint8_t*>(p), b->storage + b->storageCapacity);
    order.push_back(p->touchId);
    for (TouchTrailPoint* t = p->trail; t; t = t->next) order.push_back(t->rawX);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 101, 100, 2, 201, 200}));

  // Storage too small for the second point: only the first is copied.
  FramePointBuffer small;
  std::vector<uint8_t> room(sizeof(TouchPoint) + 2 * sizeof(TouchTrailPoint) + 8);
  small.storage = room.data();
  small.storageCapacity = uint16_t(room.size());
  EXPECT_EQ(CopyCollectedPoints(c.frame, small), 1);
  EXPECT_EQ(small.pointCount, 1);
  EXPECT_EQ(small.points->touchId, 2);
  queue.Return(b);
}

}  // namespace
}  // namespace nuvix
