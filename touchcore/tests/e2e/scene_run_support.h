#pragma once
// Scenes run through a core for the acceptance tests: a scene text played on a family's
// frame, its reports grouped into touches (sessions), and the checks the tests share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene.h"
#include "touchcore/touch_point.h"

namespace nuvix::e2e {

using namespace nuvix::sim;

// One touch identifier's life: the frames and states it was reported with.
struct Report {
  uint32_t frame;
  ScenePoint point;
};

struct SceneRun {
  double pitch = 0;
  double width = 0, height = 0;  // touch area, raw points lie in 0..width, 0..height
  uint32_t warmup = 0;
  std::vector<SceneFrameResult> frames;

  // Every report of every identifier, in order; a new session starts at each down.
  std::vector<std::vector<Report>> Sessions() const {
    std::vector<std::vector<Report>> out;
    std::map<uint8_t, size_t> open;
    for (const SceneFrameResult& f : frames) {
      for (const ScenePoint& p : f.points) {
        auto it = open.find(p.id);
        if (p.state == kTouchDown || it == open.end()) {
          out.push_back({});
          it = open.insert_or_assign(p.id, out.size() - 1).first;
        }
        out[it->second].push_back({f.frame, p});
        if (p.state == kTouchUp) open.erase(it);
      }
    }
    return out;
  }
  // First frame with a contact of the script, and the first frame after the last one.
  uint32_t FirstContact() const {
    for (const SceneFrameResult& f : frames)
      if (!f.truth.empty()) return f.frame;
    return UINT32_MAX;
  }
  uint32_t LiftFrame() const {
    uint32_t last = 0;
    for (const SceneFrameResult& f : frames)
      if (!f.truth.empty()) last = f.frame;
    return last + 1;
  }
};

// Core type 4 scans every zone for the first 5 s after a start (its scan hold); its scenes
// begin after that, so that touches are followed while only the requested zones are lit.
inline void WarmPastScanHold(const FrameFamily& fam, Scene& scene, uint32_t fps) {
  if (fam.coreType == 4) scene.settings.warmup = std::max(scene.settings.warmup, fps * 11 / 2);
}

// A scene text as a family's frame plays it: warmed up past the core's start-up scans.
inline Scene FamilyScene(const FrameFamily& fam, const std::string& text, uint32_t fps = 200) {
  SceneParseResult parsed = ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  WarmPastScanHold(fam, parsed.scene, fps);
  // A core that scans in full for 3 s after its start is warmed up past that, so its touches
  // are followed on the lines and zones it asks for.
  if (fam.Has(kFullScanStart))
    parsed.scene.settings.warmup = std::max(parsed.scene.settings.warmup, fps * 16 / 5);
  return parsed.scene;
}

// The frame's pitch and touch area in a run's record.
inline void TakeFrameSize(SceneRun& run, const KspResult& k) {
  run.pitch = k.model.geometry.beamPitch;
  const RectD area = k.model.TouchArea();
  run.width = area.right - area.left;
  run.height = area.bottom - area.top;
}

inline SceneRun RunText(const FrameFamily& fam, const std::string& text, uint8_t maxTouches = 10,
                        const HardwareDevConfig* config = nullptr, uint32_t fps = 200) {
  SceneRun run;
  const KspResult k = GenerateKsp(FamilyProfile(fam));
  EXPECT_TRUE(k.ok) << k.error;
  const Scene scene = FamilyScene(fam, text, fps);
  TakeFrameSize(run, k);
  run.warmup = scene.settings.warmup;
  SceneRunOptions options;
  options.maxTouches = maxTouches;
  options.config = config;
  options.framesPerSecond = fps;
  std::string err;
  const bool ok = RunSceneThroughCore(
      k.blob, scene, options, [&](const SceneFrameResult& r) { run.frames.push_back(r); }, &err);
  EXPECT_TRUE(ok) << err;
  return run;
}

inline double Distance(const ScenePoint& p, const Contact& c) { return std::hypot(p.x - c.x, p.y - c.y); }

// The truth contact nearest to a point in its frame.
inline const Contact* Nearest(const SceneFrameResult& f, const ScenePoint& p) {
  const Contact* best = nullptr;
  for (const Contact& c : f.truth)
    if (!best || Distance(p, c) < Distance(p, *best)) best = &c;
  return best;
}

// Down first, moves between, exactly one up at the end.
inline void ExpectLifecycle(const std::vector<Report>& s, const std::string& what) {
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().point.state, kTouchDown) << what;
  EXPECT_EQ(s.back().point.state, kTouchUp) << what << ": lifted once";
  for (size_t i = 1; i + 1 < s.size(); ++i)
    EXPECT_EQ(s[i].point.state, kTouchMove) << what << " report " << i;
}

// Live touches (down, not yet up) after each frame never outnumber the contacts down in it or
// in the five frames before (an up may follow a lift by that much).
inline void ExpectNoExtraTouches(const SceneRun& run, const std::string& what) {
  std::set<uint8_t> live;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      if (p.state == kTouchUp)
        live.erase(p.id);
      else
        live.insert(p.id);
    }
    size_t contacts = 0;
    for (uint32_t back = 0; back <= 5 && back <= f.frame; ++back)
      contacts = std::max(contacts, run.frames[f.frame - back].truth.size());
    EXPECT_LE(live.size(), contacts) << what << ", frame " << f.frame;
  }
}

// No point of a run lies more than one beam pitch outside the touch area.
inline void ExpectPointsWithinAPitchOfTheArea(const SceneRun& run, const std::string& what) {
  int off = 0;
  double farthest = 0;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) {
      const double out = std::max({-double(p.x), p.x - run.width, -double(p.y), p.y - run.height, 0.0});
      if (out > run.pitch) ++off;
      farthest = std::max(farthest, out);
    }
  EXPECT_EQ(off, 0) << what << ": points more than a pitch off the area, the farthest " << farthest
                    << " device units (pitch " << run.pitch << ")";
}

// RunText on a frame profile instead of the family's frame; the family gives the warm-up its
// core type needs.
inline SceneRun RunTextOnProfile(const FrameFamily& fam, const KspProfile& p, const std::string& text) {
  SceneRun run;
  const KspResult k = GenerateKsp(p);
  EXPECT_TRUE(k.ok) << k.error;
  const Scene scene = FamilyScene(fam, text);
  TakeFrameSize(run, k);
  run.warmup = scene.settings.warmup;
  std::string err;
  const bool ok = RunSceneThroughCore(
      k.blob, scene, SceneRunOptions{}, [&](const SceneFrameResult& r) { run.frames.push_back(r); }, &err);
  EXPECT_TRUE(ok) << err;
  return run;
}

// A named frame profile of kspgen (or a profile file).
inline KspProfile NamedProfile(const std::string& profile) {
  KspProfile p;
  std::string err;
  EXPECT_TRUE(LoadKspProfile(profile, &p, &err)) << err;
  return p;
}

inline SceneRun RunTextOnProfile(const FrameFamily& fam, const std::string& profile,
                                 const std::string& text) {
  return RunTextOnProfile(fam, NamedProfile(profile), text);
}

// A frame to play scenes on: a family of the table, or another frame of a core type beside it.
struct SceneLayout {
  std::string name;
  FrameFamily family;
  KspProfile profile;
};

inline void PrintTo(const SceneLayout& l, std::ostream* os) { *os << l.name; }

// Every family of the table that yields points, and the other shapes and large frames of core
// types 1 and 2.
inline std::vector<SceneLayout> FamiliesAndScanLevelFrames() {
  std::vector<SceneLayout> out;
  for (const FrameFamily& f : FamiliesWith(kYieldsPoints)) out.push_back({f.name, f, FamilyProfile(f)});
  constexpr uint32_t kTwelve = kYieldsPoints | kScanLevels | kZoneRequests;
  const FrameFamily t1{"type1", 1, 4, kTwelve}, t2{"type2", 2, 4, kTwelve};
  out.push_back({"type1_2edge", {"type1_2edge", 1, 2, kTwelve}, NamedProfile("t1-2edge")});
  out.push_back({"type2_3edge", {"type2_3edge", 2, 3, kTwelve}, NamedProfile("t2-3edge")});
  out.push_back({"type1_4edge_large", t1, LargeFrameProfile(1)});
  out.push_back({"type2_4edge_large", t2, LargeFrameProfile(2)});
  out.push_back({"type2_profile_large", t2, NamedProfile("t2-large")});
  KspProfile wide;
  wide.coreType = 1;
  wide.edges = 4;
  wide.xNodes = 120;
  wide.yNodes = 68;
  out.push_back({"type1_4edge_120x68", t1, wide});
  return out;
}

// Every core type on each shape it has and on its large frame. Core types 3 and 5 need both
// axis groups, and core type 8 confirms only touches that lines of both groups cross: four
// edges only.
inline constexpr FrameFamily kEveryShape[] = {
    {"type1_4edge", 1, 4, 0},
    {"type1_3edge", 1, 3, 0},
    {"type1_2edge", 1, 2, 0},
    {"type1_large", 1, 4, kLargeFrame},
    {"type2_4edge", 2, 4, 0},
    {"type2_3edge", 2, 3, 0},
    {"type2_2edge", 2, 2, 0},
    {"type2_large", 2, 4, kLargeFrame},
    {"type3_4edge", 3, 4, 0},
    {"type3_large", 3, 4, kLargeFrame},
    {"type4_4edge", 4, 4, 0},
    {"type4_3edge", 4, 3, 0},
    {"type4_2edge", 4, 2, 0},
    {"type4_large", 4, 4, kLargeFrame},
    {"type5_4edge", 5, 4, 0},
    {"type5_large", 5, 4, kLargeFrame},
    {"type6_4edge", 6, 4, kFullScanStart},
    {"type6_3edge", 6, 3, kFullScanStart},
    {"type6_2edge", 6, 2, kFullScanStart},
    {"type6_large", 6, 4, kFullScanStart | kLargeFrame},
    {"type7_4edge", 7, 4, 0},
    {"type7_3edge", 7, 3, 0},
    {"type7_2edge", 7, 2, 0},
    {"type7_large", 7, 4, kLargeFrame},
    {"type8_4edge", 8, 4, 0},
    {"type8_large", 8, 4, kLargeFrame},
    {"type9_4edge", 9, 4, 0},
    {"type9_3edge", 9, 3, 0},
    {"type9_2edge", 9, 2, 0},
    {"type9_large", 9, 4, kLargeFrame},
};

// The frames of every shape whose core type is one of `cores`.
inline std::vector<FrameFamily> ShapesOfCoreTypes(std::initializer_list<uint8_t> cores) {
  std::vector<FrameFamily> out;
  for (const FrameFamily& f : kEveryShape)
    if (std::find(cores.begin(), cores.end(), f.coreType) != cores.end()) out.push_back(f);
  return out;
}

// Every core type on its 4-edge frame and its large frame.
inline constexpr FrameFamily kFourEdgeShapes[] = {
    {"type1_4edge", 1, 4, 0},
    {"type1_large", 1, 4, kLargeFrame},
    {"type2_4edge", 2, 4, 0},
    {"type2_large", 2, 4, kLargeFrame},
    {"type3_4edge", 3, 4, 0},
    {"type3_large", 3, 4, kLargeFrame},
    {"type4_4edge", 4, 4, 0},
    {"type4_large", 4, 4, kLargeFrame},
    {"type5_4edge", 5, 4, 0},
    {"type5_large", 5, 4, kLargeFrame},
    {"type6_4edge", 6, 4, kFullScanStart},
    {"type6_large", 6, 4, kFullScanStart | kLargeFrame},
    {"type7_4edge", 7, 4, 0},
    {"type7_large", 7, 4, kLargeFrame},
    {"type8_4edge", 8, 4, 0},
    {"type8_large", 8, 4, kLargeFrame},
    {"type9_4edge", 9, 4, 0},
    {"type9_large", 9, 4, kLargeFrame},
};

}  // namespace nuvix::e2e
