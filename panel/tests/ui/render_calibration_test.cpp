// The screenshot rows of the calibration windows and the video-wall dialog.
#include <gtest/gtest.h>

#include "panel/app/render_dialogs.h"
#include "panel/core/lang_strings.h"

namespace nuvix::test {
namespace {

TEST(RenderCalibrationDialogs, EachRowDrawsAPicture) {
  SetLangId(kLangEnglish);
  struct Case {
    const char* name;
    int w, h;  // 0: any size
  };
  for (const Case& c : {Case{"calibration-target", 800, 600}, Case{"calibration-status", 960, 480},
                        Case{"videowall", 0, 0}}) {
    SCOPED_TRACE(c.name);
    const DialogRenderer* r = FindDialogRenderer(c.name);
    ASSERT_TRUE(r);
    const QImage image = r->render();
    ASSERT_FALSE(image.isNull());
    if (c.w) {
      EXPECT_EQ(image.width(), c.w);
      EXPECT_EQ(image.height(), c.h);
    }
  }
  // The first target, faded in and part-way pressed: its centre dot is near white.
  const QImage target = FindDialogRenderer("calibration-target")->render();
  EXPECT_GT(qRed(target.pixel(200, 150)), 0xC0);
}

}  // namespace
}  // namespace nuvix::test
