// The uinput form's translation of touch and mouse reports into evdev events: a pass of
// two reports is one frame, a lift frees its slot, and mouse reports press buttons.
#include <linux/input.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/le_bytes.h"
#include "platform/linux/uinput_report_translator.h"

namespace nuvix {
namespace {

using Report = std::array<uint8_t, kVirtualHidReportSize>;

struct C {
  uint8_t status;
  uint16_t x, y;
  uint8_t id;
};

// Builds a touch report: three header bytes, then 10 bytes per contact (status, x, y, width 30,
// height 20, id), with the count in byte 63. Contact i starts at 3 + 10 * i, so six contacts end
// at byte 62; a seventh would start on the count byte, so callers pass at most six.
Report Touch(std::vector<C> contacts, uint8_t count) {
  Report r{0x40, 0x3E, 0x01};
  for (size_t i = 0; i < contacts.size(); ++i) {
    uint8_t* c = &r[3 + 10 * i];
    c[0] = contacts[i].status;
    StoreU16(c + 1, contacts[i].x);
    StoreU16(c + 3, contacts[i].y);
    StoreU16(c + 5, 30);
    StoreU16(c + 7, 20);
    c[9] = contacts[i].id;
  }
  r[63] = count;
  return r;
}

// The six events that open a new contact. The last two values match the width and height that
// Touch writes into each contact.
std::vector<EvdevEvent> Down(int slot, int tracking, int32_t x, int32_t y) {
  return {{EV_ABS, ABS_MT_SLOT, slot},      {EV_ABS, ABS_MT_TRACKING_ID, tracking},
          {EV_ABS, ABS_MT_POSITION_X, x},   {EV_ABS, ABS_MT_POSITION_Y, y},
          {EV_ABS, ABS_MT_TOUCH_MAJOR, 30}, {EV_ABS, ABS_MT_TOUCH_MINOR, 20}};
}

size_t Syns(const std::vector<EvdevEvent>& e) {
  size_t n = 0;
  for (const EvdevEvent& x : e) n += x.type == EV_SYN;
  return n;
}

TEST(UinputReportTranslator, APassOfTwoReportsIsOneFrameAndALiftFreesTheSlot) {
  UinputReportTranslator t;
  std::vector<EvdevEvent> screen, mouse;
  std::vector<C> first, second;
  // Ids 0 to 5 go into the first report, 6 and 7 into the second, with x from 100 to 107.
  for (uint8_t i = 0; i < 8; ++i) (i < 6 ? first : second).push_back({7, uint16_t(100 + i), 200, i});
  t.Translate(Touch(first, 8), screen, mouse);
  EXPECT_EQ(Syns(screen), 0u) << "the pass is not over after six of eight contacts";
  // The first report announced all eight contacts; a count of 0 marks this one as the continuation
  // of the same pass.
  t.Translate(Touch(second, 0), screen, mouse);
  EXPECT_EQ(Syns(screen), 1u);
  EXPECT_TRUE(mouse.empty());
  std::vector<EvdevEvent> expect;
  for (int i = 0; i < 8; ++i) {
    auto d = Down(i, i, 100 + i, 200);
    expect.insert(expect.end(), d.begin(), d.end());
  }
  // The touch key and the single-pointer position come once per frame, after all the slots; the
  // position is that of contact 0.
  expect.push_back({EV_KEY, BTN_TOUCH, 1});
  expect.push_back({EV_ABS, ABS_X, 100});
  expect.push_back({EV_ABS, ABS_Y, 200});
  expect.push_back({EV_SYN, SYN_REPORT, 0});
  EXPECT_EQ(screen, expect);

  // Contact 0 lifts (7 at its last position, then 4); contact 9 is new and takes its slot.
  for (uint8_t i = 1; i < 8; ++i) t.Translate(Touch({{4, 0, 0, i}}, 1), screen, mouse);
  // Translate appends to its outputs, so the earlier frames are dropped to leave only contact 0's
  // two reports for the comparison.
  screen.clear();
  t.Translate(Touch({{7, 100, 200, 0}}, 1), screen, mouse);
  t.Translate(Touch({{4, 100, 200, 0}}, 1), screen, mouse);
  // A contact that already holds a slot sends no tracking id again. The lift sends only slot 0
  // with tracking id -1, and BTN_TOUCH goes to 0 because contacts 1 to 7 have already lifted.
  EXPECT_EQ(screen, (std::vector<EvdevEvent>{{EV_ABS, ABS_MT_SLOT, 0},
                                             {EV_ABS, ABS_MT_POSITION_X, 100},
                                             {EV_ABS, ABS_MT_POSITION_Y, 200},
                                             {EV_ABS, ABS_MT_TOUCH_MAJOR, 30},
                                             {EV_ABS, ABS_MT_TOUCH_MINOR, 20},
                                             {EV_KEY, BTN_TOUCH, 1},
                                             {EV_ABS, ABS_X, 100},
                                             {EV_ABS, ABS_Y, 200},
                                             {EV_SYN, SYN_REPORT, 0},
                                             {EV_ABS, ABS_MT_SLOT, 0},
                                             {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                             {EV_KEY, BTN_TOUCH, 0},
                                             {EV_SYN, SYN_REPORT, 0}}));
  screen.clear();
  t.Translate(Touch({{7, 5, 6, 9}}, 1), screen, mouse);
  // Slot 0 is reused, but the tracking id is 8, the next after 0 to 7, and so is not the contact
  // id 9.
  const auto d = Down(0, 8, 5, 6);
  // Only the first six events are compared; those that follow are not checked.
  EXPECT_TRUE(std::equal(d.begin(), d.end(), screen.begin()));
}

TEST(UinputReportTranslator, MouseReportsPressButtonsAtTheirPositionAndOtherHeadersAreIgnored) {
  UinputReportTranslator t;
  std::vector<EvdevEvent> screen, mouse;
  // Button byte 0x02 has only bit 1 set, which is the right button; the other two are still
  // reported, as released.
  Report m{0x40, 0x07, 0x03, 0x02};
  StoreU16(&m[4], 1234);
  StoreU16(&m[6], 4321);
  t.Translate(m, screen, mouse);
  EXPECT_EQ(mouse, (std::vector<EvdevEvent>{{EV_KEY, BTN_LEFT, 0},
                                            {EV_KEY, BTN_RIGHT, 1},
                                            {EV_KEY, BTN_MIDDLE, 0},
                                            {EV_ABS, ABS_X, 1234},
                                            {EV_ABS, ABS_Y, 4321},
                                            {EV_SYN, SYN_REPORT, 0}}));
  mouse.clear();
  // Each header breaks the valid pairs in one way: a wrong first byte, the touch length with the
  // mouse id, the mouse length with the touch id, and an id of 2.
  for (Report bad : {Report{0x41, 0x07, 0x03}, Report{0x40, 0x3E, 0x03}, Report{0x40, 0x07, 0x01},
                     Report{0x40, 0x3E, 0x02}}) {
    // These bytes make the body look like one touching contact or three pressed buttons, so only
    // the header can be the reason nothing comes out.
    bad[63] = 1;
    bad[3] = 7;
    t.Translate(bad, screen, mouse);
  }
  EXPECT_TRUE(screen.empty());
  EXPECT_TRUE(mouse.empty());
}

}  // namespace
}  // namespace nuvix
