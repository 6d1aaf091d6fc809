/*
 * Turns held touches into touch mappings for the icon strips. OnTouchFrame follows one finger and
 * smooths its raw position, while Tick samples that position until the bar is full and then moves
 * on to the strip's last icon or the next strip. The held and waiting flags link the two and make
 * the user lift the finger between icons. After the last icon the mappings are written through a
 * reference to the caller's configuration, which must outlive this object.
 */
#include "panel/core/shortcut_calibration.h"

#include "panel/core/calibration_geometry.h"

namespace nuvix {
namespace {

constexpr uint8_t kStateUp = 2;

struct StepRow {
  uint8_t sideBit, place;
  uint32_t firstText, lastText;
};
// The row order is the order in which the user is led through the sides.
constexpr StepRow kStepRows[] = {
    {1, 0, 155, 156},  // left
    {2, 2, 157, 159},  // right
    {4, 1, 160, 164},  // top
    {8, 3, 165, 167},  // bottom
};

const TouchPointInfo* FindTouch(const TouchPointFrame& f, uint8_t touchId) {
  // A frame without points counts as one that lacks the touch, which ends a hold or a wait for the
  // lift.
  if (!f.points) return nullptr;
  for (int i = 0; i < f.pointCount; ++i)
    if (f.points[i].touchId == touchId) return &f.points[i];
  return nullptr;
}

}  // namespace

ShortcutCalibration::ShortcutCalibration(uint8_t sideMask, HardwareDevConfig& working) : working_(working) {
  // An empty mask leaves no steps; Tick then keeps returning kNone and done() stays false.
  for (const StepRow& r : kStepRows) {
    if (!(sideMask & r.sideBit)) continue;
    StripCaliStep s;
    s.place = r.place;
    s.firstTextId = r.firstText;
    s.lastTextId = r.lastText;
    steps_.push_back(s);
  }
}

uint32_t ShortcutCalibration::textId() const {
  if (done_) return kShortcutCaliDoneText;
  if (size_t(stepIndex_) >= steps_.size()) return 0;
  const StripCaliStep& s = steps_[size_t(stepIndex_)];
  return s.phase == 0 ? s.firstTextId : s.lastTextId;
}

void ShortcutCalibration::OnTouchFrame(const TouchPointFrame* frame) {
  if (!frame || done_) return;
  if (!held_) {
    if (waitingForLift_) {
      // The wait ends with the touch's up, and also when a frame of its device no longer
      // holds it: an up that was lost on the way must not hang the calibration.
      if (frame->deviceId != deviceId_) return;
      const TouchPointInfo* p = FindTouch(*frame, touchId_);
      if (!p || p->state == kStateUp) waitingForLift_ = false;
      return;
    }
    if (!frame->points) return;
    for (int i = 0; i < frame->pointCount; ++i) {
      const TouchPointInfo& p = frame->points[i];
      if (p.state == kStateUp) continue;
      // The ranges are taken when a hold begins, so Finish uses those of the latest hold for every
      // strip.
      xRange_ = p.xRange;
      yRange_ = p.yRange;
      touchId_ = p.touchId;
      deviceId_ = frame->deviceId;
      rawX_ = p.rawX;
      rawY_ = p.rawY;
      held_ = true;
      return;
    }
    return;
  }
  if (frame->deviceId != deviceId_) return;
  const TouchPointInfo* p = FindTouch(*frame, touchId_);
  if (p && p->state != kStateUp) {
    // A running mean in which the newest sample weighs half: 100 followed by 200 and 200 gives
    // 150, then 175.
    rawX_ = (rawX_ + p->rawX) / 2;
    rawY_ = (rawY_ + p->rawY) / 2;
  } else {
    held_ = false;
  }
}

CaliTick ShortcutCalibration::Tick() {
  if (done_ || size_t(stepIndex_) >= steps_.size()) return CaliTick::kNone;
  // Lifting early empties the bar, and the same icon starts over.
  if (!held_) {
    progress_ = 0;
    return CaliTick::kNone;
  }
  StripCaliStep& s = steps_[size_t(stepIndex_)];
  // Fifty ticks raise the bar from 0 to 100 and the next one moves on, about 1.7 seconds at 33 ms.
  // Each tick overwrites the sample, so the last one counts.
  if (progress_ <= 99) {
    s.touchedX[s.phase] = int16_t(rawX_);
    s.touchedY[s.phase] = int16_t(rawY_);
    progress_ += 2;
    return CaliTick::kNone;
  }
  if (s.phase == 0) {
    s.phase = 1;
  } else {
    ++stepIndex_;
  }
  if (size_t(stepIndex_) < steps_.size()) {
    // Without the forced lift, the finger still resting on the finished icon would start filling
    // the bar for the next one.
    progress_ = 0;
    held_ = false;
    waitingForLift_ = true;
    return CaliTick::kNextIcon;
  }
  Finish();
  return CaliTick::kDone;
}

void ShortcutCalibration::Finish() {
  working_.FunSettings |= FunBit::CalButton;
  for (const StripCaliStep& s : steps_) {
    ButtonRect& strip = working_.ButtonRects[s.place];
    const int n = strip.CellCount();
    const ButtonInfo& a = strip.Buttons[0];
    // The last icon in use, Buttons[4] for five cells. A count out of range falls back to the
    // first icon and keeps the index inside the array.
    const ButtonInfo& b = strip.Buttons[size_t(n >= 1 && n <= kMaxButtonCells ? n - 1 : 0)];
    StripMeasurement m;
    m.AreaId = strip.AreaId;
    m.ButtonPos = strip.ButtonPos;
    m.ButtonRow = strip.ButtonRow;
    m.ButtonCol = strip.ButtonCol;
    m.width = strip.RectWidth;
    m.height = strip.RectHeight;
    m.xRange = int16_t(xRange_);
    m.yRange = int16_t(yRange_);
    m.touchAx = s.touchedX[0];
    m.touchBx = s.touchedX[1];
    m.touchAy = s.touchedY[0];
    m.touchBy = s.touchedY[1];
    m.iconAx = int16_t((a.Left + a.Right) / 2);
    m.iconBx = int16_t((b.Left + b.Right) / 2);
    m.iconAy = int16_t((a.Top + a.Bottom) / 2);
    m.iconBy = int16_t((b.Top + b.Bottom) / 2);
    ButtonStripMapping(m, strip);
  }
  done_ = true;
}

}  // namespace nuvix
