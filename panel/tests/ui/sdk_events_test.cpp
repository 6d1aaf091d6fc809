// The service's events through the queue to the main window's handlers, on the fake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/sdk_event_queue.h"

namespace nuvix::test {
namespace {

// A test device with its own id, serial and touch limit. The serial field is zeroed first so that
// nothing of the default serial remains behind a shorter one, and at most 15 characters are
// copied.
DeviceInfo Device(uint32_t id, const char* serial, uint8_t maxTouches = 10) {
  DeviceInfo info = TestDevice(32767, 32767);
  info.deviceId = id;
  std::memset(info.serialNumber, 0, sizeof info.serialNumber);
  std::memcpy(info.serialNumber, serial, std::min<size_t>(std::strlen(serial), 15));
  info.maxTouches = maxTouches;
  return info;
}

// Injected events only enter the queue; the handlers run when the test calls DrainSdkEvents, on
// the test's own thread. Tests add their devices to the fake, then call Start and Connect, and
// read the result from the window, the fake's call log or queuedRuns.
struct SdkEventsTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.hooks().runQueuedActions = [this] { ++queuedRuns; };
  }
  void Start() {
    Build();
    window.StartSdkEvents({});
  }
  void Connect() {
    client.InjectConnectState(1);
    window.DrainSdkEvents();
  }
  // Gives 0 when nothing is selected, so the tests use device ids from 1 up.
  uint32_t Selected() {
    const DropListItem* s = window.widgets().deviceList->selected();
    return s ? s->deviceId : 0;
  }
  int queuedRuns = 0;
  // The devices whose recording was finished.
  std::vector<uint32_t> Finished() const {
    std::vector<uint32_t> ids;
    for (const FakeCall& c : client.calls())
      if (c.name == "FinishTouchDeviceRecord") ids.push_back(c.deviceId);
    return ids;
  }
};

TEST_F(SdkEventsTest, ConnectionFillsTheListAndLoadsTheLastDevice) {
  client.AddDevice(Device(1, "SER-A"), {});
  client.AddDevice(Device(2, "SER-B"), {});
  Start();
  Connect();
  EXPECT_TRUE(window.serviceConnected());
  EXPECT_EQ(window.statusTextId(), 133u);
  ASSERT_EQ(window.widgets().deviceList->Count(), 2);
  EXPECT_EQ(window.widgets().deviceList->Item(0)->Text().substr(0, 5), u"SER-A");
  // With nothing selected before, the last listed device is taken, not the first.
  EXPECT_EQ(Selected(), 2u);
  EXPECT_TRUE(window.deviceModel().loaded);
  EXPECT_EQ(window.deviceModel().deviceId, 2u);
  EXPECT_EQ(queuedRuns, 1);
}

TEST_F(SdkEventsTest, LostServiceSlidesToDiagnosisSubPageTwoAfterThreeSeconds) {
  client.AddDevice(Device(1, "SER-A"), {});
  Start();
  Connect();
  client.InjectConnectState(0);
  window.DrainSdkEvents();
  EXPECT_FALSE(window.serviceConnected());
  EXPECT_FALSE(window.deviceModel().loaded);
  EXPECT_EQ(window.widgets().deviceList->Count(), 0);
  EXPECT_EQ(queuedRuns, 2);
  ASSERT_TRUE(timers->IsRunning(kTimerServiceWait));
  // The wait ends at 3000 ms, so at 2999 the page must still be the old one. The next step adds
  // the missing millisecond and 20 slide periods, enough for the slide to reach its end.
  timers->Advance(2999);
  EXPECT_EQ(window.currentPage(), kPageGeneral);
  timers->Advance(1 + 20 * kTabSlidePeriodMs);
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
  EXPECT_EQ(window.currentSubPage(), 2);
  EXPECT_EQ(queuedRuns, 3);  // timer 7 runs them too
  // A second loss while not connected only runs the queued actions.
  client.InjectConnectState(0);
  window.DrainSdkEvents();
  EXPECT_EQ(queuedRuns, 4);
  // The wait belongs to the change from connected to lost, so a repeated loss must not start it
  // again.
  EXPECT_FALSE(timers->IsRunning(kTimerServiceWait));
}

// The selection moves to the previous device when the last one goes, and to the next when the
// first one goes. Here 3 gives way to 2, and later 1 gives way to 2.
TEST_F(SdkEventsTest, UnpluggingTheRecordingDeviceFinishesItAndSelectsANeighbour) {
  for (uint32_t id : {1u, 2u, 3u}) client.AddDevice(Device(id, ("SER-" + std::to_string(id)).c_str()), {});
  Start();
  Connect();
  ASSERT_EQ(Selected(), 3u);
  window.diagnosis().StartDiagnosisRecord();
  // A first argument of 0 reports a removal and 1 an arrival.
  client.InjectDevicePlugin(0, Device(3, "SER-3"));
  window.DrainSdkEvents();
  EXPECT_EQ(Finished(), std::vector<uint32_t>{3});
  EXPECT_EQ(Selected(), 2u);
  EXPECT_EQ(window.deviceModel().deviceId, 2u);
  EXPECT_EQ(window.statusTextId(), 139u);
  // The first one selected and removed: the next one takes over.
  window.widgets().deviceList->SelectById(1);
  ASSERT_EQ(window.deviceModel().deviceId, 1u);
  client.InjectDevicePlugin(0, Device(1, "SER-1"));
  window.DrainSdkEvents();
  EXPECT_EQ(Selected(), 2u);
  // Still the one call for device 3: removing device 1, which was not recording, must not finish
  // anything.
  EXPECT_TRUE(Finished().size() == 1);
}

TEST_F(SdkEventsTest, RemovingTheOnlyDeviceUnloadsTheModel) {
  client.AddDevice(Device(1, "SER-1"), {});
  Start();
  Connect();
  ASSERT_TRUE(window.deviceModel().loaded);
  client.InjectDevicePlugin(0, Device(1, "SER-1"));
  window.DrainSdkEvents();
  EXPECT_EQ(window.widgets().deviceList->Count(), 0);
  EXPECT_EQ(window.widgets().deviceList->selected(), nullptr);
  EXPECT_FALSE(window.deviceModel().loaded);
  // The badge shows the loaded device's touch limit, so it has to go when the model is unloaded.
  EXPECT_FALSE(window.widgets().switches[kSwitchMaxPoints]->showBadge);
}

TEST_F(SdkEventsTest, PluggedDeviceIsListedSelectedAndSaid) {
  client.AddDevice(Device(1, "SER-1"), {});
  Start();
  Connect();
  // The fake holds the device before its event arrives, so a single drain can list, select and
  // load it.
  client.AddDevice(Device(2, "SER-2", 5), {});
  client.InjectDevicePlugin(1, Device(2, "SER-2", 5));
  window.DrainSdkEvents();
  EXPECT_EQ(window.statusTextId(), 138u);
  EXPECT_EQ(window.widgets().deviceList->Count(), 2);
  EXPECT_EQ(Selected(), 2u);
  EXPECT_EQ(window.deviceModel().deviceId, 2u);
}

TEST_F(SdkEventsTest, AnotherDevicesStateChangesNothing) {
  client.AddDevice(Device(1, "SER-1"), {});
  client.AddDevice(Device(2, "SER-2"), {});
  Start();
  Connect();
  const uint32_t text = window.statusTextId();
  // Loading device 2 made calls of its own; clearing them means an empty log afterwards speaks for
  // the state event alone.
  client.ClearCalls();
  DeviceState other{};
  other.deviceId = 1;
  other.statusCode = 3;
  other.runState = 1;
  client.InjectDeviceState(other);
  window.DrainSdkEvents();
  EXPECT_EQ(window.statusTextId(), text);
  EXPECT_TRUE(client.calls().empty());
}

TEST_F(SdkEventsTest, StatusCodesOfTheSelectedDevice) {
  client.AddDevice(Device(1, "SER-1"), {});
  Start();
  Connect();
  struct Case {
    uint32_t code;
    uint32_t text;  // 0: the line is cleared; ~0u: unchanged
  };
  const Case cases[] = {{1, 205}, {2, 215}, {3, 207}, {4, 208},  {6, ~0u}, {7, ~0u},
                        {8, 282}, {9, 341}, {5, 224}, {77, 224}, {0, 0}};
  // Carries over from row to row, so the order of the table matters: codes 6 and 7 must leave the
  // 208 set by code 4, and code 8 then changes it to 282. Codes 5 and 77 share text 224.
  uint32_t expected = window.statusTextId();
  for (const Case& c : cases) {
    DeviceState s{};
    s.deviceId = 1;
    s.runState = 4;
    s.statusCode = c.code;
    client.InjectDeviceState(s);
    window.DrainSdkEvents();
    if (c.text != ~0u) expected = c.text;
    EXPECT_EQ(window.statusTextId(), expected) << "statusCode " << c.code;
  }
}

TEST_F(SdkEventsTest, CapacityBadgeShowsOneOrTwoDigits) {
  client.AddDevice(Device(1, "SER-1", 10), {});
  client.AddDevice(Device(2, "SER-2", 5), {});
  Start();
  Connect();
  const CPngButton& badge = *window.widgets().switches[kSwitchMaxPoints];
  ASSERT_EQ(window.deviceModel().deviceId, 2u);
  EXPECT_TRUE(badge.showBadge);
  // The digits are pointers into the button's own digitImages. A limit of 5 leaves the tens
  // pointer null, so no leading zero is shown; a limit of 10 points at images 1 and 0.
  EXPECT_EQ(badge.tensDigit, nullptr);
  EXPECT_EQ(badge.unitsDigit, &badge.digitImages[5]);
  window.widgets().deviceList->SelectById(1);
  EXPECT_EQ(badge.tensDigit, &badge.digitImages[1]);
  EXPECT_EQ(badge.unitsDigit, &badge.digitImages[0]);
}

// Locked by a running wizard the badge keeps its number on a plain plate: nothing of the
// points glyph stands under the digits. Without a device the locked badge shows the glyph.
TEST_F(SdkEventsTest, LockedCapacityBadgeShowsItsNumberOnAPlainPlate) {
  client.AddDevice(Device(1, "SER-1", 20), {});
  Start();
  Connect();
  CPngSwitchButton& badge = *window.widgets().switches[kSwitchMaxPoints];
  // The glyph's marks lie inside the plate; its corners are rounded off.
  auto marks = [](const QImage& image) {
    // Counts the pixels that differ from the plate, whose colour is sampled at the left, halfway
    // down. The 8 pixel margin keeps the rounded corners out of the count.
    int n = 0;
    const QRgb plate = image.pixel(8, image.height() / 2);
    for (int y = 8; y < image.height() - 8; ++y)
      for (int x = 8; x < image.width() - 8; ++x) n += image.pixel(x, y) != plate;
    return n;
  };
  window.diagnosis().StartExclusionWizard();
  ASSERT_EQ(badge.state, kButtonDisabled);
  ASSERT_TRUE(badge.showBadge);
  ASSERT_FALSE(badge.currentImage.isNull());
  EXPECT_EQ(marks(badge.currentImage), 0);
  window.diagnosis().StopExclusionWizard();
  client.RemoveDevice(1);
  client.InjectDevicePlugin(0, Device(1, "SER-1", 20));
  window.DrainSdkEvents();
  ASSERT_FALSE(badge.showBadge);
  // The wizard has stopped, yet the button stays disabled because no device is left. That is the
  // locked state without a number.
  ASSERT_EQ(badge.state, kButtonDisabled);
  EXPECT_GT(marks(badge.currentImage), 0);
}

TEST_F(SdkEventsTest, UnsavedChangesCancelKeepsTheLoadedDevice) {
  client.AddDevice(Device(1, "SER-1"), {});
  client.AddDevice(Device(2, "SER-2"), {});
  Start();
  Connect();
  ScriptedDialogs dialogs;
  dialogs.boxAnswers = {kBoxCancel};
  window.SetDialogs(&dialogs);
  // An enabled Apply button is what marks changes as unsaved, so the next selection asks before it
  // loads another device.
  window.widgets().apply->Enable();
  window.widgets().deviceList->SelectById(1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(201));
  EXPECT_EQ(dialogs.boxes[0].caption, LoadLangText(202));
  EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::kYesNoCancel);
  EXPECT_EQ(window.deviceModel().deviceId, 2u);
  // The list has to return to device 2 as well; otherwise it would name a device other than the
  // loaded one.
  EXPECT_EQ(Selected(), 2u);
}

// Frames arrive with pointers into the caller's memory, so the queue must copy the points and
// their trails and link the copied trail anew. The inner block ends the life of the originals
// before anything is drained.
TEST(SdkEventQueueTest, KeepsOrderCopiesFramesAndCutDropsTheRest) {
  int wakes = 0;
  SdkEventQueue queue([&] { ++wakes; });
  queue.OnConnectState(1);
  DeviceState st{};
  st.deviceId = 7;
  queue.OnDeviceState(st);
  {
    TouchTrailPoint trail[2]{};
    trail[0].x = 11;
    trail[0].next = &trail[1];
    trail[1].x = 12;
    TouchPointInfo points[2]{};
    points[0].x = 100;
    points[0].trail = trail;
    points[0].trailCount = 2;
    points[1].x = 200;
    // The trail pointer is null here, so the copy must report 0 trail points instead of the
    // claimed 5.
    points[1].trailCount = 5;  // claims more than the list holds
    TouchPointFrame f{7, 2, points};
    queue.OnTouchFrame(f);
  }  // the library's records are gone
  // Three events, one wake: only the first found the queue empty, and one drain takes them all.
  EXPECT_EQ(wakes, 1);
  std::vector<int> kinds;
  queue.Drain([&](SdkEvent& e) {
    kinds.push_back(static_cast<int>(e.index()));
    if (auto* f = std::get_if<SdkFrameEvent>(&e)) {
      const TouchPointFrame v = f->View();
      ASSERT_EQ(v.pointCount, 2);
      EXPECT_EQ(v.points[0].x, 100);
      ASSERT_NE(v.points[0].trail, nullptr);
      EXPECT_EQ(v.points[0].trail->next->x, 12);
      EXPECT_EQ(v.points[0].trail->next->next, nullptr);
      EXPECT_EQ(v.points[1].trailCount, 0u);
    }
  });
  // The numbers are the variant's indexes, in the order of the calls: connection, device state,
  // frame.
  EXPECT_EQ(kinds, (std::vector<int>{0, 2, 3}));
  queue.OnConnectState(0);
  // Cut drops the event already waiting and refuses the one sent after it, so the drain must not
  // call its handler.
  queue.Cut();
  queue.OnConnectState(1);
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(queue.Drain([](SdkEvent&) { FAIL(); }), 0);
}

TEST(SdkEventQueueTest, DispatchThreadNeverWaitsOnASlowHandler) {
  SdkEventQueue queue;
  std::thread dispatch([&] {
    for (int i = 0; i < 500; ++i) queue.OnConnectState(i & 1);
  });
  dispatch.join();  // nothing drained meanwhile: the producer ran to the end alone
  // The producer sends 0, 1, 0, 1 and so on. Starting last at 1 makes the first 0 count as a
  // change; a repeated, swapped or single lost event breaks the alternation, and the total of 500
  // catches losses in pairs.
  int seen = 0, last = 1;
  queue.Drain([&](SdkEvent& e) {
    const int c = std::get<SdkConnectEvent>(e).connected;
    EXPECT_NE(c, last);
    last = c;
    ++seen;
  });
  EXPECT_EQ(seen, 500);
}

TEST_F(SdkEventsTest, StoppingCutsTheCallbacksAndDropsQueuedEvents) {
  client.AddDevice(Device(1, "SER-1"), {});
  Start();
  client.InjectConnectState(1);
  // At least one, since Start can queue a connection of its own besides the injected one.
  ASSERT_GE(window.sdkEvents()->Pending(), 1u);
  window.StopSdkEvents();
  EXPECT_EQ(window.DrainSdkEvents(), 0);
  client.InjectConnectState(1);
  // The queue object can still be asked after the stop, but it takes in nothing more.
  EXPECT_EQ(window.sdkEvents()->Pending(), 0u);
  EXPECT_FALSE(window.serviceConnected());
}

// The library may connect before the panel's sink is set; that connection is not lost, and
// its event coming after all changes nothing.
TEST_F(SdkEventsTest, AConnectionMadeBeforeTheSinkIsSeen) {
  client.AddDevice(Device(1, "SER-1"), {});
  Start();
  // Nothing has been injected yet, so this connection can only come from StartSdkEvents.
  window.DrainSdkEvents();
  EXPECT_TRUE(window.serviceConnected());
  EXPECT_EQ(window.widgets().deviceList->Count(), 1);
  EXPECT_EQ(queuedRuns, 1);
  Connect();
  EXPECT_EQ(queuedRuns, 1);
}

}  // namespace
}  // namespace nuvix::test
