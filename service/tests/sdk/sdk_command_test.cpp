// The SDK command handler over fake devices: device records of a service whose threads do
// not run, requests put straight into RunSdkRequest and the replies it builds read back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "common/sdk_config_views.h"
#include "common/sdk_device_info.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "platform/sim/sim_backend.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using Bytes = std::vector<uint8_t>;

// A reply taken apart by AskRaw. The message has a 10-byte header: code at 0, command at 1, status
// at 2 to 5 and data length at 6 to 9, both low byte first. The data follows.
struct Reply {
  uint8_t code = 0, command = 0;
  uint32_t status = 0;
  Bytes data;
};

// A device identifier as requests carry it, in the first four bytes of their data.
Bytes Id(uint32_t id) {
  Bytes b(4);
  StoreU32(b.data(), id);
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The starting values matter to the tests: with two calibration areas, index 2 is the first one
// fine tuning refuses, and SmoothQuality 3 is what the applied copy must still show after an
// unpersisted change.
HardwareDevConfig Config() {
  HardwareDevConfig c;
  c.CalRectCount = 2;
  c.TouchRectCount = 1;
  c.SmoothQuality = 3;
  return c;
}

// Data of command 22: four identifier bytes, the persist flag, then the 14-byte setting view, 19
// bytes in all.
Bytes SettingWrite(uint32_t id, uint8_t persist, uint8_t mouseOn) {
  SettingView v;
  v.mouseOn = mouseOn;
  Bytes b(kSettingViewSize);
  EncodeSettingView(v, b);
  return Cat(Cat(Id(id), {persist}), b);
}

// A device thread stand-in: it waits on the device's event until asked to stop, counting
// the wakes, so StopThread, RequestReapply and RequestPause work on the record.
struct FakeThread {
  std::atomic<int> wakes{0};
  void Start(CTouchDevice& d) {
    // The event and the run command are set before the thread starts, since its loop uses both at
    // once and a leftover Stop would end it before the first wait.
    d.threadEvent = std::make_unique<AutoResetEvent>(false);
    d.runCommand = RunCommand::Run;
    d.deviceThread = std::thread([this, &d] {
      while (d.runCommand != RunCommand::Stop) {
        d.threadEvent->Wait();
        ++wakes;
      }
    });
  }
};

class SdkCommandTest : public ::testing::Test {
 protected:
  // The folders, ServiceConfig.ini and the environment variable are prepared before the service is
  // built and started, so that it starts on this test's own documents folder.
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    const std::string docs = dir_.MakeSub("docs/NuvixV7");
    dir_.MakeSub("sim");
    std::ofstream(docs + "/ServiceConfig.ini") << "<DevicePlugInStartup Switch=\"0\" />\n";
    setenv("NUVIX_COMMON_DOCUMENTS", (dir_ / "docs").c_str(), 1);
    backend_ = MakeSimDeviceBackend(dir_ / "sim");
    service_ = std::make_unique<CTouchService>(*backend_, false);
    ASSERT_TRUE(service_->Start());
    // The slot is the number under which a client holds a device: OwnerClient returns 1 or 2 for
    // these two.
    one_.slot = 1;
    two_.slot = 2;
  }
  void TearDown() override {
    // Threads are stopped while their device records still exist, because destroying a std::thread
    // that is still joinable ends the process.
    for (CTouchDevice* d = service_->Devices(); d != nullptr; d = d->next) d->StopThread();
    service_.reset();
  }

  // A device known to clients, with both configuration copies; it becomes the first of the
  // list (the list is newest first).
  CTouchDevice& Add(const char16_t* tail, bool configured = true) {
    CTouchDevice* d =
        service_->AddDevice(std::u16string(u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#") + tail + u"#{x}");
    EXPECT_NE(d, nullptr);
    // A device left in state New would be missing from the device list.
    d->deviceState = DeviceStateCode::Ready;
    if (configured) {
      // Both copies start out equal, so a later difference between them comes from the test or
      // from the command it sends.
      d->SetWorkingConfig(Config());
      d->SetAppliedConfig(Config());
    }
    return *d;
  }

  std::optional<Reply> Ask(CSdkClient& client, uint8_t command, const Bytes& data = {}) {
    return AskRaw(client, BuildSdkRequest(command, data));
  }
  // Sends a finished message, so that a test can damage it first. An empty result means that the
  // service gave no reply at all, which is different from a reply with an error status.
  std::optional<Reply> AskRaw(CSdkClient& client, const Bytes& message) {
    auto r = service_->RunSdkRequest(client, 7, message);
    if (!r) return std::nullopt;
    EXPECT_GE(r->size(), 10u);
    Reply reply{(*r)[0], (*r)[1], LoadU32(&(*r)[2]), Bytes(r->begin() + 10, r->end())};
    EXPECT_EQ(LoadU32(&(*r)[6]), reply.data.size());
    return reply;
  }
  uint32_t Status(CSdkClient& client, uint8_t command, const Bytes& data) {
    auto r = Ask(client, command, data);
    // A missing reply becomes 0xDEAD, so a silently dropped request fails the comparison with the
    // expected status.
    return r ? r->status : 0xDEAD;
  }

  // Members are destroyed in reverse order. The service refers to the backend, and the backend was
  // made for a folder in dir_, so this order of declaration keeps each alive longer than its user.
  test::TempFolder dir_{"sdk-commands"};
  std::unique_ptr<DeviceBackend> backend_;
  std::unique_ptr<CTouchService> service_;
  CSdkClient one_, two_;
};

// A known command with a wrong length is dropped without a reply, not answered with an error. Each
// fixed length is tried one byte too long, one byte too short and exact.
TEST_F(SdkCommandTest, EveryKnownCommandWithAWrongLengthGetsNoReply) {
  struct Case {
    uint8_t command;
    size_t length;  // a length that fits
  };
  // The longer lengths are an identifier, a persist byte and a view: 4 + 1 + 14 = 19 for command
  // 22, 4 + 1 + 290 = 295 for 24, 4 + 1 + 1633 = 1638 for 25 and 4 + 1 + 8 = 13 for 26.
  const Case cases[] = {{1, 0},  {2, 4},    {3, 4},   {4, 4},    {5, 4},     {6, 4},   {7, 4},
                        {8, 4},  {20, 131}, {22, 19}, {24, 295}, {25, 1638}, {26, 13}, {27, 7},
                        {28, 7}, {29, 4},   {30, 4},  {35, 4},   {36, 4},    {37, 4},  {38, 4},
                        {40, 4}, {41, 4},   {42, 4},  {56, 8},   {59, 4},    {60, 4},  {61, 4},
                        {64, 4}, {70, 4},   {75, 4},  {76, 4},   {83, 13602}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.command));
    Bytes data(k.length + 1, 0);
    EXPECT_FALSE(Ask(one_, k.command, data));
    // A command without data cannot be made shorter.
    if (k.length > 0) {
      data.resize(k.length - 1);
      EXPECT_FALSE(Ask(one_, k.command, data));
    }
    data.assign(k.length, 0xFF);  // all-ones identifier, no device: answered
    // Command 20 carries client settings and no device identifier, so it is sent zeros, which also
    // leave the client unsubscribed.
    if (k.command == 20) data.assign(k.length, 0);
    EXPECT_TRUE(Ask(one_, k.command, data));
  }
  // Commands with a least length or a length inside the data.
  for (uint8_t command : {62, 65, 66, 82}) {
    EXPECT_FALSE(Ask(one_, command, Bytes(4, 0xFF))) << int(command);
    EXPECT_TRUE(Ask(one_, command, Bytes(5, 0xFF))) << int(command);
  }
  for (uint8_t command : {57, 58}) {
    SCOPED_TRACE(int(command));
    // An identifier, a four-byte count n with its low byte first, then n bytes, here three.
    Bytes file = Cat(Id(kSdkAllDevices), Bytes{3, 0, 0, 0, 1, 2, 3});
    EXPECT_TRUE(Ask(one_, command, file));
    file.push_back(4);  // n says 3, carries 4
    EXPECT_FALSE(Ask(one_, command, file));
    EXPECT_FALSE(Ask(one_, command, Cat(Id(kSdkAllDevices), Bytes{0, 0, 0, 0})));  // n at least 1
  }
  EXPECT_FALSE(Ask(one_, 71, Cat(Id(kSdkAllDevices), Bytes{1})));
  EXPECT_FALSE(Ask(one_, 71, Cat(Id(kSdkAllDevices), Bytes{3, 0})));  // 3 entries need 10 bytes
  EXPECT_TRUE(Ask(one_, 71, Cat(Id(kSdkAllDevices), Bytes{3, 0, 0, 0, 0, 0})));

  // A length field that disagrees with the bytes, and a message that is no request.
  Bytes m = BuildSdkRequest(2, Bytes(5, 0));
  // Lowers the length field from 5 to 4. Four bytes is the right length for command 2, so only the
  // disagreement with the five bytes that follow can cause the refusal.
  m[6] = 4;
  EXPECT_FALSE(AskRaw(one_, m));
  EXPECT_FALSE(AskRaw(one_, BuildSdkMessage(SDK_MSG_REPLY, 1, 0, {})));
}

TEST_F(SdkCommandTest, AnUnknownCommandIsAnsweredUnsupported) {
  // The data length varies with the command: 9 carries two bytes, 255 three and the others none.
  // Unlike known commands, an unknown one gets its reply whatever the length.
  for (uint8_t command : {0, 9, 21, 63, 84, 255}) {
    auto r = service_->RunSdkRequest(one_, 7, BuildSdkRequest(command, Bytes(command % 7, 1)));
    ASSERT_TRUE(r);
    EXPECT_EQ(Bytes(r->begin(), r->end()), (Bytes{0x37, command, 9, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST_F(SdkCommandTest, TheListHoldsTheKnownDevicesAndAnEmptyOneIsOneByte) {
  auto r = Ask(one_, SDK_CMD_GET_DEVICE_LIST);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 0u);
  EXPECT_EQ(r->data, Bytes{0});

  CTouchDevice& a = Add(u"a1");
  a.serialNumber = {'K', 'T', '0', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  a.runState = RunState::Running;
  CTouchDevice& hidden = Add(u"b2");
  hidden.deviceState = DeviceStateCode::New;  // never announced: not listed
  CTouchDevice& c = Add(u"c3");
  r = Ask(one_, SDK_CMD_GET_DEVICE_LIST);
  ASSERT_TRUE(r);
  ASSERT_GE(r->data.size(), 1u);
  // Two of the three devices. The count byte is followed by records of varying length, newest
  // device first.
  EXPECT_EQ(r->data[0], 2);
  DeviceInfoWire first, second;
  const size_t n = DecodeDeviceInfoWire(std::span(r->data).subspan(1), first);
  ASSERT_GT(n, 0u);
  // The second record starts where the first one ended, at 1 + n, and must use up the remaining
  // bytes exactly, which proves that nothing trails the list.
  ASSERT_EQ(DecodeDeviceInfoWire(std::span(r->data).subspan(1 + n), second), r->data.size() - 1 - n);
  EXPECT_EQ(first.id, c.id);
  EXPECT_EQ(second.id, a.id);
  EXPECT_EQ(second.serialNumber, a.serialNumber);
  EXPECT_EQ(second.runState, WireByte(RunState::Running));
  EXPECT_EQ(second.path, a.interfacePath);

  // One device's record and state; an identifier nobody has.
  r = Ask(one_, SDK_CMD_GET_DEVICE_INFO, Id(a.id));
  ASSERT_TRUE(r);
  DeviceInfoWire info;
  EXPECT_EQ(DecodeDeviceInfoWire(r->data, info), r->data.size());
  EXPECT_EQ(info.id, a.id);
  a.frameRate = 0x0102;
  a.status = StatusCode(0x0A0B0C0D);
  r = Ask(one_, SDK_CMD_GET_DEVICE_STATE, Id(a.id));
  ASSERT_TRUE(r);
  // The frame rate 0x0102 fills the first two bytes and the status the last four, both low byte
  // first.
  EXPECT_EQ(r->data, (Bytes{2, 1, 4, 2, 0x0D, 0x0C, 0x0B, 0x0A}));
  r = Ask(one_, SDK_CMD_GET_DEVICE_STATE, Id(0x7777));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_NO_DEVICE);
  EXPECT_TRUE(r->data.empty());
  // All ones: the first device of the list.
  r = Ask(one_, SDK_CMD_GET_DEVICE_INFO, Id(kSdkAllDevices));
  ASSERT_TRUE(r && DecodeDeviceInfoWire(r->data, info));
  EXPECT_EQ(info.id, c.id);
}

TEST_F(SdkCommandTest, ViewsAreReadFromTheWorkingCopy) {
  CTouchDevice& d = Add(u"a1");
  // Only the working copy gets the mouse bit. The applied copy still has it off, so a view that
  // shows the mouse on was read from the working copy.
  d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.FunSettings = FunBit::Mouse; });
  // Each reading command with the size of the view it returns.
  const std::pair<uint8_t, size_t> views[] = {{4, 14}, {5, 290}, {6, 1633}, {7, 8}, {8, 2}};
  for (auto [command, size] : views) {
    auto r = Ask(one_, command, Id(d.id));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->data.size(), size) << int(command);
  }
  EXPECT_EQ(Ask(one_, 4, Id(d.id))->data[2], 1);  // mouse on
  EXPECT_EQ(Ask(one_, 5, Id(d.id))->data[1], 1);  // TouchRect count
  // The applied copy is still there, but a view does not fall back to it: without a working copy
  // the answer is not ready.
  d.SetWorkingConfig(std::nullopt);
  for (auto [command, size] : views) {
    auto r = Ask(one_, command, Id(d.id));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, SDK_ST_NOT_READY);
    EXPECT_TRUE(r->data.empty());
  }
}

// An unpersisted write changes the working copy alone and makes its client the owner. The hold
// keeps other clients from changing or persisting a half-finished setup, and it ends when the
// owner applies or leaves.
TEST_F(SdkCommandTest, AnUnpersistedChangeHoldsTheDeviceUntilApplyOrDisconnect) {
  CTouchDevice& d = Add(u"a1");
  EXPECT_EQ(Status(one_, 22, SettingWrite(d.id, 0, 1)), SDK_ST_OK);
  EXPECT_EQ(d.OwnerClient(), 1);
  EXPECT_TRUE(d.WorkingConfig()->FunSettings & FunBit::Mouse);
  EXPECT_FALSE(d.AppliedConfig()->FunSettings & FunBit::Mouse);  // not persisted
  // Held: client 2 is refused everything that changes the device.
  const std::pair<uint8_t, Bytes> refused[] = {{22, SettingWrite(d.id, 0, 0)},
                                               {27, Cat(Id(d.id), {1, 0, 0})},
                                               {28, Cat(Id(d.id), {0, 1, 0})},
                                               {29, Id(d.id)},
                                               {30, Id(d.id)},
                                               {35, Id(d.id)},
                                               {36, Id(d.id)},
                                               {37, Id(d.id)},
                                               {40, Id(d.id)},
                                               {41, Id(d.id)},
                                               {42, Id(d.id)}};
  for (const auto& [command, data] : refused) {
    auto r = Ask(two_, command, data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, SDK_ST_HELD) << int(command);
    // A refusal carries a status and no data, also for the commands that otherwise return a state.
    EXPECT_TRUE(r->data.empty());
  }
  EXPECT_TRUE(d.WorkingConfig()->FunSettings & FunBit::Mouse);
  // Reading is not refused.
  EXPECT_EQ(Status(two_, 4, Id(d.id)), SDK_ST_OK);
  // The holder applies: the applied copy takes the change, the device is free.
  EXPECT_EQ(Status(one_, 30, Id(d.id)), SDK_ST_OK);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  EXPECT_TRUE(d.AppliedConfig()->FunSettings & FunBit::Mouse);
  EXPECT_EQ(Status(two_, 22, SettingWrite(d.id, 0, 0)), SDK_ST_OK);
  EXPECT_EQ(d.OwnerClient(), 2);
  // Client 2 leaves: its change is undone and the device is free.
  service_->ReleaseClientDevices(2);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  // Client 2 had switched the mouse off. Its release copies the applied configuration back, where
  // the mouse is on since client 1 applied it.
  EXPECT_TRUE(d.WorkingConfig()->FunSettings & FunBit::Mouse);
  EXPECT_EQ(Status(one_, 22, SettingWrite(d.id, 0, 0)), SDK_ST_OK);
}

TEST_F(SdkCommandTest, APersistingWriteReachesTheAppliedCopyAndReleases) {
  CTouchDevice& d = Add(u"a1");
  // Claimed beforehand, so that the check below shows the persisting write giving up an existing
  // hold.
  d.ClaimOwner(1);
  EXPECT_EQ(Status(one_, 22, SettingWrite(d.id, 1, 1)), SDK_ST_OK);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  EXPECT_TRUE(d.AppliedConfig()->FunSettings & FunBit::Mouse);
  // The function view changes nothing but persists what the working copy holds.
  d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.SmoothQuality = 9; });
  // The first of the three bytes is the persist flag. With 0 the applied copy keeps SmoothQuality
  // 3 and client 1 becomes owner; with 1, in the next request, the 9 waiting in the working copy
  // is applied.
  EXPECT_EQ(Status(one_, 27, Cat(Id(d.id), {0, 1, 1})), SDK_ST_OK);
  EXPECT_EQ(d.AppliedConfig()->SmoothQuality, 3);
  EXPECT_EQ(d.OwnerClient(), 1);
  EXPECT_EQ(Status(one_, 27, Cat(Id(d.id), {1, 0, 0})), SDK_ST_OK);
  EXPECT_EQ(d.AppliedConfig()->SmoothQuality, 9);
  // Recover puts the applied copy back over the working one.
  d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.SmoothQuality = 1; });
  d.ClaimOwner(1);
  EXPECT_EQ(Status(one_, 29, Id(d.id)), SDK_ST_OK);
  // The working value went from 9 to 1 and comes back as 9, the value persisted above.
  EXPECT_EQ(d.WorkingConfig()->SmoothQuality, 9);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  // Without a working copy: not ready.
  CTouchDevice& bare = Add(u"b2", false);
  EXPECT_EQ(Status(one_, 22, SettingWrite(bare.id, 1, 1)), SDK_ST_NOT_READY);
  EXPECT_EQ(Status(one_, 29, Id(bare.id)), SDK_ST_NOT_READY);
  EXPECT_EQ(Status(one_, 30, Id(bare.id)), SDK_ST_NOT_READY);
}

// A changed configuration is handed to the device thread as the run command Reapply. In the
// Identifying and Ended states the write still succeeds but leaves the run command alone.
TEST_F(SdkCommandTest, AChangeIsReappliedOnRunningAndPausedDevicesOnly) {
  struct Case {
    RunState runState;
    bool reapplied;
  };
  const Case cases[] = {{RunState::Running, true},
                        {RunState::Paused, true},
                        {RunState::Identifying, false},
                        {RunState::Ended, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(WireByte(k.runState)));
    CTouchDevice& d = Add(u"r1");
    FakeThread thread;
    thread.Start(d);
    d.runState = k.runState;
    EXPECT_EQ(Status(one_, 24, Cat(Cat(Id(d.id), {0}), Bytes(kTouchViewSize, 0))), SDK_ST_OK);
    EXPECT_EQ(d.runCommand == RunCommand::Reapply, k.reapplied);
    if (k.runState == RunState::Paused) {
      // The paused loop waits on its event: the re-apply must wake it.
      EXPECT_TRUE(test::WaitUntil([&] { return thread.wakes >= 1; }, std::chrono::seconds(2)));
    }
    d.StopThread();
    // The next case adds the same path again and must start with a fresh record.
    service_->RemoveDevice(d.interfacePath);
  }
  // The other writers re-apply too; apply and fine-tune save do not.
  CTouchDevice& d = Add(u"r2");
  FakeThread thread;
  thread.Start(d);
  d.runState = RunState::Running;
  Bytes twoCalRects(kCalibrationViewSize, 0);
  // The count must not stay 0. Command 25 stores this view before command 28 tunes area 0, and
  // fine tuning refuses an index at or above the count.
  twoCalRects[0] = 2;
  const std::pair<uint8_t, Bytes> reapplying[] = {{22, SettingWrite(d.id, 1, 1)},
                                                  {25, Cat(Cat(Id(d.id), {1}), twoCalRects)},
                                                  {26, Cat(Cat(Id(d.id), {1}), Bytes(kAdvanceViewSize, 0))},
                                                  {27, Cat(Id(d.id), {1, 0, 0})},
                                                  {28, Cat(Id(d.id), {0, 1, 0})}};
  for (const auto& [command, data] : reapplying) {
    // The command before left Reapply here. Without the reset, a command that does not re-apply
    // would pass unnoticed.
    d.runCommand = RunCommand::Run;
    EXPECT_EQ(Status(one_, command, data), SDK_ST_OK) << int(command);
    EXPECT_EQ(d.runCommand, RunCommand::Reapply) << int(command);
  }
  d.runCommand = RunCommand::Run;
  EXPECT_EQ(Status(one_, 30, Id(d.id)), SDK_ST_OK);
  // Operation 0 saves: it copies the working configuration to the applied one and leaves the
  // working one as it is.
  EXPECT_EQ(Status(one_, 28, Cat(Id(d.id), {0, 0, 0})), SDK_ST_OK);
  EXPECT_EQ(d.runCommand, RunCommand::Run);
}

TEST_F(SdkCommandTest, AllOnesNamesEveryDeviceForTheWritesAndTheFirstForTheRest) {
  CTouchDevice& a = Add(u"a1");
  CTouchDevice& bare = Add(u"b2", false);
  CTouchDevice& c = Add(u"c3");  // first of the list
  EXPECT_EQ(Status(one_, 22, SettingWrite(kSdkAllDevices, 0, 1)), SDK_ST_OK);
  EXPECT_TRUE(a.WorkingConfig()->FunSettings & FunBit::Mouse);
  EXPECT_TRUE(c.WorkingConfig()->FunSettings & FunBit::Mouse);
  // A device without a working copy neither receives the write nor makes it fail.
  EXPECT_FALSE(bare.HasWorkingConfig());  // skipped
  EXPECT_EQ(a.OwnerClient(), 1);
  EXPECT_EQ(c.OwnerClient(), 1);

  // Client 2 is refused every all-ones write while client 1 holds any device; 26 and 29
  // too, which do not claim success having changed nothing.
  const std::pair<uint8_t, Bytes> writes[] = {
      {22, SettingWrite(kSdkAllDevices, 1, 0)},
      {24, Cat(Cat(Id(kSdkAllDevices), {1}), Bytes(kTouchViewSize, 0))},
      {25, Cat(Cat(Id(kSdkAllDevices), {1}), Bytes(kCalibrationViewSize, 0))},
      {26, Cat(Cat(Id(kSdkAllDevices), {1}), Bytes(kAdvanceViewSize, 0))},
      {27, Cat(Id(kSdkAllDevices), {1, 0, 0})},
      {29, Id(kSdkAllDevices)},
      {30, Id(kSdkAllDevices)}};
  a.ReleaseOwner();  // only c is held
  // Device a is free and still must not change: a hold on c alone refuses the whole write, instead
  // of skipping c and writing to a.
  const HardwareDevConfig before = *a.WorkingConfig();
  for (const auto& [command, data] : writes)
    EXPECT_EQ(Status(two_, command, data), SDK_ST_HELD) << int(command);
  EXPECT_EQ(*a.WorkingConfig(), before);
  EXPECT_EQ(a.OwnerClient(), kNoOwnerClient);

  // Recover for every device: both copies back, both free.
  EXPECT_EQ(Status(one_, 29, Id(kSdkAllDevices)), SDK_ST_OK);
  // The write at the top was not persisted, so both applied copies still have the mouse off.
  EXPECT_FALSE(a.WorkingConfig()->FunSettings & FunBit::Mouse);
  EXPECT_FALSE(c.WorkingConfig()->FunSettings & FunBit::Mouse);
  EXPECT_EQ(c.OwnerClient(), kNoOwnerClient);

  // Fine tuning and recordings act on the first device only.
  c.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.CalRects[0].StretchTop = 5; });
  a.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.CalRects[0].StretchTop = 5; });
  // Operation 2 with step 1 moves the top edge of area 0 from 5 to 6 on c, the newest device,
  // while a keeps its 5.
  EXPECT_EQ(Status(one_, 28, Cat(Id(kSdkAllDevices), {0, 2, 1})), SDK_ST_OK);
  EXPECT_EQ(c.WorkingConfig()->CalRects[0].StretchTop, 6);
  EXPECT_EQ(a.WorkingConfig()->CalRects[0].StretchTop, 5);

  // Start, stop, pause: the first device answers, held by another it refuses.
  c.ClaimOwner(2);
  auto r = Ask(one_, 36, Id(kSdkAllDevices));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_HELD);
  c.ReleaseOwner();
  FakeThread ta, tc;
  ta.Start(a);
  tc.Start(c);
  a.runState = c.runState = RunState::Running;
  // Both devices are paused, although the reply carries a single 8-byte state.
  r = Ask(one_, 37, Id(kSdkAllDevices));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_OK);
  EXPECT_EQ(r->data.size(), 8u);
  EXPECT_EQ(a.runCommand, RunCommand::Pause);
  EXPECT_EQ(c.runCommand, RunCommand::Pause);
  r = Ask(one_, 36, Id(kSdkAllDevices));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_OK);
  // A thread that is no longer joinable has been joined, so the stop reached both devices before
  // the reply came back.
  EXPECT_FALSE(a.deviceThread.joinable());
  EXPECT_FALSE(c.deviceThread.joinable());
}

// A count above 32 is answered with a parse error and neither changes the configuration nor takes
// the hold. The request has the right length, so it is not dropped in silence.
TEST_F(SdkCommandTest, ViewCountsAbove32ChangeNothing) {
  CTouchDevice& d = Add(u"a1");
  const HardwareDevConfig before = *d.WorkingConfig();
  Bytes touch(kTouchViewSize, 0);
  // The touch view has its count in byte 1, the calibration view in byte 0. 33 is the first count
  // refused and 255 the largest a byte can hold.
  touch[1] = 33;
  Bytes cal(kCalibrationViewSize, 0);
  cal[0] = 255;
  for (uint32_t id : {d.id, kSdkAllDevices}) {
    EXPECT_EQ(Status(one_, 24, Cat(Cat(Id(id), {1}), touch)), SDK_ST_PARSE_FAILED);
    EXPECT_EQ(Status(one_, 25, Cat(Cat(Id(id), {0}), cal)), SDK_ST_PARSE_FAILED);
  }
  EXPECT_EQ(*d.WorkingConfig(), before);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  // The limit itself is still accepted.
  touch[1] = 32;
  EXPECT_EQ(Status(one_, 24, Cat(Cat(Id(d.id), {1}), touch)), SDK_ST_OK);
  EXPECT_EQ(d.WorkingConfig()->TouchRectCount, 32);
}

TEST_F(SdkCommandTest, FineTuning) {
  struct Case {
    const char* what;
    int8_t stored;
    uint8_t index, operation;
    int8_t step;
    uint32_t status;
    int8_t after;
  };
  // The range check looks at the stored value, not at the sum: 119 + 5 is stored as 124, and only
  // the next step from 124 is refused. Values from -119 to 119 may move. The sum is then limited
  // to 127 either way, so 119 + 127 = 246 becomes 127 and -119 - 128 = -247 becomes -127.
  const Case cases[] = {
      {"left 119 + 5 stores 124", 119, 0, 4, 5, SDK_ST_OK, 124},
      {"left 124 is out of range", 124, 0, 4, 1, SDK_ST_STRETCH_RANGE, 124},
      {"left -120 is out of range", -120, 0, 4, -1, SDK_ST_STRETCH_RANGE, -120},
      {"left 119 + 127 saturates", 119, 0, 4, 127, SDK_ST_OK, 127},
      {"left -119 - 128 saturates", -119, 0, 4, -128, SDK_ST_OK, -127},
      {"left 0 - 3", 0, 0, 4, -3, SDK_ST_OK, -3},
      {"reset", 50, 0, 1, 0, SDK_ST_OK, 0},
      {"operation 6", 7, 0, 6, 1, SDK_ST_BAD_FINE_TUNE, 7},
      {"index at the count", 7, 2, 4, 1, SDK_ST_BAD_FINE_TUNE, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CTouchDevice& d = Add(u"f1");
    d.ChangeWorkingConfig([&](HardwareDevConfig& config) {
      // Index 2 lies beyond the count of two but inside the array, so the test can read that entry
      // back and see that the refused step left it alone.
      CalRect& e = config.CalRects[k.index];
      e.StretchLeft = k.stored;
      // Values other than zero on the other three sides show that operation 1 clears all four and
      // not just the left one.
      e.StretchTop = e.StretchBottom = e.StretchRight = 9;
    });
    // The step travels as one two's complement byte: -3 is sent as 0xFD.
    EXPECT_EQ(Status(one_, 28, Cat(Id(d.id), {k.index, k.operation, uint8_t(k.step)})), k.status);
    const CalRect e = d.WorkingConfig()->CalRects[k.index];
    EXPECT_EQ(e.StretchLeft, k.after);
    if (k.operation == 1) {
      EXPECT_EQ(e.StretchTop + e.StretchBottom + e.StretchRight, 0);
    }
    // Only an accepted step makes the client the owner; a refused one leaves the device free.
    EXPECT_EQ(d.OwnerClient(), k.status == SDK_ST_OK ? 1 : kNoOwnerClient);
    service_->RemoveDevice(d.interfacePath);
  }
  // Each operation moves its own side.
  CTouchDevice& d = Add(u"f2");
  const std::pair<uint8_t, int8_t CalRect::*> sides[] = {{2, &CalRect::StretchTop},
                                                         {3, &CalRect::StretchBottom},
                                                         {4, &CalRect::StretchLeft},
                                                         {5, &CalRect::StretchRight}};
  // All sides start at 0 on this new device, so an operation that moved another side would leave
  // its own at 0 instead of 2.
  for (auto [operation, side] : sides) {
    EXPECT_EQ(Status(one_, 28, Cat(Id(d.id), {1, operation, 2})), SDK_ST_OK);
    EXPECT_EQ(d.WorkingConfig()->CalRects[1].*side, 2);
  }
  // Save: the applied copy takes it, the device is free.
  EXPECT_EQ(d.OwnerClient(), 1);
  EXPECT_EQ(Status(one_, 28, Cat(Id(d.id), {1, 0, 0})), SDK_ST_OK);
  EXPECT_EQ(d.AppliedConfig()->CalRects[1].StretchRight, 2);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  d.SetWorkingConfig(std::nullopt);
  EXPECT_EQ(Status(one_, 28, Cat(Id(d.id), {0, 4, 1})), SDK_ST_NOT_READY);
}

TEST_F(SdkCommandTest, StartDuringAWorkerWriteAndRecordingsWithoutARecording) {
  CTouchDevice& d = Add(u"a1");
  // Set by hand to look like a hardware write in progress, during which a start request is
  // answered busy.
  d.workerCommand = kWorkerWriteHardwareData;  // the device thread stays stopped
  auto r = Ask(one_, 35, Id(d.id));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_BUSY);
  EXPECT_TRUE(r->data.empty());
  EXPECT_EQ(Status(one_, 40, Id(d.id)), SDK_ST_OK);
  EXPECT_EQ(d.OwnerClient(), 1);
  // Command 40 sets the recording flag and takes the hold; 41 clears the flag and gives the hold
  // back.
  EXPECT_TRUE(d.recording);
  EXPECT_EQ(Status(one_, 41, Id(d.id)), SDK_ST_OK);
  EXPECT_FALSE(d.recording);
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  d.ClaimOwner(1);
  r = Ask(one_, 42, Id(d.id));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SDK_ST_BUSY);  // nothing recorded
  // The hold is given up even though the request was answered busy.
  EXPECT_EQ(d.OwnerClient(), kNoOwnerClient);
  d.workerCommand = kNoWorkerCommand;
}

TEST_F(SdkCommandTest, ClientSettingsChangeTheSubscription) {
  // Settings are 131 bytes: the client kind in byte 0, a name of 64 two-byte units from byte 1,
  // and the flag for touch frames in byte 129.
  Bytes settings(131, 0);
  settings[0] = 4;
  settings[1] = 'p';
  for (int i = 1; i < 64; ++i) settings[1 + 2 * i] = 'x';  // no NUL: unit 63 is forced to one
  settings[129] = 1;
  // Counts are compared with this starting value, so the test does not depend on how many
  // subscriptions exist beforehand.
  const int before = service_->Sdk().SubscribedCount();
  EXPECT_EQ(Status(one_, 20, settings), SDK_ST_OK);
  EXPECT_EQ(one_.kind, 4);
  EXPECT_EQ(one_.receiveTouchFrames, 1);
  EXPECT_EQ(one_.name[0], u'p');
  EXPECT_EQ(one_.name[62], u'x');
  EXPECT_EQ(one_.name[63], 0);
  EXPECT_EQ(service_->Sdk().SubscribedCount(), before + 1);
  EXPECT_EQ(Status(one_, 20, settings), SDK_ST_OK);
  EXPECT_EQ(service_->Sdk().SubscribedCount(), before + 1);  // no change, no count
  settings[129] = 0;
  EXPECT_EQ(Status(one_, 20, settings), SDK_ST_OK);
  EXPECT_EQ(service_->Sdk().SubscribedCount(), before);
}

}  // namespace
}  // namespace nuvix
