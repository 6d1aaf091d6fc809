// The shortcut-icon calibration dialog with injected touch frames and a timer driven by
// hand, and the message action dialog's fields.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "panel/core/lang_strings.h"
#include "panel/core/shortcut_icon_editor.h"
#include "panel/tests/ui/shortcut_test_support.h"
#include "panel/tests/ui/ui_test_support.h"
#include "panel/ui/dlg_message_config.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix::test {
namespace {

// Drives the calibration dialog without a screen or a clock: a test opens it on a working record,
// sends touch frames, ticks the timers by hand and reads the shown text, the bar and the strips'
// mapping fields. The dialog writes into a record it does not own, so it is a local that ends
// before that record does. The later tests type into the message dialog and look at the action
// record, which changes on OK and stays as it was on Cancel.
constexpr uint32_t kDevice = 7;

// A saved strip of count icons 20 mm long with 5 mm between them.
ButtonRect Strip(uint8_t place, int count) {
  // Lengths are in tenths of a millimetre: 20 mm is 200, and the icons start 250 apart. Three
  // icons of a left strip begin at 0, 250 and 500 and the last ends at 700, which is 250 * 3 - 50,
  // since no gap follows it. The touch mapping is not set here, so Mapped() stays false until a
  // calibration fills it.
  ButtonRect s;
  s.AreaId = uint8_t(0xB0 + place);
  s.ButtonPos = place;
  const bool vertical = place == kPlaceLeft || place == kPlaceRight;
  s.ButtonRow = uint8_t(vertical ? count : 1);
  s.ButtonCol = uint8_t(vertical ? 1 : count);
  s.ButtonWidth = s.ButtonHeight = 200;
  for (int i = 0; i < count; ++i) {
    ButtonInfo& b = s.Buttons[size_t(i)];
    b.Left = int16_t(vertical ? 0 : 250 * i);
    b.Right = int16_t(b.Left + 200);
    b.Top = int16_t(vertical ? 250 * i : 0);
    b.Bottom = int16_t(b.Top + 200);
    b.KeyConfig = KeyConfigBit::Key;
  }
  const int length = 250 * count - 50;
  s.RectWidth = uint16_t(vertical ? 200 : length);
  s.RectHeight = uint16_t(vertical ? length : 200);
  return s;
}

bool Mapped(const ButtonRect& s) {
  return s.TouchCoordinateX || s.TouchCoordinateY || s.TouchHorCoordinateDx || s.TouchHorCoordinateDy ||
         s.TouchVerCoordinateDx || s.TouchVerCoordinateDy;
}

struct ShortcutCalibrationDialog : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    working.ButtonRects[kPlaceLeft] = Strip(kPlaceLeft, 3);
    working.ButtonRects[kPlaceTop] = Strip(kPlaceTop, 4);
  }
  // The dialog takes the timers over, so their address is noted first. It is valid only while the
  // returned dialog lives: after d.reset() a test must not use timers again.
  std::unique_ptr<CDlgShortcutCali> Open(uint8_t mask) {
    auto manual = std::make_unique<ManualPanelTimers>();
    timers = manual.get();
    return std::make_unique<CDlgShortcutCali>(mask, working, &owner, nullptr, std::move(manual));
  }
  static std::u16string Shown(const CDlgShortcutCali& d) { return d.instruction()->text().toStdU16String(); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timers->Tick(kShortcutCaliTickTimer);
  }

  HardwareDevConfig working{};
  RecordingOwner owner;
  ManualPanelTimers* timers = nullptr;
};

TEST_F(ShortcutCalibrationDialog, TopOnlyAsksForItsTwoIconsAndMapsOnlyIt) {
  auto d = Open(kSideTop);
  EXPECT_EQ(owner.Count(WM_SHORTCUT_CALI_START), 1);
  EXPECT_EQ(owner.messages[0].wParam, reinterpret_cast<uintptr_t>(d.get()));
  EXPECT_EQ(timers->Period(kShortcutCaliTickTimer), kShortcutCaliTickMs);
  EXPECT_EQ(Shown(*d), LoadLangText(160));
  TouchIcon(*d, *timers, 1, 1000, 500, kDevice);
  EXPECT_EQ(Shown(*d), LoadLangText(164));
  TouchIcon(*d, *timers, 2, 3000, 500, kDevice);
  EXPECT_EQ(Shown(*d), LoadLangText(168));
  EXPECT_FALSE(timers->IsRunning(kShortcutCaliTickTimer));
  EXPECT_EQ(timers->Period(kShortcutCaliEndTimer), kShortcutCaliEndMs);
  EXPECT_TRUE(Mapped(working.ButtonRects[kPlaceTop]));
  EXPECT_FALSE(Mapped(working.ButtonRects[kPlaceLeft]));
  EXPECT_TRUE(working.FunSettings & FunBit::CalButton);
  // The touched icons lie along x: the strip's horizontal axis does too.
  EXPECT_GT(working.ButtonRects[kPlaceTop].TouchHorCoordinateDx, 0);
  EXPECT_EQ(working.ButtonRects[kPlaceTop].TouchHorCoordinateDy, 0);
  // The last text stays up for the whole end period: one millisecond short of it the result is
  // still 0, and the next one accepts.
  timers->Advance(kShortcutCaliEndMs - 1);
  EXPECT_EQ(d->result(), 0);
  timers->Advance(1);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  d.reset();
  EXPECT_EQ(owner.Count(WM_SHORTCUT_CALI_RESTORE), 1);
}

TEST_F(ShortcutCalibrationDialog, StepsFollowTheSidesInTheirOrder) {
  auto d = Open(kSideLeft | kSideRight | kSideTop | kSideBottom);
  // The ids have gaps, so they are written out instead of counted up. 155 and 156 are the left
  // pair, 160 and 164 the top pair. The right and bottom strips hold no icons in this record and
  // are asked for all the same, so the steps come from the mask and not from the icon counts.
  const uint32_t expected[] = {155, 156, 157, 159, 160, 164, 165, 167};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Shown(*d), LoadLangText(expected[i])) << i;
    TouchIcon(*d, *timers, uint8_t(i + 1), int16_t(500 + 100 * i), 700, kDevice);
  }
  EXPECT_EQ(Shown(*d), LoadLangText(168));
}

// Each tick adds 2 %, so 30 ticks show 60 and 50 show 100. The step moves on at the tick after the
// full bar, the 51st, which is why other tests tick 51 times.
TEST_F(ShortcutCalibrationDialog, AFullBarTakesFiftyTicksAndALiftEmptiesIt) {
  auto d = Open(kSideLeft);
  SendFrame(*d, kDevice, {{1, 0, 800, 800}});
  Ticks(30);
  EXPECT_EQ(d->progressBar()->value(), 60);
  SendFrame(*d, kDevice, {{1, 2, 800, 800}});  // lifted at 60 %
  Ticks(1);
  EXPECT_EQ(d->progressBar()->value(), 0);
  EXPECT_EQ(Shown(*d), LoadLangText(155));  // the same icon again
  SendFrame(*d, kDevice, {{2, 0, 800, 900}});
  SendFrame(*d, kDevice + 1, {{2, 1, 5000, 5000}});  // another device's touch is not followed
  Ticks(49);
  EXPECT_EQ(d->progressBar()->value(), 98);
  Ticks(1);
  EXPECT_EQ(d->progressBar()->value(), 100);
  EXPECT_EQ(Shown(*d), LoadLangText(155));
  Ticks(1);
  EXPECT_EQ(Shown(*d), LoadLangText(156));
  EXPECT_EQ(d->progressBar()->value(), 0);
  // The second attempt's y is kept: not the 800 of the touch lifted early, nor the 5000 of the
  // other device, though that touch has the same id 2.
  EXPECT_EQ(d->calibration().steps()[0].touchedY[0], 900);
}

TEST_F(ShortcutCalibrationDialog, AFingerKeptDownDoesNotCountForTheLastIcon) {
  auto d = Open(kSideLeft);
  SendFrame(*d, kDevice, {{1, 0, 800, 800}});
  Ticks(51);
  ASSERT_EQ(Shown(*d), LoadLangText(156));
  // Sixty ticks are more than the 51 a step takes, yet the bar stays at 0: the finger that
  // finished the first icon is ignored until it lifts. The new touch then starts from nothing, two
  // ticks giving 4 %.
  for (int i = 0; i < 60; ++i) {
    SendFrame(*d, kDevice, {{1, 1, 800, 2000}});
    Ticks(1);
  }
  EXPECT_EQ(d->progressBar()->value(), 0);
  EXPECT_TRUE(d->calibration().waitingForLift());
  SendFrame(*d, kDevice, {{1, 2, 800, 2000}});
  SendFrame(*d, kDevice, {{3, 0, 800, 2000}});
  Ticks(2);
  EXPECT_EQ(d->progressBar()->value(), 4);
}

// Touch 1 missing from a later frame of its own device counts as lifted. Without that rule one
// lost up would block the second icon for as long as the dialog is open.
TEST_F(ShortcutCalibrationDialog, ALostUpDoesNotHangTheWait) {
  auto d = Open(kSideLeft);
  SendFrame(*d, kDevice, {{1, 0, 800, 800}});
  Ticks(51);
  ASSERT_TRUE(d->calibration().waitingForLift());
  SendFrame(*d, kDevice + 1, {});  // another device's frame says nothing about it
  EXPECT_TRUE(d->calibration().waitingForLift());
  SendFrame(*d, kDevice, {{4, 0, 800, 2500}});  // the touch is gone without its up
  EXPECT_FALSE(d->calibration().waitingForLift());
  SendFrame(*d, kDevice, {{4, 1, 800, 2500}});
  Ticks(51);
  EXPECT_EQ(Shown(*d), LoadLangText(168));
  EXPECT_TRUE(Mapped(working.ButtonRects[kPlaceLeft]));
}

TEST_F(ShortcutCalibrationDialog, AOneIconStripGetsNoMappingAndOkSaysNotCalibrated) {
  HardwareDevConfig given{};
  given.ButtonRectCount = 1;
  given.ButtonRects[0] = Strip(kPlaceLeft, 1);
  ScriptedDialogs dialogs;
  ShortcutIconEditor editor(given, dialogs);
  editor.Init();
  {
    auto manual = std::make_unique<ManualPanelTimers>();
    ManualPanelTimers& t = *manual;
    CDlgShortcutCali cali(kSideLeft, editor.working(), nullptr, nullptr, std::move(manual));
    // The two touches are 2,000 units apart, so distance is not what prevents the mapping: a strip
    // of one icon has no second icon to measure to. The steps still run to their end, and Ok() is
    // what notices the strip has no mapping.
    TouchIcon(cali, t, 1, 800, 800);
    TouchIcon(cali, t, 2, 800, 2800);
    EXPECT_TRUE(cali.calibration().done());
  }
  EXPECT_FALSE(Mapped(editor.working().ButtonRects[kPlaceLeft]));
  EXPECT_EQ(editor.Ok(), EditorEnd::kStay);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(231));
}

TEST(MessageConfigDialog, NumberFieldsKeepWhatANumberMayHold) {
  SetLangId(kLangEnglish);
  IconActionRecord record;
  record.flags = KeyConfigBit::Window;
  CDlgMessageConfig d(record);
  struct Case {
    const char* typed;
    const char* shown;
    uint32_t value;
  };
  // The letter in 1f is dropped, but the one in 12a stays and makes the whole number hex: 0x12A,
  // or 298. Eleven nines are cut to ten characters, the length of 0xFFFFFFFF, and 9,999,999,999 is
  // over the 32-bit limit of 4,294,967,295, so the value read is the largest one instead of a
  // wrapped one.
  const Case cases[] = {{"0x1f", "0x1F", 31},
                        {"1f", "1", 1},
                        {"12a", "12A", 0x12A},
                        {"0X10", "0x10", 16},
                        {"99999999999", "9999999999", 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    Type(d.wParamEdit(), QString::fromLatin1(c.typed));
    EXPECT_EQ(d.wParamEdit()->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(ReadMessageNumber(d.wParamEdit()->text().toStdU16String()), c.value) << c.typed;
  }
  EXPECT_EQ(ReadMessageNumber(u""), 0u);
  EXPECT_EQ(ReadMessageNumber(u"12"), 12u);
  // A window message needs its number.
  EXPECT_TRUE(d.msgIdEdit()->isEnabled());
  Type(d.nameEdit(), "Board");
  Type(d.lParamEdit(), "2");
  EXPECT_FALSE(d.okButton()->isEnabled());
  Type(d.msgIdEdit(), "0x111");
  EXPECT_TRUE(d.okButton()->isEnabled());
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(record.configured, 1);
  EXPECT_EQ(record.text, u"Board");
  EXPECT_EQ(record.msgId, 0x111u);
  // The wParam field still holds the nines typed by the last case above.
  EXPECT_EQ(record.wParam, 0xFFFFFFFFu);
  EXPECT_EQ(record.lParam, 2u);
}

TEST(MessageConfigDialog, ABroadcastNeedsNoNumberAndReopensInHex) {
  SetLangId(kLangEnglish);
  IconActionRecord record;
  record.flags = KeyConfigBit::Broadcast;
  record.configured = 1;
  record.text = u"NuvixNext";
  record.wParam = 16;
  record.lParam = 0xABCDEF01;
  CDlgMessageConfig d(record);
  EXPECT_EQ(d.typeEdit()->text().toStdU16String(), LoadLangText(229));
  EXPECT_EQ(d.nameLabel()->text().toStdU16String(), LoadLangText(304));
  EXPECT_FALSE(d.msgIdEdit()->isEnabled());
  EXPECT_EQ(d.nameEdit()->text(), "NuvixNext");
  EXPECT_EQ(d.wParamEdit()->text(), "0x00000010");
  EXPECT_EQ(d.lParamEdit()->text(), "0xABCDEF01");
  EXPECT_TRUE(d.okButton()->isEnabled());
  // The name keeps room for the field's zero unit.
  EXPECT_EQ(d.nameEdit()->maxLength(), 31);
  Type(d.nameEdit(), QString(40, QLatin1Char('a')));
  EXPECT_EQ(d.nameEdit()->text().size(), 31);
  Type(d.lParamEdit(), "");
  EXPECT_FALSE(d.okButton()->isEnabled());
  // The 31 letters typed above are in the field only, as the record is written on OK, so Cancel
  // has nothing to undo.
  d.cancelButton()->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(record.text, u"NuvixNext");  // left as it was
}

TEST(MessageConfigDialog, OkAndCancelSpeakThePanelsLanguage) {
  for (uint16_t lang : {kLangEnglish, kLangRussian, kLangChinese}) {
    SetLangId(lang);
    IconActionRecord record;
    record.flags = KeyConfigBit::Broadcast;
    CDlgMessageConfig d(record);
    EXPECT_EQ(d.okButton()->text().toStdU16String(), LoadLangText(140)) << lang;
    EXPECT_EQ(d.cancelButton()->text().toStdU16String(), LoadLangText(141)) << lang;
  }
  // Chinese is set when the loop ends and would stay set for later tests. The literal words below
  // also check what texts 140 and 141 say, which a comparison by id cannot.
  SetLangId(kLangEnglish);
  IconActionRecord record;
  CDlgMessageConfig d(record);
  EXPECT_EQ(d.okButton()->text(), "OK");
  EXPECT_EQ(d.cancelButton()->text(), "Cancel");
}

}  // namespace
}  // namespace nuvix::test
