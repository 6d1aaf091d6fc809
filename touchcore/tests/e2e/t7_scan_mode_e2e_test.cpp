// Core type 7's scan requests on rendered frames: every frame is rendered for the word the core
// handed back with the feed before it, and the core reads what that frame scanned. After a
// start the frame scans in full while the core counts down 1,500 ms; the discs go down later,
// on frames lit as the idle core asks, and stay reported while the core limits the classes
// (and, on frames with zones, the zones, but for one frame in 40 ms that lights every zone)
// under them; once the lift's holds are over every zone is asked for again and at least every
// third frame lights every beam.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_zone_marks.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/touch_point.h"

namespace nuvix::sim {
// A family prints as its name in test messages.
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using t7::CTouchCoreT7;

// Does the frame light this beam for the word? Its line's class must not exceed the word's
// class bits; with only some zones named, it must cross one of them (or no zone at all).
bool Lit(const BeamModel& model, const ModelBeam& b, uint32_t word) {
  if (ScanLevelBits(b.level) > ScanLevelOf(word)) return false;
  const uint32_t all = model.AllZoneBits();
  if ((ScanZonesOf(word) & all) == all || b.zoneMask == 0) return true;
  return (b.zoneMask & ScanZonesOf(word)) != 0;
}

// The request bits of the zone holding a point (core coordinates), 0 when none does.
uint32_t ZoneBitsAt(const CTouchCoreT7& c, int32_t x, int32_t y) {
  for (const ScanZone* z = c.zones; z && z != c.zonesEnd; ++z) {
    const ZoneRect r = ZoneRectOf(*z);
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
      return (LoadU32(z->descriptor) << 1) & kScanZoneMask;
  }
  return 0;
}

struct Row {
  const char* what;
  const char* scene;  // down 2 s after the start (400 frames at 200 a second), past the countdown
  size_t discs;
  uint32_t classWhileReported;
};

const Row kRows[] = {
    {"two discs dragged",
     "scene warmup=400 tail=240\n"
     "drag at=0 len=300 path=0.3,0.3;0.35,0.7 r=4\n"
     "drag at=0 len=300 path=0.7,0.7;0.65,0.3 r=4\n",
     2, 0x20000000},
    {"five fingers",
     "scene warmup=400 tail=240\nfingers at=0 len=300 n=5 x=0.5 y=0.5 spacing=22 angle=10 r=4\n", 5,
     0x40000000},
};

class T7ScanModeChanges : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(T7ScanModeChanges, FramesFollowTheRequestsUnderTwoAndFiveDiscs) {
  const KspResult k = GenerateKsp(FamilyProfile(GetParam()));
  ASSERT_TRUE(k.ok) << k.error;
  const bool zoned = GetParam().Has(kZoneRequests);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    SceneParseResult parsed = ParseScene(row.scene);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    CoreSceneDriver driver;
    std::string err;
    ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
    const CTouchCoreT7* c = driver.CoreAs<CTouchCoreT7>();
    ASSERT_NE(c, nullptr);
    const BeamModel& model = driver.Player().Model();
    const uint32_t frames = driver.Player().FrameCount();

    uint32_t lift = 0;
    for (uint32_t f = 0; f < frames; ++f)
      if (!driver.TruthAt(f).empty()) lift = f + 1;
    ASSERT_GT(lift, 0u);

    uint32_t allReported = UINT32_MAX;  // first frame reporting every disc
    uint32_t limitedBy = UINT32_MAX;    // first frame asked for fewer classes
    uint32_t lastWide = UINT32_MAX;     // last untouched frame asked for classes up to 2
    uint32_t lastWhole = UINT32_MAX;    // last reported frame asked for every zone
    uint32_t someZones = 0;             // reported frames asked for some zones only
    std::vector<bool> fullScan(frames, false);
    std::set<uint8_t> live, ids;  // touches down after the frame; every identifier reported
    for (uint32_t f = 0; f < frames; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      const uint32_t asked = driver.ScanRequest()[0];
      const uint32_t next = c->scanMode | c->zoneRequest;
      ASSERT_TRUE(driver.Feed());
      // The feed hands back the word of the core's last frame; the core takes in what this
      // frame scanned.
      EXPECT_EQ(driver.ScanRequest()[0], next);
      EXPECT_EQ(c->frameScanMode, ScanLevelOf(asked));
      EXPECT_EQ(c->frameZones, ScanZonesOf(asked));
      // The frame lit exactly the beams the word asked for; a lit beam never reads 0.
      int wrong = 0, dark = 0;
      for (const ModelBeam& b : model.beams) {
        if (b.line < 0) continue;
        const bool lit = Lit(model, b, asked);
        wrong += lit != (c->levels[b.index] != 0);
        dark += !lit;
      }
      EXPECT_EQ(wrong, 0) << std::hex << asked;
      fullScan[f] = dark == 0;

      const uint32_t ms = driver.FrameValue(f);
      if (f >= 1 && ms < 1500) {
        EXPECT_EQ(asked, 0xFFFFFFFEu) << "every class and zone while the start counts down";
      }
      if (ScanLevelOf(asked) < t7::kAllClasses && limitedBy == UINT32_MAX) limitedBy = f;
      // Untouched after the countdown: class 0, and classes up to 2 every third frame.
      if (ms >= 1600 && driver.TruthAt(f).empty() && f < lift) {
        const uint32_t level = ScanLevelOf(asked);
        EXPECT_TRUE(level == 0 || level == 0x40000000u) << std::hex << asked;
        if (level != 0) {
          if (lastWide != UINT32_MAX) {
            EXPECT_EQ(f - lastWide, 3u) << "one frame in three scans classes up to 2";
          }
          lastWide = f;
        }
      }

      const std::vector<Contact> truth = driver.TruthAt(f);
      driver.Step();
      std::vector<ScenePoint> points;
      driver.Collect(&points);
      for (const ScenePoint& p : points) {
        ids.insert(p.id);
        if (p.state == kTouchUp)
          live.erase(p.id);
        else
          live.insert(p.id);
      }
      if (allReported == UINT32_MAX && live.size() == row.discs) allReported = f;

      if (allReported != UINT32_MAX && f >= allReported + 20 && f < lift) {
        EXPECT_EQ(live.size(), row.discs) << "every disc stays reported";
        EXPECT_EQ(ScanLevelOf(asked), row.classWhileReported) << std::hex << asked;
        if (zoned && ScanZonesOf(asked) == kScanZoneMask) {
          // Every 40 ms (8 frames) one frame lights every zone, where a finger landing shows.
          if (lastWhole != UINT32_MAX) {
            EXPECT_EQ(f - lastWhole, 8u) << "one frame lighting every zone in 40 ms";
          }
          lastWhole = f;
        } else if (zoned) {
          ++someZones;
          for (const Contact& t : truth) {
            const uint32_t bits =
                ZoneBitsAt(*c, int32_t(t.x) + c->header.originX, int32_t(t.y) + c->header.originY);
            EXPECT_NE(bits & asked, 0u) << "the zone under the disc at " << t.x << "," << t.y << " is held";
          }
        } else {
          EXPECT_EQ(ScanZonesOf(asked), kScanZoneMask) << "no zone requests on this frame";
        }
      }
      // Once the released Tracks' 500 ms hold is over, every zone is asked for and at least
      // every third frame lights every beam.
      if (f >= lift + 120) {
        EXPECT_EQ(ScanZonesOf(asked), kScanZoneMask) << std::hex << asked;
        EXPECT_TRUE(fullScan[f] || fullScan[f - 1] || fullScan[f - 2]) << "a full scan within three frames";
        EXPECT_TRUE(live.empty());
      }
    }
    EXPECT_NE(lastWide, UINT32_MAX) << "untouched, classes up to 2 are scanned too";
    if (zoned) {
      EXPECT_NE(lastWhole, UINT32_MAX) << "every zone is lit now and then under the discs";
      EXPECT_GT(someZones, 0u) << "some zones only in the other frames";
    }
    ASSERT_NE(limitedBy, UINT32_MAX);
    EXPECT_LE(driver.FrameValue(limitedBy), 1510u) << "the class limit follows the 1,500 ms countdown";
    ASSERT_NE(allReported, UINT32_MAX) << "every disc is reported";
    EXPECT_EQ(ids.size(), row.discs) << "one identifier per disc, no ghost";
    EXPECT_LE(allReported + 20, lift);
  }
}

std::vector<FrameFamily> Type7Families() {
  std::vector<FrameFamily> out;
  for (const FrameFamily& f : FrameFamilies())
    if (f.coreType == 7) out.push_back(f);
  return out;
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, T7ScanModeChanges, ::testing::ValuesIn(Type7Families()), Name);

}  // namespace
}  // namespace nuvix
