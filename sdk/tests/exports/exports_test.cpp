// The exported functions as a program sees them: through libTouchLinkV7.so and its header,
// against a scripted service.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/scripted_service.h"

namespace {

using touchlink_test::Bytes;
using touchlink_test::Loopback;
using touchlink_test::ReplyMessage;
using touchlink_test::Request;
using touchlink_test::ScriptedService;

// Guards g_connected between the library's callback and the waiting test. They are file globals
// because the callback is a plain function whose only context is a uint32_t, so it cannot reach
// the fixture. OnConnect stores the new state under the lock and notifies; Connect sleeps on g_cv
// until that state is 1.
std::mutex g_mutex;
std::condition_variable g_cv;
int g_connected = 0;

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected;
  g_cv.notify_all();
}

// Appends the value lowest byte first, whatever the host's byte order: 3 becomes 03 00 00 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds a device as it travels: 85 fixed bytes, then n two-byte path units, low byte first. n
// counts the closing zero, so 5 gives "pppp" and a record of 95 bytes, while 0 would add no path
// at all.
Bytes DeviceRecord(uint32_t id, uint32_t n) {
  Bytes r(85, 0);
  nuvix::StoreU32(&r[0], id);
  nuvix::StoreU32(&r[70], n);
  // The list test reads this byte back as runState.
  r[64] = 4;
  for (uint32_t i = 0; i < n; ++i) {
    const char16_t unit = i + 1 < n ? u'p' : 0;
    r.push_back(uint8_t(unit));
    r.push_back(uint8_t(unit >> 8));
  }
  return r;
}

class ExportsTest : public ::testing::Test {
 protected:
  // Looks the command up when a request arrives, so a test may register its replies after this has
  // run. A command without an entry gets status 9. The reply function runs with handlerMutex_ held
  // and therefore must not call On, which takes the same mutex.
  void SetUp() override {
    g_connected = 0;
    service_.SetHandler([this](const Request& r) -> std::optional<Bytes> {
      std::lock_guard lock(handlerMutex_);
      auto it = replies_.find(r.command);
      if (it == replies_.end()) return ReplyMessage(r.command, 9);
      return it->second(r);
    });
  }
  // FreeSdkUser takes the handle's address and clears it, so this also suits a test that has
  // already freed its user or never made one.
  void TearDown() override { FreeSdkUser(&user_); }

  // Returns once the callback has reported a connection. Tests call this before they expect
  // answers, because without a connection the functions give SDK_ERR_NOT_CONNECTED and send
  // nothing.
  void Connect() {
    ASSERT_EQ(InitSdkUser(Loopback(), service_.Port(), nullptr, &user_), 0);
    SetOnConnectStateChangePro(OnConnect, 0, user_);
    std::unique_lock lock(g_mutex);
    ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(5), [] { return g_connected == 1; }));
  }
  // Sets or replaces the reply to one command. The function is kept beyond this call, so whatever
  // it captures by reference has to outlive the requests it answers.
  void On(uint8_t command, std::function<std::optional<Bytes>(const Request&)> reply) {
    std::lock_guard lock(handlerMutex_);
    replies_[command] = std::move(reply);
  }

  ScriptedService service_;
  SdkUser* user_ = nullptr;
  std::mutex handlerMutex_;
  std::map<uint8_t, std::function<std::optional<Bytes>(const Request&)>> replies_;
};

TEST_F(ExportsTest, HandlesAreChecked) {
  DeviceState state{};
  DeviceInfo info{};
  char16_t path[255];
  EXPECT_EQ(GetDeviceState(&state, nullptr), SDK_ERR_INVALID_HANDLE);
  EXPECT_EQ(GetDeviceInfo(&info, nullptr), SDK_ERR_INVALID_HANDLE);
  EXPECT_EQ(RestartTouchDevice(0, nullptr), SDK_ERR_INVALID_HANDLE);
  EXPECT_EQ(FinishTouchDeviceRecord(0, path, nullptr), SDK_ERR_INVALID_HANDLE);
  EXPECT_EQ(SetOnConnectStateChangePro(OnConnect, 0, nullptr), SDK_ERR_INVALID_HANDLE);
  // A null address must be accepted quietly; there is no result to check, only that the call
  // returns.
  FreeSdkUser(nullptr);

  // With the hellos unanswered the user stays unconnected, yet InitSdkUser still returns 0: it
  // does not wait for the service.
  service_.AcceptHellos(false);
  ASSERT_EQ(InitSdkUser(Loopback(), service_.Port(), nullptr, &user_), 0);
  SdkUser* same = user_;
  // A handle that is already set is refused and left untouched, so the first user is not lost.
  EXPECT_EQ(InitSdkUser(Loopback(), service_.Port(), nullptr, &user_), SDK_ERR_ALREADY_INIT);
  EXPECT_EQ(user_, same);
  // Not connected: nothing is sent.
  const size_t before = service_.Requests().size();
  EXPECT_EQ(GetDeviceState(&state, user_), SDK_ERR_NOT_CONNECTED);
  ServiceInfo version{};
  EXPECT_EQ(GetServiceInfo(&version, user_), SDK_ERR_NOT_CONNECTED);
  EXPECT_EQ(service_.Requests().size(), before);
  FreeSdkUser(&user_);
  EXPECT_EQ(user_, nullptr);
}

TEST_F(ExportsTest, DeviceListFillsAtMostTheCallersCountAndStopsAtAMalformedRecord) {
  // A list is one count byte followed by that many records, here the devices 10, 11 and 12.
  Bytes list = {3};
  for (uint32_t id : {10u, 11u, 12u}) {
    Bytes r = DeviceRecord(id, 5);
    list.insert(list.end(), r.begin(), r.end());
  }
  // Promises three records but holds two: a good one, then one whose path claims 260 units, which
  // the library has to refuse.
  Bytes bad = {3};
  for (uint32_t n : {5u, 260u}) {
    Bytes r = DeviceRecord(20, n);
    bad.insert(bad.end(), r.begin(), r.end());
  }
  // The reply captures this by reference, so assigning to it changes what the next GetDeviceList
  // receives without registering anything again.
  Bytes replyList = list;
  On(1, [&](const Request&) { return ReplyMessage(1, 0, replyList); });
  Connect();

  DeviceInfo out[5] = {};
  // The count goes both ways: the room in the array on entry, the number of entries filled on
  // return.
  int count = 1;
  EXPECT_EQ(GetDeviceList(out, &count, user_), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0].deviceId, 10u);
  EXPECT_EQ(std::u16string(out[0].devicePath), u"pppp");
  // The service sent three devices, but the entry beyond the caller's count is still zero.
  EXPECT_EQ(out[1].deviceId, 0u);

  count = 5;
  EXPECT_EQ(GetDeviceList(out, &count, user_), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[2].deviceId, 12u);
  EXPECT_EQ(out[2].runState, 4);

  replyList = bad;
  count = 5;
  EXPECT_EQ(GetDeviceList(out, &count, user_), SDK_ERR_BAD_REPLY);
  // The good record ahead of the malformed one is still delivered and counted, although the call
  // as a whole fails.
  EXPECT_EQ(count, 1);

  replyList = {0};
  count = 5;
  EXPECT_EQ(GetDeviceList(out, &count, user_), 0);
  EXPECT_EQ(count, 0);

  // An empty reply lacks even the count byte and is an error, unlike the single zero above, which
  // is a valid list of no devices.
  replyList = {};
  EXPECT_EQ(GetDeviceList(out, &count, user_), SDK_ERR_BAD_REPLY);
}

TEST_F(ExportsTest, StatusesAndLengthsOfReplies) {
  // The answer depends on the device ID in the request's first four bytes: device 1 gets a record,
  // any other gets status 11. This shows that the caller's deviceId is what is sent.
  On(2, [](const Request& r) -> std::optional<Bytes> {
    if (nuvix::LoadU32(r.data.data()) != 1) return ReplyMessage(2, 11);
    return ReplyMessage(2, 0, DeviceRecord(1, 3));
  });
  On(5, [](const Request&) {
    // The length is right, so only the count can be at fault: 2 leading bytes and 32 entries of 9
    // bytes make 290.
    Bytes view(290, 0);
    view[0] = 1;
    view[1] = 33;  // more entries than the record holds
    return ReplyMessage(5, 0, view);
  });
  On(6, [](const Request&) {
    // Again the full length, 1 count byte and 32 entries of 51 bytes, with a count one above the
    // 32 that fit.
    Bytes view(1633, 0);
    view[0] = 33;
    return ReplyMessage(6, 0, view);
  });
  On(4, [](const Request&) {
    // The last eight bytes are the address and two ports, low byte first: 01 00 00 7F is
    // 0x7F000001, 05 0D is 0x0D05 or 3333, and B8 0B is 0x0BB8 or 3000.
    Bytes view = {0, 1, 1, 1, 0, 1, 0x01, 0x00, 0x00, 0x7F, 0x05, 0x0D, 0xB8, 0x0B};
    return ReplyMessage(4, 0, view);
  });
  On(7, [](const Request&) { return ReplyMessage(7, 0, {1, 2}); });  // too short
  Connect();

  DeviceInfo info{};
  info.deviceId = 2;
  EXPECT_EQ(GetDeviceInfo(&info, user_), 11);
  info.deviceId = 1;
  EXPECT_EQ(GetDeviceInfo(&info, user_), 0);
  EXPECT_EQ(std::u16string(info.devicePath), u"pp");

  DeviceTouchConfig touch{};
  EXPECT_EQ(GetDeviceTouchConfig(&touch, user_), SDK_ERR_BAD_REPLY);
  DeviceCalibrationConfig cal{};
  EXPECT_EQ(GetDeviceCalibrationConfig(&cal, user_), SDK_ERR_BAD_REPLY);
  DeviceSettingConfig settings{};
  EXPECT_EQ(GetDeviceSettingConfig(&settings, user_), 0);
  EXPECT_EQ(settings.tuioAddress, 0x7F000001u);
  EXPECT_EQ(settings.tuioPort, 3333);
  EXPECT_EQ(settings.flashPort, 3000);
  EXPECT_EQ(settings.hidOutput, 1);
  DeviceAdvanceConfig advance{};
  EXPECT_EQ(GetDeviceAdvanceConfig(&advance, user_), SDK_ERR_BAD_REPLY);
  // A command the service does not know: its status comes back unchanged.
  EXPECT_EQ(RecoverTouchDeviceConfig(1, user_), 9);
  // Writing more than 32 entries is refused before anything is sent.
  touch.count = 33;
  // The local refusal uses the same code as a malformed reply, so the code alone does not tell a
  // caller which side was wrong.
  EXPECT_EQ(SetDeviceTouchConfig(&touch, 1, user_), SDK_ERR_BAD_REPLY);
}

TEST_F(ExportsTest, ViewsAreWrittenAtTheirWireLengths) {
  // Accepts each of the write commands with status 0 and no data, so the calls succeed and the
  // test can then inspect the bytes they sent.
  for (uint8_t c : {22, 24, 25, 26, 27, 28}) On(c, [c](const Request&) { return ReplyMessage(c, 0); });
  Connect();
  DeviceSettingConfig s{};
  s.deviceId = 3;
  s.tuioOutput = 5;  // any non-zero is on
  s.tuioPort = 3333;
  EXPECT_EQ(SetDeviceSettingsConfig(&s, 7, user_), 0);
  DeviceTouchConfig t{};
  t.count = 2;
  // The second entry is used rather than the first, so that the distance between entries is
  // checked as well as the field's place within one.
  t.entries[1].bottom = -2;
  EXPECT_EQ(SetDeviceTouchConfig(&t, 0, user_), 0);
  DeviceCalibrationConfig c{};
  c.count = 1;
  c.entries[0].touchVerCoordinateDy = 0x1234;
  EXPECT_EQ(SetDeviceCalibrationConfig(&c, 1, user_), 0);
  DeviceAdvanceConfig a{};
  EXPECT_EQ(SetDeviceAdvanceConfig(&a, 1, user_), 0);
  DeviceFunctionConfig f{};
  EXPECT_EQ(SetDeviceFunctionConfig(&f, 1, user_), 0);
  FineTuneRequest ft{3, 1, 4, -5};
  EXPECT_EQ(DeviceCalibrationFineTuning(&ft, user_), 0);

  // Keeps the last request for each command, which is enough because each write is made once.
  std::map<uint8_t, Bytes> sent;
  for (const Request& r : service_.Requests()) sent[r.command] = r.data;
  EXPECT_EQ(sent[22].size(), 19u);
  // The caller passed 7, and what travels is 1: a flag is reduced to 0 or 1, as is tuioOutput
  // below.
  EXPECT_EQ(sent[22][4], 1);  // persist
  EXPECT_EQ(sent[22][8], 1);  // TUIO on
  // All 32 entries are sent although the count is 2: 7 leading bytes and 32 times 9 make 295.
  EXPECT_EQ(sent[24].size(), 295u);
  EXPECT_EQ(sent[24][4], 0);
  EXPECT_EQ(sent[24][6], 2);
  // Byte 23: 7 leading bytes, 9 for the whole first entry, then 7 into the second.
  EXPECT_EQ(nuvix::LoadI16(&sent[24][7 + 9 + 7]), -2);
  // 6 leading bytes and 32 entries of 51 make 1638, again regardless of the count of 1. The field
  // checked below fills the last two bytes of the first entry.
  EXPECT_EQ(sent[25].size(), 1638u);
  EXPECT_EQ(nuvix::LoadU16(&sent[25][6 + 49]), 0x1234);
  EXPECT_EQ(sent[26].size(), 13u);
  EXPECT_EQ(sent[27].size(), 7u);
  // The device ID takes four bytes, the other three fields one each; -5 in a single byte is 0xFB.
  EXPECT_EQ(sent[28], (Bytes{3, 0, 0, 0, 1, 4, 0xFB}));
}

TEST_F(ExportsTest, LargeRequestsAndRepliesTravelAsTransfers) {
  // The size is chosen to overflow one datagram by little: the handler expects 8 bytes ahead of
  // the file, so 8165 becomes 8173 bytes of data.
  std::vector<uint8_t> file(8165);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7);
  Bytes config(15728);
  for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i);
  // A request put together at the wrong length gets status 20, which makes the call below fail.
  On(57, [](const Request& r) { return ReplyMessage(57, r.data.size() == 8173 ? 0 : 20, {}, 0x39); });
  On(61, [&](const Request&) { return ReplyMessage(61, 0, config); });
  Bytes receivedBlock;
  On(62, [&](const Request& r) {
    // Drops the first four bytes and keeps the rest, to be compared with the block encoded by the
    // test itself.
    receivedBlock.assign(r.data.begin() + 4, r.data.end());
    return ReplyMessage(62, 0);
  });
  Connect();

  // Taken before the call, so that the search below looks only at datagrams which the upload
  // caused.
  const size_t from = service_.ReceivedCount();
  EXPECT_EQ(SetDeviceTouchSystemFile(1, file.data(), uint32_t(file.size()), user_), 0);
  // A transfer is announced by a datagram of five bytes that starts with 1; its last byte is the
  // number of fragments.
  const auto announce = service_.WaitFor([](const Bytes& d) { return d.size() == 5 && d[0] == 1; }, from);
  ASSERT_TRUE(announce);
  EXPECT_EQ((*announce)[4], 2) << "8,183 bytes are two fragments";

  HardwareDevConfig out{};
  EXPECT_EQ(GetDeviceHardwareDevConfig(1, &out, user_), 0);
  EXPECT_EQ(0, std::memcmp(out.bytes, config.data(), config.size()));

  // A configuration whose block does not fit one datagram.
  nuvix::HardwareDevConfig record = nuvix::MakeDefaultHardwareDevConfig();
  record.ButtonRectCount = 4;
  record.CalRectCount = 32;
  record.RawTailLength = 2047;
  int cell = 0;
  for (auto& page : record.ButtonRects) {
    page.ButtonRow = 4;
    page.ButtonCol = 8;
    for (auto& b : page.Buttons) {
      b.KeyConfig = nuvix::KeyConfigBit::Broadcast;
      // Long texts on every button make the block large. The first two units number the buttons,
      // so a swapped pair would show: cell 27 starts with "BB", since 27 % 26 and 27 / 26 are both
      // 1.
      std::u16string text(31, u'm');
      text[0] = char16_t(u'A' + cell % 26);
      text[1] = char16_t(u'A' + cell / 26);
      ++cell;
      b.SetText(text);
    }
  }
  std::vector<uint8_t> block;
  // A precondition of the test: a smaller block would fit one datagram, and the calls below would
  // pass without a transfer.
  ASSERT_GT(nuvix::EncodeDeviceConfigBlock(record, block), 8177 - 14);
  HardwareDevConfig in{};
  // The caller hands over the fixed-size record, while the service must receive the
  // variable-length block. The library does the conversion, and its result has to equal the block
  // encoded directly above.
  nuvix::EncodeHardwareDevConfig(
      record, std::span<uint8_t, nuvix::kHardwareDevConfigSize>(in.bytes, sizeof in.bytes));
  EXPECT_EQ(SetDeviceHardwareDevConfig(1, &in, user_), 0);
  EXPECT_EQ(receivedBlock, block);
}

TEST_F(ExportsTest, RecordPathsAreCutToTheCallersBuffer) {
  Bytes path;
  On(42, [&](const Request&) { return ReplyMessage(42, 0, path); });
  Connect();
  // One unit more than the 255 the function may write; the last one keeps its '#' and reveals a
  // write beyond the limit.
  char16_t out[256];
  std::fill(std::begin(out), std::end(out), u'#');
  // A length of zero still has to produce a terminated, empty string in place of the '#' units.
  path = {0};
  EXPECT_EQ(FinishTouchDeviceRecord(1, out, user_), 0);
  EXPECT_EQ(out[0], 0);

  path = {200};
  for (int i = 0; i < 200; ++i) {
    path.push_back('k');
    path.push_back(0);
  }
  // The array holds 1 + 400 bytes, so this is index 399, the low byte of the last unit. The result
  // is 199 letters and no 'z'.
  path[path.size() - 2] = 'z';  // the last unit counts as NUL whatever it holds
  EXPECT_EQ(FinishTouchDeviceRecord(1, out, user_), 0);
  EXPECT_EQ(std::u16string(out), std::u16string(199, u'k'));

  // The longest length one byte can state, with no zero among its units: 254 letters are kept and
  // the terminator takes index 254.
  path = {255};
  for (int i = 0; i < 255; ++i) {
    path.push_back('k');
    path.push_back(0);
  }
  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(FinishTouchDeviceRecord(1, out, user_), 0);
  EXPECT_EQ(std::u16string(out).size(), 254u);
  EXPECT_EQ(out[255], u'#') << "written past 255 units";

  // Three units are promised but only one follows.
  path = {3, 'a', 0};
  EXPECT_EQ(FinishTouchDeviceRecord(1, out, user_), SDK_ERR_BAD_REPLY);
}

TEST_F(ExportsTest, ProgressGoesWithTheCurrentTagAndStatusCodesAreCopied) {
  On(3, [](const Request&) { return ReplyMessage(3, 0, {0, 0, 0, 0, 0, 0, 0, 0}); });
  On(59, [](const Request&) { return ReplyMessage(59, 0, {42}, 0x3B); });
  On(56, [](const Request& r) {
    Bytes d;
    // The reply states how many bytes the frame returned and then carries as many as were asked
    // for: 8 asked gives 4 + 8 bytes, of which only the first 3 count.
    Put32(d, 3);  // the frame returned 3 bytes
    const uint32_t asked = nuvix::LoadU32(&r.data[4]);
    for (uint32_t i = 0; i < asked; ++i) d.push_back(uint8_t(0xA0 + i));
    return ReplyMessage(56, 0, d);
  });
  Connect();
  DeviceState s{};
  // Sent first so that the progress request has a predecessor whose tag it can be compared with.
  ASSERT_EQ(GetDeviceState(&s, user_), 0);
  uint8_t percent = 0;
  ASSERT_EQ(GetDeviceProcess(1, &percent, user_), 0);
  EXPECT_EQ(percent, 42);
  const auto requests = service_.Requests();
  ASSERT_GE(requests.size(), 2u);
  // The last two requests share a tag: asking for progress does not move on to a new one.
  EXPECT_EQ(requests[requests.size() - 1].tag, requests[requests.size() - 2].tag);

  uint8_t buffer[8] = {};
  // Room in the buffer on entry, number of bytes copied on return. The reply does carry 0xA3 as
  // its fourth byte, so the zero left in buffer[3] proves that the copy stopped at 3.
  uint32_t size = 8;
  ASSERT_EQ(GetDeviceStatusCode(1, buffer, &size, user_), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buffer[2], 0xA2);
  EXPECT_EQ(buffer[3], 0) << "min(asked, returned) bytes are copied";
}

}  // namespace
