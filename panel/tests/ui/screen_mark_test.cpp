/*
 * Checks the number drawn over a screen, first as a plain rendered image and then in the window
 * that shows it. The image is judged by its corner colours and by the box around its near-white
 * pixels, the window by comparing its picture with a fresh render.
 */
#include "panel/ui/screen_mark.h"

#include <gtest/gtest.h>

#include "panel/tests/ui/ui_test_support.h"

namespace nuvix {
namespace {

// The 0xF0 floor on every channel leaves out the translucent fill and the softened edges of the
// digit.
bool IsText(QRgb c) { return qAlpha(c) >= 0xF0 && qRed(c) >= 0xF0 && qGreen(c) >= 0xF0 && qBlue(c) >= 0xF0; }

// 1920 x 1080 with number 2: a digit most of the height, centred, on the translucent fill.
TEST(ScreenMark, LargeCentredNumber) {
  const QImage image = RenderScreenMark(1920, 1080, 2);
  ASSERT_EQ(image.size(), QSize(1920, 1080));
  EXPECT_TRUE(test::Near(image.pixelColor(5, 5).rgba(), kScreenMarkFill, 1))
      << std::hex << image.pixelColor(5, 5).rgba();
  EXPECT_TRUE(test::Near(image.pixelColor(1915, 1075).rgba(), kScreenMarkFill, 1));
  const UiRect ink = test::PixelBox(image, IsText);
  ASSERT_GT(ink.w, 0);
  // At least 648 of the 1080 rows.
  EXPECT_GT(ink.h, 1080 * 6 / 10) << ink.h;  // a digit's height is most of its font size
  EXPECT_LE(ink.h, 1080);
  EXPECT_NEAR(ink.x + ink.w / 2, 960, 40);
  EXPECT_NEAR(ink.y + ink.h / 2, 540, 1080 / 8);
}

TEST(ScreenMark, SecondMarkReplacesTheFirst) {
  CScreenMarkDlg mark;
  EXPECT_TRUE(mark.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(mark.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(mark.testAttribute(Qt::WA_TranslucentBackground));
  mark.ShowMark(0, 0, 640, 360, 2);
  const QImage first = mark.image();
  mark.ShowMark(100, 50, 640, 360, 3);
  EXPECT_TRUE(mark.isVisible());
  // Equality with a fresh render shows that nothing of the 2 remains under the 3.
  EXPECT_EQ(mark.image(), RenderScreenMark(640, 360, 3));
  EXPECT_NE(mark.image(), first);
  EXPECT_EQ(mark.geometry(), QRect(100, 50, 640, 360));
}

}  // namespace
}  // namespace nuvix
