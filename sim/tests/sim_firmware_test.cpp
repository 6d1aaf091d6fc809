// The simulated frame's firmware on its own: fault rules as written on the framesim command
// line and how often they strike, and the storage that outlives the frame.
#include "sim/frame/sim_firmware.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::sim {
namespace {

struct RecordingSink : SimReplySink {
  std::vector<std::vector<uint8_t>> sent;
  int disconnects = 0;
  void Send(std::span<const uint8_t> m, uint32_t) override { sent.emplace_back(m.begin(), m.end()); }
  void Disconnect(uint32_t) override { ++disconnects; }
};

// A HID read command as the link builds it, with the command at byte 10.
std::vector<uint8_t> HidRead(uint8_t command, uint32_t argument) {
  std::vector<uint8_t> r(64, 0);
  r[0] = 37;
  StoreU32(&r[1], argument);
  r[5] = 10;
  r[10] = command;
  r[36] = 0xFF;
  return r;
}

TEST(SimFaultRule, ParsesTheCommandLineForm) {
  auto r = ParseFaultRule("status:cmd=0xb3,step=write-end,param=3,skip=2,count=1,transport=hid");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fault, SimFault::Status);
  EXPECT_EQ(r->command, 0xB3);
  EXPECT_EQ(r->step, SimStep::WriteEnd);
  EXPECT_EQ(r->transport, SimTransport::Hid);
  EXPECT_EQ(r->param, 3u);
  EXPECT_EQ(r->skip, 2u);
  EXPECT_EQ(r->count, 1);
  auto plain = ParseFaultRule("no-reply");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->command, 0);
  EXPECT_EQ(plain->count, -1);
  for (const char* badText : {"melt", "delay:param", "delay:cmd=256", "delay:step=later", "delay:count=-2",
                              "delay:colour=1", "delay:param=12x"}) {
    std::string why;
    EXPECT_FALSE(ParseFaultRule(badText, &why)) << badText;
    EXPECT_FALSE(why.empty()) << badText;
  }
}

TEST(SimFirmware, FaultStrikesAfterSkipForCountPackets) {
  SimFrameState state;
  state.identity[0] = 0x5A;
  SimFirmware fw(state);
  FaultRule r;
  r.command = 0xB1;
  r.step = SimStep::SizeQuery;
  r.fault = SimFault::NoReply;
  r.skip = 1;
  r.count = 2;
  fw.AddFault(r);
  RecordingSink sink;
  for (int i = 0; i < 5; ++i) fw.HandleHid(HidRead(0xB1, 0xFFFFFFFF), sink);
  // Passed, dropped, dropped, passed, passed.
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_EQ(sink.sent[0][0], 6);
  EXPECT_EQ(sink.sent[0][1], 0xE6);
  EXPECT_EQ(LoadU32(&sink.sent[0][2]), 43u);
  // Another command is not touched by the rule; every packet is in the log.
  fw.HandleHid(HidRead(0xB8, 0xFFFFFFFF), sink);
  EXPECT_EQ(sink.sent.size(), 4u);
  auto log = fw.Packets();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[5].command, 0xB8);
  EXPECT_EQ(log[5].step, SimStep::SizeQuery);
}

TEST(SimFrameState, StorageSurvivesTheStateFileAndRefusesDamage) {
  test::TempFolder tmp("simstate");
  ASSERT_TRUE(tmp.Valid());
  const std::string path = tmp / "frame.state";
  SimFrameState s;
  s.identity = EncodeSimIdentity(SimIdentity{});
  s.configBlock = DefaultSimConfigBlock();
  s.hardwareData = std::vector<uint8_t>(70000, 0x33);
  s.touchSystem = {1, 2, 3};
  ASSERT_TRUE(SaveSimFrameState(path, s));
  SimFrameState back;
  ASSERT_TRUE(LoadSimFrameState(path, back));
  EXPECT_EQ(back.identity, s.identity);
  EXPECT_EQ(back.configBlock, s.configBlock);
  EXPECT_EQ(back.hardwareData, s.hardwareData);
  EXPECT_EQ(back.touchSystem, s.touchSystem);

  // A file cut inside a record is refused and leaves the state as it was.
  std::filesystem::resize_file(path, 8 + 5 + 43 + 5 + 10);
  SimFrameState untouched;
  untouched.touchSystem = {9};
  EXPECT_FALSE(LoadSimFrameState(path, untouched));
  EXPECT_EQ(untouched.touchSystem, std::vector<uint8_t>{9});
}

TEST(SimFrameState, BeamCountOfAGeneratedBlob) {
  KspResult ksp = GenerateKsp(KspProfile{});
  ASSERT_TRUE(ksp.ok) << ksp.error;
  EXPECT_EQ(HardwareDataBeamCount(ksp.blob), ksp.model.beams.size());
  EXPECT_EQ(HardwareDataBeamCount(MinimalHardwareData()), 0);
  EXPECT_EQ(HardwareDataBeamCount({7, 1, 0}), 0);
}

}  // namespace
}  // namespace nuvix::sim
