// The shortcut-icon dialog driven through its widgets: sides, counts, types, key capture,
// Save, Read and OK, with the calibration and message dialogs run by hand.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "panel/app/render_dialogs.h"
#include "panel/core/lang_strings.h"
#include "panel/core/shortcut_icon_editor.h"
#include "panel/tests/ui/shortcut_test_support.h"
#include "panel/ui/dlg_shortcut_key.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix::test {
namespace {

// Runs the shortcut-icon dialog through its own widgets and reads back the box texts, the editor's
// working record and the configuration given at opening. The usual path is to tick a side, choose
// it, fill in its fields, save, calibrate and press OK. Save builds one strip in the working
// record, which is kept by side; OK writes the strips back to the given record, packed from index
// 0. The fixture holds that record and the scripted boxes, so both outlive the dialog.
struct ShortcutDialog : ::testing::Test {
  void SetUp() override { SetLangId(kLangEnglish); }

  std::unique_ptr<CDlgShortcutKey> Open() {
    auto d = std::make_unique<CDlgShortcutKey>(given, dialogs, nullptr);
    // The calibration: both icons of every strip touched 2,000 device units apart.
    d->SetCalibrationRunner([](uint8_t mask, HardwareDevConfig& working) {
      auto timers = std::make_unique<ManualPanelTimers>();
      ManualPanelTimers& t = *timers;
      CDlgShortcutCali cali(mask, working, nullptr, nullptr, std::move(timers));
      // Each step is one side with two icons, and each touch gets a new id: step 0 uses 1 and 2,
      // step 1 uses 3 and 4. After the last step the end timer still has to run out, as the dialog
      // accepts only then.
      for (size_t s = 0; s < cali.calibration().steps().size(); ++s) {
        TouchIcon(cali, t, uint8_t(2 * s + 1), 500, 500);
        TouchIcon(cali, t, uint8_t(2 * s + 2), 500, 2500);
      }
      t.Advance(kShortcutCaliEndMs);
    });
    return d;
  }
  static void Tick(CDlgShortcutKey& d, uint8_t side) { d.sideBox(side)->setChecked(true); }
  static void Choose(CDlgShortcutKey& d, uint8_t side) {
    // The list holds the ticked sides, so one not ticked yet gives -1 here. A failed ASSERT leaves
    // this helper only, and the calling test goes on.
    const int i = d.sideList()->findData(int(side));
    ASSERT_GE(i, 0);
    d.sideList()->setCurrentIndex(i);
  }
  // A strip of count icons, each firing the key F1 + i.
  static void Fill(CDlgShortcutKey& d, uint8_t side, int count, int w, int h, int spacing) {
    // The order matters. The fields belong to the chosen side, the count enables the rows, and a
    // change of type empties the action, so the keys are clicked after the type is set.
    Choose(d, side);
    Type(d.countEdit(), QString::number(count));
    Type(d.widthEdit(), QString::number(w));
    Type(d.heightEdit(), QString::number(h));
    d.allTypeList()->setCurrentIndex(kIconTypeKeys);
    for (int i = 0; i < count; ++i) ClickKey(d.rowActionEdit(i), Qt::Key_F1 + (i % 12));
    Type(d.allSpacingEdit(), QString::number(spacing));
  }
  // Indexed by place, unlike the packed given record. The reference leads into the dialog's live
  // record: a later Save of that side changes what it shows, and it ends with the dialog.
  const ButtonRect& Working(CDlgShortcutKey& d, uint8_t place) {
    return d.editor().working().ButtonRects[place];
  }
  std::u16string LastBox() const { return dialogs.boxes.empty() ? u"" : dialogs.boxes.back().text; }

  HardwareDevConfig given{};
  ScriptedDialogs dialogs;
};

TEST_F(ShortcutDialog, LeftAndTopSavedAndCalibratedGiveTwoStripsLeftFirst) {
  auto d = Open();
  // Top is ticked and saved before left, yet left comes first in the list and in the result: the
  // order follows the sides, not the clicks.
  Tick(*d, kSideTop);
  Tick(*d, kSideLeft);
  ASSERT_EQ(d->sideList()->count(), 2);
  EXPECT_EQ(d->sideList()->itemText(0), QString::fromStdU16String(LoadLangText(187)));  // left first
  EXPECT_TRUE(d->calibrationButton()->isEnabled());
  Fill(*d, kSideTop, 3, 20, 20, 5);
  d->OnSave();
  Fill(*d, kSideLeft, 2, 15, 30, 10);
  d->OnSave();
  // Both strips are saved before this, as a strip without its icons gets no mapping and OK would
  // then stop with a box.
  d->OnCalibrate();
  EXPECT_TRUE(d->editor().working().FunSettings & FunBit::CalButton);
  d->OnOk();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(dialogs.boxes.empty()) << std::string(LastBox().begin(), LastBox().end());
  ASSERT_EQ(given.ButtonRectCount, 2);
  EXPECT_EQ(given.ButtonRects[0].ButtonPos, kPlaceLeft);
  EXPECT_EQ(given.ButtonRects[0].AreaId, 0xB0);
  EXPECT_EQ(given.ButtonRects[1].ButtonPos, kPlaceTop);
  EXPECT_EQ(given.ButtonRects[1].AreaId, 0xB1);
  for (int k = 0; k < 2; ++k) {
    const ButtonRect& r = given.ButtonRects[size_t(k)];
    EXPECT_TRUE(r.TouchCoordinateX || r.TouchCoordinateY || r.TouchHorCoordinateDx || r.TouchVerCoordinateDy)
        << k;
  }
}

TEST_F(ShortcutDialog, CountOutsideOneToThirtyTwoPutsThePreviousBack) {
  auto d = Open();
  Tick(*d, kSideLeft);
  Choose(*d, kSideLeft);
  Type(d->countEdit(), "3");
  EXPECT_EQ(d->editor().count(), 3);
  EXPECT_TRUE(d->rowTypeList(2)->isEnabled());
  EXPECT_FALSE(d->rowTypeList(3)->isEnabled());
  for (const QString& bad : {QStringLiteral("33"), QStringLiteral("0")}) {
    d->countEdit()->setText("3");
    Type(d->countEdit(), bad);
    EXPECT_EQ(d->countEdit()->text(), "3") << bad.toStdString();
    EXPECT_EQ(d->editor().count(), 3) << bad.toStdString();
  }
  // The last enabled row's spacing is 0 and cannot be edited; the others are empty.
  EXPECT_EQ(d->rowSpacingEdit(2)->text(), "0");
  EXPECT_TRUE(d->rowSpacingEdit(2)->isReadOnly());
  EXPECT_EQ(d->rowSpacingEdit(1)->text(), "");
  EXPECT_FALSE(d->rowSpacingEdit(1)->isReadOnly());
  Type(d->allSpacingEdit(), "7");
  EXPECT_EQ(d->rowSpacingEdit(0)->text(), "7");
  EXPECT_EQ(d->rowSpacingEdit(2)->text(), "0");
  // Pasted text that is not a number empties the field.
  EXPECT_EQ(d->editor().EditCount(u"1a"), u"");
  // A number out of range keeps the old count, but text that is no number sets it to 0.
  EXPECT_EQ(d->editor().count(), 0);
}

TEST_F(ShortcutDialog, ChangingTheTypeEmptiesTheActionKeepingItKeepsIt) {
  auto d = Open();
  Tick(*d, kSideLeft);
  Choose(*d, kSideLeft);
  Type(d->countEdit(), "2");
  d->rowTypeList(0)->setCurrentIndex(kIconTypeKeys);
  ClickKey(d->rowActionEdit(0), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(d->rowActionEdit(0)->text(), "Ctrl+A");
  // The index does not change, so QComboBox emits no currentIndexChanged, and the captured keys
  // have to survive.
  d->rowTypeList(0)->setCurrentIndex(kIconTypeKeys);  // keys again
  EXPECT_EQ(d->rowActionEdit(0)->text(), "Ctrl+A");
  d->rowTypeList(0)->setCurrentIndex(kIconTypeBroadcast);
  EXPECT_EQ(d->rowActionEdit(0)->text(), "");
  // The flags must equal the bit, not just contain it: the key and Ctrl bits of Ctrl+A have to go
  // along with the action.
  EXPECT_EQ(d->editor().row(0).record.flags, KeyConfigBit::Broadcast);
}

TEST_F(ShortcutDialog, KeyCaptureNamesTheKeysAndStoresTheirCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    uint16_t key1;
    uint8_t flags;
  };
  // The codes are Windows virtual-key codes, so keypad 5 is 101 although its text is a plain 5.
  // The flags add up from 0x01 for a key, 0x10 for Ctrl, 0x20 for Shift and 0x40 for Alt, which
  // makes Ctrl+Alt+Del 0x51. Ctrl alone is stored with key1 at 0, its bit being all there is to
  // keep.
  const Case cases[] = {
      {Qt::Key_Control, Qt::ControlModifier, "Ctrl", 0, 0x11},
      {Qt::Key_A, Qt::ControlModifier, "Ctrl+A", 65, 0x11},
      {Qt::Key_F5, Qt::NoModifier, "F5", 116, 0x01},
      {Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+Del", 46, 0x51},
      {Qt::Key_5, Qt::ShiftModifier | Qt::KeypadModifier, "Shift+5", 101, 0x21},
  };
  auto d = Open();
  Tick(*d, kSideLeft);
  Choose(*d, kSideLeft);
  Type(d->countEdit(), "1");
  for (const Case& c : cases) {
    ClickKey(d->rowActionEdit(0), c.key, c.mods);
    EXPECT_EQ(d->rowActionEdit(0)->text().toStdString(), c.text);
    EXPECT_EQ(d->editor().row(0).record.key1, c.key1) << c.text;
    EXPECT_EQ(d->editor().row(0).record.flags, c.flags) << c.text;
    EXPECT_EQ(d->rowTypeList(0)->currentIndex(), kIconTypeKeys);
  }
  // Two keys: the first held key in the table's order, then the one just pressed.
  PressKey(d->rowActionEdit(0), Qt::Key_F2, Qt::ControlModifier);
  ClickKey(d->rowActionEdit(0), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(d->rowActionEdit(0)->text(), "Ctrl+F2+S");
  EXPECT_EQ(d->editor().row(0).record.key1, 113);
  EXPECT_EQ(d->editor().row(0).record.key2, 83);
  // F2 went down without coming up, so its release is sent by hand; a key still held would join
  // the next capture.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::ControlModifier);
  QApplication::sendEvent(d->rowActionEdit(0), &release);
  // A message row does not take keys.
  d->rowTypeList(0)->setCurrentIndex(kIconTypeWindow);
  ClickKey(d->rowActionEdit(0), Qt::Key_B);
  EXPECT_EQ(d->rowActionEdit(0)->text(), "");
}

TEST_F(ShortcutDialog, SaveLaysTheIconsOutAlongTheSide) {
  auto d = Open();
  Tick(*d, kSideLeft);
  Tick(*d, kSideTop);
  Fill(*d, kSideLeft, 3, 20, 20, 5);
  d->OnSave();
  const ButtonRect& left = Working(*d, kPlaceLeft);
  // The fields are in millimetres, the record in tenths of them. Icons of 200 with gaps of 50
  // start every 250 along the side, and the strip is 3 * 200 + 2 * 50 = 700 long, as the last
  // row's spacing is 0. A left strip grows in rows and in Top, a top strip in columns and in Left.
  EXPECT_EQ(left.ButtonRow, 3);
  EXPECT_EQ(left.ButtonCol, 1);
  EXPECT_EQ(left.Buttons[0].Top, 0);
  EXPECT_EQ(left.Buttons[1].Top, 250);
  EXPECT_EQ(left.Buttons[2].Top, 500);
  EXPECT_EQ(left.Buttons[2].Bottom, 700);
  EXPECT_EQ(left.RectHeight, 700);
  EXPECT_EQ(left.RectWidth, 200);
  EXPECT_EQ(left.Buttons[1].Key1(), 113);  // F2

  Fill(*d, kSideTop, 3, 20, 20, 5);
  d->OnSave();
  const ButtonRect& top = Working(*d, kPlaceTop);
  EXPECT_EQ(top.ButtonRow, 1);
  EXPECT_EQ(top.ButtonCol, 3);
  const int16_t lefts[] = {0, 250, 500}, rights[] = {200, 450, 700};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(top.Buttons[i].Left, lefts[i]);
    EXPECT_EQ(top.Buttons[i].Right, rights[i]);
    EXPECT_EQ(top.Buttons[i].Top, 0);
    EXPECT_EQ(top.Buttons[i].Bottom, 200);
  }
  EXPECT_EQ(top.RectWidth, 700);
  EXPECT_EQ(top.RectHeight, 200);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ShortcutDialog, SaveNamesTheFirstEmptyField) {
  auto d = Open();
  Tick(*d, kSideLeft);
  // Side 0 is no side, so Save stops at the position. Each later Save gets further, which shows
  // the order of the checks: position, count, then the first row's type and its action, all ahead
  // of that row's spacing, which is still empty.
  d->editor().ChooseSide(0);
  d->OnSave();
  EXPECT_EQ(LastBox(), u"[Icon Position] can not be empty, please input!");
  Choose(*d, kSideLeft);
  d->OnSave();
  EXPECT_EQ(LastBox(), u"[Number of icons] can not be empty, please input!");
  Type(d->countEdit(), "2");
  Type(d->widthEdit(), "10");
  Type(d->heightEdit(), "10");
  d->OnSave();
  EXPECT_EQ(LastBox(), u"[Message Type] can not be empty, please input!");
  d->rowTypeList(0)->setCurrentIndex(kIconTypeBroadcast);
  d->OnSave();
  EXPECT_EQ(LastBox(), u"[Broadcast Message] can not be empty, please input!");
  EXPECT_EQ(dialogs.boxes.back().caption, LoadLangText(169));
  EXPECT_EQ(Working(*d, kPlaceLeft).ButtonRow, 0);  // nothing built
}

TEST_F(ShortcutDialog, StripLongerThanItsFieldsHoldIsRefused) {
  auto d = Open();
  Tick(*d, kSideLeft);
  // The length would be 20 * 9,990 + 19 * 9,990 = 389,610 tenths of a millimetre, far more than 16
  // bits hold. It is neither cut nor wrapped: Save shows a box and builds no strip.
  Fill(*d, kSideLeft, 20, 999, 999, 999);  // about 40 m
  d->OnSave();
  EXPECT_EQ(LastBox(), LoadLangText(135));
  EXPECT_FALSE(LastBox().empty());
  EXPECT_EQ(Working(*d, kPlaceLeft).ButtonRow, 0);
  // Just short enough: 3 icons of 999 mm with 1 mm between them.
  Fill(*d, kSideLeft, 3, 10, 999, 1);
  dialogs.boxes.clear();
  d->OnSave();
  EXPECT_TRUE(dialogs.boxes.empty());
  // This is 29,990, which still fits a signed 16-bit edge with its limit of 32,767. A fourth such
  // icon would bring it to 39,990.
  EXPECT_EQ(Working(*d, kPlaceLeft).RectHeight, 3 * 9990 + 2 * 10);
}

TEST_F(ShortcutDialog, OkNeedsEveryTickedStripSavedAndCalibrated) {
  auto d = Open();
  Tick(*d, kSideLeft);
  Tick(*d, kSideRight);
  Fill(*d, kSideRight, 2, 10, 20, 5);
  d->OnSave();
  d->OnOk();
  // The right strip is saved but not calibrated, so there are two reasons to refuse at this OK,
  // and the unsaved strip is named first.
  EXPECT_EQ(LastBox(), LoadLangText(240));  // the left strip was never saved
  Fill(*d, kSideLeft, 2, 10, 20, 5);
  d->OnSave();
  d->OnOk();
  EXPECT_EQ(LastBox(), LoadLangText(231));  // saved, not calibrated
  EXPECT_EQ(given.ButtonRectCount, 0);
  EXPECT_TRUE(d->isVisible() || d->result() == 0);
}

TEST_F(ShortcutDialog, OkWithoutChangeCancelsWhateverPlacesTheStripsHave) {
  // A lone top strip and a left-and-right pair: given packed from the first place, while
  // the dialog keeps them by side.
  auto calibrated = [](uint8_t place, int16_t mark) {
    ButtonRect s;
    s.AreaId = uint8_t(0xB0 + place);
    s.ButtonPos = place;
    s.ButtonRow = 1;
    s.ButtonCol = 2;
    s.ButtonWidth = s.ButtonHeight = 100;
    s.RectWidth = 300;
    s.RectHeight = 100;
    // A mapping value other than 0 makes the strip count as calibrated, and 100 and 101 keep the
    // two strips of a pair apart.
    s.TouchCoordinateX = mark;
    s.Buttons[0].KeyConfig = 1;
    return s;
  };
  for (const std::vector<uint8_t>& places : {std::vector<uint8_t>{kPlaceTop}, {kPlaceLeft, kPlaceRight}}) {
    given = HardwareDevConfig{};
    given.ButtonRectCount = uint8_t(places.size());
    for (size_t k = 0; k < places.size(); ++k) given.ButtonRects[k] = calibrated(places[k], int16_t(100 + k));
    const HardwareDevConfig before = given;
    auto d = Open();
    // With nothing edited, OK ends like Cancel. The whole record is compared afterwards, so a
    // strip moved away from its packed index would show as well.
    d->OnOk();
    EXPECT_EQ(d->result(), QDialog::Rejected) << places.size();
    EXPECT_TRUE(given == before);
  }
}

TEST_F(ShortcutDialog, OpensAtMostFourStripsAndReadShowsASavedStrip) {
  given.ButtonRectCount = 9;                                          // more than the record holds
  for (size_t k = 0; k < 3; ++k) given.ButtonRects[k].ButtonPos = 7;  // no side: not taken
  // The only strip with a real side sits at index 3, the last one looked at. It is found only if
  // the count of 9 is cut to four instead of being rejected, and if the three places of 7 are
  // skipped one by one.
  ButtonRect& s = given.ButtonRects[3];
  s.ButtonPos = kPlaceBottom;
  s.ButtonRow = 1;
  s.ButtonCol = 3;
  s.ButtonWidth = 200;
  s.ButtonHeight = 150;
  for (int i = 0; i < 3; ++i) {
    // A pitch of 260 with icons 200 wide leaves 60 between them, which Read turns back into a
    // spacing of 6 mm.
    s.Buttons[size_t(i)].Left = int16_t(i * 260);
    s.Buttons[size_t(i)].Right = int16_t(i * 260 + 200);
    s.Buttons[size_t(i)].Bottom = 150;
  }
  s.Buttons[0].KeyConfig = KeyConfigBit::Key | KeyConfigBit::CTRL | KeyConfigBit::SHIFT;
  s.Buttons[0].SetKeys(83, 0, 0);
  s.Buttons[1].KeyConfig = KeyConfigBit::Broadcast;
  s.Buttons[1].SetText(u"NuvixPageDown");
  s.Buttons[1].WPARAM = 16;
  s.Buttons[2].KeyConfig = KeyConfigBit::Window;
  s.Buttons[2].SetText(u"Board");
  s.Buttons[2].MsgId = 0x111;
  s.Buttons[2].LPARAM = 2;
  auto d = Open();
  EXPECT_EQ(d->editor().sideMask(), kSideBottom);
  EXPECT_FALSE(d->readButton()->isEnabled());
  Choose(*d, kSideBottom);
  EXPECT_TRUE(d->readButton()->isEnabled());
  d->OnRead();
  EXPECT_EQ(d->countEdit()->text(), "3");
  EXPECT_EQ(d->widthEdit()->text(), "20");
  EXPECT_EQ(d->heightEdit()->text(), "15");
  EXPECT_EQ(d->rowActionEdit(0)->text(), "Ctrl+Shift+S");
  // The text is the name, the message number, wParam and lParam, in hex without padding. The
  // number was not set for this broadcast, so it shows as 0x0.
  EXPECT_EQ(d->rowActionEdit(1)->text(), "NuvixPageDown,0x0,0x10,0x0");
  EXPECT_EQ(d->rowTypeList(1)->currentIndex(), kIconTypeBroadcast);
  EXPECT_EQ(d->rowActionEdit(2)->text(), "Board,0x111,0x0,0x2");
  EXPECT_EQ(d->rowTypeList(2)->currentIndex(), kIconTypeWindow);
  EXPECT_EQ(d->rowSpacingEdit(0)->text(), "6");
  EXPECT_EQ(d->rowSpacingEdit(2)->text(), "0");
  // Saved again unchanged, the strip is the same bytes.
  const ButtonRect before = s;
  d->OnSave();
  // Only the icons are compared: the given strip never had its RectWidth and RectHeight set, while
  // Save works them out.
  EXPECT_TRUE(Working(*d, kPlaceBottom).Buttons == before.Buttons);

  // A strip without icons cannot be read.
  Tick(*d, kSideTop);
  Choose(*d, kSideTop);
  d->OnRead();
  EXPECT_EQ(LastBox(), LoadLangText(153));
  EXPECT_EQ(dialogs.boxes.back().caption, LoadLangText(154));
}

TEST_F(ShortcutDialog, DoubleClickEditsAMessageAction) {
  auto d = Open();
  // Takes the place of the message dialog, with true meaning OK. It leaves lParam alone, which is
  // why the text below ends in 0x0.
  d->SetMessageRunner([](IconActionRecord& r) {
    r.text = u"Next";
    r.msgId = 0x400;
    r.wParam = 1;
    r.configured = 1;
    return true;
  });
  Tick(*d, kSideLeft);
  Choose(*d, kSideLeft);
  Type(d->countEdit(), "1");
  DoubleClick(d->rowActionEdit(0));  // no type yet: nothing
  EXPECT_EQ(d->rowActionEdit(0)->text(), "");
  d->rowTypeList(0)->setCurrentIndex(kIconTypeWindow);
  DoubleClick(d->rowActionEdit(0));
  EXPECT_EQ(d->rowActionEdit(0)->text(), "Next,0x400,0x1,0x0");
  Type(d->widthEdit(), "10");
  Type(d->heightEdit(), "10");
  d->OnSave();
  const ButtonInfo& b = Working(*d, kPlaceLeft).Buttons[0];
  EXPECT_EQ(b.KeyConfig, KeyConfigBit::Window);
  EXPECT_EQ(b.Text(), u"Next");
  EXPECT_EQ(b.MsgId, 0x400u);
  EXPECT_EQ(b.WPARAM, 1u);
}

TEST(ShortcutDialogPictures, EachLanguageDrawsTheThreeDialogs) {
  for (uint16_t lang : {kLangEnglish, kLangRussian, kLangChinese}) {
    SetLangId(lang);
    for (const char* name : {"shortcut", "shortcut-calibration", "message"}) {
      const DialogRenderer* r = FindDialogRenderer(name);
      ASSERT_NE(r, nullptr) << name;
      const QImage image = r->render();
      // A null QImage has width and height 0, so these loose limits catch a picture that was not
      // drawn without depending on font sizes.
      EXPECT_GT(image.width(), 100) << name << " " << lang;
      EXPECT_GT(image.height(), 40) << name << " " << lang;
    }
  }
  SetLangId(kLangEnglish);
}

}  // namespace
}  // namespace nuvix::test
