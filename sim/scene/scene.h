#pragma once
// Scripted touches: a scene is a list of strokes (one contact each: a fingertip disc or a palm
// ellipse moving along a path) with timing in frames, plus the light conditions of the frame
// and the changes of its light over time.
// Positions are fractions of the touch area (0..1, outside is off the area) so one scene runs
// on every frame layout; sizes and finger distances are in millimetres.
//
// Text form, one command per line, '#' starts a comment, values as key=value:
//   scene   warmup=200 tail=30 ambient=200 spread=0 noise=0 seed=1 leak=0.02
//   tap     at=F x=U y=V [r=MM] [len=F]
//   hold    at=F len=F x=U y=V [r=MM]
//   drag    at=F len=F path=U,V;U,V[;...] [r=MM]
//   pinch   at=F len=F x=U y=V from=MM to=MM [angle=DEG] [r=MM]
//   rotate  at=F len=F x=U y=V dist=MM from=DEG to=DEG [r=MM]
//   fingers at=F len=F n=N x=U y=V spacing=MM [angle=DEG] [r=MM]
//   cross   at=F len=F x=U y=V size=MM [r=MM]
//   palm    at=F len=F x=U y=V w=MM h=MM [angle=DEG]
//   light   at=F len=F to=LEVEL
// "at" counts frames from the end of the warm-up; a stroke is down for "len" frames.
//
// "light" moves every beam's unblocked level from the level in effect at frame "at" (at first
// the scene's ambient) to LEVEL (1..255, the unit of ambient), linearly over "len" frames, each
// beam in proportion to its own level: a fall from 160 to 120 scales every beam by 0.75. Frame
// at + k shows the share (k + 1) / len of the change, so len=1 is a step at frame "at" and the
// light reaches LEVEL in the change's last frame; it stays there until the next light line,
// also past the end of the scene. Spread, noise and seed keep their meaning (noise is no
// larger or smaller in dim light); a beam's level stays within 1..255 (bright light saturates).
// Light lines follow each other in time: each starts at or after the frame the one before it
// ends (at >= previous at + len), so a line out of order or overlapping the one before it is
// refused. The tail counts from the end of the last stroke or light change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix::sim {

struct BeamModel;

enum class ContactKind : uint8_t { Disc, Ellipse };

// A point of a stroke's path: a touch-area fraction plus an offset in millimetres.
struct PathPoint {
  double u = 0, v = 0;
  double dxMm = 0, dyMm = 0;
};

struct Stroke {
  uint32_t start = 0;   // frames after the warm-up
  uint32_t length = 1;  // frames down, at least 1
  ContactKind kind = ContactKind::Disc;
  double radiusMm = 4;               // disc
  double widthMm = 0, heightMm = 0;  // ellipse: full axes
  double angleDeg = 0;               // ellipse rotation
  std::vector<PathPoint> path;       // at least one point, walked at constant speed
  int sourceLine = 0;
};

struct SceneSettings {
  uint32_t warmup = 200;  // frames without touches before the script starts (baselines learnt)
  uint32_t tail = 30;     // frames without touches after the last stroke
  double ambient = 200;   // mean unblocked level of a beam
  double spread = 0;      // per-beam spread of the unblocked level (+-)
  double noise = 0;       // per-frame noise amplitude (+-), seeded
  uint32_t seed = 1;
  double leak = 0.02;  // share of the light a fully covered beam still sees
};

// One light line: every beam's level moves to `level` over `length` frames from `start`.
struct LightChange {
  uint32_t start = 0;   // frames after the warm-up
  uint32_t length = 1;  // frames, at least 1 (1: a step)
  double level = 200;   // the level reached, unit of ambient
  int sourceLine = 0;
};

struct Scene {
  std::string name;
  SceneSettings settings;
  std::vector<Stroke> strokes;
  std::vector<LightChange> light;  // in time order, none overlapping the next

  // Warm-up, the script (strokes and light changes) and the tail.
  uint32_t FrameCount() const;
  // The light level in effect in frame frameIndex (counted from the first warm-up frame), in
  // the unit of ambient: the ambient itself before the first light change.
  double LightLevelAt(uint32_t frameIndex) const;
};

// A contact placed on the frame in one frame, in device units.
struct Contact {
  ContactKind kind = ContactKind::Disc;
  double x = 0, y = 0;
  double rx = 0, ry = 0;  // semi-axes (a disc has rx = ry)
  double angle = 0;       // radians
  int stroke = -1;
};

struct SceneParseResult {
  bool ok = false;
  Scene scene;
  int errorLine = 0;  // 1-based line of the first error
  std::string error;  // "line N: ..."
};

SceneParseResult ParseScene(std::string_view text);

// Built-in scenes by name: tap, hold, drag, pinch, rotate, fingers, cross, palm, offarea.
std::optional<std::string_view> BuiltinSceneText(std::string_view name);
std::vector<std::string_view> BuiltinSceneNames();

// A built-in name, or else the path of a scene file. False with a message on failure.
bool LoadScene(const std::string& nameOrPath, Scene* out, std::string* error);

// The contacts down in frame frameIndex (counted from the first warm-up frame).
std::vector<Contact> ContactsAt(const Scene& scene, const BeamModel& model, uint32_t frameIndex);

}  // namespace nuvix::sim
