// The shortcut strips: following a touch that goes down on a strip and the action of the
// button it lifts on.
#include "service/outputs/shortcut_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "service/outputs/output_mapper.h"
#include "service/outputs/us_key_layout.h"
#include "service/tests/mapper/point_frame.h"

namespace nuvix {
namespace {

namespace fa = function_action;

// Both the strip's AreaId and the default touchRectId of the points made by On; the two must agree
// for a touch to count as being on the strip.
constexpr uint8_t kStrip = 7;

// A 2 x 4 strip of 400 x 200 with buttons of 90 x 90 and gaps of 10; button 5 (row 1,
// column 1) is Ctrl + 'C'.
HardwareDevConfig StripConfig(uint8_t rows = 2, uint8_t cols = 4) {
  HardwareDevConfig c{};
  c.FunSettings = FunBit::CalButton;
  c.ButtonRectCount = 1;
  ButtonRect& b = c.ButtonRects[0];
  b.AreaId = kStrip;
  b.ButtonRow = rows;
  b.ButtonCol = cols;
  b.RectWidth = 400;
  b.RectHeight = 200;
  // Fills every cell the record can hold, always four to a row, whatever rows and cols say. The
  // cases with other grid sizes thus still have a valid rectangle under the touch at (150, 150).
  for (int i = 0; i < kMaxButtonCells; ++i) {
    ButtonInfo& info = b.Buttons[size_t(i)];
    const int r = i / 4, col = i % 4;
    info.Left = int16_t(col * 100 + 5);
    info.Right = int16_t(col * 100 + 95);
    info.Top = int16_t(r * 100 + 5);
    info.Bottom = int16_t(r * 100 + 95);
  }
  b.Buttons[5].KeyConfig = KeyConfigBit::Key | KeyConfigBit::CTRL;
  b.Buttons[5].SetKeys('C', 0, 0);
  // A second button with a different key lets a test tell which of two touches fired. The
  // remaining buttons keep a KeyConfig of zero.
  b.Buttons[0].KeyConfig = KeyConfigBit::Key;
  b.Buttons[0].SetKeys('A', 0, 0);
  return c;
}

using Frame = test::PointFrame;

// A point already in shortcut space.
TouchPoint On(uint8_t id, uint8_t state, int32_t x, int32_t y, uint8_t rect = kStrip) {
  // The mapper is bypassed: x, y and touchRectId, which it would normally fill in, are set by
  // hand.
  TouchPoint p;
  p.touchId = id;
  p.state = state;
  p.x = x;
  p.y = y;
  p.touchRectId = rect;
  return p;
}

// Slots are little-endian 32-bit values laid end to end, so slot 2 starts 8 bytes after the
// offset.
int32_t Slot(const FunctionAction& a, size_t offset, int i) { return LoadI32(&a[offset + size_t(i) * 4]); }

// Runs the frames; the records of the frames in which an action fired.
std::vector<FunctionAction> Play(CShortcutKeys& keys, std::vector<Frame> frames, FunctionAction action = {}) {
  std::vector<FunctionAction> fired;
  for (Frame& f : frames) {
    // One action record is carried through all the frames, so bytes that a frame does not write
    // keep their earlier values.
    keys.ProcessFrame(f.buffer, action);
    // Checked after every frame; a flag still set from an earlier frame would add a second record
    // and break the size checks in the tests.
    if (action[fa::Fired] == 1) fired.push_back(action);
  }
  return fired;
}

// The button is the one under the last position before the lift, (152, 148) in button 5. The lift
// itself is at (390, 10), inside button 3, which has no key set.
TEST(ShortcutKeys, ATapOnAButtonFiresItsKeyCombination) {
  CShortcutKeys keys;
  keys.Load(StripConfig());
  const auto fired = Play(keys, {Frame({On(1, kTouchDown, 150, 150)}), Frame({On(1, kTouchMove, 152, 148)}),
                                 Frame({On(1, kTouchUp, 390, 10)})});  // the up frame's position is not used
  ASSERT_EQ(fired.size(), 1u);
  const FunctionAction& a = fired[0];
  EXPECT_EQ(a[fa::Kind], 1);
  EXPECT_EQ(Slot(a, fa::Modifiers, 0), 0x1D11);
  EXPECT_EQ(Slot(a, fa::Keys, 0), 0x2E43);
  for (int i = 1; i < kActionModifierSlots; ++i) EXPECT_EQ(Slot(a, fa::Modifiers, i), 0);
  for (int i = 1; i < kActionKeySlots; ++i) EXPECT_EQ(Slot(a, fa::Keys, i), 0);
}

TEST(ShortcutKeys, TouchesThatFireNothing) {
  struct Case {
    const char* what;
    HardwareDevConfig config;
    // Held as plain points; the loop below turns them into linked frames.
    std::vector<std::vector<TouchPoint>> frames;
  };
  // In the gap case x 100 falls between button 4, which ends at 95, and button 5, which starts at
  // 105. The last two cases touch inside button 5's rectangle, yet a grid of 33 buttons or of none
  // gives no action.
  const Case cases[] = {
      {"lifted in the gap between buttons",
       StripConfig(),
       {{On(1, kTouchDown, 100, 150)}, {On(1, kTouchMove, 100, 150)}, {On(1, kTouchUp, 100, 150)}}},
      {"moved to another area",
       StripConfig(),
       {{On(1, kTouchDown, 150, 150)}, {On(1, kTouchMove, 150, 150, 3)}, {On(1, kTouchUp, 150, 150, 3)}}},
      {"not down on the strip", StripConfig(), {{On(1, kTouchMove, 150, 150)}, {On(1, kTouchUp, 150, 150)}}},
      {"another area's touch",
       StripConfig(),
       {{On(1, kTouchDown, 150, 150, 3)}, {On(1, kTouchUp, 150, 150, 3)}}},
      {"a strip of 3 x 11 buttons",
       StripConfig(3, 11),
       {{On(1, kTouchDown, 150, 150)}, {On(1, kTouchMove, 150, 150)}, {On(1, kTouchUp, 150, 150)}}},
      {"a strip without buttons",
       StripConfig(0, 4),
       {{On(1, kTouchDown, 150, 150)}, {On(1, kTouchMove, 150, 150)}, {On(1, kTouchUp, 150, 150)}}},
  };
  for (const Case& c : cases) {
    CShortcutKeys keys;
    keys.Load(c.config);
    std::vector<Frame> frames;
    // The frame takes its own copy of the points and links that copy, so the const case table
    // stays unchanged.
    for (const auto& f : c.frames) frames.emplace_back(f);
    EXPECT_TRUE(Play(keys, std::move(frames)).empty()) << c.what;
    // Zero means that no touch is being followed, so the next touch down on a strip can be taken
    // up.
    EXPECT_EQ(keys.following, 0) << c.what;
  }
}

// Touch 1 lifts over button 5 while touch 2 is still down and fires nothing; the action comes when
// touch 2 lifts from button 0. The third frame lists the points in the other order, so the
// followed touch has to be found by its identifier.
TEST(ShortcutKeys, OnlyTheFirstTouchDownIsFollowed) {
  CShortcutKeys keys;
  keys.Load(StripConfig());
  // Touch 2 (button 0) comes first in the frame, touch 1 (button 5) second.
  const auto fired = Play(keys, {Frame({On(2, kTouchDown, 50, 50), On(1, kTouchDown, 150, 150)}),
                                 Frame({On(2, kTouchMove, 50, 50), On(1, kTouchMove, 150, 150)}),
                                 Frame({On(1, kTouchUp, 150, 150), On(2, kTouchMove, 50, 50)}),
                                 Frame({On(2, kTouchUp, 50, 50)})});
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(Slot(fired[0], fa::Keys, 0), 0x1E41) << "button 0, 'A'";
}

// Touch 1 is missing from two frames, and touch 2 goes down on button 0 in the second of them
// without taking over. The lift of touch 1 then fires button 5, known from its down frame.
TEST(ShortcutKeys, AFollowedTouchThatVanishesIsStillFollowed) {
  CShortcutKeys keys;
  keys.Load(StripConfig());
  const auto fired = Play(keys, {Frame({On(1, kTouchDown, 150, 150)}), Frame({}),
                                 Frame({On(2, kTouchDown, 50, 50)}), Frame({On(1, kTouchUp, 150, 150)})});
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(Slot(fired[0], fa::Keys, 0), 0x2E43);
}

TEST(ShortcutKeys, KeyValuesAndModifierOrder) {
  struct Case {
    uint8_t keyConfig;
    uint8_t k1, k2, k3;
    std::array<int32_t, 3> modifiers;
    std::array<int32_t, 5> keys;
  };
  // Modifiers come out as Ctrl, Alt, Shift and close up when one is absent: without Ctrl, Alt
  // moves to slot 0. Keys close up too, so with the first key 0, '5' (0x35, scan code 0x06) lands
  // in slot 0 as 0x0635.
  const Case cases[] = {
      {0x01 | 0x10 | 0x20 | 0x40, 'A', 0, 0, {0x1D11, 0x3812, 0x2A10}, {0x1E41, 0, 0, 0, 0}},
      {0x01 | 0x20 | 0x40, 0, '5', 0x74, {0x3812, 0x2A10, 0}, {0x0635, 0x3F74, 0, 0, 0}},  // Key1 0 skipped;
                                                                                           // F5
      {0x01 | 0x80, 0x0D, 0x25, '0', {0, 0, 0}, {0x1C0D, 0x4B25, 0x0B30, 0, 0}},  // Win is not used; Enter,
                                                                                  // Left
  };
  for (const Case& c : cases) {
    HardwareDevConfig config = StripConfig();
    // The button must be edited before Load, which builds the actions that ProcessFrame later
    // fires.
    config.ButtonRects[0].Buttons[5].KeyConfig = c.keyConfig;
    config.ButtonRects[0].Buttons[5].SetKeys(c.k1, c.k2, c.k3);
    CShortcutKeys keys;
    keys.Load(config);
    const auto fired = Play(keys, {Frame({On(1, kTouchDown, 150, 150)}), Frame({On(1, kTouchUp, 150, 150)})});
    ASSERT_EQ(fired.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Slot(fired[0], fa::Modifiers, i), c.modifiers[size_t(i)]) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Slot(fired[0], fa::Keys, i), c.keys[size_t(i)]) << i;
  }
  EXPECT_EQ(VirtualKeyToScanCode(0x11), 0x1D);
  EXPECT_EQ(VirtualKeyToScanCode(0x12), 0x38);
  EXPECT_EQ(VirtualKeyToScanCode(0x10), 0x2A);
  EXPECT_EQ(VirtualKeyToScanCode(0x07), 0) << "no such key";
}

TEST(ShortcutKeys, MessageButtonsCopyTheirTextAndWords) {
  // 31 units is the longest text that leaves room for a NUL in the 32-unit field.
  const std::u16string name31 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
  ASSERT_EQ(name31.size(), 31u);
  for (uint8_t kind : {kShortcutBroadcast, kShortcutWindow}) {
    HardwareDevConfig config = StripConfig();
    ButtonInfo& b = config.ButtonRects[0].Buttons[5];
    b.KeyConfig = kind == kShortcutBroadcast ? KeyConfigBit::Broadcast : KeyConfigBit::Window;
    b.SetText(name31);
    b.MsgId = 0x401;
    b.WPARAM = 0x11223344;
    b.LPARAM = 0x55667788;
    CShortcutKeys keys;
    keys.Load(config);
    FunctionAction junk;
    // A fill that is neither zero nor an expected value shows which bytes the action writes and
    // which it leaves.
    junk.fill(0xAA);
    const auto fired =
        Play(keys, {Frame({On(1, kTouchDown, 150, 150)}), Frame({On(1, kTouchUp, 150, 150)})}, junk);
    ASSERT_EQ(fired.size(), 1u);
    const FunctionAction& a = fired[0];
    EXPECT_EQ(a[fa::Kind], kind);
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(LoadU16(&a[fa::Text + i * 2]), name31[i]) << i;
    EXPECT_EQ(LoadU16(&a[fa::Text + 62]), 0) << "the NUL";
    // A broadcast button does not pass on its configured 0x401. The field reads 0 rather than the
    // 0xAA fill, so it is written for that kind too.
    EXPECT_EQ(LoadU32(&a[fa::MsgId]), kind == kShortcutWindow ? 0x401u : 0u);
    EXPECT_EQ(LoadU32(&a[fa::WParam]), 0x11223344u);
    EXPECT_EQ(LoadU32(&a[fa::LParam]), 0x55667788u);
    EXPECT_EQ(a[fa::Modifiers], 0xAA) << "fields of other kinds are left alone";
  }

  // A text field without a NUL in its 32 units is read as 31 units and a NUL.
  HardwareDevConfig config = StripConfig();
  ButtonInfo& b = config.ButtonRects[0].Buttons[5];
  b.KeyConfig = KeyConfigBit::Broadcast;
  // Fills all 64 bytes, 32 units of two bytes, directly so that no terminator is left.
  for (size_t i = 0; i < 64; i += 2) StoreU16(&b.Action[i], u'x');
  CShortcutKeys keys;
  keys.Load(config);
  // Load alone prepares the text, so the page can be checked without playing a frame.
  ASSERT_EQ(keys.pages.size(), 1u);
  const ShortcutAction& act = keys.pages[0].actions[5];
  EXPECT_EQ(act.text[30], u'x');
  EXPECT_EQ(act.text[31], 0);
}

// A page matched through a calibration area's TouchRectId (CalButton clear): a touch that
// goes down there, slides onto another area and lifts fires nothing; one that stays fires.
TEST(ShortcutKeys, APageMatchedThroughAnAreaEndsWhenTheTouchSlidesOff) {
  HardwareDevConfig c = StripConfig();
  // With CalButton clear the mapper builds no strip, and the touch gets its touchRectId from a
  // calibration area. The first area carries the strip's identifier, which is enough to match the
  // page.
  c.FunSettings = FunBit::CalCoord | FunBit::CalOutArea;
  c.CalRectCount = 2;
  for (int i = 0; i < 2; ++i) {
    CalRect& r = c.CalRects[size_t(i)];
    r.TouchRectId = i == 0 ? kStrip : 3;
    // The two areas lie side by side in virtual space, 0 to 400 and 400 to 800, each the size of
    // the button strip.
    r.MonitorVirtualX = r.VirtualCoordrdinateX = i * 400;
    r.MonitorVirtualWidth = r.VirtualCoordinateWidth = 400;
    r.MonitorVirtualHeight = r.VirtualCoordinateHeight = 200;
    r.TouchCoordinateX = int16_t(i == 0 ? 8191 : 24575);  // left and right halves
    r.TouchCoordinateY = 16383;
    r.TouchHorCoordinateDx = 8191;
    r.TouchVerCoordinateDy = 16383;
  }
  const MapperFrameRecord frame{1600, 900, 3200, 1800};
  for (bool slide : {true, false}) {
    // Built afresh for each run, so no area decision or followed touch carries over from the
    // sliding run to the staying one.
    COutputMapper mapper;
    ASSERT_TRUE(mapper.Init(c, frame));
    CShortcutKeys keys;
    keys.Load(c);
    FunctionAction action{};
    int fired = 0;
    // Button 5 of the left area lies around raw (600, 1350).
    const int16_t xs[] = {600, 600, int16_t(slide ? 2400 : 600), int16_t(slide ? 2400 : 600)};
    // Raw 600 of the left half's 1600 units gives 150 of 400, and 1350 of 1800 gives 150 of 200:
    // the middle of button 5. Raw 2400 is the middle of the right half.
    const uint8_t states[] = {kTouchDown, kTouchMove, kTouchMove, kTouchUp};
    uint8_t lastRect = 0;
    for (int i = 0; i < 4; ++i) {
      TouchPoint p;
      p.touchId = 1;
      p.state = states[i];
      p.rawX = xs[i];
      p.rawY = 1350;
      FramePointBuffer b;
      b.points = &p;
      // The order matters: the area is chosen first, the shortcut position is then computed from
      // it, and ProcessFrame reads both results.
      mapper.AssignAreas(b);
      mapper.MapToShortcutSpace(b);
      keys.ProcessFrame(b, action);
      fired += action[fa::Fired];
      lastRect = p.touchRectId;
    }
    // Confirms that the slide really reached the other area, so the missing action below is due to
    // leaving the page.
    EXPECT_EQ(lastRect, slide ? 3 : kStrip);
    EXPECT_EQ(fired, slide ? 0 : 1) << (slide ? "slid off" : "stayed");
  }
}

}  // namespace
}  // namespace nuvix
