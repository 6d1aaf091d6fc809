#pragma once
// One screen calibration run as plain state: the tiles of every display (one per display,
// rows x columns on a video wall), the touch intake, the four targets of the current tile
// with their animation, the two buttons and the message line of the target window, the
// pointer moving and resizing that window, and the measured entries per device. A 33 ms
// tick drives it; the time comes in with each tick. The windows that show it
// (panel/ui/calibration_window.*) implement CalibrationView and feed it frames, keys and
// the mouse.
#include <array>
#include <cstdint>
#include <list>
#include <vector>

#include "panel/core/calibration_geometry.h"
#include "sdk/include/TouchLinkV7.h"

namespace nuvix {

struct CalScreenRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const CalScreenRect&) const = default;
};

// One display as the run needs it.
struct CalDisplay {
  CalScreenRect monitor;  // on the virtual desktop
  int rotation = 0;       // degrees
  int rows = 1, cols = 1;
};

// Tile states in the status window.
inline constexpr uint8_t kTileInCalibration = 0;
inline constexpr uint8_t kTileCalibrated = 1;
inline constexpr uint8_t kTileToBeCalibrated = 4;
inline constexpr uint8_t kTileTouchDisabled = 5;

struct CalTileStatus {
  CalScreenRect rect;
  uint8_t state = kTileToBeCalibrated;
};

struct CalTile {
  uint8_t displayIndex = 0;
  uint8_t indexInDisplay = 0;  // row by row
  int rotation = 0;
  CalScreenRect rect;     // the tile
  CalScreenRect monitor;  // its display
  size_t status = 0;      // index into the status list
};

// Finish states.
inline constexpr uint8_t kCalRunning = 0;
inline constexpr uint8_t kCalDone = 1;
inline constexpr uint8_t kCalCancelled = 3;

// Target states.
inline constexpr uint8_t kTargetWaiting = 1;
inline constexpr uint8_t kTargetPressed = 2;
inline constexpr uint8_t kTargetDone = 3;

// Text ids of the target window.
inline constexpr uint32_t kCalTextInstruction = 418;
inline constexpr uint32_t kCalTextComplete = 419;
inline constexpr uint32_t kCalTextTarget = 420;
inline constexpr uint32_t kCalTextStartOver = 424;
inline constexpr uint32_t kCalTextSkip = 425;

struct CalTarget {
  bool dirty = false;
  int32_t x = 0, y = 0;  // centre, window pixels
  int32_t maxRadius = 180;
  uint32_t labelId = kCalTextTarget;
  bool active = false;
  uint8_t state = kTargetWaiting;
  int32_t radius = 180;
  uint8_t opacity = 5;
  uint8_t glow = 15;
  float ringAngle = 0, arcAngle = 0;

  void Setup(int32_t cx, int32_t cy);
  void Animate();
};

// Button states.
inline constexpr uint8_t kCalButtonNormal = 1;
inline constexpr uint8_t kCalButtonPressed = 2;
inline constexpr uint8_t kCalButtonHover = 3;

struct CalWindowButton {
  bool dirty = false;
  uint32_t textId = 0;
  int32_t x = 0, y = 0, width = 0, height = 30;
  uint8_t state = kCalButtonNormal;
  float fontSize = 14;
  uint32_t colour = 0xFFFFFFFF;  // ARGB
  uint8_t glow = 120;

  void Setup(uint32_t text, int32_t bx, int32_t by, int32_t w);
  void Animate();
  int32_t Right() const { return x + width; }
  int32_t Bottom() const { return y + height; }
  // Inside, edges excluded.
  bool Contains(int32_t px, int32_t py) const { return px > x && px < Right() && py > y && py < Bottom(); }
};

struct CalMessageLine {
  bool dirty = false;
  uint32_t textId = 0;  // 0: empty
  int32_t x = 0, y = 0, width = 400, height = 40;
  float fontSize = 16;
  uint32_t colour = 0xFEFFFFFF;
  uint8_t fade = 255;

  void Setup(uint32_t text, int32_t lx, int32_t ly);
  void SetText(uint32_t text);
  void Animate();
};

// The measured entries of one device; config is what goes to SetDeviceCalibrationConfig.
struct CalibrationResult {
  DeviceCalibrationConfig config{};
  CalMeasurement work{};
};

// Cursor shapes over the target window.
enum class CalCursor : int { kArrow, kSizeNwSe, kSizeNeSw, kSizeWe, kSizeNs };

// Drag-mode bits.
inline constexpr int kDragMove = 1;
inline constexpr int kDragLeft = 2;
inline constexpr int kDragRight = 4;
inline constexpr int kDragTop = 8;
inline constexpr int kDragBottom = 16;

inline constexpr int kCalEdgeWidth = 7;
inline constexpr int kCalMinWindowSize = 100;
inline constexpr uint32_t kCalFinishShowMs = 2500;
inline constexpr int kCalTickMs = 33;

// What the run asks of the windows that show it.
class CalibrationView {
 public:
  virtual ~CalibrationView() = default;
  // A tile starts (again): the target window goes topmost onto rect at its size, its
  // surfaces are made anew and everything is drawn.
  virtual void StartTileWindow(const CalScreenRect& rect) = 0;
  // The user dragged the window; its size stays.
  virtual void MoveTargetWindow(int32_t x, int32_t y) = 0;
  // The objects marked dirty are drawn (the run clears the marks afterwards).
  virtual void RedrawDirty() = 0;
  virtual void StatusChanged() = 0;
  // The run is over: hide the target window and close both.
  virtual void CloseWindows() = 0;
  virtual void SetCursorShape(CalCursor shape) = 0;
};

class CalibrationRun {
 public:
  // view: nullptr to run without windows.
  explicit CalibrationRun(CalibrationView* view = nullptr) : view_(view) {}
  void SetView(CalibrationView* view) { view_ = view; }

  // Drops what the last run left and cuts the displays into tiles; false when there is
  // none (a display of 0 rows or columns has none).
  bool BuildTiles(const std::vector<CalDisplay>& displays);
  // Starts the first tile (after BuildTiles gave tiles and the windows exist).
  void Begin();
  // A touch frame; false when no run is going on.
  bool OnTouchFrame(const TouchPointFrame& frame);
  // One timer tick at nowMs.
  void Tick(uint32_t nowMs);
  // Enter skips the tile; Esc cancels the run (the next tick closes the windows).
  void OnKeyDown(int key);
  void SkipTile();
  void RestartTile();
  // The target window closed: the finish state it ended with. Unless every tile was
  // handled the results are dropped.
  uint8_t Close();
  // Everything dropped.
  void FreeLists();

  // Pointer input: client pixels; screen pixels for moving and resizing.
  void OnMouseDown(int32_t x, int32_t y);
  void OnMouseUp(int32_t x, int32_t y);
  void OnMouseMove(int32_t x, int32_t y, int32_t screenX, int32_t screenY);
  int HitTestEdge(int32_t x, int32_t y) const;

  // Marks every object clean (after the view drew them).
  void ClearDirty();
  void AnimateAll();

  bool running() const { return running_; }
  uint8_t finishState() const { return finish_; }
  const std::vector<CalTile>& tiles() const { return tiles_; }
  const std::vector<CalTileStatus>& statuses() const { return statuses_; }
  int currentTile() const { return current_; }
  const CalScreenRect& windowRect() const { return window_; }
  const std::array<CalTarget, 4>& targets() const { return targets_; }
  const std::array<CalWindowButton, 2>& buttons() const { return buttons_; }
  const CalMessageLine& messageLine() const { return line_; }
  bool drawingMade() const { return drawing_; }
  int targetIndex() const { return targetIndex_; }
  bool deviceFixed() const { return deviceFixed_; }
  uint32_t deviceId() const { return deviceId_; }
  int32_t rawX() const { return rawX_; }
  int32_t rawY() const { return rawY_; }
  // Newest first.
  const std::list<CalibrationResult>& results() const { return results_; }
  const CalibrationResult* FindResult(uint32_t deviceId) const;

 private:
  // No path takes it twice; a second taker finds it held and does nothing.
  class Guard {
   public:
    explicit Guard(bool& held) : held_(held), taken_(!held) { held_ = true; }
    ~Guard() {
      if (taken_) held_ = false;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool taken() const { return taken_; }

   private:
    bool& held_;
    bool taken_;
  };

  void NextArea(bool fromFirst);
  void StartTile();
  void TileDone();
  void RestartInPlace();
  CalibrationResult* FindResult(uint32_t deviceId, bool make);

  CalibrationView* view_;
  bool lock_ = false;
  bool running_ = false;
  bool drawing_ = false;
  uint8_t finish_ = kCalRunning;
  bool finishTaken_ = false;
  uint32_t finishTime_ = 0;

  std::vector<CalTile> tiles_;
  std::vector<CalTileStatus> statuses_;  // in tile order (painted newest first)
  int current_ = -1;
  CalScreenRect window_;

  std::array<CalTarget, 4> targets_{};
  std::array<CalWindowButton, 2> buttons_{};
  CalMessageLine line_{};

  // Touch intake.
  bool deviceFixed_ = false, tracking_ = false, freshPress_ = false;
  uint32_t deviceId_ = 0;
  uint8_t touchId_ = 0;
  int targetIndex_ = 0;
  int32_t rawX_ = 0, rawY_ = 0;
  uint16_t xRange_ = 0, yRange_ = 0;

  // Pointer.
  bool pressed_ = false;
  int dragMode_ = 0;
  CalScreenRect dragStart_;  // the window when the press began
  int32_t pressX_ = 0, pressY_ = 0;

  std::list<CalibrationResult> results_;
};

}  // namespace nuvix
