// The request worker against a simulated frame: what it writes (the frame's storage and its
// packet log as witnesses), the reply it queues for the requesting client, and the device
// running again after every request that found it running.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/config_image.h"
#include "common/device_config_block.h"
#include "common/le_bytes.h"
#include "service/device/device_protocol.h"
#include "service/tests/threads/device_harness.h"
#include "service/tests/worker/worker_rig.h"
#include "sim/ksp/ksp_generator.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;
using sim::SimStep;

// Bounds the waits on the worker, so a command that is never cleared fails the test instead of
// hanging it.
constexpr auto kLimit = 20s;
// Two different non-zero values, so a reply with slot and tag swapped or left at zero fails.
constexpr uint8_t kSlot = 3, kTag = 0x5C;

// An image whose every entry is filled (so entries past the counts would show), with the
// counts given.
std::vector<uint8_t> Image(uint8_t cal, uint8_t touch, uint8_t pages, uint8_t rows = 2, uint8_t cols = 3) {
  HardwareDevConfig c;
  c.FunSettings = 0x101F05;
  c.ReportProtocol = 1;
  c.SmoothQuality = 7;
  c.MaxPointSizeMM = 2500;
  c.TuioIP = MakeIpv4(127, 0, 0, 1);
  c.TuioWord = MakeOutputWord(false, 3333);
  // The values depend on the index so that entries can be told apart: entry 1 gets MonitorVirtualX
  // 101 and TouchCoordinateX 1001.
  for (int i = 0; i < kMaxCalRects; ++i) {
    CalRect& r = c.CalRects[size_t(i)];
    r.TouchRectId = uint8_t(i);
    r.MonitorVirtualX = 100 * i + 1;
    r.MonitorVirtualWidth = 1920;
    r.MonitorVirtualHeight = 1080;
    r.TouchCoordinateX = int16_t(1000 + i);
    r.TouchHorCoordinateDx = 0x7000;
    r.TouchVerCoordinateDy = 0x7000;
  }
  for (int i = 0; i < kMaxTouchRects; ++i)
    c.TouchRects[size_t(i)] = {int16_t(i), int16_t(0x7000 - i), 5, 0x7000, 10};
  for (int i = 0; i < kMaxButtonRects; ++i) {
    ButtonRect& p = c.ButtonRects[size_t(i)];
    p.AreaId = uint8_t(i);
    p.ButtonRow = rows;
    p.ButtonCol = cols;
  }
  // The counts are stored as given, even out of range. The loops above run to the array limits and
  // not to the counts, so a count of 32 never indexes an array here.
  c.CalRectCount = cal;
  c.TouchRectCount = touch;
  c.ButtonRectCount = pages;
  std::vector<uint8_t> image(kConfigImageSize);
  // The span has a fixed extent, so the vector must already hold exactly kConfigImageSize bytes.
  EncodeConfigImage(7, c, std::span<uint8_t, kConfigImageSize>(image.data(), image.size()));
  return image;
}

// A loadable HardwareData blob other than the one the frame holds.
std::vector<uint8_t> OtherBlob() {
  sim::KspProfile profile;
  profile.coreType = 1;
  profile.xNodes = 24;
  profile.yNodes = 16;
  sim::KspResult r = sim::GenerateKsp(profile);
  // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions returning
  // void.
  EXPECT_TRUE(r.ok) << r.error;
  return r.blob;
}

// The fault strikes at the end step of a write, not at its start. Cases using it therefore expect
// WriteFailed and leave out NoWrite, which demands that no write was even begun.
sim::FaultRule RefuseWrite(uint8_t command) {
  sim::FaultRule f;
  f.command = command;
  f.step = SimStep::WriteEnd;
  f.fault = sim::SimFault::Status;
  f.param = 3;
  return f;
}

// The tail bytes count up from the mark, 0xA7 to 0xCE over 40 bytes, so a shifted or cut tail
// shows as well as a missing one.
constexpr uint8_t kRawTailMark = 0xA7;
constexpr uint16_t kRawTailLength = 40;

// One request and its expected outcome. The data is a function so that it is built inside the
// running test, where a failed expectation belongs to that test. A null prepare or check is
// skipped.
struct Case {
  const char* name;
  uint8_t command;
  std::function<std::vector<uint8_t>()> data;
  std::function<void(WorkerRig&)> prepare;  // with the device stopped, before the worker
  uint32_t status;
  std::function<void(WorkerRig&, const std::vector<uint8_t>& data)> check;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Looks at both write commands whichever one was requested. The count is only meaningful because
// the test clears the packet log after the device's own start.
void NoWrite(WorkerRig& rig, const std::vector<uint8_t>&) {
  EXPECT_EQ(rig.Packets(DC_DEVICE_CONFIG, SimStep::WriteStart), 0u);
  EXPECT_EQ(rig.Packets(DC_HARDWARE_DATA, SimStep::WriteStart), 0u);
}

// Fits only an image made by Image(2, 1, 0). It decodes the block out of the frame's storage, so
// it proves what arrived there and not what the device believes it sent.
void ImageStored(WorkerRig& rig, const std::vector<uint8_t>& image) {
  const std::vector<uint8_t> block = rig.Frame().Firmware().State().configBlock;
  HardwareDevConfig stored;
  ASSERT_EQ(DecodeDeviceConfigBlock(block, stored), kConfigBlockDecoded);
  namespace o = config_image_offset;
  EXPECT_EQ(stored.CalRectCount, 2);
  EXPECT_EQ(stored.TouchRectCount, 1);
  EXPECT_EQ(stored.ButtonRectCount, 0);
  EXPECT_EQ(stored.CalRects[0], DecodeCalRect(std::span(image).subspan(o::CalRects).first<kCalRectSize>()));
  // The literal offsets 94 and 1954 pin where the second CalRect and the first TouchRect lie in
  // the image, independently of the offset constants.
  EXPECT_EQ(stored.CalRects[1], DecodeCalRect(std::span(image).subspan(94).first<kCalRectSize>()));
  // The image does carry a filled entry here, with MonitorVirtualX 201. An empty one in storage
  // shows that entries past the count were dropped.
  EXPECT_EQ(stored.CalRects[2], CalRect{});
  EXPECT_EQ(stored.TouchRects[0], DecodeTouchRect(std::span(image).subspan(1954).first<kTouchRectSize>()));
  EXPECT_EQ(stored.TouchRects[1], TouchRect{});
  // Image() sets neither an editor name nor a date.
  EXPECT_EQ(stored.EditorName(), u"RodavU7_VOD");
  EXPECT_NE(stored.Date, 0u);
  // The tail is not set by Image() either: the test put it into the applied config, so the write
  // has to carry it over from there. The length is asserted first because the loop relies on it.
  ASSERT_EQ(stored.RawTailLength, kRawTailLength);
  for (size_t i = 0; i < kRawTailLength; ++i) EXPECT_EQ(stored.RawTail[i], uint8_t(kRawTailMark + i)) << i;
  // The device's own copies are not changed by the write.
  EXPECT_NE(rig.Device().WorkingConfig()->EditorName(), u"RodavU7_VOD");
}

std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"ImageWithCounts210IsWritten", 'S', [] { return Image(2, 1, 0); }, nullptr, WorkerStatus::Ok,
               ImageStored});
  c.push_back({"CalRectCount32IsRefused", 'S', [] { return Image(32, 1, 0); }, nullptr,
               WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"TouchRectCount32IsRefused", 'S', [] { return Image(2, 32, 0); }, nullptr,
               WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"FourPagesAreRefused", 'S', [] { return Image(2, 1, 4); }, nullptr, WorkerStatus::ParseFailed,
               NoWrite});
  // One page of 3 rows by 11 columns makes 33 cells. The counts themselves are acceptable, so only
  // the cell number can cause the refusal.
  c.push_back({"PageOf33CellsIsRefused", 'S', [] { return Image(2, 1, 1, 3, 11); }, nullptr,
               WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"ImageTheFrameRefusesFails", 'S', [] { return Image(2, 1, 0); },
               [](WorkerRig& r) { r.Frame().Firmware().AddFault(RefuseWrite(DC_DEVICE_CONFIG)); },
               WorkerStatus::WriteFailed, nullptr});
  // The frame goes away after the device has stopped in the Ready state, so it is the worker's own
  // opening that fails. The device thread must be started again even then.
  c.push_back({"ImageToAnAbsentFrameCannotOpen", 'S', [] { return Image(2, 1, 0); },
               [](WorkerRig& r) { r.Frame().Unplug(); }, WorkerStatus::OpenFailed, nullptr});
  c.push_back({"HardwareDataIsStoredByteForByte", 'R', OtherBlob, nullptr, WorkerStatus::Ok,
               [](WorkerRig& r, const std::vector<uint8_t>& blob) {
                 EXPECT_EQ(r.Frame().Firmware().State().hardwareData, blob);
               }});
  c.push_back({"HardwareDataWithAWrongTotalIsRefused", 'R',
               [] {
                 std::vector<uint8_t> b = OtherBlob();
                 // The 32-bit total at byte 2 is made one less than the real size, while the rest
                 // of the blob stays as generated.
                 StoreU32(&b[2], uint32_t(b.size() - 1));
                 return b;
               },
               nullptr, WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"HardwareDataWithABadMarkIsRefused", 'R',
               [] {
                 std::vector<uint8_t> b = OtherBlob();
                 b[0] = 8;
                 return b;
               },
               nullptr, WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"HardwareDataWithSectionsOutOfOrderIsRefused", 'R',
               [] {
                 std::vector<uint8_t> b = OtherBlob();
                 StoreU32(&b[6], 20);  // section 1 inside the header
                 return b;
               },
               nullptr, WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"HardwareDataOver2MiBIsRefused", 'R',
               [] {
                 std::vector<uint8_t> b = OtherBlob();
                 // One byte over the limit. The total is rewritten to match the new size, so the
                 // refusal cannot come from a wrong total.
                 b.resize(kHardwareDataMaxSize + 1, 0);
                 StoreU32(&b[2], uint32_t(b.size()));
                 return b;
               },
               nullptr, WorkerStatus::ParseFailed, NoWrite});
  c.push_back({"HardwareDataTheFrameRefusesFails", 'R', OtherBlob,
               [](WorkerRig& r) { r.Frame().Firmware().AddFault(RefuseWrite(DC_HARDWARE_DATA)); },
               WorkerStatus::WriteFailed, nullptr});
  c.push_back({"HardwareDataToAnAbsentFrameCannotOpen", 'R', OtherBlob,
               [](WorkerRig& r) { r.Frame().Unplug(); }, WorkerStatus::OpenFailed, nullptr});
  return c;
}

class RequestWorkerTest : public ::testing::TestWithParam<Case> {};

// Every request is made as the SDK handler makes it of a running device: stop the device
// thread, fill the worker fields with a wait of 500 ms, start the worker.
TEST_P(RequestWorkerTest, RepliesAndRunsTheDeviceAgain) {
  const Case& c = GetParam();
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  ASSERT_TRUE(rig.RunDevice());
  ASSERT_TRUE(d.StopThread());
  EXPECT_EQ(d.deviceState, DeviceStateCode::Ready);
  {
    // Done while the device thread is stopped; ImageStored later looks for this tail in the frame.
    ASSERT_TRUE(d.ChangeAppliedConfig([&](HardwareDevConfig& config) {
      for (size_t i = 0; i < kRawTailLength; ++i) config.RawTail[i] = uint8_t(kRawTailMark + i);
      config.RawTailLength = kRawTailLength;
    }));
  }
  // Drops the packets of the device's start, so that the checks count only what follows. This
  // comes before prepare, whose faults belong to the request.
  rig.Frame().Firmware().ClearPackets();
  if (c.prepare) c.prepare(rig);

  // Kept apart from the copy given to the worker, so the check compares with the original bytes
  // whatever the worker does to its own.
  const std::vector<uint8_t> data = c.data();
  d.workerSlot = kSlot;
  d.workerTag = kTag;
  d.workerWait = 500;
  d.workerData = data;
  d.workerDataLength = int32_t(data.size());
  // From here the request counts as pending, until the worker sets the command back to
  // kNoWorkerCommand.
  d.workerCommand = c.command;
  ASSERT_FALSE(d.StartThread()) << "a pending worker command keeps the device stopped";
  ASSERT_TRUE(d.StartRequestWorker());
  // Waiting for the cleared command has to come before StopRequestWorker(), because stopping cuts
  // the 500 ms wait short and the device would then not be restarted.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return d.workerCommand == kNoWorkerCommand; }, kLimit));
  d.StopRequestWorker();

  // Exactly one reply is due, for refused and failed requests as well as for successful ones.
  const auto sent = rig.Host().TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, kSdkSendOneClient);
  EXPECT_EQ(sent[0].slot, kSlot);
  EXPECT_EQ(sent[0].tag, kTag);
  // The reply is 10 bytes: 0x37, the command, the 32-bit status at bytes 2 to 5, and zeros in the
  // last four.
  std::vector<uint8_t> reply(10, 0);
  reply[0] = 0x37;
  reply[1] = c.command;
  StoreU32(&reply[2], c.status);
  EXPECT_EQ(sent[0].message, reply);

  // A HardwareData write makes the next start identify the frame again.
  if (c.command == 'R' && c.status == WorkerStatus::Ok) {
    EXPECT_EQ(d.deviceState, DeviceStateCode::Known);
  } else {
    EXPECT_EQ(d.deviceState, DeviceStateCode::Ready);
  }
  EXPECT_TRUE(d.deviceThread.joinable()) << "the device was started again";
  // Not compared with Running, since the new thread may still be starting up.
  EXPECT_NE(d.runState, RunState::NotStarted);
  if (c.check) c.check(rig, data);
  EXPECT_TRUE(d.StopThread());
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Requests, RequestWorkerTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that was not running (wait -1) is left stopped; a worker without a send node
// writes nothing and queues nothing, and short or unknown requests do no device work.
TEST(RequestWorker, NotRunningNoNodeAndUnknownRequests) {
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  auto run = [&](uint8_t command, std::vector<uint8_t> data) {
    d.workerWait = -1;
    // The length is taken before the vector is moved from.
    d.workerDataLength = int32_t(data.size());
    d.workerData = std::move(data);
    d.workerCommand = command;
    d.StartRequestWorker();
    EXPECT_TRUE(EventRecorder::WaitFor([&] { return d.workerCommand == kNoWorkerCommand; }, kLimit));
    d.StopRequestWorker();
  };

  // A stopped device still gets its image written and its reply queued; only the restart is left
  // out.
  run('S', Image(2, 1, 0));
  EXPECT_EQ(rig.Host().TakeSent().size(), 1u);
  EXPECT_EQ(rig.Packets(DC_DEVICE_CONFIG, SimStep::WriteEnd), 1u);
  EXPECT_FALSE(d.deviceThread.joinable());
  EXPECT_EQ(d.runState, RunState::NotStarted);

  rig.Frame().Firmware().ClearPackets();
  // With no send node the valid image must not reach the frame either, so the node has to be
  // obtained before the write. The flag is cleared again so that the silence of the later runs
  // comes from the requests themselves.
  rig.Host().poolExhausted = true;
  run('S', Image(2, 1, 0));
  rig.Host().poolExhausted = false;
  std::vector<uint8_t> shortImage = Image(2, 1, 0);
  // One byte short of a full image. Unlike an image with bad counts, it gets no ParseFailed reply
  // but none at all.
  shortImage.pop_back();
  run('S', shortImage);
  run('R', {});
  run('X', Image(2, 1, 0));
  EXPECT_TRUE(rig.Host().TakeSent().empty());
  EXPECT_EQ(rig.Frame().Firmware().Packets().size(), 0u);
  EXPECT_FALSE(d.deviceThread.joinable());
}

// Destroying the device while the worker waits to restart it cuts the wait short and leaves
// the device stopped.
TEST(RequestWorker, StopCutsTheWaitAndDoesNotRestart) {
  WorkerRig rig;  // the wait is 60 s, far past the test's limits
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  d.workerWait = 60000;
  d.workerData = Image(2, 1, 0);
  d.workerDataLength = int32_t(d.workerData.size());
  d.workerCommand = 'S';
  d.StartRequestWorker();
  // The reply is queued before the wait for the restart, so seeing it means the write is over and
  // only the wait and the restart remain.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return !rig.Host().TakeSent().empty(); }, kLimit));
  d.StopRequestWorker();
  EXPECT_EQ(d.workerCommand, kNoWorkerCommand);
  // This test never starts the device itself, so a joinable thread could only come from the
  // worker.
  EXPECT_FALSE(d.deviceThread.joinable());
}

}  // namespace
}  // namespace nuvix::test
