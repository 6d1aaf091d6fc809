/*
 * Leads the user through touching four targets on each tile of the displays and gathers
 * calibration entries per touch device. BuildTiles lays out the tiles and must run before Begin,
 * which opens the first one. From then on OnTouchFrame only records which finger is down and
 * where, while Tick animates, decides when a target counts as held long enough and moves on to the
 * next target or tile. Keys, buttons and mouse drags can skip, restart, move or resize the current
 * tile. Methods that use the lock give up when the guard is not taken, so a frame or click can be
 * dropped.
 */
#include "panel/core/calibration_run.h"

#include <algorithm>

namespace nuvix {

namespace {

// Points in any other state count as touching.
constexpr uint8_t kPointUp = 2;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;

}  // namespace

void CalTarget::Setup(int32_t cx, int32_t cy) {
  *this = CalTarget{};
  x = cx;
  y = cy;
}

// One animation step, which also times the press: while pressed, the radius shrinks by 4 per step
// and the target is done once it reaches 60. From radius 100 that takes ten steps. An inactive
// target that has faded to 5 and is not dirty is left alone.
void CalTarget::Animate() {
  if (active) {
    // The sum is limited as an int before it is narrowed; 250 + 10 stored directly in 8 bits would
    // wrap to 4.
    if (opacity < 255) opacity = static_cast<uint8_t>(std::min(255, opacity + 10));
    dirty = true;
  } else if (opacity > 5) {
    opacity = static_cast<uint8_t>(std::max(5, opacity - 10));
    dirty = true;
  } else if (!dirty) {
    return;
  }
  if (state == kTargetDone) {
    if (glow < 255) glow = static_cast<uint8_t>(std::min(255, glow + 20));
  } else if (state == kTargetWaiting) {
    radius = std::min(maxRadius, radius + 3);
  } else if (state == kTargetPressed) {
    if (radius > 60) radius -= 4;
    if (radius <= 60) state = kTargetDone;
  }
  if ((state == kTargetWaiting || state == kTargetPressed) && glow > 15)
    glow = static_cast<uint8_t>(std::max(15, glow - 20));
  if (state != kTargetDone && opacity > 5) {
    // The ring turns 3 degrees per step at full radius and faster as it shrinks, for example 8
    // degrees at half the maximum.
    ringAngle -= static_cast<float>(maxRadius - radius) * 10.0f / static_cast<float>(maxRadius) + 3.0f;
    if (ringAngle < -360.0f) ringAngle += 360.0f;
  }
  if (opacity > 5) {
    arcAngle += 10.0f;
    if (arcAngle > 360.0f) arcAngle -= 360.0f;
  }
}

void CalWindowButton::Setup(uint32_t text, int32_t bx, int32_t by, int32_t w) {
  *this = CalWindowButton{};
  textId = text;
  x = bx;
  y = by;
  width = w;
}

// Glow moves by 10 per step towards 50 at rest or 100 under the pointer, but jumps to 250 on a
// press so that the click shows at once. Only a real change marks the button for redrawing.
void CalWindowButton::Animate() {
  const uint8_t before = glow;
  if (state == kCalButtonNormal) {
    if (glow > 50) glow = static_cast<uint8_t>(std::max(50, glow - 10));
  } else if (state == kCalButtonHover) {
    if (glow < 100)
      glow = static_cast<uint8_t>(std::min(100, glow + 10));
    else if (glow > 100)
      glow = static_cast<uint8_t>(std::max(100, glow - 10));
  } else if (state == kCalButtonPressed) {
    if (glow < 250) glow = 250;
  }
  if (glow != before) dirty = true;
}

void CalMessageLine::Setup(uint32_t text, int32_t lx, int32_t ly) {
  *this = CalMessageLine{};
  textId = text;
  x = lx;
  y = ly;
}

// Keeps the position and restarts the fade; from 5 it takes 25 steps of Animate to reach 255.
void CalMessageLine::SetText(uint32_t text) {
  textId = text;
  dirty = true;
  fade = 5;
}

void CalMessageLine::Animate() {
  if (fade < 255) {
    fade = static_cast<uint8_t>(std::min(255, fade + 10));
    dirty = true;
  }
}

// Tiles refer to their status by index, so both lists are cleared together, and current_ must not
// point into an empty list.
void CalibrationRun::FreeLists() {
  results_.clear();
  tiles_.clear();
  statuses_.clear();
  current_ = -1;
}

// Discards all earlier tiles and results, then numbers the tiles row by row within each display. A
// display without rows or columns is skipped but still uses up its index, so displayIndex remains
// the position in the given list. Returns false when no tile came out.
bool CalibrationRun::BuildTiles(const std::vector<CalDisplay>& displays) {
  FreeLists();
  running_ = false;
  drawing_ = false;
  finish_ = kCalRunning;
  for (size_t d = 0; d < displays.size(); ++d) {
    const CalDisplay& display = displays[d];
    const CalScreenRect& m = display.monitor;
    if (display.rows <= 0 || display.cols <= 0) continue;
    int index = 0;
    for (int i = 0; i < display.rows; ++i) {
      for (int j = 0; j < display.cols; ++j) {
        CalTile tile;
        tile.displayIndex = static_cast<uint8_t>(d);
        tile.indexInDisplay = static_cast<uint8_t>(index++);
        tile.rotation = display.rotation;
        // Products first, then the division.
        tile.rect = CalScreenRect{static_cast<int32_t>(m.x + int64_t{j} * m.w / display.cols),
                                  static_cast<int32_t>(m.y + int64_t{i} * m.h / display.rows),
                                  m.w / display.cols, m.h / display.rows};
        tile.monitor = m;
        // Read before the push below, so it is the index of this tile's own status.
        tile.status = statuses_.size();
        statuses_.push_back(
            CalTileStatus{tile.rect, tiles_.empty() ? kTileInCalibration : kTileToBeCalibrated});
        tiles_.push_back(tile);
      }
    }
  }
  if (!tiles_.empty()) window_ = tiles_.front().rect;
  return !tiles_.empty();
}

void CalibrationRun::Begin() {
  // Must be set before NextArea, since StartTile returns at once when the run is not running.
  running_ = true;
  finishTaken_ = false;
  finishTime_ = 0;
  NextArea(true);
  finish_ = kCalRunning;
}

// Past the last tile current_ becomes -1, and a further call with false then ends the run again
// instead of starting over. drawing_ is left on at the end so that Tick can still show the
// completion text. The caller sets the finished tile's status beforehand.
void CalibrationRun::NextArea(bool fromFirst) {
  const int next = fromFirst ? 0 : current_ < 0 ? static_cast<int>(tiles_.size()) : current_ + 1;
  if (next >= static_cast<int>(tiles_.size())) {
    current_ = -1;
    finish_ = kCalDone;
    finishTaken_ = false;
    finishTime_ = 0;
    return;
  }
  current_ = next;
  statuses_[tiles_[static_cast<size_t>(next)].status].state = kTileInCalibration;
  if (view_) view_->StatusChanged();
  window_ = tiles_[static_cast<size_t>(next)].rect;
  StartTile();
}

// Lays out the current window afresh and forgets the progress on this tile. The device is released
// as well, so each tile may be calibrated with a different touch device.
void CalibrationRun::StartTile() {
  drawing_ = false;
  if (!running_) return;
  deviceFixed_ = tracking_ = freshPress_ = false;
  targetIndex_ = 0;
  const int32_t w = window_.w, h = window_.h;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Top left, top right, bottom left, bottom right: MakeCalEntry relies on this order. A 1920 by
  // 1080 window has them at (480,270), (1440,270), (480,810) and (1440,810).
  const std::array<std::pair<float, float>, 4> at = {
      {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}};
  for (size_t k = 0; k < 4; ++k)
    targets_[k].Setup(static_cast<int32_t>(fw * at[k].first), static_cast<int32_t>(fh * at[k].second));
  targets_[0].active = true;
  line_.Setup(kCalTextInstruction, w / 2 - 200, h / 2 - 40);
  // The pair is centred as 370 units: 100 and 260 wide with a gap of 10. OnMouseUp depends on
  // index 0 being start over and index 1 being skip.
  buttons_[0].Setup(kCalTextStartOver, (w - 370) / 2, h / 2 + 30, 100);
  buttons_[1].Setup(kCalTextSkip, (w - 370) / 2 + 110, h / 2 + 30, 260);
  drawing_ = true;
  if (view_) view_->StartTileWindow(window_);
}

void CalibrationRun::AnimateAll() {
  if (!drawing_) return;
  for (CalTarget& t : targets_) t.Animate();
  for (CalWindowButton& b : buttons_) b.Animate();
  line_.Animate();
}

void CalibrationRun::ClearDirty() {
  for (CalTarget& t : targets_) t.dirty = false;
  for (CalWindowButton& b : buttons_) b.dirty = false;
  line_.dirty = false;
}

// Returns false only when no run is active; ignored frames still return true. A finger is followed
// by its touchId until it lifts or disappears from the frame, and a new one is picked up from the
// next frame at the earliest.
bool CalibrationRun::OnTouchFrame(const TouchPointFrame& frame) {
  if (!running_) return false;
  Guard guard(lock_);
  if (!guard.taken()) return true;
  const int count = frame.points ? frame.pointCount : 0;
  auto firstDown = [&]() -> const TouchPointInfo* {
    for (int i = 0; i < count; ++i)
      if (frame.points[i].state != kPointUp) return &frame.points[i];
    return nullptr;
  };
  // Once a target has been accepted, or while a finger is followed, other devices are ignored, so
  // that one tile never mixes coordinates of two devices.
  if ((deviceFixed_ || tracking_) && frame.deviceId != deviceId_) return true;
  if (tracking_) {
    const TouchPointInfo* followed = nullptr;
    for (int i = 0; i < count && !followed; ++i)
      if (frame.points[i].touchId == touchId_ && frame.points[i].state != kPointUp)
        followed = &frame.points[i];
    if (followed) {
      // Running average that halves the distance to each new reading: from 100, two readings of
      // 200 give 150 and then 175.
      rawX_ = (rawX_ + followed->rawX) / 2;
      rawY_ = (rawY_ + followed->rawY) / 2;
    } else {
      tracking_ = freshPress_ = false;
    }
    return true;
  }
  const TouchPointInfo* p = firstDown();
  if (!p) return true;
  if (!deviceFixed_) {
    xRange_ = p->xRange;
    yRange_ = p->yRange;
    deviceId_ = frame.deviceId;
  }
  touchId_ = p->touchId;
  rawX_ = p->rawX;
  rawY_ = p->rawY;
  // freshPress_ marks a press not yet spent on a target. Tick clears it on acceptance while
  // tracking_ stays on, so the finger must lift before the next target can count.
  tracking_ = freshPress_ = true;
  return true;
}

// Results are kept one per device across tiles. The ranges are taken from the current touch only
// when the result is created.
CalibrationResult* CalibrationRun::FindResult(uint32_t deviceId, bool make) {
  for (CalibrationResult& r : results_)
    if (r.config.deviceId == deviceId) return &r;
  if (!make) return nullptr;
  CalibrationResult r{};
  r.config.deviceId = deviceId;
  r.work.xRange = static_cast<int16_t>(xRange_);
  r.work.yRange = static_cast<int16_t>(yRange_);
  results_.push_front(r);
  return &results_.front();
}

const CalibrationResult* CalibrationRun::FindResult(uint32_t deviceId) const {
  for (const CalibrationResult& r : results_)
    if (r.config.deviceId == deviceId) return &r;
  return nullptr;
}

void CalibrationRun::Tick(uint32_t nowMs) {
  if (!running_) return;
  // Animation comes first because it can complete a press, which the checks below then accept in
  // the same tick. The dirty flags are cleared only after the view has redrawn.
  AnimateAll();
  if (view_ && drawing_) view_->RedrawDirty();
  ClearDirty();
  {
    Guard guard(lock_);
    if (guard.taken() && finish_ == kCalRunning && drawing_) {
      CalTarget& t = targets_[static_cast<size_t>(targetIndex_)];
      if (tracking_ && freshPress_) {
        if (t.state == kTargetDone) {
          deviceFixed_ = true;
          // The first three positions are parked in the device's work record; TileDone stores the
          // fourth itself.
          if (targetIndex_ < 3) {
            CalibrationResult* r = FindResult(deviceId_, true);
            r->work.rawX[static_cast<size_t>(targetIndex_)] = static_cast<int16_t>(rawX_);
            r->work.rawY[static_cast<size_t>(targetIndex_)] = static_cast<int16_t>(rawY_);
            ++targetIndex_;
            targets_[static_cast<size_t>(targetIndex_)].active = true;
            freshPress_ = false;
          } else {
            TileDone();
          }
        } else if (t.state == kTargetWaiting) {
          t.state = kTargetPressed;
        }
      } else if (t.state != kTargetWaiting) {
        // Lifted too early: the target goes back to waiting and its radius grows again, so the
        // hold has to be repeated.
        t.state = kTargetWaiting;
      }
    }
  }
  if (finish_ == kCalDone) {
    // The first tick after the end notes the time and shows the completion text; the windows close
    // once more than kCalFinishShowMs has passed. A cancelled run closes without this pause.
    if (!finishTaken_) {
      finishTaken_ = true;
      finishTime_ = nowMs;
      line_.SetText(kCalTextComplete);
    } else if (nowMs - finishTime_ > kCalFinishShowMs) {
      running_ = false;
      if (view_) view_->CloseWindows();
    }
  } else if (finish_ == kCalCancelled) {
    running_ = false;
    if (view_) view_->CloseWindows();
  }
}

// The fourth target accepted: the tile's entry, then the next tile.
void CalibrationRun::TileDone() {
  if (current_ < 0) {
    NextArea(false);
    return;
  }
  const CalTile& tile = tiles_[static_cast<size_t>(current_)];
  CalibrationResult* r = FindResult(deviceId_, false);
  // A device holds at most 32 entries. Beyond that the tile is passed over without an entry and
  // its status is not set to calibrated.
  if (r && r->config.count < 32) {
    CalMeasurement& m = r->work;
    m.TouchRectId = tile.indexInDisplay;
    m.MonitorId = tile.displayIndex;
    // Stored in quarter turns: 270 degrees becomes 3.
    m.MonitorRotate = static_cast<uint8_t>(tile.rotation / 90);
    m.MonitorVirtualX = tile.monitor.x;
    m.MonitorVirtualY = tile.monitor.y;
    m.MonitorVirtualWidth = tile.monitor.w;
    m.MonitorVirtualHeight = tile.monitor.h;
    // Taken from the window and not from the tile, because the user may have moved or resized it
    // before touching.
    m.VirtualCoordrdinateX = window_.x;
    m.VirtualCoordrdinateY = window_.y;
    m.VirtualCoordinateWidth = window_.w;
    m.VirtualCoordinateHeight = window_.h;
    m.StretchLeft = m.StretchRight = m.StretchTop = m.StretchBottom = 0;
    m.rawX[3] = static_cast<int16_t>(rawX_);
    m.rawY[3] = static_cast<int16_t>(rawY_);
    r->config.entries[r->config.count] = MakeCalEntry(m);
    r->config.count = static_cast<uint8_t>(r->config.count + 1);
    statuses_[tile.status].state = kTileCalibrated;
  }
  NextArea(false);
}

// Escape only marks the run as cancelled; the next Tick stops it and closes the windows.
void CalibrationRun::OnKeyDown(int key) {
  if (key == kKeyEnter)
    SkipTile();
  else if (key == kKeyEscape && running_)
    finish_ = kCalCancelled;
}

// The tile gets no entry. Positions already parked in the work record do no harm, as the next tile
// measured with that device overwrites them.
void CalibrationRun::SkipTile() {
  if (!running_) return;
  Guard guard(lock_);
  if (!guard.taken() || finish_ != kCalRunning || current_ < 0) return;
  statuses_[tiles_[static_cast<size_t>(current_)].status].state = kTileTouchDisabled;
  NextArea(false);
}

// Goes back to the tile's original rectangle, so a move or resize by the user is undone too.
void CalibrationRun::RestartTile() {
  if (!running_) return;
  Guard guard(lock_);
  if (!guard.taken() || current_ < 0) return;
  window_ = tiles_[static_cast<size_t>(current_)].rect;
  StartTile();
}

// Results survive only a completed run; in any other case they are freed together with the tiles.
// Returns how the run ended.
uint8_t CalibrationRun::Close() {
  running_ = false;
  drawing_ = false;
  pressed_ = false;
  dragMode_ = 0;
  if (finish_ != kCalDone) FreeLists();
  return finish_;
}

// Takes window coordinates. Returns 1 for the interior, otherwise the sum of at most one
// horizontal and one vertical edge, so a corner yields two. Left and top win if the bands overlap
// in a tiny window.
int CalibrationRun::HitTestEdge(int32_t x, int32_t y) const {
  const int e = kCalEdgeWidth, w = window_.w, h = window_.h;
  if (x >= e && x < w - e && y >= e && y < h - e) return 1;
  int edge = x < e ? kDragLeft : x >= w - e ? kDragRight : 0;
  if (y < e)
    edge += kDragTop;
  else if (y >= h - e)
    edge += kDragBottom;
  return edge;
}

void CalibrationRun::OnMouseDown(int32_t x, int32_t y) {
  if (!drawing_) return;
  pressed_ = true;
  // Resizing measures from this rectangle, so the edge opposite the dragged one stays in place.
  dragStart_ = window_;
  dragMode_ = 0;
  pressX_ = x;
  pressY_ = y;
  bool onButton = false;
  for (CalWindowButton& b : buttons_) {
    if (!b.Contains(x, y)) continue;
    onButton = true;
    b.state = kCalButtonPressed;
    b.dirty = true;
  }
  // A press on a button never starts a drag, even if the button reaches into an edge band.
  if (onButton) return;
  const int edge = HitTestEdge(x, y);
  if (edge == 1) {
    dragMode_ = kDragMove;
    return;
  }
  dragMode_ |= (edge & kDragLeft) ? kDragLeft : (edge & kDragRight);
  dragMode_ |= (edge & kDragTop) ? kDragTop : (edge & kDragBottom);
}

// A button fires only if it was pressed and the pointer is over it on release. OnMouseMove leaves
// the pressed state alone, so sliding off and back still counts, while releasing elsewhere cancels
// the click.
void CalibrationRun::OnMouseUp(int32_t x, int32_t y) {
  pressed_ = false;
  dragMode_ = 0;
  if (!drawing_) return;
  int fire = -1;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    CalWindowButton& b = buttons_[i];
    const bool under = b.Contains(x, y);
    if (under && b.state == kCalButtonPressed) {
      b.state = kCalButtonHover;
      b.dirty = true;
      fire = static_cast<int>(i);
    } else if (under && b.state == kCalButtonNormal) {
      b.state = kCalButtonHover;
      b.dirty = true;
    } else if (!under && b.state != kCalButtonNormal) {
      b.state = kCalButtonNormal;
      b.dirty = true;
    }
  }
  // The handlers lay the tile out again, so they run after the buttons are done with.
  if (fire == 0)
    RestartTile();
  else if (fire == 1)
    SkipTile();
}

// Used while the window is being moved: positions touched so far no longer match the screen, so
// measuring starts again at the first target. Unlike StartTile it keeps the layout, fades and
// sizes, which avoids restarting the animation on every mouse move.
void CalibrationRun::RestartInPlace() {
  if (finish_ != kCalRunning) return;
  Guard guard(lock_);
  if (!guard.taken()) return;
  deviceFixed_ = tracking_ = freshPress_ = false;
  targetIndex_ = 0;
  for (size_t k = 0; k < targets_.size(); ++k) {
    targets_[k].active = k == 0;
    targets_[k].state = kTargetWaiting;
    targets_[k].dirty = true;
  }
}

void CalibrationRun::OnMouseMove(int32_t x, int32_t y, int32_t screenX, int32_t screenY) {
  if (!drawing_) return;
  if (pressed_ && dragMode_ == kDragMove) {
    // Keeps the grabbed point under the pointer: pressed at 300 inside the window with the pointer
    // now at 1000 on the screen, the window starts at 700.
    window_.x = screenX - pressX_;
    window_.y = screenY - pressY_;
    if (view_) view_->MoveTargetWindow(window_.x, window_.y);
    RestartInPlace();
    return;
  }
  if (pressed_ && dragMode_ != 0) {
    CalScreenRect r = window_;
    bool changed = false;
    const int32_t left = dragStart_.x, top = dragStart_.y;
    const int32_t right = dragStart_.x + dragStart_.w, bottom = dragStart_.y + dragStart_.h;
    if (dragMode_ & kDragLeft) {
      // Example: a window from 100 to 900 dragged on its left edge to 200 becomes 700 wide and
      // starts at 200. Below the minimum size this axis keeps its last value, while the other one
      // can still change.
      const int32_t w = right - screenX;
      if (w >= kCalMinWindowSize) {
        r.w = w;
        r.x = screenX;
        changed = true;
      }
    } else if (dragMode_ & kDragRight) {
      const int32_t w = screenX - left;
      if (w >= kCalMinWindowSize) {
        r.w = w;
        changed = true;
      }
    }
    if (dragMode_ & kDragTop) {
      const int32_t h = bottom - screenY;
      if (h >= kCalMinWindowSize) {
        r.h = h;
        r.y = screenY;
        changed = true;
      }
    } else if (dragMode_ & kDragBottom) {
      const int32_t h = screenY - top;
      if (h >= kCalMinWindowSize) {
        r.h = h;
        changed = true;
      }
    }
    if (changed) {
      window_ = r;
      // The targets and buttons depend on the window size, so a full new layout is needed here.
      StartTile();
    }
    return;
  }
  bool onButton = false;
  for (CalWindowButton& b : buttons_) {
    const bool under = b.Contains(x, y);
    onButton = onButton || under;
    if (under && b.state == kCalButtonNormal) {
      b.state = kCalButtonHover;
      b.dirty = true;
    } else if (!under && b.state == kCalButtonHover) {
      b.state = kCalButtonNormal;
      b.dirty = true;
    }
  }
  if (onButton || !view_) return;
  const int edge = HitTestEdge(x, y);
  CalCursor shape = CalCursor::kArrow;
  // Opposite corners share one diagonal cursor; the interior matches none of the cases and keeps
  // the arrow.
  if (edge == kDragLeft + kDragTop || edge == kDragRight + kDragBottom)
    shape = CalCursor::kSizeNwSe;
  else if (edge == kDragLeft + kDragBottom || edge == kDragRight + kDragTop)
    shape = CalCursor::kSizeNeSw;
  else if (edge == kDragLeft || edge == kDragRight)
    shape = CalCursor::kSizeWe;
  else if (edge == kDragTop || edge == kDragBottom)
    shape = CalCursor::kSizeNs;
  view_->SetCursorShape(shape);
}

}  // namespace nuvix
