/*
 * Turns touch frames into cursor moves and button events with a state machine that follows one
 * touch at a time. CopyPanelFrame makes a bounded copy of a frame, and EmulateMouseFromFrame
 * matches its points to calibration entries, then starts, follows or ignores a touch. The methods
 * share state_, whose time is the moment of touch-down while a touch is undecided and the moment
 * of lifting after a tap. It has no lock, so calls on one object must not overlap.
 */
#include "panel/core/mouse_emulation.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/input_injector.h"

namespace nuvix {

namespace {

constexpr int32_t kMoveThreshold = 20;      // pixels before a touch drags
constexpr int32_t kSecondTapDistance = 40;  // pixels a second tap may lie off the first
constexpr uint32_t kSecondTapMs = 500;
constexpr uint32_t kHoldMs = 1000;  // held this long: a right click

// Gives nullptr both when no entry matches and when the first match is the display at the origin,
// so the caller treats both as outside.
const EmulationNode* FindNode(const EmulationDevice& device, const PanelFramePoint& p) {
  for (const EmulationNode& n : device.nodes) {
    if (n.touchRectId != p.touchRectId || n.monitorId != p.monitorId) continue;
    // The display at the desktop's origin is the one the service's own mouse serves.
    if (n.monitorX == 0 && n.monitorY == 0) return nullptr;
    return &n;
  }
  return nullptr;
}

}  // namespace

void CopyPanelFrame(const TouchPointFrame& frame, PanelFrameCopy* out) {
  out->deviceId = frame.deviceId;
  // A null point array counts as an empty frame. Slots beyond pointCount keep their old contents,
  // so readers must stop at the count.
  const int count = frame.points ? std::min<int>(frame.pointCount, kFrameCopyPoints) : 0;
  out->pointCount = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    const TouchPointInfo& s = frame.points[i];
    out->points[static_cast<size_t>(i)] = {s.touchId, s.state, s.monitorId, s.touchRectId, s.x, s.y};
  }
}

MouseEmulation::MouseEmulation(std::function<uint32_t()> now) : now_(std::move(now)) {}

uint32_t MouseEmulation::Now() const {
  if (now_) return now_();
  using namespace std::chrono;
  // The 32-bit count wraps after about 49.7 days. Unsigned differences stay right across the wrap:
  // 5 minus 0xFFFFFFFB is 10.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void MouseEmulation::MoveTo(int32_t x, int32_t y) {
  if (auto injector = CurrentInputInjector()) injector->MovePointer(x, y);
}

void MouseEmulation::LeftButton(bool down) {
  if (auto injector = CurrentInputInjector()) injector->PointerButtonEvent(PointerButton::Left, down);
}

void MouseEmulation::RightButton(bool down) {
  if (auto injector = CurrentInputInjector()) injector->PointerButtonEvent(PointerButton::Right, down);
}

void MouseEmulation::EmulateMouseFromFrame(const PanelFrameCopy& frame, const EmulationDevice& device) {
  const bool holding = state_.state == kMouseDragging || state_.state == kMouseRightClicked ||
                       state_.state == kMouseTouchDown || state_.state == kMouseIgnoring;
  // Touch ids are compared within one device only; a frame from another device says nothing about
  // the followed touch.
  if (holding && frame.deviceId == state_.deviceId) {
    // A touch that is missing from a later frame of its device (its up was lost on the way)
    // ends as if lifted; so does one whose device's mouse output went off.
    bool present = device.loaded && device.mouseOutput;
    if (present) {
      present = false;
      for (int i = 0; i < frame.pointCount && !present; ++i)
        present = frame.points[static_cast<size_t>(i)].touchId == state_.touchId;
    }
    // Must come before the return below, or switching mouse output off in mid-drag would leave the
    // left button pressed.
    if (!present) EndLostTouch();
  }
  if (!device.loaded || !device.mouseOutput) return;

  for (int i = 0; i < frame.pointCount; ++i) {
    const PanelFramePoint& p = frame.points[static_cast<size_t>(i)];
    const bool up = p.state == kPointUp;
    if (FindNode(device, p) == nullptr) {
      // A point outside ends the handling of this frame, and unless it is lifting it also suspends
      // the emulation.
      if (state_.state != kMouseIgnoring) {
        if (!up) IgnoreMouseTouch(frame.deviceId, p.touchId);
        return;
      }
      if (!up) return;
      // Only the lift of the ignored touch itself ends the suspension. Later points of the same
      // frame may then start a new touch.
      if (state_.deviceId == frame.deviceId && state_.touchId == p.touchId) state_.state = kMouseIdle;
      continue;
    }
    // If the ignored touch lifts inside an area, the state stays until a frame of its device
    // arrives without it.
    if (state_.state == kMouseIgnoring) continue;
    if (state_.state == kMouseIdle && !up) {
      BeginMouseTouch(frame.deviceId, p.touchId, p.x, p.y);
      return;
    }
    if (state_.state == kMouseTapped && !up) {
      // The time runs from the end of the first tap to the start of the second. After a tap at
      // (100, 100), a touch at (110, 95) 300 ms later starts at (100, 100), so both clicks hit the
      // same pixel.
      const bool close = std::abs(p.x - state_.lastX) < kSecondTapDistance &&
                         std::abs(p.y - state_.lastY) < kSecondTapDistance &&
                         Now() - state_.time < kSecondTapMs;
      if (close)
        BeginMouseTouch(frame.deviceId, p.touchId, state_.lastX, state_.lastY);
      else
        BeginMouseTouch(frame.deviceId, p.touchId, p.x, p.y);
      return;
    }
    // Points of other fingers are passed over while one touch is followed.
    if (state_.deviceId == frame.deviceId && state_.touchId == p.touchId) {
      FollowMouseTouch(p.x, p.y, p.state);
      return;
    }
  }
}

void MouseEmulation::BeginMouseTouch(uint32_t deviceId, uint8_t touchId, int32_t x, int32_t y) {
  state_.state = kMouseTouchDown;
  state_.deviceId = deviceId;
  state_.touchId = touchId;
  state_.downX = state_.lastX = x;
  state_.downY = state_.lastY = y;
  state_.time = Now();
  MoveTo(x, y);
}

void MouseEmulation::FollowMouseTouch(int32_t x, int32_t y, uint8_t pointState) {
  const uint32_t now = Now();
  const uint32_t dt = now - state_.time;
  const bool up = pointState == kPointUp;
  switch (state_.state) {
    case kMouseTouchDown: {
      // Each axis is tested alone against the touch-down point: 19 pixels off still counts as
      // still, 20 does not.
      const bool still =
          std::abs(x - state_.downX) < kMoveThreshold && std::abs(y - state_.downY) < kMoveThreshold;
      if (still) {
        MoveTo(state_.downX, state_.downY);
        if (up && dt <= kHoldMs) {
          LeftButton(true);
          LeftButton(false);
          state_.state = kMouseTapped;
          // Restarts the clock at the lift, from which the window for a second tap is measured.
          state_.time = now;
        } else if (up) {
          RightButton(true);
          RightButton(false);
          state_.state = kMouseRightClicked;
          state_.time = now;
        } else if (dt > kHoldMs) {
          LeftButton(false);
          RightButton(true);
          RightButton(false);
          // The right click is already sent while the finger is down; from here the touch only
          // moves the cursor until it lifts, without clicking again.
          state_.state = kMouseRightClicked;
          state_.time = now;
          state_.lastX = x;
          state_.lastY = y;
        }
      } else if (up) {
        // A touch that first shows its movement in the frame that lifts it gives no click and no
        // drag.
        state_.state = kMouseIdle;
      } else {
        // The button goes down at the touch-down point, so the drag takes hold of what lay under
        // the finger. With a touch-down at x 100 and a move to 125, the press is at 100 and the
        // next frame moves the cursor.
        MoveTo(state_.downX, state_.downY);
        LeftButton(true);
        state_.state = kMouseDragging;
        state_.time = now;
        state_.lastX = x;
        state_.lastY = y;
      }
      break;
    }
    case kMouseDragging:
      MoveTo(x, y);
      if (up) {
        LeftButton(false);
        // Ending as a tap lets a touch soon after and close by start exactly at the drop point.
        state_.state = kMouseTapped;
        state_.time = now;
        state_.lastX = x;
        state_.lastY = y;
      }
      break;
    case kMouseRightClicked:
      MoveTo(x, y);
      if (up) state_.state = kMouseIdle;
      break;
    default:
      break;
  }
}

void MouseEmulation::IgnoreMouseTouch(uint32_t deviceId, uint8_t touchId) {
  // The button must go up before the state changes, since only the dragging state records that it
  // is held.
  if (state_.state == kMouseDragging) {
    MoveTo(state_.lastX, state_.lastY);
    LeftButton(false);
  }
  state_.state = kMouseIgnoring;
  state_.deviceId = deviceId;
  state_.touchId = touchId;
}

void MouseEmulation::ReleaseHeldButton() {
  if (state_.state == kMouseDragging) LeftButton(false);
  // The state becomes idle whatever it was, so a finger still down begins a new touch with its
  // next frame.
  state_.state = kMouseIdle;
}

void MouseEmulation::EndLostTouch() {
  // The cursor stays where the drag last took it.
  if (state_.state == kMouseDragging) LeftButton(false);
  // A touch lost before it was decided ends without a click.
  state_.state = kMouseIdle;
}

}  // namespace nuvix
