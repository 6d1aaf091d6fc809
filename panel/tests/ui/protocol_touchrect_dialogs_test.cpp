// The protocol dialog and the touch-rectangle list as the user drives them.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

#include <gtest/gtest.h>

#include "panel/app/render_dialogs.h"
#include "panel/core/fixed_texts.h"
#include "panel/core/lang_strings.h"
#include "panel/ui/dlg_protocol.h"
#include "panel/ui/dlg_touchrect_list.h"
#include "panel/ui/panel_graphics.h"
#include "panel/ui/screen_mark.h"

namespace nuvix {
namespace {

// The values are set before the dialog is shown, because its fields are filled from them. The
// highest byte of the address is the first part: 0xC0 appears as 192 and the lowest byte 0x05 as
// 5.
struct ProtocolDialogTest : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    dialog.tuioAddress = 0xC0A80105;
    dialog.tuioPort = 3333;
    dialog.flashPort = 9000;
    dialog.show();
  }
  // Sends key presses instead of setting the text, so that the input limits of the field apply as
  // they do for a user.
  void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Stands before the dialog because the dialog keeps being used with its address: it is built
  // first and destroyed last.
  ScriptedDialogs dialogs;
  CDlgProtocol dialog{&dialogs};
};

TEST_F(ProtocolDialogTest, ShowsItsFieldsAndTexts) {
  EXPECT_EQ(dialog.windowTitle().toStdU16String(), LoadLangText(292));
  EXPECT_EQ(dialog.addressPart(0)->text(), "192");
  EXPECT_EQ(dialog.addressPart(3)->text(), "5");
  EXPECT_EQ(dialog.tuioPortEdit()->text(), "3333");
  EXPECT_EQ(dialog.flashPortEdit()->text(), "9000");
  EXPECT_EQ(dialog.okButton()->text().toStdU16String(), LoadLangText(140));
  EXPECT_EQ(dialog.cancelButton()->text().toStdU16String(), LoadLangText(141));
  // Digits only, five at most.
  Type(dialog.tuioPortEdit(), "12a34567");
  EXPECT_EQ(dialog.tuioPortEdit()->text(), "12345");
}

TEST_F(ProtocolDialogTest, PortsBeyondFifteenBitsAreRefusedAndTheDialogStays) {
  struct Case {
    QLineEdit* edit;
    QString text;
    bool accepted;
  };
  // The limit is 32767. Both larger numbers have five digits, so the field lets them be typed and
  // the refusal has to come from OK. An empty port is refused too.
  const Case cases[] = {
      {dialog.tuioPortEdit(), "65536", false},
      {dialog.flashPortEdit(), "32768", false},
      {dialog.tuioPortEdit(), "", false},
      {dialog.tuioPortEdit(), "32767", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    dialog.show();
    // Resets the result, so that the check below sees what this round's click did.
    dialog.setResult(QDialog::Rejected);
    dialogs.boxes.clear();
    // Both ports are made valid first, so that a refusal can only come from the one under test.
    Type(dialog.tuioPortEdit(), "3333");
    Type(dialog.flashPortEdit(), "9000");
    Type(c.edit, c.text);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
    ASSERT_EQ(dialogs.boxes.size(), c.accepted ? 0u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(dialogs.boxes[0].text, kPortRangeMessage);
    }
  }
  // The last round was accepted, so the dialog holds the port from that case, the refilled second
  // port and the unchanged address.
  EXPECT_EQ(dialog.tuioPort, 32767);
  EXPECT_EQ(dialog.flashPort, 9000);
  EXPECT_EQ(dialog.tuioAddress, 0xC0A80105u);
}

TEST_F(ProtocolDialogTest, TheAddressIsReadBackPartByPart) {
  Type(dialog.addressPart(0), "10");
  Type(dialog.addressPart(2), "");
  Type(dialog.addressPart(3), "999");  // three digits, kept at 255
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // 10 is 0x0A, the untouched second part 168 is 0xA8, the empty part counts as 0 and 999 is held
  // at 255, 0xFF.
  EXPECT_EQ(dialog.tuioAddress, 0x0AA800FFu);
}

struct TouchRectListTest : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    auto manual = std::make_unique<ManualPanelTimers>();
    // The pointer is taken before the move, as the dialog owns the timers afterwards.
    timers = manual.get();
    dialog.SetTimers(std::move(manual));
    // Both items have the same name and number, so the tests tell them apart by row and rectangle.
    dialog.AddItem({u"Touch Rect 1", 1, UiRect{0, 0, 1920, 1080}});
    dialog.AddItem({u"Touch Rect 1", 1, UiRect{1920, 0, 1280, 1024}});
  }
  CDlgTouchrectList dialog;
  ManualPanelTimers* timers = nullptr;
};

TEST_F(TouchRectListTest, TheMarkOfASelectedRectangleGoesAfterOneSecond) {
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdU16String(), LoadLangText(322));
  ASSERT_EQ(dialog.list()->count(), 2);
  EXPECT_EQ(dialog.list()->currentRow(), -1);
  EXPECT_FALSE(dialog.mark().isVisible());
  // Changing the row from code marks the rectangle just as a selection by the user does.
  dialog.list()->setCurrentRow(1);
  EXPECT_TRUE(dialog.mark().isVisible());
  EXPECT_EQ(dialog.mark().image().size(), QSize(1280, 1024));
  EXPECT_EQ(timers->Period(kTouchRectMarkTimer), 1000);
  // Stops one millisecond short of the period, to show that the mark stays for the whole second.
  timers->Advance(999);
  EXPECT_TRUE(dialog.mark().isVisible());
  timers->Advance(1);
  EXPECT_FALSE(dialog.mark().isVisible());
  // The timer ends with the mark and does not fire again by itself.
  EXPECT_FALSE(timers->IsRunning(kTouchRectMarkTimer));

  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The choice follows the current row and does not depend on the mark still being visible.
  EXPECT_EQ(dialog.chosenIndex(), 1);
}

// One item, current from the start: a click on it still marks it.
TEST(TouchRectList, AClickOnTheCurrentRowMarksIt) {
  SetLangId(kLangEnglish);
  CDlgTouchrectList dialog;
  auto manual = std::make_unique<ManualPanelTimers>();
  ManualPanelTimers* timers = manual.get();
  dialog.SetTimers(std::move(manual));
  dialog.AddItem({u"Touch Rect 1", 1, UiRect{0, 0, 640, 480}});
  dialog.show();
  {
    // With signals blocked the row becomes current without a mark. The block ends with this scope,
    // so the click below is noticed.
    const QSignalBlocker block(dialog.list());
    dialog.list()->setCurrentRow(0);
  }
  ASSERT_FALSE(dialog.mark().isVisible());
  QListWidget* list = dialog.list();
  const QRect row = list->visualItemRect(list->item(0));
  // The click leaves the current row as it is, so the mark has to come from the click itself. The
  // row's rectangle is in viewport coordinates, hence the viewport as target.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(dialog.mark().isVisible());
  EXPECT_EQ(dialog.mark().image().size(), QSize(640, 480));
  // Clicked again after it went: shown again.
  timers->Advance(1000);
  ASSERT_FALSE(dialog.mark().isVisible());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(dialog.mark().isVisible());
}

// The steps build on each other: each opening starts from the choice that the last OK left behind.
TEST_F(TouchRectListTest, OpensOnTheChosenRowAndOkWithoutSelectionChoosesNone) {
  dialog.show();
  dialog.list()->setCurrentRow(1);
  dialog.accept();
  ASSERT_EQ(dialog.chosenIndex(), 1);
  EXPECT_FALSE(dialog.mark().isVisible());  // OK hides it
  dialog.show();
  EXPECT_EQ(dialog.list()->currentRow(), 1);
  EXPECT_FALSE(dialog.mark().isVisible());  // opening is no choice of the user
  // Clearing the row and pressing OK replaces the earlier choice of row 1 with none.
  dialog.list()->setCurrentRow(-1);
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.chosen(), nullptr);

  // Cancel keeps the choice; clearing the items drops it.
  dialog.show();
  dialog.list()->setCurrentRow(0);
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.mark().isVisible());
  // Row 0 was current on Cancel, yet the choice is still the none from the OK before.
  EXPECT_EQ(dialog.chosen(), nullptr);
  dialog.show();
  dialog.list()->setCurrentRow(0);
  dialog.accept();
  EXPECT_EQ(dialog.chosenIndex(), 0);
  // The choice goes with the items, so that it cannot point to a row that is gone.
  dialog.ClearItems();
  EXPECT_EQ(dialog.chosen(), nullptr);
  EXPECT_TRUE(dialog.items().empty());
}

TEST(SettingsDialogPictures, RenderWithDemoContents) {
  for (const char* name : {"protocol", "touchrects"}) {
    // The lookup gives null for an unknown name, so it is checked before the renderer is used.
    const DialogRenderer* r = FindDialogRenderer(name);
    ASSERT_NE(r, nullptr) << name;
    const QImage image = r->render();
    // The sizes are lower bounds: the test asks for a picture of plausible size, not for its
    // contents.
    EXPECT_GT(image.width(), 100) << name;
    EXPECT_GT(image.height(), 60) << name;
  }
}

}  // namespace
}  // namespace nuvix
