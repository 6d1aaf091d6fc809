// The SDK frame commands on a real device record over a simulated frame: what each one
// does to the frame (its storage and packet log as witnesses), its reply, and the refusals
// of unsafe or impossible requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/config_image.h"
#include "common/device_config_block.h"
#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/device/device_protocol.h"
#include "service/tests/sdk_frame/frame_rig.h"
#include "service/tests/threads/device_harness.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;
using sim::SimStep;
using Bytes = std::vector<uint8_t>;

// An upper bound for the waits on other threads; they end as soon as their condition holds.
constexpr auto kLimit = 20s;

// A repeatable pattern: Filled(3000, 5) starts 5, 18, 31 and wraps at 256. The step 13 is odd, so
// the bytes repeat after 256 places and not sooner, and different seeds give files that can be
// told apart.
Bytes Filled(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

// The configuration in the encoded form in which the frame stores it and the set command takes it.
// A result above 0 means it was encoded.
Bytes BlockOf(const HardwareDevConfig& c) {
  Bytes block;
  EXPECT_GT(EncodeDeviceConfigBlock(c, block), 0);
  return block;
}

// Decodes what lies in the simulated frame's storage without going through an SDK command, so a
// test can check a command's claim against the frame itself.
HardwareDevConfig StoredConfig(FrameRig& rig) {
  HardwareDevConfig stored;
  EXPECT_EQ(DecodeDeviceConfigBlock(rig.Frame().Firmware().State().configBlock, stored), kConfigBlockDecoded);
  return stored;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// request reads it.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The data of a load request: the device id, the path and one 0 byte to end it. An empty path
// still has that 0.
Bytes PathRequest(const std::string& path) {
  Bytes d = WithId();
  d.insert(d.end(), path.begin(), path.end());
  d.push_back(0);
  return d;
}

// Checks the outcome that Run hands back directly. The size defaults to 0 because refusals and
// plain confirmations carry no data.
void ExpectReply(const SdkCommandResult& r, uint8_t code, uint32_t status, size_t dataSize = 0) {
  EXPECT_TRUE(r.reply);
  EXPECT_EQ(r.replyCode, code);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.data.size(), dataSize);
}

// A valid request of every frame command (the data folder holds "kts.bin" and "ksp.bin").
struct Request {
  // The reply code is SDK_MSG_REPLY for some commands and the command's own number for others, so
  // it is listed for each. The data is a function because one request needs the rig's folder,
  // which is not known until the rig has started.
  uint8_t command;
  uint8_t replyCode;
  std::function<Bytes(FrameRig&)> data;
};
std::vector<Request> EveryCommand() {
  auto id = [](FrameRig&) { return WithId(); };
  return {
      {SDK_CMD_RESTART_DEVICE, SDK_MSG_REPLY, id},
      {SDK_CMD_GET_STATUS_CODE, SDK_MSG_REPLY,
       [](FrameRig&) {
         // The u32 size asked for, low byte first: 60 bytes of status.
         return WithId(Bytes{60, 0, 0, 0});
       }},
      {SDK_CMD_SET_TOUCH_SYSTEM_FILE, SDK_CMD_SET_TOUCH_SYSTEM_FILE,
       [](FrameRig&) { return FileRequest(Filled(2000, 1)); }},
      {SDK_CMD_SET_SCAN_PATTERN_FILE, SDK_CMD_SET_SCAN_PATTERN_FILE,
       [](FrameRig&) { return FileRequest(OtherBlob()); }},
      {SDK_CMD_GET_PROCESS, SDK_CMD_GET_PROCESS, id},
      {SDK_CMD_INIT_SSP, SDK_CMD_INIT_SSP, id},
      {SDK_CMD_GET_HARDWARE_DEV_CONFIG, SDK_MSG_REPLY, id},
      {SDK_CMD_SET_HARDWARE_DEV_CONFIG, SDK_MSG_REPLY,
       [](FrameRig&) { return WithId(BlockOf(MakeDefaultHardwareDevConfig())); }},
      {SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, SDK_MSG_REPLY, id},
      {SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, SDK_CMD_LOAD_TOUCH_SYSTEM_FILE,
       [](FrameRig& r) { return PathRequest(r.DataFolder() + "/kts.bin"); }},
      {SDK_CMD_LOAD_SCAN_PATTERN_FILE, SDK_CMD_LOAD_SCAN_PATTERN_FILE,
       [](FrameRig&) { return PathRequest("ksp.bin"); }},
      {SDK_CMD_DEVICE_PROBE, SDK_MSG_REPLY, id},
      {SDK_CMD_GET_POINT_SNAPSHOT, SDK_MSG_REPLY,
       [](FrameRig&) {
         return WithId(Bytes{0, 0});
       }},
      {SDK_CMD_GET_HARDWARE_DATA, SDK_MSG_REPLY, id},
      {SDK_CMD_GET_CONFIG_IMAGE, SDK_MSG_REPLY, id},
      {SDK_CMD_WRITE_HARDWARE_DATA, SDK_MSG_REPLY, [](FrameRig&) { return WithId(OtherBlob()); }},
      {SDK_CMD_WRITE_CONFIG_IMAGE, SDK_MSG_REPLY, [](FrameRig&) { return Bytes(kConfigImageSize, 0); }},
  };
}

// The files the two load commands name. It has to run after the rig's start and before a load
// request is expected to work.
void PutDataFiles(FrameRig& rig) {
  WriteFile(rig.DataFolder() + "/kts.bin", Filled(2000, 1));
  WriteFile(rig.DataFolder() + "/ksp.bin", OtherBlob());
}

// Without a device every command answers 11 with its own reply code; a request of the
// wrong length gets no reply at all; a device that never ran has no control link, and
// every command that needs it answers 2 without touching the frame.
TEST(SdkFrameCommands, NoDeviceWrongLengthAndNoControlLink) {
  FrameRig rig;
  ASSERT_TRUE(rig.Start());
  PutDataFiles(rig);
  for (const Request& q : EveryCommand()) {
    SCOPED_TRACE(int(q.command));
    Bytes data = q.data(rig);
    // The third argument runs the request as if no device were there.
    ExpectReply(rig.Run(q.command, data, true), q.replyCode, SDK_ST_NO_DEVICE);
    Bytes longer = data;
    longer.push_back(0);
    // For these five a longer request is not taken as a wrong length here. A request such as 58 is
    // not among them: it gives its blob's size ahead of the blob, so one extra byte contradicts
    // it.
    if (q.command != 62 && q.command != 65 && q.command != 66 && q.command != 71 && q.command != 82) {
      EXPECT_FALSE(rig.Run(q.command, longer).reply);
    }
    // Three bytes are too short for every command, so here none is left out.
    EXPECT_FALSE(rig.Run(q.command, Bytes(3, 0)).reply);
  }
  const uint8_t needLink[] = {SDK_CMD_RESTART_DEVICE,
                              SDK_CMD_GET_STATUS_CODE,
                              SDK_CMD_SET_TOUCH_SYSTEM_FILE,
                              SDK_CMD_SET_SCAN_PATTERN_FILE,
                              SDK_CMD_GET_PROCESS,
                              SDK_CMD_INIT_SSP,
                              SDK_CMD_GET_HARDWARE_DEV_CONFIG,
                              SDK_CMD_SET_HARDWARE_DEV_CONFIG,
                              SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG,
                              SDK_CMD_LOAD_TOUCH_SYSTEM_FILE,
                              SDK_CMD_LOAD_SCAN_PATTERN_FILE};
  rig.Frame().Firmware().ClearPackets();
  for (const Request& q : EveryCommand()) {
    // Leaves out six commands that do not need the link. Four of them are tried one by one below;
    // the two worker writes are not sent without a link in this test.
    if (std::find(std::begin(needLink), std::end(needLink), q.command) == std::end(needLink)) continue;
    SCOPED_TRACE(int(q.command));
    ExpectReply(rig.Run(q.command, q.data(rig)), q.replyCode, SDK_ST_NOT_READY);
  }
  // The log was cleared before the loop, so an empty one shows that the refusals came before any
  // packet went to the frame.
  EXPECT_TRUE(rig.Frame().Firmware().Packets().empty());
  // The copies are not there either before the first identification.
  ExpectReply(rig.Run(SDK_CMD_GET_HARDWARE_DATA, WithId()), SDK_MSG_REPLY, SDK_ST_NOT_READY);
  ExpectReply(rig.Run(SDK_CMD_GET_CONFIG_IMAGE, WithId()), SDK_MSG_REPLY, SDK_ST_NOT_READY);
  ExpectReply(rig.Run(SDK_CMD_GET_POINT_SNAPSHOT, WithId(Bytes{0, 0})), SDK_MSG_REPLY, SDK_ST_NOT_READY);
  ExpectReply(rig.Run(SDK_CMD_DEVICE_PROBE, WithId()), SDK_MSG_REPLY, SDK_ST_PRESENT);
  // Requests alone must not start the device thread.
  EXPECT_FALSE(rig.Device().deviceThread.joinable());
}

// A device that has been identified and is delivering frames, with its control link open. Tests
// send requests through rig_.Run, then look at both sides: the device record through D() and the
// simulated frame through Fw().
class RunningFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Start());
    PutDataFiles(rig_);
    ASSERT_TRUE(rig_.RunDevice());
    // The mutex guards controlLink, which other threads can change while the device runs.
    std::lock_guard control(rig_.Device().controlMutex);
    ASSERT_TRUE(rig_.Device().controlLink);
  }
  // The device thread works on what rig_ owns, so it is stopped before rig_ is destroyed.
  void TearDown() override { rig_.Device().StopThread(); }
  CTouchDevice& D() { return rig_.Device(); }
  sim::SimFirmware& Fw() { return rig_.Frame().Firmware(); }
  // Needs at least three frames newer than the call: from a count of 10 it waits for 13. The
  // running state alone would not do, since a device that has stalled could still show it.
  bool WaitForFrames() {
    const uint32_t seen = D().frameCount;
    return EventRecorder::WaitFor(
        [&] { return D().runState == RunState::Running && D().frameCount > seen + 2; }, kLimit);
  }
  // The last run control the frame took (it reads commands on its own thread) is "scan".
  bool ScansAgain() {
    return EventRecorder::WaitFor([&] { return Fw().LastRunControl() == 0x0Fu; }, kLimit);
  }
  FrameRig rig_;
};

TEST_F(RunningFrame, RestartSwitchesTheFrameAndFreesTheControlLink) {
  // Taken before the request, so that a quick return of the frame is not missed.
  const uint32_t enumerations = rig_.Frame().Enumerations();
  ExpectReply(rig_.Run(SDK_CMD_RESTART_DEVICE, WithId()), SDK_MSG_REPLY, SDK_ST_OK);
  EXPECT_FALSE(D().deviceThread.joinable()) << "the device thread was stopped first";
  {
    // The inner scope gives the mutex back before the wait and the second request below.
    std::lock_guard control(D().controlMutex);
    EXPECT_FALSE(D().controlLink);
  }
  EXPECT_TRUE(EventRecorder::WaitFor([&] { return rig_.Frame().Enumerations() > enumerations; }, kLimit));
  // The first restart dropped the control link, so the second has nothing to send through.
  ExpectReply(rig_.Run(SDK_CMD_RESTART_DEVICE, WithId()), SDK_MSG_REPLY, SDK_ST_NOT_READY);
}

TEST_F(RunningFrame, StatusBlock) {
  SdkCommandResult r = rig_.Run(SDK_CMD_GET_STATUS_CODE, WithId(Bytes{60, 0, 0, 0}));
  // Four bytes of size and then the 60 bytes asked for make 64.
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, 64);
  EXPECT_EQ(LoadU32(r.data.data()), 60u);
  // Size 0 is the size query: the block's size and nothing after it.
  r = rig_.Run(SDK_CMD_GET_STATUS_CODE, WithId(Bytes{0, 0, 0, 0}));
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, 4);
  EXPECT_EQ(LoadU32(r.data.data()), 60u);
  // More than a page is refused before any read.
  Fw().ClearPackets();
  // 0x1001 is 4097, one byte more than a page of 4096.
  ExpectReply(rig_.Run(SDK_CMD_GET_STATUS_CODE, WithId(Bytes{0x01, 0x10, 0, 0})), SDK_MSG_REPLY,
              SDK_ST_FAILED);
  // 0x7FFFFFFF is the largest signed 32-bit value, where adding the four size bytes would overflow
  // a signed sum.
  ExpectReply(rig_.Run(SDK_CMD_GET_STATUS_CODE, WithId(Bytes{0xFF, 0xFF, 0xFF, 0x7F})), SDK_MSG_REPLY,
              SDK_ST_FAILED);
  EXPECT_EQ(rig_.Packets(DC_DEVICE_STATUS, SimStep::ReadChunk), 0u);
  EXPECT_EQ(rig_.Packets(DC_DEVICE_STATUS, SimStep::SizeQuery), 0u);
}

TEST_F(RunningFrame, TouchSystemFileAndProgress) {
  Fw().ClearPackets();
  // 1000 bytes are too few for this file, while the 2000 of kts.bin are accepted in other tests.
  ExpectReply(rig_.Run(SDK_CMD_SET_TOUCH_SYSTEM_FILE, FileRequest(Filled(1000, 3))),
              SDK_CMD_SET_TOUCH_SYSTEM_FILE, SDK_ST_FAILED);
  EXPECT_EQ(rig_.Packets(DC_TOUCH_SYSTEM, SimStep::WriteStart), 0u) << "a short file is not written";
  const Bytes file = Filled(3000, 5);
  ExpectReply(rig_.Run(SDK_CMD_SET_TOUCH_SYSTEM_FILE, FileRequest(file)), SDK_CMD_SET_TOUCH_SYSTEM_FILE,
              SDK_ST_OK);
  EXPECT_EQ(Fw().State().touchSystem, file);
  EXPECT_TRUE(ScansAgain()) << "the frame scans again after the write";
  SdkCommandResult p = rig_.Run(SDK_CMD_GET_PROCESS, WithId());
  ExpectReply(p, SDK_CMD_GET_PROCESS, SDK_ST_OK, 1);
  // The progress stays at 100 after the write has ended, so a client that asks late still learns
  // that it finished.
  EXPECT_EQ(p.data[0], 100);
  EXPECT_TRUE(WaitForFrames());
}

TEST_F(RunningFrame, ScanPatternUploadIsReadBackAfterTheNextIdentification) {
  const Bytes blob = OtherBlob();
  ExpectReply(rig_.Run(SDK_CMD_SET_SCAN_PATTERN_FILE, FileRequest(blob)), SDK_CMD_SET_SCAN_PATTERN_FILE,
              SDK_ST_OK);
  EXPECT_EQ(Fw().State().hardwareData, blob);
  // The upload takes the device from Ready to Known: the frame holds new data that the device has
  // not been identified with yet.
  EXPECT_EQ(D().deviceState, DeviceStateCode::Known);
  // Stopping and starting the thread identifies the device again, which refreshes the copy that
  // the read command answers from.
  ASSERT_TRUE(D().StopThread());
  ASSERT_TRUE(D().StartThread());
  ASSERT_TRUE(WaitForFrames());
  SdkCommandResult r = rig_.Run(SDK_CMD_GET_HARDWARE_DATA, WithId());
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, blob.size());
  EXPECT_EQ(r.data, blob);
}

TEST_F(RunningFrame, HardwareDataTheLoaderRefusesIsNeverWritten) {
  Fw().ClearPackets();
  const Bytes old = Fw().State().hardwareData;
  Bytes badTotal = OtherBlob();
  // The u32 at byte 2 is the blob's total size; one less than the real size makes the two
  // disagree.
  StoreU32(&badTotal[2], uint32_t(badTotal.size() - 1));
  Bytes badMark = OtherBlob();
  badMark[0] = 8;
  // The third blob has neither a right mark nor a right size.
  for (const Bytes& blob : {badTotal, badMark, Bytes(40, 0)}) {
    ExpectReply(rig_.Run(SDK_CMD_SET_SCAN_PATTERN_FILE, FileRequest(blob)), SDK_CMD_SET_SCAN_PATTERN_FILE,
                SDK_ST_FAILED);
  }
  WriteFile(rig_.DataFolder() + "/bad.bin", badTotal);
  // The same blob from a file has to meet the same check as one sent in a request.
  ExpectReply(rig_.Run(SDK_CMD_LOAD_SCAN_PATTERN_FILE, PathRequest("bad.bin")),
              SDK_CMD_LOAD_SCAN_PATTERN_FILE, SDK_ST_FAILED);
  EXPECT_EQ(rig_.Packets(DC_HARDWARE_DATA, SimStep::WriteStart), 0u);
  EXPECT_EQ(rig_.Packets(DC_RUN_CONTROL, SimStep::Control), 0u) << "the frame was not even paused";
  EXPECT_EQ(Fw().State().hardwareData, old);
  // An accepted upload would have left the device at Known.
  EXPECT_EQ(D().deviceState, DeviceStateCode::Ready);
}

TEST_F(RunningFrame, InitSsp) {
  // The first run works and scanning resumes. Then the fault makes an init step answer with an
  // error status, and the same request has to report it.
  ExpectReply(rig_.Run(SDK_CMD_INIT_SSP, WithId()), SDK_CMD_INIT_SSP, SDK_ST_OK);
  EXPECT_FALSE(Fw().InitSteps().empty());
  EXPECT_TRUE(ScansAgain());
  sim::FaultRule f;
  f.command = DC_INIT_SSP;
  f.step = SimStep::InitStep;
  f.fault = sim::SimFault::Status;
  Fw().AddFault(f);
  ExpectReply(rig_.Run(SDK_CMD_INIT_SSP, WithId()), SDK_CMD_INIT_SSP, SDK_ST_FAILED);
}

TEST_F(RunningFrame, StoredConfigReadAndItsFallbacks) {
  SdkCommandResult r = rig_.Run(SDK_CMD_GET_HARDWARE_DEV_CONFIG, WithId());
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, kHardwareDevConfigSize);
  HardwareDevConfig read;
  ASSERT_TRUE(DecodeHardwareDevConfig(r.data, read));
  HardwareDevConfig stored = StoredConfig(rig_);
  // Without a fault the reply comes from the frame's storage, not from the copy in the device
  // record.
  EXPECT_EQ(read, stored);

  // The frame does not answer: the applied copy; without one: 2.
  sim::FaultRule f;
  f.command = DC_DEVICE_CONFIG;
  // The rule is limited to the HID transport and gives replies of the wrong kind, so the read of
  // the stored configuration fails from here to the end of the test.
  f.transport = sim::SimTransport::Hid;
  f.fault = sim::SimFault::WrongKind;
  Fw().AddFault(f);
  HardwareDevConfig applied;
  // Puts 77 into the applied copy alone. The stored configuration keeps its own value, so the
  // reply shows which of the two was used.
  D().ChangeAppliedConfig([&](HardwareDevConfig& config) { config.SensitivityGrade = 77; });
  applied = *D().AppliedConfig();
  r = rig_.Run(SDK_CMD_GET_HARDWARE_DEV_CONFIG, WithId());
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, kHardwareDevConfigSize);
  EXPECT_EQ(r.data, EncodeHardwareDevConfig(applied));
  // The thread is stopped before its applied copy is taken away, so it neither uses nor replaces
  // the copy meanwhile.
  ASSERT_TRUE(D().StopThread());
  D().SetAppliedConfig(std::nullopt);
  ExpectReply(rig_.Run(SDK_CMD_GET_HARDWARE_DEV_CONFIG, WithId()), SDK_MSG_REPLY, SDK_ST_NOT_READY);
}

TEST_F(RunningFrame, StoredConfigRoundTripReappliesTheRunningDevice) {
  HardwareDevConfig c = StoredConfig(rig_);
  c.SensitivityGrade = 9;
  c.MaxPointSizeMM = 1234;
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(BlockOf(c))), SDK_MSG_REPLY, SDK_ST_OK);
  HardwareDevConfig stored = StoredConfig(rig_);
  EXPECT_EQ(stored.SensitivityGrade, 9);
  EXPECT_EQ(stored.MaxPointSizeMM, 1234);
  EXPECT_EQ(stored.EditorName(), u"RodavU7_VOD");
  {
    // A successful write has to reach three places: the frame's storage, the applied copy and the
    // working copy the running device uses.
    EXPECT_EQ(D().AppliedConfig()->SensitivityGrade, 9);
    EXPECT_EQ(D().WorkingConfig()->SensitivityGrade, 9);
  }
  // Reads back through the SDK as well, so the read and the write command have to agree on the
  // values.
  SdkCommandResult r = rig_.Run(SDK_CMD_GET_HARDWARE_DEV_CONFIG, WithId());
  HardwareDevConfig back;
  ASSERT_TRUE(DecodeHardwareDevConfig(r.data, back));
  EXPECT_EQ(back.MaxPointSizeMM, 1234);
  EXPECT_TRUE(WaitForFrames()) << "the device runs on with the new configuration";
  EXPECT_EQ(D().runCommand, RunCommand::Run);

  // A block that does not decode: 21, nothing written.
  Fw().ClearPackets();
  Bytes bad = BlockOf(c);
  // Spoils a single byte near the start of a block that is otherwise good. The request after it
  // has just one byte of block.
  bad[2] = 0xB1;
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(bad)), SDK_MSG_REPLY, SDK_ST_PARSE_FAILED);
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(Bytes{5})), SDK_MSG_REPLY,
              SDK_ST_PARSE_FAILED);
  EXPECT_EQ(rig_.Packets(DC_DEVICE_CONFIG, SimStep::WriteStart), 0u);
}

// Makes the frame refuse at the end of the write, when the data has already been sent and a
// running device has been paused. That is the case in which a failed write has to undo the pause.
sim::FaultRule RefuseConfigWrite() {
  sim::FaultRule f;
  f.command = DC_DEVICE_CONFIG;
  f.step = SimStep::WriteEnd;
  f.fault = sim::SimFault::Status;
  f.param = 3;
  return f;
}

// Run state and command change only while the device thread runs: a stopped device stays
// stopped whether the write works or not; a running one whose write fails runs on.
TEST_F(RunningFrame, StoredConfigWriteLeavesAStoppedDeviceStopped) {
  HardwareDevConfig c = StoredConfig(rig_);
  c.SensitivityGrade = 4;
  Fw().AddFault(RefuseConfigWrite());
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(BlockOf(c))), SDK_MSG_REPLY, SDK_ST_FAILED);
  EXPECT_TRUE(WaitForFrames()) << "the paused device was resumed";
  EXPECT_NE(D().AppliedConfig()->SensitivityGrade, 4) << "the copies stay as they were";
  // From here the same request goes to a stopped device, first with the fault and then without it.
  // Neither outcome may start the thread or change the run state.
  ASSERT_TRUE(D().StopThread());
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(BlockOf(c))), SDK_MSG_REPLY, SDK_ST_FAILED);
  EXPECT_FALSE(D().deviceThread.joinable());
  EXPECT_EQ(D().runState, RunState::NotStarted);
  Fw().ClearFaults();
  ExpectReply(rig_.Run(SDK_CMD_SET_HARDWARE_DEV_CONFIG, WithId(BlockOf(c))), SDK_MSG_REPLY, SDK_ST_OK);
  EXPECT_FALSE(D().deviceThread.joinable());
  EXPECT_EQ(D().runState, RunState::NotStarted);
  // It starts again as any stopped device does.
  ASSERT_TRUE(D().StartThread());
  EXPECT_TRUE(WaitForFrames());
}

TEST_F(RunningFrame, FactoryRestoreDefaultsWithoutARawTail) {
  D().ChangeAppliedConfig([&](HardwareDevConfig& config) {
    // A tail length of 0 means that no factory block is kept, so the restore has to fall back on
    // built-in defaults. Grade 3 differs from the default 0, so the reset can be seen.
    config.RawTailLength = 0;
    config.SensitivityGrade = 3;
  });
  ExpectReply(rig_.Run(SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, WithId()), SDK_MSG_REPLY, SDK_ST_OK);
  HardwareDevConfig stored = StoredConfig(rig_);
  // The defaults depend on the hardware letter, so they are made for the letter of this device.
  HardwareDevConfig defaults = MakeDefaultHardwareDevConfigForLetter(D().hardwareLetter);
  EXPECT_EQ(stored.FunSettings, defaults.FunSettings);
  EXPECT_EQ(stored.ReportProtocol, 1);
  EXPECT_EQ(stored.SmoothQuality, 255);
  EXPECT_EQ(stored.MaxPointSizeMM, 2500);
  EXPECT_EQ(stored.SensitivityGrade, 0);
  EXPECT_EQ(stored.TuioIP, MakeIpv4(127, 0, 0, 1));
  EXPECT_EQ(stored.TuioWord, 0x0D05);
  EXPECT_EQ(stored.FlashWord, 0x0BB8);
  EXPECT_EQ(stored.EditorName(), u"RodavU7_VOD");
  // The restore also has to reach the copies in the device record, as a normal configuration write
  // does.
  EXPECT_EQ(D().WorkingConfig()->SmoothQuality, 255);
  EXPECT_EQ(D().AppliedConfig()->MaxPointSizeMM, 2500);
}

TEST_F(RunningFrame, FactoryRestoreFromTheRawTail) {
  // Grade 7 and size 55 mark the factory block, so the result cannot be confused with the built-in
  // defaults.
  HardwareDevConfig factory = MakeDefaultHardwareDevConfig();
  factory.SensitivityGrade = 7;
  factory.MinPointSizeMM = 55;
  const Bytes tail = BlockOf(factory);
  // An ASSERT, because the copy below would run past the end of RawTail with a longer block.
  ASSERT_LE(tail.size(), size_t(kMaxRawTailLength));
  D().ChangeAppliedConfig([&](HardwareDevConfig& config) {
    std::copy(tail.begin(), tail.end(), config.RawTail.begin());
    config.RawTailLength = uint16_t(tail.size());
  });
  ExpectReply(rig_.Run(SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, WithId()), SDK_MSG_REPLY, SDK_ST_OK);
  HardwareDevConfig stored = StoredConfig(rig_);
  EXPECT_EQ(stored.SensitivityGrade, 7);
  EXPECT_EQ(stored.MinPointSizeMM, 55);
  // The tail has to survive its own restore, or a second restore would find no factory block and
  // use the defaults.
  EXPECT_EQ(stored.RawTailLength, tail.size()) << "the factory block stays in the tail";
  EXPECT_TRUE(WaitForFrames());
}

// Only a regular file directly in the data folder is read; anything else is 29 and the
// frame sees nothing.
TEST_F(RunningFrame, FilesComeOnlyFromTheDataFolder) {
  const std::string folder = rig_.DataFolder();
  WriteFile(folder + "/empty.bin", {});
  // The link itself lies in the data folder and has a harmless name, but its target is outside.
  ASSERT_EQ(::symlink("/etc/passwd", (folder + "/link.bin").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
  // The same content as the accepted kts.bin, so its place in a subfolder is the one reason to
  // refuse it.
  WriteFile(folder + "/sub/kts.bin", Filled(2000, 1));
  // 2 MiB plus one byte, 2,097,153 in all.
  WriteFile(folder + "/big.bin", Bytes((size_t(2) << 20) + 1, 1));
  Fw().ClearPackets();
  struct Case {
    const char* path;
    uint32_t status;
  };
  // The strings are named because the cases keep bare pointers into them. The second starts with
  // the folder's own path and still leads out of it, so comparing the beginning of a path is not
  // enough.
  const std::string inSub = folder + "/sub/kts.bin", upAndIn = folder + "/../kts.bin";
  const Case cases[] = {{"/etc/passwd", SDK_ST_FILE_OPEN},   {"../kts.bin", SDK_ST_FILE_OPEN},
                        {inSub.c_str(), SDK_ST_FILE_OPEN},   {"sub/kts.bin", SDK_ST_FILE_OPEN},
                        {upAndIn.c_str(), SDK_ST_FILE_OPEN}, {"link.bin", SDK_ST_FILE_OPEN},
                        {"sub", SDK_ST_FILE_OPEN},           {"", SDK_ST_FILE_OPEN},
                        {"missing.bin", SDK_ST_FILE_OPEN},   {"big.bin", SDK_ST_FILE_OPEN},
                        {"empty.bin", SDK_ST_FILE_EMPTY}};
  // Both load commands get the same paths, since the rule about the folder has to hold for each of
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectReply(rig_.Run(SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, PathRequest(c.path)), SDK_CMD_LOAD_TOUCH_SYSTEM_FILE,
                c.status);
    ExpectReply(rig_.Run(SDK_CMD_LOAD_SCAN_PATTERN_FILE, PathRequest(c.path)), SDK_CMD_LOAD_SCAN_PATTERN_FILE,
                c.status);
  }
  // Counts over the whole table: not one of the refused paths led to a write.
  EXPECT_EQ(rig_.Packets(DC_TOUCH_SYSTEM, SimStep::WriteStart), 0u);
  EXPECT_EQ(rig_.Packets(DC_HARDWARE_DATA, SimStep::WriteStart), 0u);

  // The data folder's own files, by name and by full path.
  ExpectReply(rig_.Run(SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, PathRequest(folder + "/kts.bin")),
              SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, SDK_ST_OK);
  // Compares the frame's storage with the file's content, which shows that the whole file arrived
  // and not just that the reply was good.
  EXPECT_EQ(Fw().State().touchSystem, Filled(2000, 1));
  ExpectReply(rig_.Run(SDK_CMD_LOAD_SCAN_PATTERN_FILE, PathRequest("ksp.bin")),
              SDK_CMD_LOAD_SCAN_PATTERN_FILE, SDK_ST_OK);
  EXPECT_EQ(Fw().State().hardwareData, OtherBlob());
}

TEST_F(RunningFrame, CopiesProbeAndSnapshot) {
  ExpectReply(rig_.Run(SDK_CMD_DEVICE_PROBE, WithId()), SDK_MSG_REPLY, SDK_ST_PRESENT);
  SdkCommandResult r = rig_.Run(SDK_CMD_GET_HARDWARE_DATA, WithId());
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, TestHardwareData().size());
  EXPECT_EQ(r.data, TestHardwareData());
  r = rig_.Run(SDK_CMD_GET_CONFIG_IMAGE, WithId());
  ExpectReply(r, SDK_MSG_REPLY, SDK_ST_OK, kConfigImageSize);
  // The expected image is built here from the device's own id and applied configuration, so the
  // reply has to match it byte for byte.
  Bytes image(kConfigImageSize);
  EncodeConfigImage(D().id, *D().AppliedConfig(),
                    std::span<uint8_t, kConfigImageSize>(image.data(), image.size()));
  EXPECT_EQ(r.data, image);
  // The snapshot is the rate and the geometry record when the core has points, else 1;
  // never more than its content.
  r = rig_.Run(SDK_CMD_GET_POINT_SNAPSHOT, WithId(Bytes{0, 0}));
  EXPECT_TRUE(r.reply);
  // Whether the core has points at this moment depends on the running scene, so both outcomes are
  // accepted and each is checked for its own size.
  if (r.status == SDK_ST_OK) {
    ASSERT_EQ(r.data.size(), 44u);
  } else {
    EXPECT_EQ(r.status, SDK_ST_PRESENT);
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_TRUE(WaitForFrames());
}

TEST_F(RunningFrame, WorkerWritesReplyThroughTheWorker) {
  const Bytes blob = OtherBlob();
  SdkCommandResult r = rig_.Run(SDK_CMD_WRITE_HARDWARE_DATA, WithId(blob));
  // No reply means that the request was accepted: the worker does the write and sends the answer
  // later through the host.
  EXPECT_FALSE(r.reply);
  // A second request while the first is pending is refused.
  if (D().workerCommand != kNoWorkerCommand)
    ExpectReply(rig_.Run(SDK_CMD_WRITE_HARDWARE_DATA, WithId(blob)), SDK_MSG_REPLY, SDK_ST_BUSY);
  // The worker may be done before or after the second request above, which is why that one is made
  // only while the command is still pending.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return D().workerCommand == kNoWorkerCommand; }, kLimit));
  // The worker is stopped before the sent messages are taken, so it cannot add one after the
  // count.
  D().StopRequestWorker();
  auto sent = rig_.Host().TakeSent();
  // The refusal of the second request came back from Run directly, so it is not among the messages
  // sent through the host.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, kSdkSendOneClient);
  EXPECT_EQ(sent[0].slot, kClientSlot);
  EXPECT_EQ(sent[0].tag, kClientTag);
  EXPECT_EQ(sent[0].message, (Bytes{SDK_MSG_REPLY, SDK_CMD_WRITE_HARDWARE_DATA, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Fw().State().hardwareData, blob);
  EXPECT_TRUE(D().deviceThread.joinable()) << "the running device runs again";

  Bytes image(kConfigImageSize);
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  c.SensitivityGrade = 6;
  // The image contains the device id, so the request is the bare image without an id in front.
  EncodeConfigImage(D().id, c, std::span<uint8_t, kConfigImageSize>(image.data(), image.size()));
  r = rig_.Run(SDK_CMD_WRITE_CONFIG_IMAGE, image);
  EXPECT_FALSE(r.reply);
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return D().workerCommand == kNoWorkerCommand; }, kLimit));
  D().StopRequestWorker();
  sent = rig_.Host().TakeSent();
  // Taking the messages emptied the list, so the one found here belongs to the second write.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, (Bytes{SDK_MSG_REPLY, SDK_CMD_WRITE_CONFIG_IMAGE, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(StoredConfig(rig_).SensitivityGrade, 6);
  EXPECT_TRUE(WaitForFrames());

  // A pending worker command refuses the next one.
  D().workerCommand = kWorkerWriteHardwareData;
  // The pending command was set by hand and no worker is carrying it out, so this refusal does not
  // depend on timing, unlike the one near the start of the test.
  ExpectReply(rig_.Run(SDK_CMD_WRITE_HARDWARE_DATA, WithId(blob)), SDK_MSG_REPLY, SDK_ST_BUSY);
  // Cleared again so that the teardown does not meet a command that nobody will finish.
  D().workerCommand = kNoWorkerCommand;
}

}  // namespace
}  // namespace nuvix::test
