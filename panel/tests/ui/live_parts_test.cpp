// The status line, the touch dots, the tab slide and the exclusion canvas on hand-driven
// timers.
#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/exclusion_areas.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::Near;
using test::PixelBox;
using test::TestDevice;

struct LivePartsTest : test::PanelFixture {
  // The Diagnosis exclusion sub-page of a running device, the wizard on.
  void OpenWizard(const FakeConfigCopy& config = {}) {
    BuildWithDevice(TestDevice(100, 100), config);
    window.ShowPage(kPageDiagnosis, 1);
    window.diagnosis().SetExclusionRunning(true);
  }
  UiRect Field() const { return window.previewGeometry().exclusionField; }
  int AreaCount() { return static_cast<int>(window.deviceModel().regions.size()); }
};

TEST_F(LivePartsTest, StatusClearsAfterFiveSecondsUnlessSticky) {
  Build();
  const UiRect r = window.layout().statusText;
  const QImage before = window.surfaces().compose.copy(r.x, r.y, r.w, r.h);
  window.ShowStatus(kStatusError, 207, false);
  EXPECT_NE(window.surfaces().compose.copy(r.x, r.y, r.w, r.h), before);
  EXPECT_FALSE(window.statusIcon(2).isNull());
  timers->Advance(4999);
  EXPECT_EQ(window.statusKind(), kStatusError);
  timers->Advance(1);
  EXPECT_EQ(window.statusKind(), kStatusClear);
  EXPECT_EQ(window.surfaces().compose.copy(r.x, r.y, r.w, r.h), before);

  window.ShowStatus(kStatusWarning, 207, true);
  timers->Advance(60000);
  EXPECT_EQ(window.statusKind(), kStatusWarning);
  // A new message stops the old one's timer.
  window.ShowStatus(kStatusInfo, 133, false);
  window.ShowStatus(kStatusError, 205, true);
  timers->Advance(6000);
  EXPECT_EQ(window.statusTextId(), 205u);
}

TEST_F(LivePartsTest, SlideMovesTwentyPixelsATickThenShowsThePage) {
  BuildWithDevice(TestDevice(100, 100));
  WindowWidgets& w = window.widgets();
  Click(*w.tabs[kPageDiagnosis]);
  EXPECT_EQ(timers->Period(kTimerTabSlide), kTabSlidePeriodMs);
  for (int tick = 1; tick <= 10; ++tick) {
    timers->Advance(kTabSlidePeriodMs);
    EXPECT_EQ(window.indicatorY(), 62 + 20 * tick);
    EXPECT_EQ(window.currentPage(), kPageGeneral);
  }
  timers->Advance(kTabSlidePeriodMs);  // 10 pixels left: it lands
  EXPECT_EQ(window.indicatorY(), 62 + 70 * kPageDiagnosis);
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
  EXPECT_FALSE(timers->IsRunning(kTimerTabSlide));
  // Back up to Calibration.
  Click(*w.tabs[kPageCalibration]);
  timers->Advance(kTabSlidePeriodMs);
  EXPECT_EQ(window.indicatorY(), 62 + 70 * 3 - 20);
  timers->Advance(kTabSlidePeriodMs * 10);
  EXPECT_EQ(window.currentPage(), kPageCalibration);
  // The current tab's click does nothing.
  const int presents = window.presentCount();
  Click(*w.tabs[kPageCalibration]);
  EXPECT_FALSE(timers->IsRunning(kTimerTabSlide));
  EXPECT_EQ(window.presentCount(), presents);
}

TEST_F(LivePartsTest, SubPageShowsItsOwnWidgetsOnly) {
  BuildWithDevice(TestDevice(100, 100));
  window.ShowPage(kPageDiagnosis);
  DiagnosisWidgets& w = window.diagnosis().widgets();
  Click(*w.subTabs[0]);
  EXPECT_EQ(window.currentSubPage(), 0);
  EXPECT_TRUE(w.ktsBrowse->visible);
  EXPECT_TRUE(w.ktsPath->visible);
  EXPECT_FALSE(w.openDeviceManager->visible);
  EXPECT_FALSE(w.statusBox->visible);
  Click(*w.subTabs[3]);
  EXPECT_TRUE(w.statusBox->visible);
  EXPECT_TRUE(w.copyToClipboard->visible);
  EXPECT_FALSE(w.ktsBrowse->visible);
  EXPECT_FALSE(w.exclusionStart->visible);
  for (auto& t : w.subTabs) EXPECT_TRUE(t->visible);
  window.ShowPage(kPageGeneral);
  EXPECT_FALSE(w.statusBox->visible);
  EXPECT_FALSE(w.subTabs[0]->visible);
}

TEST_F(LivePartsTest, TouchDotsOnTimerTwoThenItStops) {
  BuildWithDevice(TestDevice(100, 100));
  window.general().SetShowFps(true);
  // The frame-rate timer runs on the General page only.
  window.ShowPage(kPageAbout);
  EXPECT_FALSE(timers->IsRunning(kTimerFps));
  window.ShowPage(kPageGeneral);
  EXPECT_EQ(timers->Period(kTimerFps), 33);
  client.Device(kDeviceId)->frameRate = 87;
  const UiRect f = window.previewGeometry().previewField;
  const QPoint a(f.x + 40, f.y + 40), b(f.x + 200, f.y + 100);
  window.general().SetTouchDots({a, b});
  EXPECT_TRUE(timers->IsRunning(kTimerTouchDots));
  timers->Advance(33);
  EXPECT_TRUE(Near(Pixel(a.x() + 5, a.y() + 5), 0xFFC8C8C8, 3));
  EXPECT_TRUE(Near(Pixel(b.x() + 5, b.y() + 5), 0xFFC8C8C8, 3));
  const UiRect fps = window.previewGeometry().fpsText;
  const QImage fpsText = window.surfaces().compose.copy(fps.x, fps.y, fps.w, fps.h);
  EXPECT_GT(PixelBox(fpsText, [](QRgb c) { return qRed(c) > 0xC0 && qBlue(c) > 0xC0; }).w, 20);
  // The next frame has the dots elsewhere: the old ones are gone.
  window.general().SetTouchDots({b});
  timers->Advance(33);
  EXPECT_TRUE(Near(Pixel(a.x() + 5, a.y() + 5), 0xFE43579A, 3));
  // Forty ticks without a frame stop the timer.
  timers->Advance(33 * 40);
  EXPECT_FALSE(timers->IsRunning(kTimerTouchDots));
  // With no dot left it stops at once.
  window.general().SetTouchDots({});
  timers->Advance(33);
  EXPECT_FALSE(timers->IsRunning(kTimerTouchDots));
}

TEST_F(LivePartsTest, OverlappingTouchesMakeOneArea) {
  OpenWizard();
  EXPECT_FALSE(window.widgets().apply->enabled);
  const UiRect f = Field();
  window.diagnosis().AddExclusionRect({f.x + 20, f.y + 20, 10, 10});
  window.diagnosis().AddExclusionRect({f.x + 25, f.y + 25, 10, 10});
  timers->Advance(33);  // timer 2 merges and repaints, then stops itself
  EXPECT_FALSE(timers->IsRunning(kTimerTouchDots));
  ASSERT_EQ(AreaCount(), 1);
  EXPECT_EQ(window.deviceModel().regions[0].boundingRect(), QRect(f.x + 20, f.y + 20, 15, 15));
  EXPECT_TRUE(window.widgets().apply->enabled);
  EXPECT_TRUE(window.deviceModel().regionsChanged);
  EXPECT_TRUE(Near(Pixel(f.x + 22, f.y + 22), 0xFEB4C8FF, 2));
  EXPECT_TRUE(Near(Pixel(f.x + 33, f.y + 33), 0xFEB4C8FF, 2));
  // Edges that only touch stay apart.
  window.diagnosis().AddExclusionRect({f.x + 35, f.y + 20, 10, 10});
  timers->Advance(33);
  EXPECT_EQ(AreaCount(), 2);
}

TEST_F(LivePartsTest, ThirtyThreeTouchesEndAsThirtyTwoTheClosestUnited) {
  OpenWizard();
  const UiRect f = Field();
  ASSERT_GT(f.w, 180);
  ASSERT_GT(f.h, 100);
  // A grid of 8 x 4 with 16 px between, and one more 4 px right of the eleventh.
  std::vector<UiRect> rects;
  for (int i = 0; i < 32; ++i) rects.push_back({f.x + 5 + 22 * (i % 8), f.y + 5 + 22 * (i / 8), 6, 6});
  const UiRect close{rects[10].x + 10, rects[10].y, 6, 6};
  for (const UiRect& r : rects) {
    window.diagnosis().AddExclusionRect(r);
    timers->Advance(33);
  }
  EXPECT_EQ(AreaCount(), 32);
  window.diagnosis().AddExclusionRect(close);
  timers->Advance(33);
  ASSERT_EQ(AreaCount(), 32);
  bool found = false;
  for (const QRegion& r : window.deviceModel().regions)
    found = found || r.boundingRect() == QRect(rects[10].x, rects[10].y, 16, 6);
  EXPECT_TRUE(found);
}

TEST_F(LivePartsTest, AHundredRectanglesInOneFrame) {
  OpenWizard();
  const UiRect f = Field();
  auto at = [&](int i) { return UiRect{f.x + 2 + 20 * (i % 10), f.y + 2 + 20 * (i / 10), 6, 6}; };
  for (int i = 0; i < 100; ++i) window.diagnosis().AddExclusionRect(at(i));
  timers->Advance(33);
  // United pairs may swallow neighbours their bounds reach, so fewer than 32 can remain.
  EXPECT_LE(AreaCount(), kMaxExcludedAreas);
  EXPECT_GT(AreaCount(), 0);
  for (int i = 0; i < 100; ++i) {
    int covered = 0;
    for (const QRegion& r : window.deviceModel().regions)
      covered += r.contains(QPoint(at(i).x + 3, at(i).y + 3));
    EXPECT_EQ(covered, 1) << i;  // every touch lies in exactly one area
  }
}

TEST_F(LivePartsTest, NoAreasNoOutlines) {
  OpenWizard();
  window.diagnosis().DrawExclusionCanvas();
  const UiRect f = Field();
  const QImage field = window.surfaces().compose.copy(f.x, f.y, f.w, f.h);
  EXPECT_EQ(PixelBox(field, [](QRgb c) { return !Near(c, 0xFE575757, 2); }), UiRect{});
  // With an area the rest of the field is outlined by scan rectangles.
  window.diagnosis().AddExclusionRect({f.x + 50, f.y + 50, 20, 20});
  timers->Advance(33);
  EXPECT_TRUE(Near(Pixel(f.x, f.y + 10), 0xFEBBBDBF, 2));
  EXPECT_TRUE(Near(Pixel(f.x + 10, f.y + 50), 0xFEBBBDBF, 2));
  // When the wizard stops, timer 2 stops without painting.
  window.diagnosis().SetExclusionRunning(false);
  window.general().SetTouchDots({});
  timers->Advance(33);
  EXPECT_FALSE(timers->IsRunning(kTimerTouchDots));
}

TEST(ExclusionAreas, CornerDistance) {
  EXPECT_EQ(RectCornerDistance({0, 0, 10, 10}, {5, 5, 10, 10}), 0.0f);
  EXPECT_FLOAT_EQ(RectCornerDistance({0, 0, 10, 10}, {13, 14, 5, 5}), 5.0f);
  EXPECT_FLOAT_EQ(RectCornerDistance({0, 0, 10, 10}, {10, 0, 10, 10}), 0.0f);  // shared corners
  EXPECT_FALSE(BoundsOverlap({0, 0, 10, 10}, {10, 0, 10, 10}));
}

}  // namespace
}  // namespace nuvix
