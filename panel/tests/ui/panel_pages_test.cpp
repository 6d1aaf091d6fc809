// The page painters on a fake service: geometry and sampled pixels.
#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::Near;
using test::PixelBox;
using test::TestDevice;

struct PagesTest : test::PanelFixture {};

// The limit lies above the 0xB4 grey of the preview grid, so grid lines inside a copied field do
// not count as text. Alpha is ignored.
bool White(QRgb c) { return qRed(c) > 0xC0 && qGreen(c) > 0xC0 && qBlue(c) > 0xC0; }

TEST_F(PagesTest, EqualRangesGiveACentredSquareAsHighAsTheInnerArea) {
  BuildWithDevice(TestDevice(5000, 5000));
  const UiRect inner = window.layout().pageInnerArea;
  const PreviewGeometry& g = window.previewGeometry();
  EXPECT_EQ(g.preview.h, inner.h);
  EXPECT_EQ(g.preview.w, inner.h);
  EXPECT_EQ(g.preview.y, inner.y);
  // Equal ranges ask for a square. The inner area is wider than high, so its height sets the side
  // and the width left over is split evenly.
  EXPECT_EQ(g.preview.x, inner.x + (inner.w - inner.h) / 2);
  // The field lies 6 px inside the frame on each side, which takes 12 px off both dimensions.
  EXPECT_EQ(g.previewField, (UiRect{g.preview.x + 6, g.preview.y + 6, g.preview.w - 12, g.preview.h - 12}));
  // 86 px in from the right edge, less the width of 75, leaves 11 px free, the same as above the
  // text.
  EXPECT_EQ(g.fpsText, (UiRect{g.preview.Right() - 86, g.preview.y + 11, 75, 20}));
  // Running: black frame, blue field, grey grid through the centre.
  EXPECT_TRUE(Near(Pixel(g.preview.x + 2, g.preview.y + 100), 0xFE000000, 2));
  // Samples are taken relative to the centre: offsets of 0 and 13 px fall on grid lines, 6 px
  // falls between them. The 6 px also keeps a sample on a vertical line clear of the horizontal
  // one through the centre.
  const int cx = g.previewField.x + g.previewField.w / 2, cy = g.previewField.y + g.previewField.h / 2;
  EXPECT_TRUE(Near(Pixel(cx + 6, cy + 6), 0xFE43579A, 2));
  EXPECT_TRUE(Near(Pixel(cx, cy + 6), 0xFEB4B4B4, 2));
  EXPECT_TRUE(Near(Pixel(cx + 13, cy + 6), 0xFEB4B4B4, 2));
  EXPECT_TRUE(Near(Pixel(cx + 6, cy - 13), 0xFEB4B4B4, 2));
  // Outside the preview the page stays as it was.
  EXPECT_TRUE(Near(Pixel(g.preview.x - 3, g.preview.y + 100), kPageAreaColour, 2));
}

TEST_F(PagesTest, ZeroOrNegativeRangesFillOrEmptyThePreview) {
  const UiRect inner{88, 68, 590, 354};
  // A zero range has no ratio to fit, so the whole area is returned.
  EXPECT_EQ(FitPreview(inner, true, 100, 0), inner);
  // With the flag false the ranges are not used, although 100 to 50 would otherwise give a box of
  // 590 x 295.
  EXPECT_EQ(FitPreview(inner, false, 100, 50), inner);
  // The width limits here: 590 * 1000 / 3000 is 196 after truncation, and half of the 158 px left
  // over puts the top at 68 + 79 = 147.
  EXPECT_EQ(FitPreview(inner, true, 3000, 1000), (UiRect{88, 68 + (354 - 196) / 2, 590, 196}));
  // A range read as negative (above 32767 as a u16) leaves a box of no size, not a reversed one.
  const UiRect odd = FitPreview(inner, true, static_cast<int16_t>(-100), 100);
  EXPECT_EQ(odd.h, 0);
  // The zero case again, this time through a device and the window's own layout.
  BuildWithDevice(TestDevice(100, 0));
  EXPECT_EQ(window.previewGeometry().preview, window.layout().pageInnerArea);
}

TEST_F(PagesTest, NoDeviceShowsTheServiceStateCentred) {
  Build();
  const UiRect field = window.previewGeometry().previewField;
  // Reads the page as it is at the time of the call, so it serves before and after a repaint. The
  // box is relative to the field, which is why it is compared with half the field's size.
  auto textBox = [&] {
    const QImage page = window.surfaces().compose.copy(field.x, field.y, field.w, field.h);
    return PixelBox(page, White);
  };
  const UiRect lost = textBox();
  // Stops here if no text was found, since an empty box would make the centring checks
  // meaningless.
  ASSERT_GT(lost.w, 100);
  EXPECT_NEAR(lost.x + lost.w / 2.0, field.w / 2.0, 3);
  EXPECT_NEAR(lost.y + lost.h / 2.0, field.h / 2.0, 4);
  window.SetServiceConnected(true);
  // The online background keeps the frame's widgets: Apply shows, greyed.
  const UiRect apply = window.layout().apply;
  const QImage applyImage = window.surfaces().compose.copy(apply.x, apply.y, apply.w, apply.h);
  EXPECT_GT(PixelBox(applyImage, [](QRgb c) { return qRed(c) < 0xC0; }).w, 10);
  const UiRect notDetected = textBox();
  EXPECT_NE(notDetected, lost);  // "Device not detected" is shorter
  EXPECT_LT(notDetected.w, lost.w);
  EXPECT_NEAR(notDetected.x + notDetected.w / 2.0, field.w / 2.0, 3);
}

TEST_F(PagesTest, StoppedDeviceIsGreyUntilItRuns) {
  BuildWithDevice(TestDevice(100, 100, 1));
  const UiRect p = window.previewGeometry().preview;
  const UiRect f = window.previewGeometry().previewField;
  const int cx = f.x + f.w / 2, cy = f.y + f.h / 2;
  EXPECT_TRUE(Near(Pixel(p.x + 2, p.y + 50), 0xFEA0A0A0, 2));
  EXPECT_TRUE(Near(Pixel(cx + 6, cy + 6), 0xFE717171, 2));
  // The change is made in the service's own record. Selecting the same device again makes the
  // window take it over and repaint, while p and f stay valid because the ranges have not changed.
  client.Device(kDeviceId)->info.runState = 4;
  window.SelectDevice(kDeviceId);
  EXPECT_TRUE(Near(Pixel(p.x + 2, p.y + 50), 0xFE000000, 2));
  EXPECT_TRUE(Near(Pixel(cx + 6, cy + 6), 0xFE43579A, 2));
  // The preview background keeps the page for the dots.
  EXPECT_TRUE(Near(window.surfaces().previewBackground.pixelColor(cx + 6, cy + 6).rgba(), 0xFE43579A, 2));
}

TEST_F(PagesTest, AdvancedLabelsStandLeftOfTheirBoxes) {
  BuildWithDevice(TestDevice(100, 100));
  window.ShowPage(kPageAdvanced);
  const QtTextMeasurer m;
  // Both labels start at the same x, set by the wider of the two.
  const int v = std::max(m.Measure(u"TUIO", 13, 0).w, m.Measure(u"FLASH", 13, 0).w);
  const MainLayout& l = window.layout();
  for (const UiRect& box : {l.tuioAddress, l.flashPort}) {
    const int x0 = box.x - v - 30;  // clear of the section title
    const QImage band = window.surfaces().compose.copy(x0, box.y, box.x - x0, box.h);
    const UiRect text = PixelBox(band, White);
    ASSERT_GT(text.w, 0);
    // The text box is relative to the band, so x0 brings it back to page coordinates.
    EXPECT_NEAR(x0 + text.x, box.x - v - 10, 2);
    EXPECT_LE(x0 + text.Right(), box.x - 10 + 1);
    EXPECT_NEAR(text.y + text.h / 2.0, box.h / 2.0, 3);  // vertically centred on the box
  }
  // The fine-tuning frame.
  EXPECT_TRUE(Near(Pixel(400, 300), 0xFE000000, 2));
  EXPECT_TRUE(Near(Pixel(500, 180), 0xFEC8C8C8, 2));
}

TEST_F(PagesTest, DeviceStatusLinesAndTheCappedStatusCode) {
  FakeDevice& d = BuildWithDevice(TestDevice(100, 100));
  // Twelve bytes are three little-endian 32-bit words, printed below as eight digits each. They
  // must be in place before the page is shown, because painting it reads them.
  d.statusCode = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  window.ShowPage(kPageDiagnosis, 3);
  const auto& lines = window.diagnosis().widgets().statusBox->lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], u"Product SN: SN0000000000001");
  EXPECT_EQ(lines[5], u"Hardware Ver: B");
  // The value 0x00012345 from TestDevice is split into 1, 2, 3 and the last two digits, 45.
  EXPECT_EQ(lines[6], u"KTS Ver: 1.2.3.45");
  EXPECT_EQ(lines[7], u"Status Code:");
  EXPECT_EQ(lines[8], u"00000001 00000002 00000003");
  // 27 characters of text and the two of the line end make 29.
  EXPECT_EQ(window.diagnosis().statusClipboard().text().substr(0, 29), u"Product SN: SN0000000000001\r\n");
  EXPECT_TRUE(window.diagnosis().widgets().copyToClipboard->enabled);

  // A size far beyond what the panel shows is cut to 4,096 bytes before the read.
  d.statusCode.assign(8192, 0xAB);
  d.reportedStatusSize = 0x7FFFFFFF;
  client.ClearCalls();
  window.PaintPage(kPageDiagnosis);
  // 4096 bytes are 1024 words, five to a line and rounded up: 1028 / 5 is 205, after the eight
  // lines up to the label. The repaint replaces the old lines instead of adding to them.
  EXPECT_EQ(window.diagnosis().widgets().statusBox->lines().size(), 8u + (4096 / 4 + 4) / 5);
  const std::u16string& clip = window.diagnosis().statusClipboard().text();
  EXPECT_LE(clip.size(), 4096u);
  // The clipboard text ends on a whole line. A full line of five words, with spaces and line end,
  // is shorter than 48 characters, so less than that is lost to the cut.
  EXPECT_GT(clip.size(), 4096u - 48);
  EXPECT_EQ(clip.substr(clip.size() - 2), u"\r\n");

  // A failing size query stops after the label line.
  client.Script("GetDeviceStatusCode", kSdkFailed);
  window.PaintPage(kPageDiagnosis);
  EXPECT_EQ(window.diagnosis().widgets().statusBox->lines().size(), 8u);
  // Without a device there is nothing to list or copy, so the next paint empties the box and
  // disables the button.
  window.DeselectDevice();
  window.PaintPage(kPageDiagnosis);
  EXPECT_TRUE(window.diagnosis().widgets().statusBox->lines().empty());
  EXPECT_FALSE(window.diagnosis().widgets().copyToClipboard->enabled);
}

TEST_F(PagesTest, RecordProgressHalfWayReachesTheMiddleOfTheLine) {
  BuildWithDevice(TestDevice(100, 100));
  // Set before the page is shown, so that its first paint already has the progress. The value 1000
  // is expected to fill half of the line.
  window.diagnosis().SetRecordState(kRecordRunning, 1000);
  window.ShowPage(kPageDiagnosis, 2);
  const MainLayout& l = window.layout();
  const int middle = (l.recordLineX0 + l.recordLineX1) / 2;
  EXPECT_TRUE(White(Pixel(middle - 1, l.recordLineY)));
  // The few pixels between the two samples leave room for rounding at the end of the filled part.
  EXPECT_FALSE(White(Pixel(middle + 3, l.recordLineY)));
  EXPECT_TRUE(Near(Pixel(middle + 3, l.recordLineY), 0xFF000000, 2));
  // The running text appears under the introduction.
  const QImage text =
      window.surfaces().compose.copy(l.diagText2.x, l.diagText2.y, l.diagText2.w, l.diagText2.h);
  EXPECT_GT(PixelBox(text, White).h, 20);
  window.diagnosis().SetRecordState(kRecordNone, 0);
  window.PaintPage(kPageDiagnosis);
  EXPECT_FALSE(White(Pixel(middle - 1, l.recordLineY)));
}

TEST_F(PagesTest, AboutPageShowsTheLogoAndText) {
  // No device is added and the service is not connected: the page has to draw without either.
  Build();
  window.ShowPage(kPageAbout);
  const UiRect r = window.layout().aboutText;
  const UiRect text = PixelBox(window.surfaces().compose.copy(r.x, r.y, r.w, r.h), White);
  EXPECT_GT(text.h, 30);
  EXPECT_LE(text.Right(), r.w);
}

}  // namespace
}  // namespace nuvix
