/*
 * Checks how the touch service numbers devices, queues interface changes, keeps its device list
 * and send buffers, and switches frames between modes. The queue, list and pool tests use a
 * backend that only lists preset paths and a service without threads, so each call's effect can be
 * read back directly. The last two tests run a threaded service against a simulated frame that
 * shares a folder with the backend, and judge it by the commands the frame's firmware logged. The
 * fixture points the common documents folder at a temporary one before any service is built.
 */
#include "service/runtime/touch_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/clock.h"
#include "common/utf16.h"
#include "platform/interface_kind.h"
#include "platform/sim/sim_backend.h"
#include "service/device/device_protocol.h"
#include "service/device/touch_device.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

// Interface paths of each kind, in upper case as a bus may report them.
const std::u16string kHidControl =
    u"\\\\?\\HID#VID_E1F0&PID_C021&MI_00#7&A1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kHidControl2 =
    u"\\\\?\\HID#VID_E1F1&PID_0006&MI_00#7&B2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Has the same product id and instance prefix as kBulk: the HID side of a bulk frame, which must
// not be queued as a device of its own.
const std::u16string kHidOfBulk =
    u"\\\\?\\HID#VID_E1F0&PID_C020&MI_00#8&C3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kCol01 =
    u"\\\\?\\HID#VID_E1F0&PID_C021&MI_01&COL01#7&D4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kCol03 =
    u"\\\\?\\HID#VID_E1F0&PID_C021&MI_01&COL03#7&E5&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kSingleCol01 =
    u"\\\\?\\HID#VID_E1F0&PID_C001&COL01#7&F6&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The class GUID is in upper case here and in lower case in kBulk2, so both spellings have to be
// recognised.
const std::u16string kBulk =
    u"\\\\?\\USB#VID_E1F0&PID_C020&MI_01#8&C3&0&0001#{5E0C1A3B-7D42-4F6E-9B81-2C4D6A8F0E13}";
const std::u16string kBulk2 =
    u"\\\\?\\USB#VID_E1F2&PID_C020&MI_01#8&G7&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}";
const std::u16string kMouse =
    u"\\\\?\\HID#VID_046D&PID_C077#7&H8&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::u16string Lower(std::u16string s) {
  LowerAsciiInPlace(s);
  return s;
}

// Lists whatever a test puts into its two vectors. It opens no port and finds no sibling, so
// devices added through it can neither be read nor get a control path.
class FakeBackend : public DeviceBackend {
 public:
  std::vector<std::u16string> hid, winusb;
  std::vector<std::u16string> Enumerate(InterfaceClass cls) override {
    return cls == InterfaceClass::Hid ? hid : winusb;
  }
  bool FindHidSibling(std::u16string_view, std::u16string&) override { return false; }
  std::unique_ptr<HidPort> OpenHid(std::u16string_view, int*) override { return nullptr; }
  std::unique_ptr<BulkPort> OpenBulk(std::u16string_view, int*) override { return nullptr; }
  // Reports success but drops the callback, so tests have to call OnDeviceChange themselves.
  bool Watch(std::function<void(const DeviceEvent&)>) override { return true; }
  void StopWatch() override {}
};

class TouchServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    std::filesystem::create_directories(dir_ + "/docs");
    std::filesystem::create_directories(dir_ + "/sim");
    setenv("NUVIX_COMMON_DOCUMENTS", (dir_ + "/docs").c_str(), 1);
  }

  // (arrival, class, path) of every queued node, oldest first.
  static std::vector<std::tuple<int, int, std::u16string>> Drain(CTouchService& s) {
    std::vector<std::tuple<int, int, std::u16string>> out;
    // The move takes next out of the node before the old node is deleted, so the chain is freed
    // one node at a time as it is copied.
    for (auto n = s.TakeDeviceChanges(); n; n = std::move(n->next))
      out.emplace_back(n->arrival, n->interfaceClass, n->path);
    return out;
  }

  // Must stay declared before dir_, which is initialised from it.
  test::TempFolder tmp_{"svc"};
  const std::string dir_ = tmp_.Path();
};

TEST(DeviceIdRule, Table) {
  struct Case {
    std::vector<uint32_t> idsNewestFirst;
    uint32_t expected;
  };
  // Order matters only around the wrap. With 0xFFFFFFFE newest and 3 behind it the next id is 4,
  // while with 3 newest it is 0.
  const Case cases[] = {
      {{}, 0},
      {{0}, 1},
      {{1, 0}, 2},
      {{0, 5}, 6},  // highest + 1, whichever order
      {{5, 0}, 6},
      {{7}, 8},            // gaps below are not filled
      {{0xFFFFFFFEu}, 0},  // wraps to 0, never 0xFFFFFFFF
      {{0xFFFFFFFEu, 3}, 4},
      {{3, 0xFFFFFFFEu}, 0},
      {{0, 0xFFFFFFFEu}, 1},  // the wrap would give 0 again: the lowest free one instead
      {{1, 0, 0xFFFFFFFEu}, 2},
      {{0xFFFFFFFDu}, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) {
    uint32_t id = NextDeviceId(c.idsNewestFirst);
    EXPECT_EQ(id, c.expected) << ::testing::PrintToString(c.idsNewestFirst);
    // Stands apart from the table, so a row that wrongly expects 0xFFFFFFFF still fails.
    EXPECT_NE(id, 0xFFFFFFFFu);
  }
}

TEST_F(TouchServiceTest, PresentInterfacesAreQueuedInListOrderAndOnlyBulkAndControl) {
  FakeBackend backend;
  // Of these seven only the two control interfaces may pass. The mouse, the HID side of a bulk
  // frame and the numbered collections are left out.
  backend.hid = {kHidControl, kMouse, kHidOfBulk, kCol01, kCol03, kSingleCol01, kHidControl2};
  backend.winusb = {kBulk, kBulk2};
  // Without threads no loop empties the queue, so Drain sees everything that Start put there.
  CTouchService service(backend, /*runThreads=*/false);
  ASSERT_TRUE(service.Start());
  // A second start is refused while the service runs, and below a second stop is refused in the
  // same way.
  EXPECT_FALSE(service.Start());

  // The list takes every entry at its front: the last listed (of the last class) first.
  auto q = Drain(service);
  using E = std::tuple<int, int, std::u16string>;
  // HID is listed before bulk, so kHidControl, queued first, comes out last and kBulk2 first. The
  // paths come back in lower case.
  std::vector<E> expected = {E{1, kChangeClassBulk, Lower(kBulk2)}, E{1, kChangeClassBulk, Lower(kBulk)},
                             E{1, kChangeClassHid, Lower(kHidControl2)},
                             E{1, kChangeClassHid, Lower(kHidControl)}};
  EXPECT_EQ(q, expected);
  EXPECT_TRUE(service.Stop());
  EXPECT_FALSE(service.Stop());
}

TEST_F(TouchServiceTest, DeviceChangesAreFilteredByKindAndTheFirstNodeWakesTheLoop) {
  FakeBackend backend;
  CTouchService service(backend, false);
  service.OnDeviceChange(true, kBulk);  // not running yet: ignored
  // The backend lists nothing, so the queue starts empty and holds only what the test reports.
  ASSERT_TRUE(service.Start());
  for (const auto* p : {&kHidOfBulk, &kCol01, &kCol03, &kSingleCol01, &kMouse})
    service.OnDeviceChange(true, *p);
  EXPECT_TRUE(Drain(service).empty());

  service.OnDeviceChange(true, kBulk);
  service.OnDeviceChange(false, kHidControl);
  service.OnDeviceChange(false, kBulk);
  using E = std::tuple<int, int, std::u16string>;
  // Changes reported while running come out in the order of the calls, unlike the interfaces found
  // at start. Class 0 is bulk and class 1 is HID, and removals pass the same filter as arrivals.
  EXPECT_EQ(Drain(service),
            (std::vector<E>{E{1, 0, Lower(kBulk)}, E{0, 1, Lower(kHidControl)}, E{0, 0, Lower(kBulk)}}));

  // The path is no real interface: QueueDeviceChange takes nodes as they are, and the filtering
  // belongs to OnDeviceChange.
  auto node = [](int arrival) {
    auto n = std::make_unique<DeviceChangeNode>();
    n->arrival = uint8_t(arrival);
    n->path = u"x";
    return n;
  };
  EXPECT_TRUE(service.QueueDeviceChange(node(1)));   // into an empty queue: signals
  EXPECT_FALSE(service.QueueDeviceChange(node(0)));  // behind it: does not
  EXPECT_FALSE(service.QueueDeviceChange(node(1)));
  EXPECT_EQ(Drain(service).size(), 3u);
  // The drain emptied the queue, so the next node is a first one again and signals.
  EXPECT_TRUE(service.QueueDeviceChange(node(1)));

  // The node queued just above is still waiting at this point, and the last drain expects it to be
  // gone as well.
  ASSERT_TRUE(service.Stop());
  EXPECT_FALSE(service.QueueDeviceChange(node(1)));  // closed queue: dropped
  service.OnDeviceChange(true, kBulk);
  EXPECT_TRUE(Drain(service).empty());
}

TEST_F(TouchServiceTest, AddAndRemoveKeepIdsUniqueAndRefuseDuplicates) {
  FakeBackend backend;
  CTouchService service(backend, false);
  ASSERT_TRUE(service.Start());
  // The three paths differ only in one letter of the instance part, so they count as three
  // devices.
  const std::u16string a =
      u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&a&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}";
  const std::u16string b =
      u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&b&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}";
  const std::u16string c =
      u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&c&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}";

  CTouchDevice* da = service.AddDevice(a);
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->id, 0u);
  // This backend opens no port, so no identity can be read and the serial number stays at its 15
  // question marks.
  EXPECT_EQ(std::string(da->serialNumber.begin(), da->serialNumber.end()), std::string(15, '?'));
  EXPECT_EQ(da->OwnerClient(), 255);
  EXPECT_TRUE(da->controlPath.empty());  // no HID sibling
  CTouchDevice* db = service.AddDevice(b);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->id, 1u);
  EXPECT_EQ(service.Devices(), db);  // newest first
  // The same interface in another letter case: "Touch device is exist!".
  EXPECT_EQ(service.AddDevice(
                u"\\\\?\\USB#VID_E1F0&PID_C020&MI_01#8&A&0&0001#{5E0C1A3B-7D42-4F6E-9B81-2C4D6A8F0E13}"),
            nullptr);

  service.RemoveDevice(b);
  service.RemoveDevice(b);  // unknown now: ignored
  CTouchDevice* dc = service.AddDevice(c);
  ASSERT_NE(dc, nullptr);
  // With b gone the highest id in use is 0, so c gets 1, the id that b had.
  EXPECT_EQ(dc->id, 1u);
  // The list is now c, then a. Removing its tail has to clear the link in c, which the check on
  // next confirms.
  service.RemoveDevice(a);
  EXPECT_EQ(service.Devices(), dc);
  EXPECT_EQ(dc->next, nullptr);
  EXPECT_TRUE(service.Stop());
  // c was never removed by the test, so stopping has to empty the list itself.
  EXPECT_EQ(service.Devices(), nullptr);
}

TEST_F(TouchServiceTest, SendPoolStopsAtItsLimitAndReusesNodes) {
  FakeBackend backend;
  CTouchService service(backend, false);
  ASSERT_TRUE(service.Start());
  // Taken from the service's settings, so the test follows whatever limit is configured.
  const int limit = service.Settings().sendBufferMaxCount;
  std::vector<SdkSendNode*> nodes;
  for (int i = 0; i < limit; ++i) {
    SdkSendNode* n = service.CreateSdkSendBuffer(13);
    ASSERT_NE(n, nullptr);
    nodes.push_back(n);
  }
  EXPECT_EQ(service.CreateSdkSendBuffer(13), nullptr);  // "SDK send buffer is beyond max count"
  EXPECT_EQ(service.CreateSdkSendBuffer(kSdkMaxMessageLength + 1), nullptr);
  // The pool is at its limit, so the next request can only be met by the node given back here.
  service.ReleaseSdkSendBuffer(nodes.back());
  SdkSendNode* again = service.CreateSdkSendBuffer(9000);  // the free node grows
  ASSERT_EQ(again, nodes.back());
  // A request for 9000 bytes must leave room for at least four more.
  EXPECT_GE(again->buffer.size(), 9004u);
  // The reused node is the same pointer as the last entry, so this loop releases each node exactly
  // once.
  for (SdkSendNode* n : nodes) service.ReleaseSdkSendBuffer(n);
  EXPECT_TRUE(service.Stop());
}

TEST_F(TouchServiceTest, HidOnlyFrameGetsTheSwitchToBulkModeNoSoonerThan100Ms) {
  sim::SimFrameOptions fo;
  fo.dir = dir_ + "/sim";
  fo.mode = sim::SimMode::HidOnly;
  sim::SimFrame frame(fo);
  std::string why;
  ASSERT_TRUE(frame.Start(&why)) << why;
  auto backend = MakeSimDeviceBackend(dir_ + "/sim");
  CTouchService service(*backend);
  // Read before the start, so the measured delay cannot come out shorter than the service's real
  // wait.
  const uint64_t started = NowMilliseconds();
  ASSERT_TRUE(service.Start());  // the frame is present: queued as a HID arrival
  // Once the frame is in bulk mode it has handled the command, so the packet log can be read
  // without further waiting.
  ASSERT_TRUE(frame.WaitForMode(sim::SimMode::Bulk, 5000));
  std::vector<sim::SimPacket> switches;
  for (const auto& p : frame.Firmware().Packets())
    if (p.command == DC_SET_MODE) switches.push_back(p);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].argument, 0u);  // target 1: bulk mode
  EXPECT_GE(switches[0].timeMs, started + 100);
  EXPECT_TRUE(service.Stop());
  frame.Stop();
}

// At stop every frame is switched back by the report protocol of its applied configuration.
TEST_F(TouchServiceTest, StopSwitchesFramesBackByReportProtocol) {
  struct Case {
    bool hasConfig;
    uint8_t reportProtocol;
    int expectedArgument;  // DC_SET_MODE argument; -1: none sent
  };
  // Only protocols 1 and 4 cause a switch, each with its own number as the argument. The last row
  // has no applied configuration at all, which differs from having one with protocol 0.
  const Case cases[] = {{true, 1, 1}, {true, 4, 4}, {true, 2, -1}, {true, 0, -1}, {false, 0, -1}};
  // Devices are not started on arrival, so no device thread reads the frame's own
  // configuration over the one planted here.
  std::filesystem::create_directories(dir_ + "/docs/NuvixV7");
  // Written before the first service is built, and serves all the cases.
  std::ofstream(dir_ + "/docs/NuvixV7/ServiceConfig.ini")
      << "<DevicePlugInStartup Switch=\"0\" />\n<DeviceExceptionRestart Switch=\"1\" />\n"
         "<SDK Port=\"7550\" ClientMaxCount=\"12\" SendBufferMaxCount=\"256\" RecvBufferMaxCount=\"64\" />\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reportProtocol));
    sim::SimFrameOptions fo;
    // Every case uses the same folder, so the frame is stopped at the end of each round before the
    // next one starts there.
    fo.dir = dir_ + "/sim";
    fo.mode = sim::SimMode::Bulk;
    sim::SimFrame frame(fo);
    std::string why;
    ASSERT_TRUE(frame.Start(&why)) << why;
    auto backend = MakeSimDeviceBackend(dir_ + "/sim");
    CTouchService service(*backend);
    ASSERT_TRUE(service.Start());
    // Shows that the file above was really used. Otherwise a device thread could replace the
    // planted configuration.
    ASSERT_FALSE(service.Settings().devicePlugInStartup);
    // The result is not checked here, because a time-out leaves the list empty and the assertion
    // on the device below reports it.
    test::WaitUntil([&] { return service.Devices() != nullptr; }, 3s);
    CTouchDevice* device = service.Devices();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->id, 0u);
    // Unlike the fake backend, the simulated one finds the HID sibling of the bulk interface, and
    // the path is stored in lower case.
    EXPECT_EQ(device->controlPath, Lower(frame.BulkHidPath()));
    if (c.hasConfig) {
      HardwareDevConfig applied;
      applied.ReportProtocol = c.reportProtocol;
      device->SetAppliedConfig(applied);
    }
    // Forgets what the frame received while connecting, so any mode command found later comes from
    // the stop.
    frame.Firmware().ClearPackets();
    ASSERT_TRUE(service.Stop());
    // The frame's server thread logs the command a moment after the link sent it.
    // A switch that must not come is looked for over 200 ms.
    std::vector<uint32_t> modes;
    test::WaitUntil(
        [&] {
          // The predicate runs many times and reads the whole log each time, so without this one
          // command would be listed once per poll.
          modes.clear();
          for (const auto& p : frame.Firmware().Packets())
            if (p.command == DC_SET_MODE) modes.push_back(p.argument);
          // Ends the wait at the first command. Where none is expected it stays false and the full
          // 200 ms pass.
          return !modes.empty();
        },
        c.expectedArgument < 0 ? 200ms : 2s);
    if (c.expectedArgument < 0) {
      EXPECT_TRUE(modes.empty());
    } else {
      // Compares the whole list, so both a wrong argument and a repeated command in the log fail.
      EXPECT_EQ(modes, std::vector<uint32_t>{uint32_t(c.expectedArgument)});
    }
    frame.Stop();
  }
}

}  // namespace
}  // namespace nuvix
