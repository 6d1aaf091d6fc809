// The device link against the simulated frame's firmware, through the sim backend: whole
// transactions on both transports, their wire form, and the errors every fault gives.
#include "service/device/device_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "common/le_bytes.h"
#include "platform/sim/sim_backend.h"
#include "platform/timing.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using sim::FaultRule;
using sim::SimFault;
using sim::SimMode;
using sim::SimStep;
using sim::SimTransport;

// A HardwareData-like blob whose header carries its own size, filled with a pattern.
std::vector<uint8_t> Blob(size_t size) {
  std::vector<uint8_t> b(size);
  // i * 7 alone would repeat every 256 bytes. The i / 251 term makes the byte 256 places further
  // on differ, so a chunk stored at the wrong offset shows up in the comparison.
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + i / 251);
  b[0] = 7;
  b[1] = 1;
  // The size sits in bytes 2 to 5, low byte first, so a blob needs at least 6 bytes.
  // GetDeviceHardwareData judges the length by this field, which the hardware size rows below rely
  // on.
  StoreU32(&b[2], uint32_t(size));
  return b;
}

// Joins a simulated frame and a device backend through one temporary folder. StartFrame must run
// before OpenLink or Packets, because both use frame_ unchecked. The links are locals of the
// tests, so they are gone before TearDown drops the backend they were made from.
class DeviceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    backend_ = MakeSimDeviceBackend(dir_);
  }
  void TearDown() override {
    // Frame first, then backend, both while the folder they were given still exists: tmp_ is
    // destroyed later, with the fixture.
    frame_.reset();
    backend_.reset();
  }

  sim::SimFrame& StartFrame(SimMode mode = SimMode::Bulk) {
    sim::SimFrameOptions o;
    o.dir = dir_;
    o.mode = mode;
    o.firmware.frameRate = 0;
    // Kept far below the 3000 ms that the mode switch test waits for the frame to come back.
    o.reenumerateDelayMs = 20;
    frame_ = std::make_unique<sim::SimFrame>(o);
    std::string why;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(frame_->Start(&why)) << why;
    return *frame_;
  }

  // The frame offers two paths in bulk mode: the bulk one opens as kind 3, the HID one beside it
  // as kind 2. Kind 1 is the HID-only path and 0 a closed link. A failed open is reported here,
  // but the link is still returned.
  std::unique_ptr<CDeviceLink> OpenLink(bool bulk) {
    auto link = std::make_unique<CDeviceLink>(*backend_);
    EXPECT_EQ(link->Open(bulk ? frame_->BulkPath() : frame_->BulkHidPath()), 0);
    EXPECT_EQ(link->Kind(), bulk ? 3 : 2);
    return link;
  }

  // Keeps the order in which the firmware recorded the packets, so the tests can index the result
  // as a sequence. Call ClearPackets first when earlier traffic must not count.
  std::vector<sim::SimPacket> Packets(SimStep step, uint8_t command) {
    std::vector<sim::SimPacket> out;
    for (auto& p : frame_->Firmware().Packets())
      if (p.step == step && p.command == command) out.push_back(p);
    return out;
  }

  // Declared first, so it is built before the other members and destroyed after them; the
  // shortened time-outs hold for the whole life of the frame and backend.
  test::ScopedTimeScale scale_{40};
  test::TempFolder tmp_{"link"};
  // Initialised from tmp_, so it must stay declared below it.
  const std::string dir_ = tmp_.Path();
  std::unique_ptr<DeviceBackend> backend_;
  std::unique_ptr<sim::SimFrame> frame_;
};

// The parameter is true for the bulk path and false for HID.
class DeviceLinkBothTransports : public DeviceLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceLinkBothTransports, BlobsOfEverySizeRoundTrip) {
  const bool bulk = GetParam();
  StartFrame();
  // On HID, 100 bytes end in a partial chunk (58 + 42) and 1024 take 18 chunks, the last of 38.
  // 65537 is one above what 16 bits can count: a length cut to 16 bits would come back as 1.
  for (size_t size : {size_t(100), size_t(1024), size_t(65537)}) {
    SCOPED_TRACE(size);
    auto link = OpenLink(bulk);
    auto blob = Blob(size);
    ASSERT_EQ(SetDeviceHardwareData(*link, blob.data(), uint32_t(blob.size())), DE_OK);
    EXPECT_EQ(frame_->Firmware().State().hardwareData, blob);
    // A finished transfer must leave the two progress counters equal.
    EXPECT_EQ(link->progressDone.load(), link->progressTotal.load());

    uint32_t length = 0;
    // A null buffer asks for the size only and puts it in length. The second call takes length as
    // the room available and sets it to the bytes delivered.
    ASSERT_EQ(link->GetDeviceHardwareData(nullptr, length), DE_OK);
    ASSERT_EQ(length, size);
    std::vector<uint8_t> back(length, 0);
    ASSERT_EQ(link->GetDeviceHardwareData(back.data(), length), DE_OK);
    EXPECT_EQ(length, size);
    EXPECT_EQ(back, blob);
  }
}

TEST_P(DeviceLinkBothTransports, ConfigurationWrittenIsReadBack) {
  StartFrame();
  auto link = OpenLink(GetParam());
  HardwareDevConfig c{};
  c.FunSettings = 0x305F05;
  c.ReportProtocol = 4;
  c.MaxPointSizeMM = 1234;
  c.DeadContactsKillTime = 16;
  c.TouchRectCount = 1;
  c.TouchRects[0].Right = 0x7FFF;
  // The values need different widths: 0x305F05 fills three bytes, 1234 (0x04D2) two, 16 one. A
  // field that is cut, swapped or shifted in the block therefore reads back differently.
  ASSERT_EQ(SetDeviceHardwareConfig(*link, c), DE_OK);
  HardwareDevConfig back{};
  ASSERT_EQ(link->GetDeviceHardwareConfig(back), DE_OK);
  EXPECT_EQ(back.FunSettings, 0x305F05u);
  EXPECT_EQ(back.ReportProtocol, 4);
  EXPECT_EQ(back.MaxPointSizeMM, 1234);
  EXPECT_EQ(back.DeadContactsKillTime, 16);
  EXPECT_EQ(back.TouchRectCount, 1);
  EXPECT_EQ(back.TouchRects[0].Right, 0x7FFF);
}

TEST_P(DeviceLinkBothTransports, ScanFrameEchoesRequestAndCarriesBeams) {
  const bool bulk = GetParam();
  StartFrame();
  auto link = OpenLink(bulk);
  const size_t beams = frame_->Firmware().BeamCount();
  // The 64 spare bytes leave room for the 28-byte header, which arrives in the same buffer as the
  // beams on the bulk transport.
  std::vector<uint8_t> buffer(beams + 64);
  ScanFrame f;
  f.buffer = buffer.data();
  f.receiveCapacity = uint16_t(buffer.size());
  uint32_t lastValue = 0;
  for (int i = 0; i < 3; ++i) {
    f.sequence = uint8_t(0x40 + i);
    // Each word differs from the others and from one round to the next, so a reply to an earlier
    // request cannot pass for the current one.
    for (size_t k = 0; k < f.scanRequest.size(); ++k)
      f.scanRequest[k] = 0x01020304u * uint32_t(k + 1) + uint32_t(i);
    // ReadFrame takes f by reference for both request and reply, so the words sent are kept aside
    // for the comparison.
    auto request = f.scanRequest;
    ASSERT_EQ(link->ReadFrame(f), DE_OK);
    EXPECT_EQ(f.sequence, 0x40 + i);
    EXPECT_EQ(f.scanRequest, request);
    ASSERT_EQ(f.payloadLength, beams);
    // The payload points into the caller's buffer and is valid only as long as that is. On bulk it
    // starts behind the 28-byte header; on HID the beams are placed from the start of the buffer.
    EXPECT_EQ(f.payload, bulk ? buffer.data() + 28 : buffer.data());
    for (size_t k = 0; k < beams; ++k) ASSERT_EQ(f.payload[k], 200);
    // Two frames may carry the same value; it only must not go backwards.
    EXPECT_GE(f.frameValue, lastValue);
    lastValue = f.frameValue;
  }
  // The request as it went out (the last one: sequence 0x42).
  auto requests = Packets(SimStep::Frame, DC_SCAN_FRAME);
  // Three reads, three requests: no read was repeated.
  ASSERT_EQ(requests.size(), 3u);
  const auto& q = requests.back().bytes;
  // Both transports share the layout of the first 28 bytes. Bulk sends just those, HID a full
  // 64-byte report.
  ASSERT_EQ(q.size(), bulk ? 28u : 64u);
  EXPECT_EQ(q[0], 37);
  EXPECT_EQ(LoadU32(&q[1]), bulk ? 0u : 0xFFFFFFFFu);
  EXPECT_EQ(q[5], 27);
  // The whole buffer size travels as 16 bits, header room included, so a receive buffer must stay
  // below 65536 bytes.
  EXPECT_EQ(LoadU16(&q[6]), buffer.size());
  EXPECT_EQ(q[8], 0x7B);
  EXPECT_EQ(q[9], 0x42);
  // The request words lie at offsets 10, 14, 18 and 22. In the last round i is 2, so the first is
  // 0x01020304 + 2 and the fourth 0x01020304 * 4 + 2, which is 0x04080C10 + 2.
  EXPECT_EQ(LoadU32(&q[10]), 0x01020304u + 2);
  EXPECT_EQ(LoadU32(&q[22]), 0x04080C10u + 2);
  EXPECT_EQ(q[26], 0);
  EXPECT_EQ(q[27], DC_SCAN_FRAME);
  // The rest of the fixed-size report must be filled in as well; zeros from byte 37 on show that
  // no leftovers of an earlier report go out.
  if (!bulk) {
    EXPECT_EQ(q[36], 0xFF);
    for (size_t k = 37; k < 64; ++k) EXPECT_EQ(q[k], 0) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, DeviceLinkBothTransports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bulk" : "Hid"; });

TEST_F(DeviceLinkTest, WriteChunkingOnTheWire) {
  StartFrame();
  {
    // Bulk: 100 bytes go out padded to 128, the last 28 zero; 64 bytes go out as 64.
    auto link = OpenLink(true);
    auto blob = Blob(100);
    // Cleared after opening, so the packets counted below belong to this one write.
    frame_->Firmware().ClearPackets();
    ASSERT_EQ(SetDeviceHardwareData(*link, blob.data(), 100), DE_OK);
    auto pieces = Packets(SimStep::WriteChunk, DC_HARDWARE_DATA);
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].bytes.size(), 128u);
    // Compares the 100 bytes of the blob only. The piece must be at least that long, which the
    // size assertion before it ensures.
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), pieces[0].bytes.begin()));
    for (size_t i = 100; i < 128; ++i) EXPECT_EQ(pieces[0].bytes[i], 0);
    auto start = Packets(SimStep::WriteStart, DC_HARDWARE_DATA);
    ASSERT_EQ(start.size(), 1u);
    // The start packet announces the real length, 100 and not the padded 128, so the stored blob
    // ends up without the 28 zeros.
    EXPECT_EQ(start[0].argument, 100u);
    EXPECT_EQ(frame_->Firmware().State().hardwareData, blob);

    frame_->Firmware().ClearPackets();
    // The temporary blob lives until the end of the full expression, so its pointer holds for the
    // whole call.
    ASSERT_EQ(SetDeviceHardwareData(*link, Blob(64).data(), 64), DE_OK);
    pieces = Packets(SimStep::WriteChunk, DC_HARDWARE_DATA);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes.size(), 64u);
    auto end = Packets(SimStep::WriteEnd, DC_HARDWARE_DATA);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].bytes[0], 4);
    // The same end mark as on HID below: there the first four bytes read as 0x444F4504, which is
    // the 4 in the low byte and 0x00444F45 above it.
    EXPECT_EQ(end[0].argument, 0x00444F45u);
  }
  {
    // HID: 116 bytes are two chunks of 58, 59 bytes are 58 and 1; chunks count from 0.
    auto link = OpenLink(false);
    // 116 is an exact multiple of 58, so it also checks that no empty third chunk follows.
    for (auto [size, counts] : {std::pair<uint32_t, std::vector<int>>{116, {58, 58}}, {59, {58, 1}}}) {
      frame_->Firmware().ClearPackets();
      auto blob = Blob(size);
      ASSERT_EQ(SetDeviceHardwareData(*link, blob.data(), size), DE_OK);
      auto chunks = Packets(SimStep::WriteChunk, DC_HARDWARE_DATA);
      ASSERT_EQ(chunks.size(), counts.size());
      for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].bytes[0], 0x40);
        EXPECT_EQ(LoadU32(&chunks[i].bytes[1]), i);
        // The count sits in the last byte of the report: one kind byte, four index bytes and 58
        // data bytes fill offsets 0 to 62. A short last chunk has the count in the same place.
        EXPECT_EQ(chunks[i].bytes[63], counts[i]);
      }
      auto end = Packets(SimStep::WriteEnd, DC_HARDWARE_DATA);
      ASSERT_EQ(end.size(), 1u);
      EXPECT_EQ(LoadU32(&end[0].bytes[0]), 0x444F4504u);
      EXPECT_EQ(frame_->Firmware().State().hardwareData, blob);
    }
  }
}

// Every fault the frame can commit, on each transport, and the DeviceError it gives.
TEST_F(DeviceLinkTest, FaultsGiveTheirErrors) {
  // Names the link call a row makes, so that one table and one loop cover them all.
  enum class Op { ReadInfo, StatusSize, WriteConfig, ReadConfig, HardwareSize, Frame, InitSsp };
  struct Row {
    const char* name;
    bool bulk;
    Op op;
    // Runs after the firmware has been reset for the row and before its link is opened.
    std::function<void(sim::SimFirmware&)> setup;
    // Usually a named DeviceError. When the frame refuses the end of a write, its status is added
    // to 1000: status 3 gives 1003. A refused init step gives DE_INIT_SSP instead.
    uint32_t expected;
  };
  // Builds a setup that plants one fault. param depends on the fault: milliseconds for Delay, the
  // code for Status, the length for ShortFrame. count is how often it fires; the endless rows pass
  // -1.
  auto fault = [](uint8_t cmd, SimStep step, SimFault f, uint32_t param = 0, int32_t count = 1) {
    // Captures by value, because the setup is called long after the arguments of this helper are
    // gone.
    return [=](sim::SimFirmware& fw) {
      FaultRule r;
      r.command = cmd;
      r.step = step;
      r.fault = f;
      r.param = param;
      r.count = count;
      fw.AddFault(r);
    };
  };
  // Replaces the stored block with raw bytes that a normal write would not produce. The size field
  // comes first and the tag is byte 2: {28, 0, 0xB3, 1} passes the size check and then fails on
  // the tag.
  auto config = [](std::vector<uint8_t> block) {
    return [=](sim::SimFirmware& fw) { fw.SetConfigBlock(block); };
  };
  // Only the size field lies; the blob keeps its 64 bytes. The rows probe both ends of the
  // accepted range: 5 and 2097153 are refused, 6 and 2097152 accepted. They ask for the size only,
  // so no 2 MiB transfer follows.
  auto hwSize = [](uint32_t size) {
    return [=](sim::SimFirmware& fw) {
      auto b = Blob(64);
      StoreU32(&b[2], size);
      fw.SetHardwareData(b);
    };
  };
  auto none = [](sim::SimFirmware&) {};
  const bool H = false, B = true;
  // The transport is part of each row because the same fault can give different errors: a wrong
  // kind at the write start is DE_UNEXPECTED_READ on HID and DE_ERROR on bulk. The Delay rows
  // stand on both sides of the time-out, 20 ms passing and 1000 ms failing.
  const Row rows[] = {
      {"hid read: no reply", H, Op::ReadInfo, fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::NoReply),
       DE_DEV_READ},
      {"hid read: slow reply", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::Delay, 1000), DE_DEV_READ},
      {"hid read: disconnect", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::Disconnect), DE_DEV_READ},
      {"hid read: wrong kind", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::WrongKind), DE_ERROR},
      {"hid read: count above 58", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::OverlongCount), DE_ERROR},
      {"hid read: endless empty data", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::EmptyData, 0, -1), DE_ERROR},
      {"hid read: slow but in time", H, Op::ReadInfo,
       fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::Delay, 20), DE_OK},
      {"hid size: wrong sub-code", H, Op::StatusSize,
       fault(DC_DEVICE_STATUS, SimStep::SizeQuery, SimFault::WrongSubCode), DE_ERROR},
      {"hid write start: wrong kind", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteStart, SimFault::WrongKind), DE_UNEXPECTED_READ},
      {"hid write start: wrong sub-code", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteStart, SimFault::WrongSubCode), DE_ERROR},
      {"hid write start: wrong value", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteStart, SimFault::WrongValue), DE_DEV_FLASH},
      {"hid chunk: wrong sub-code", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteChunk, SimFault::WrongSubCode), DE_ERROR},
      {"hid chunk: wrong value", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteChunk, SimFault::WrongValue), DE_DEV_FLASH},
      {"hid chunk: no reply", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteChunk, SimFault::NoReply), DE_DEV_READ},
      {"hid end: wrong kind", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::WrongKind), DE_ERROR},
      {"hid end: wrong sub-code", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::WrongSubCode), DE_DEV_FLASH},
      {"hid end: refused with 3", H, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::Status, 3), 1003},
      {"bulk read: no reply", B, Op::ReadInfo, fault(DC_DEVICE_INFO, SimStep::ReadChunk, SimFault::NoReply),
       DE_DEV_READ},
      {"bulk write start: wrong kind", B, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteStart, SimFault::WrongKind), DE_ERROR},
      {"bulk write start: wrong value", B, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteStart, SimFault::WrongValue), DE_DEV_FLASH},
      {"bulk end: wrong kind", B, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::WrongKind), DE_ERROR},
      {"bulk end: refused with 3", B, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::Status, 3), 1003},
      {"bulk end: disconnect", B, Op::WriteConfig,
       fault(DC_DEVICE_CONFIG, SimStep::WriteEnd, SimFault::Disconnect), DE_DEV_READ},
      {"hid config: size field below header", H, Op::ReadConfig, config({20, 0, 0xB2, 1, 0, 0}),
       DE_BAD_PARAM},
      {"bulk config: size field below header", B, Op::ReadConfig, config({4, 0, 0xB2, 1}), DE_BAD_PARAM},
      {"bulk config: wrong tag", B, Op::ReadConfig, config({28, 0, 0xB3, 1}), DE_BAD_VERSION},
      {"hid config: header cut short", H, Op::ReadConfig, config({28, 0, 0xB2}), DE_RW_LENGTH},
      {"hid hardware size 5", H, Op::HardwareSize, hwSize(5), DE_BAD_DATA_SIZE},
      {"bulk hardware size 2097153", B, Op::HardwareSize, hwSize(2097153), DE_BAD_DATA_SIZE},
      {"bulk hardware size 2097152", B, Op::HardwareSize, hwSize(2097152), DE_OK},
      {"hid hardware size 6", H, Op::HardwareSize, hwSize(6), DE_OK},
      {"bulk frame: bad marker", B, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::BadMarker),
       DE_BAD_VERSION},
      {"bulk frame: header only", B, Op::Frame,
       fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::ShortFrame, 28), DE_BAD_VERSION},
      {"bulk frame: one byte", B, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::ShortFrame, 1),
       DE_BAD_DATA_SIZE},
      {"bulk frame: no reply", B, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::NoReply),
       DE_DEV_READ},
      {"hid frame: wrong kind", H, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::WrongKind),
       DE_ERROR},
      {"hid frame: bad marker", H, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::BadMarker),
       DE_BAD_VERSION},
      {"hid frame: over capacity", H, Op::Frame, fault(DC_SCAN_FRAME, SimStep::Frame, SimFault::OverCapacity),
       DE_BAD_DATA_SIZE},
      {"hid frame: count above 58", H, Op::Frame,
       fault(DC_SCAN_FRAME, SimStep::FrameChunk, SimFault::OverlongCount), DE_BAD_DATA_SIZE},
      {"hid frame: endless garbage", H, Op::Frame,
       fault(DC_SCAN_FRAME, SimStep::FrameChunk, SimFault::Garbage, 0, -1), DE_ERROR},
      {"hid frame: wrong end", H, Op::Frame,
       fault(DC_SCAN_FRAME, SimStep::FrameChunk, SimFault::WrongSubCode, 0, -1), DE_ERROR},
      {"hid init: wrong kind", H, Op::InitSsp, fault(DC_INIT_SSP, SimStep::InitStep, SimFault::WrongKind),
       DE_ERROR},
      {"hid init: wrong sub-code", H, Op::InitSsp,
       fault(DC_INIT_SSP, SimStep::InitStep, SimFault::WrongSubCode), DE_DEV_FLASH},
      {"hid init: step refused", H, Op::InitSsp, fault(DC_INIT_SSP, SimStep::InitStep, SimFault::Status, 2),
       DE_INIT_SSP},
      {"hid init: frame reports a fault", H, Op::InitSsp, [](sim::SimFirmware& fw) { fw.SetFaultWord(1); },
       DE_DEV_READ},
      {"hid init: short status block", H, Op::InitSsp, [](sim::SimFirmware& fw) { fw.SetStatusLength(19); },
       DE_OK},
      {"hid init: all steps", H, Op::InitSsp, none, DE_OK},
      {"bulk init", B, Op::InitSsp, none, DE_BAD_USB_MODE},
  };
  StartFrame();
  // A copy, not a reference, since the rows overwrite the live state and each round restores from
  // here.
  const auto pristine = frame_->Firmware().State();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& fw = frame_->Firmware();
    // Without this, a fault with count -1, or one its row never reached, would fire in the rows
    // that follow.
    fw.ClearFaults();
    fw.SetConfigBlock(pristine.configBlock);
    fw.SetHardwareData(pristine.hardwareData);
    fw.SetFaultWord(0);
    // The normal length of the status block, the same 60 that the late reply test reads back.
    fw.SetStatusLength(60);
    row.setup(fw);
    // A new link for each row, so a disconnect or a transaction broken off halfway cannot affect
    // the next one.
    auto link = OpenLink(row.bulk);
    // A value no row expects, so a case that failed to set the result would be noticed.
    uint32_t result = 0xDEAD;
    switch (row.op) {
      case Op::ReadInfo: {
        std::vector<uint8_t> info(43);
        uint32_t length = 43;
        result = link->ReadData(DC_DEVICE_INFO, info.data(), length);
        if (result == DE_OK) {
          EXPECT_EQ(info[0], 0x5A);
        }
        break;
      }
      case Op::StatusSize: {
        uint32_t length = 0;
        // With a null buffer the read stops at the size query, the step this row's fault is
        // planted on.
        result = link->ReadData(DC_DEVICE_STATUS, nullptr, length);
        break;
      }
      case Op::WriteConfig: {
        HardwareDevConfig c{};
        c.MaxPointSizeMM = 77;
        result = SetDeviceHardwareConfig(*link, c);
        break;
      }
      case Op::ReadConfig: {
        HardwareDevConfig c{};
        // All rows of this kind fail. Finding 0 afterwards in place of 99 shows that the call
        // clears the caller's structure even on an error, so old settings cannot be mistaken for
        // ones just read.
        c.MaxPointSizeMM = 99;
        result = link->GetDeviceHardwareConfig(c);
        EXPECT_EQ(c.MaxPointSizeMM, 0);
        break;
      }
      case Op::HardwareSize: {
        uint32_t length = 0;
        result = link->GetDeviceHardwareData(nullptr, length);
        break;
      }
      case Op::Frame: {
        std::vector<uint8_t> buffer(frame_->Firmware().BeamCount() + 64);
        ScanFrame f;
        f.buffer = buffer.data();
        f.receiveCapacity = uint16_t(buffer.size());
        result = link->ReadFrame(f);
        break;
      }
      case Op::InitSsp:
        // Makes p[0] below the first packet of InitSsp itself and not one left from earlier
        // traffic.
        fw.ClearPackets();
        result = link->InitSsp();
        if (row.bulk) {
          // The status block is read before the transport is refused.
          auto p = fw.Packets();
          ASSERT_FALSE(p.empty());
          EXPECT_EQ(p[0].command, DC_DEVICE_STATUS);
        }
        break;
    }
    EXPECT_EQ(result, row.expected) << DeviceErrorNameUtf8(result);
  }
}

TEST_F(DeviceLinkTest, LateReplyOfATimedOutReadNeverAnswersTheNextCommand) {
  StartFrame();
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "hid");
    auto link = OpenLink(bulk);
    FaultRule slow;
    slow.command = DC_DEVICE_INFO;
    slow.fault = SimFault::Delay;
    slow.param = 700;  // beyond the scaled time-outs of both transports
    slow.count = 1;
    frame_->Firmware().AddFault(slow);
    std::vector<uint8_t> info(43);
    uint32_t length = 43;
    EXPECT_EQ(link->ReadData(DC_DEVICE_INFO, info.data(), length), DE_DEV_READ);
    // Real milliseconds, not scaled ones: 750 is past the 700 ms delay, so the old reply is queued
    // before the next command goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(750));  // the late reply is waiting now
    uint32_t size = 0;
    ASSERT_EQ(link->ReadData(DC_DEVICE_STATUS, nullptr, size), DE_OK);
    // The size of the status block shows that the answer belongs to this command and not to the
    // device info read that was given up.
    EXPECT_EQ(size, 60u);
  }
}

TEST_F(DeviceLinkTest, ReadWithoutReplyEndsAtItsTimeOut) {
  StartFrame();
  auto link = OpenLink(false);
  std::array<uint8_t, 64> report{};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(link->ReadReport(report, 500), -1);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // The time-out is compared in its scaled form, with 5 ms of slack for clock and timer rounding.
  EXPECT_GE(ms, timing::Ms(500) - 5);
  EXPECT_LT(ms, timing::Ms(500) + 5000) << "the read outlived its time-out";  // a hang limit
  EXPECT_EQ(link->ReadPipe(report, 100), -1);                                 // no bulk pipe on a HID link
}

TEST_F(DeviceLinkTest, HidFrameOverCapacityKeepsTheBytesTaken) {
  StartFrame();
  auto link = OpenLink(false);
  FaultRule big;
  big.command = DC_SCAN_FRAME;
  big.step = SimStep::Frame;
  big.fault = SimFault::OverCapacity;
  big.count = 1;
  frame_->Firmware().AddFault(big);
  std::vector<uint8_t> buffer(100);
  ScanFrame f;
  f.buffer = buffer.data();
  f.receiveCapacity = 100;
  EXPECT_EQ(link->ReadFrame(f), DE_BAD_DATA_SIZE);
  // The first chunk of 58 fits into 100 bytes; a second full one would make 116. The read ends
  // with an error, and payloadLength still tells how much of the buffer is filled.
  EXPECT_EQ(f.payloadLength, 58);
}

TEST_F(DeviceLinkTest, AbortStopsChunkLoops) {
  StartFrame();
  for (bool bulk : {false, true}) {
    auto link = OpenLink(bulk);
    auto blob = Blob(200);
    // Set once for both calls below: WriteData and ReadData stop on the flag but do not clear it,
    // so the second fails as well.
    link->abort = true;
    EXPECT_EQ(link->WriteData(DC_TOUCH_SYSTEM, blob.data(), 200), DE_ERROR);
    uint32_t length = 43;
    EXPECT_EQ(link->ReadData(DC_DEVICE_INFO, blob.data(), length), DE_ERROR);
    // Operations that start a long transfer clear the flag first.
    EXPECT_EQ(SetDeviceHardwareData(*link, blob.data(), 200), DE_OK);
  }
}

TEST_F(DeviceLinkTest, InitSspRunsBothStagesInOrder) {
  StartFrame();
  auto link = OpenLink(false);
  ASSERT_EQ(link->InitSsp(), DE_OK);
  // The stage numbered from 0x80 comes first with two steps, then the one numbered from 0 with
  // three. That makes the five steps the progress counters end on.
  EXPECT_EQ(frame_->Firmware().InitSteps(), (std::vector<uint32_t>{0x80, 0x81, 0, 1, 2}));
  EXPECT_EQ(link->progressDone.load(), 5u);
  EXPECT_EQ(link->progressTotal.load(), 5u);
}

TEST_F(DeviceLinkTest, RunControlAndModeSwitchWithReEnumeration) {
  StartFrame(SimMode::HidOnly);
  CDeviceLink link(*backend_);
  // A failed Open leaves the link closed but usable: the same object opens the HID-only path next.
  EXPECT_NE(link.Open(frame_->BulkPath()), 0);  // not on the bus in HID-only mode
  EXPECT_EQ(link.Kind(), 0);
  ASSERT_EQ(link.Open(frame_->HidOnlyPath()), 0);
  EXPECT_EQ(link.Kind(), 1);
  EXPECT_EQ(link.SetRunControl(0), DE_OK);
  // 255 reaches the frame as 15, so no more than four bits of the value arrive.
  EXPECT_EQ(link.SetRunControl(255), DE_OK);
  // The frame's server thread records the command a moment after the link sent it.
  EXPECT_TRUE(
      test::WaitUntil([&] { return frame_->Firmware().LastRunControl() == 15u; }, std::chrono::seconds(5)))
      << frame_->Firmware().LastRunControl();
  const uint32_t before = frame_->Enumerations();
  // The link is closed at once, while the frame changes mode on its own time. The test must
  // therefore wait for bulk mode before it opens the new path.
  link.SwitchModeAndClose(1);
  EXPECT_EQ(link.Kind(), 0);
  ASSERT_TRUE(frame_->WaitForMode(SimMode::Bulk, 3000));
  // Exactly one re-enumeration; the later checks count on from the same starting number.
  EXPECT_EQ(frame_->Enumerations(), before + 1);
  ASSERT_EQ(link.Open(frame_->BulkPath()), 0);
  EXPECT_EQ(link.Kind(), 3);
  // Already in bulk mode: the same request changes nothing.
  CDeviceLink hid(*backend_);
  ASSERT_EQ(hid.Open(frame_->BulkHidPath()), 0);
  EXPECT_EQ(hid.Kind(), 2);
  hid.SwitchModeAndClose(1);
  // That nothing happens can only be checked after a fixed wait. 100 ms is five times the
  // re-enumeration delay set in StartFrame.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(frame_->Enumerations(), before + 1);
  // A restart request makes the frame re-enumerate in the mode it is in.
  link.SwitchModeAndClose(5);
  EXPECT_EQ(link.Kind(), 0);
  // Waits for at least two, so that the exact check after it also catches one re-enumeration too
  // many.
  test::WaitUntil([&] { return frame_->Enumerations() >= before + 2; }, std::chrono::seconds(3));
  EXPECT_EQ(frame_->Enumerations(), before + 2);
  ASSERT_TRUE(frame_->WaitForMode(SimMode::Bulk, 3000));
  ASSERT_EQ(link.Open(frame_->BulkPath()), 0);
  link.Close();
  // Closing a closed link must do no harm.
  link.Close();
  EXPECT_EQ(link.Kind(), 0);
  uint32_t length = 0;
  // Reads and writes on a closed link both end in DE_DEV_NOT_OPENED.
  EXPECT_EQ(link.ReadData(DC_DEVICE_STATUS, nullptr, length), DE_DEV_NOT_OPENED);
  EXPECT_EQ(SetDeviceHardwareConfig(link, HardwareDevConfig{}), DE_DEV_NOT_OPENED);
}

}  // namespace
}  // namespace nuvix
