// A TUIO frame allocates nothing: the sender's cursors and bundle buffer, and the output's
// cursor slots, are all made before the first frame.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "common/hardware_dev_config.h"
#include "platform/tuio_server.h"
#include "service/outputs/process_outputs.h"
#include "service/outputs/tuio_output.h"
#include "service/tests/mapper/point_frame.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

// Counts heap allocations while a full set of cursors is moved, lifted or replaced, first on
// TuioServer alone and then through CTuioOutput. The tests' own vectors and the first adding of
// cursors come before Start, so Stop must report 0. The sinks only add up sizes, because storing
// datagrams would allocate and spoil the count.
size_t g_bytes = 0;
void CountBytes(void*, const char*, size_t size) { g_bytes += size; }
void CountDatagram(void*, uint32_t, uint16_t, const char*, size_t size) { g_bytes += size; }

TEST(TuioNoHeap, FramesOfUpTo255CursorsAllocateNothing) {
  TuioServer server(&CountBytes, nullptr, kTuioNetworkDatagram, "host");
  server.InitFrame(0);
  std::vector<TuioCursor*> cursors;
  for (int i = 0; i < kTuioMaxCursors; ++i) cursors.push_back(server.AddTuioCursor(0.5f, 0.5f));
  server.CommitFrame();
  test::heap_counter::Start();
  for (uint64_t t = 1; t <= 20; ++t) {
    server.InitFrame(t * 5);
    for (TuioCursor* c : cursors) server.UpdateTuioCursor(c, float(t) / 20, 0.5f);
    server.CommitFrame();
  }
  // One cursor is replaced within a single frame. The removal comes first, because the server
  // already holds kTuioMaxCursors cursors.
  server.InitFrame(200);
  server.RemoveTuioCursor(cursors[0]);
  cursors[0] = server.AddTuioCursor(0.1f, 0.1f);
  server.CommitFrame();
  EXPECT_EQ(test::heap_counter::Stop(), 0u);
  EXPECT_GT(g_bytes, 0u);
}

TEST(TuioNoHeap, TheOutputsFramesAllocateNothing) {
  SetTuioDatagramSink(&CountDatagram, nullptr);
  InitTuioOutputState();
  CTuioOutput out;
  TuioSetupEntry e;
  e.address = MakeIpv4(127, 0, 0, 1);
  e.port = 3333;
  out.Attach(&e, 1);
  std::vector<TouchPoint> points(255);
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].touchId = uint8_t(i);
    points[i].x = points[i].y = std::bit_cast<int32_t>(0.5f);
  }
  test::PointFrame frame(points);
  out.ProcessFrame(frame.buffer);  // the cursors are added
  for (TouchPoint& p : frame.points) p.state = kTouchMove;
  test::heap_counter::Start();
  for (int i = 0; i < 20; ++i) out.ProcessFrame(frame.buffer);
  // The states are changed in the frame's own points and the same buffer is sent again; building
  // another PointFrame here would add the test's allocations to the count.
  for (TouchPoint& p : frame.points) p.state = kTouchUp;
  out.ProcessFrame(frame.buffer);
  EXPECT_EQ(test::heap_counter::Stop(), 0u);
  out.Detach();
  FreeTuioOutputs();
  // The sink is taken out last, so that anything sent while detaching still reaches it.
  SetTuioDatagramSink(nullptr, nullptr);
}

}  // namespace
}  // namespace nuvix
