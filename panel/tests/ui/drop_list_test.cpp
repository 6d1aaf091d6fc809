/*
 * Drives a CPngDropList through direct calls and mouse clicks and checks its geometry, scrolling,
 * selection and the messages it sends to its owner. Tests clear the RecordingOwner's log just
 * before the action they measure, so that messages from filling the list do not count. Click
 * points come from the rectangles the list reports or from the 35 pixel row pitch. The result of
 * OnLButtonUp is checked along with the state: true means the list took the click, even if nothing
 * changed.
 */
#include "panel/ui/drop_list.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "panel/tests/ui/ui_test_support.h"

namespace nuvix {
namespace {

using test::RecordingOwner;

std::array<uint8_t, kDropListNameBytes> Name(int n) {
  std::array<uint8_t, kDropListNameBytes> name{};
  const std::string text = "FRAME-" + std::to_string(n);
  for (size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = static_cast<uint8_t>(text[i]);
  return name;
}

struct DropListTest : ::testing::Test {
  void Fill(int count) {
    for (int i = 0; i < count; ++i) list.AddItem(static_cast<uint32_t>(100 + i), Name(i), i == 0);
  }
  static std::pair<int, int> Centre(const UiRect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }
  bool ClickIn(const UiRect& r) { return Click(Centre(r)); }
  bool Click(std::pair<int, int> p) {
    list.OnLButtonDown(p.first, p.second);
    return list.OnLButtonUp(p.first, p.second);
  }
  // Declared before the list, which receives its address: members are destroyed in reverse order,
  // so the owner outlives the list.
  RecordingOwner owner;
  CPngDropList list{&owner, 10, 15};
};

TEST_F(DropListTest, Geometry) {
  EXPECT_EQ(list.headerRect(), (UiRect{10, 15, 260, 40}));
  EXPECT_EQ(list.outerRect(), list.headerRect());
  EXPECT_EQ(list.state(), kDropListClosed);
  Fill(3);
  list.Open();
  // The list starts 5 pixels below the header, at 15 + 40 + 5 = 60. Three rows of 35 plus 11 spare
  // pixels make 116, so header, gap and list add up to 161.
  EXPECT_EQ(list.listRect(), (UiRect{10, 60, 260, 3 * 35 + 11}));
  EXPECT_EQ(list.rowsRect(), (UiRect{10, 60, 240, 116}));
  EXPECT_EQ(list.outerRect().h, 40 + 116 + 5);
  EXPECT_EQ(list.downRect(), (UiRect{249, 60 + 116 - 21, 20, 20}));
  EXPECT_EQ(list.upRect(), (UiRect{249, 60, 20, 20}));
  list.Close();
  EXPECT_EQ(list.previousOuterRect().h, 161);
  EXPECT_EQ(list.outerRect(), list.headerRect());
  EXPECT_EQ(list.firstVisible(), nullptr);
}

TEST_F(DropListTest, NineDevicesScrollOneStep) {
  Fill(9);
  EXPECT_TRUE(ClickIn(list.headerRect()));
  ASSERT_EQ(list.state(), kDropListOpen);
  EXPECT_EQ(list.visibleRows(), 8);
  EXPECT_EQ(list.firstVisible(), list.Item(0));
  EXPECT_TRUE(list.DownArrowFilled());
  EXPECT_FALSE(list.UpArrowFilled());

  EXPECT_TRUE(ClickIn(list.downRect()));
  EXPECT_EQ(list.firstVisible(), list.Item(1));  // rows show entries 2 to 9
  EXPECT_FALSE(list.DownArrowFilled());
  EXPECT_TRUE(list.UpArrowFilled());
  EXPECT_TRUE(ClickIn(list.downRect()));  // at the end: nothing moves
  EXPECT_EQ(list.firstVisible(), list.Item(1));
  EXPECT_TRUE(ClickIn(list.upRect()));
  EXPECT_EQ(list.firstVisible(), list.Item(0));
  EXPECT_EQ(list.state(), kDropListOpen);
}

TEST_F(DropListTest, LastElevenPixelsSelectTheEntryAfterTheLastRow) {
  Fill(9);
  list.Open();
  // The rows take 280 of the list's 291 pixels. This point is 285 below the top, and 285 / 35
  // gives row 8, one past the last visible row; with nothing scrolled that is Item(8).
  const int y = list.listRect().y + 8 * 35 + 5;
  ASSERT_LT(y, list.listRect().Bottom());
  EXPECT_TRUE(Click({50, y}));
  EXPECT_EQ(list.selected(), list.Item(8));
  EXPECT_EQ(list.state(), kDropListClosed);
}

TEST_F(DropListTest, EightDevicesNoScrollColumnAndItsPixelsDoNotSelect) {
  Fill(8);
  list.Open();
  EXPECT_FALSE(list.DownArrowFilled());
  // The scroll column looks like the rest of the open list.
  QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    PanelGraphics g{&p, &owner.measurer};
    list.Draw(g);
  }
  // The loops below include Right() and Bottom(), one pixel past each rectangle, which still lies
  // inside the open list.
  const QRgb fill = image.pixel(list.upRect().x + 10, list.upRect().y + 10);
  for (const UiRect& r : {list.upRect(), list.downRect()})
    for (int y = r.y; y <= r.Bottom(); ++y)
      for (int x = r.x; x <= r.Right(); ++x) ASSERT_EQ(image.pixel(x, y), fill) << x << "," << y;

  // Right() is the first x outside the rows, here 250. A height of 50 pixels is row 50 / 35 = 1,
  // so a click at 249 picks Item(1), while 250 and 260 change neither the selection nor the open
  // state.
  for (int x : {list.rowsRect().Right(), list.rowsRect().Right() + 10}) {
    EXPECT_TRUE(Click({x, list.listRect().y + 50}));
    EXPECT_EQ(list.selected(), list.Item(0));
    EXPECT_EQ(list.state(), kDropListOpen);
  }
  EXPECT_TRUE(Click({list.rowsRect().Right() - 1, list.listRect().y + 50}));
  EXPECT_EQ(list.selected(), list.Item(1));
}

TEST_F(DropListTest, DuplicateAddChangesNothing) {
  Fill(2);
  list.Select(list.Item(1));
  const std::u16string name = list.Item(0)->Text();
  owner.messages.clear();
  // Id 100 is already in the list, so both the new name and the request to select it are ignored.
  list.AddItem(100, Name(77), true);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.selected(), list.Item(1));
  EXPECT_EQ(list.Item(0)->Text(), name);
  EXPECT_TRUE(owner.messages.empty());
}

TEST_F(DropListTest, NameIsTheFifteenBytesWidened) {
  std::array<uint8_t, kDropListNameBytes> name;
  // Bytes from 0xE0 up would expose a sign extension or a code page conversion: 0xE0 must become
  // 0x00E0. All 15 bytes are used, so the terminator sits in text[15].
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<uint8_t>(0xE0 + i);
  list.AddItem(1, name, false);
  const DropListItem& item = *list.Item(0);
  for (size_t i = 0; i < name.size(); ++i) EXPECT_EQ(item.text[i], static_cast<char16_t>(0xE0 + i));
  EXPECT_EQ(item.text[15], u'\0');
  EXPECT_EQ(item.Text().size(), 15u);
  list.RenameItem(1, Name(5));
  EXPECT_EQ(list.Item(0)->Text(), u"FRAME-5");
}

TEST_F(DropListTest, DisabledTakesClicksWithoutReacting) {
  Fill(3);
  list.enabled = false;
  owner.messages.clear();
  EXPECT_TRUE(ClickIn(list.headerRect()));
  EXPECT_EQ(list.state(), kDropListClosed);
  EXPECT_FALSE(Click({400, 400}));
  EXPECT_TRUE(owner.messages.empty());
}

TEST_F(DropListTest, MessagesAndClosingOutside) {
  Fill(3);
  owner.messages.clear();
  list.Select(list.Item(2));
  ASSERT_EQ(owner.messages.size(), 2u);
  EXPECT_EQ(owner.messages[0].message, WM_DROPLIST_SELECT);
  EXPECT_EQ(owner.messages[0].wParam, reinterpret_cast<uintptr_t>(list.Item(2)));
  EXPECT_EQ(owner.messages[1].message, WM_DROPLIST_REDRAW);
  EXPECT_EQ(owner.messages[1].lParam, kDropListClosed);
  list.Open();
  EXPECT_EQ(owner.messages.back().lParam, kDropListOpen);
  EXPECT_EQ(list.previousState(), kDropListClosed);
  // The gap between header and list is taken but does nothing.
  EXPECT_TRUE(Click({100, 57}));
  EXPECT_EQ(list.state(), kDropListOpen);
  EXPECT_FALSE(Click({600, 400}));
  EXPECT_EQ(list.state(), kDropListClosed);

  // Removal hands ownership to the caller, so the entry stays alive in removed although the list
  // has dropped its selection. Removing the same id again returns null.
  std::unique_ptr<DropListItem> removed = list.RemoveItem(102);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(list.selected(), nullptr);
  EXPECT_EQ(list.RemoveItem(102), nullptr);
  owner.messages.clear();
  // Clear sends a SELECT with a null entry although nothing was selected any more.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  ASSERT_GE(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].message, WM_DROPLIST_SELECT);
  EXPECT_EQ(owner.messages[0].wParam, 0u);
}

}  // namespace
}  // namespace nuvix
