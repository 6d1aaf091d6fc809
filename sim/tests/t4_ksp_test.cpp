// The core-4 family of the generator, read back independently, loaded by the touch system and
// the core, rendered for the core's stages, and how the simulated frame answers a core-4
// request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/beam_renderer.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene_player.h"
#include "sim/scene/t6_render.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/touch_system.h"
#include "touchcore/variant_table.h"

namespace nuvix::sim {
namespace {

using t4::CTouchCoreT4;
using t4::ScanLine;

KspProfile Profile4(int edges) {
  KspProfile p;
  p.coreType = 4;
  p.edges = uint8_t(edges);
  return p;
}

// The profiles every test runs on: the built-in ones, the other corner kind, the largest grid
// and no grid.
std::vector<std::pair<std::string, KspProfile>> Profiles() {
  std::vector<std::pair<std::string, KspProfile>> out;
  for (const char* name : {"t4-2edge", "t4-3edge", "t4-4edge"}) {
    KspProfile p;
    std::string err;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(LoadKspProfile(name, &p, &err)) << err;
    out.push_back({name, p});
  }
  KspProfile p = Profile4(4);
  p.cornerKind = 7;
  out.push_back({"4 edges, corner kind 7", p});
  // Starting again from Profile4 drops the corner kind set above. The 16 x 8 grid gives 128 zones,
  // which fills the four 32-bit mask words exactly. The entry after it reuses this profile with
  // zero columns, so five rows still make no zones.
  p = Profile4(3);
  p.autoZones = false;
  p.zoneColumns = 16;
  p.zoneRows = 8;
  out.push_back({"3 edges, 16 x 8 zones", p});
  p.zoneColumns = 0;
  p.zoneRows = 5;
  out.push_back({"3 edges, no zones", p});
  return out;
}

int LinesOf(const ScanLine* l) {
  int n = 0;
  for (; l; l = l->next) ++n;
  return n;
}

class T4Ksp : public ::testing::Test {};

// Loads each blob by two routes, CTouchSystem::Load and the rig's Create, and holds both beam
// counts against the generator's model. The model numbers its line groups 1 and 2 while the core
// keeps two separate lists, so the lines are counted per group.
TEST_F(T4Ksp, KspgenBlobsLoadThroughTheTouchSystemAndCreate) {
  for (const auto& [name, p] : Profiles()) {
    SCOPED_TRACE(name);
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    CTouchSystem ts;
    EXPECT_TRUE(ts.Load(k.blob, nullptr));
    EXPECT_EQ(ts.WorkingBeamCount(), k.model.beams.size());

    coretest::CoreRig<CTouchCoreT4> rig(k.blob);
    ASSERT_EQ(rig.Create(), 0u);
    const CTouchCoreT4* c = rig.Core();
    EXPECT_EQ(c->beamCount, k.model.beams.size());
    EXPECT_EQ(c->zoneCount, k.model.geometry.zoneColumns * k.model.geometry.zoneRows);
    int groups[2] = {};
    for (const ModelLine& l : k.model.lines) ++groups[l.group - 1];
    EXPECT_EQ(LinesOf(c->scanLines1), groups[0]);
    EXPECT_EQ(LinesOf(c->scanLines2), groups[1]);
    for (uint16_t i = 0; i < c->beamCount; ++i) EXPECT_FALSE(c->beamStatusFirst[i] & t4::beam4::kNoLine) << i;
  }
}

// Section 3 read here on its own terms: the geometry header's bars, the zone blocks and the
// long-form lines. A beam's edge-A end is its receiver, its edge-B end its emitter.
TEST_F(T4Ksp, AnIndependentReadingMatchesTheBeamModel) {
  for (const auto& [name, p] : Profiles()) {
    SCOPED_TRACE(name);
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    std::string err;
    auto model = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(model) << err;
    const BeamModel& m = *model;
    EXPECT_EQ(m.coreType, 4);
    const std::vector<uint8_t>& b = k.blob;
    // Section 3 starts at the offset stored at byte 22. Its first four bytes give the header
    // length at +1 and the body length at +2, so the body and the scan-line table are found from
    // the blob's own lengths, not from constants shared with the generator.
    const size_t s3 = LoadU32(&b[22]), h = s3 + 4, body = h + b[s3 + 1];
    const size_t table = body + LoadU16(&b[s3 + 2]);
    const double bar1X = LoadI16(&b[h + 4]), bar2X = LoadI16(&b[h + 6]);
    const double bar2Y = LoadI16(&b[h + 8]), bar1Y = LoadI16(&b[h + 10]);
    const int zones = b[h + 28] * b[h + 29];
    ASSERT_EQ(LoadU16(&b[body]), 0xB0B0);

    ASSERT_EQ(LoadU16(&b[table]), m.beams.size());
    const int counts[2] = {b[table + 2], b[table + 3]};
    size_t at = table + 4;
    size_t line = 0, seen = 0;
    for (int g = 0; g < 2; ++g) {
      for (int n = 0; n < counts[g]; ++n, ++line) {
        ASSERT_LT(line, m.lines.size());
        const ModelLine& ml = m.lines[line];
        // A line opens with a 20-byte header that ends in the marker 0xFFFE, and its 16-byte beam
        // records follow.
        const uint8_t kind = b[at], cls = b[at + 1];
        EXPECT_TRUE(kind & 0x80);
        EXPECT_EQ(LoadU16(&b[at + 18]), 0xFFFE);
        EXPECT_EQ(cls, ml.angleClass);
        EXPECT_EQ(ml.group, g + 1);
        if (n == 0) {
          EXPECT_TRUE(cls == 1 || cls == 4) << "the first line of a group is straight";
        }
        at += 20;
        // The header is not asked for a beam count: a record whose index field is 0xFFFF ends the
        // line. That record takes 16 bytes too, and since break skips the loop's own step, the
        // addition after the loop moves past it to the next line header.
        for (uint16_t slot = 0;; ++slot, at += 16) {
          const uint16_t index = LoadU16(&b[at + 14]);
          if (index == 0xFFFF) break;
          ASSERT_LT(index, m.beams.size());
          const ModelBeam& mb = m.beams[index];
          // Each end has two coordinates, at +0 and +4 for edge A and at +2 and +6 for edge B, and
          // the model keeps their midpoint. Dividing by 2.0 keeps half units: 3 and 6 give 4.5.
          const double a = (LoadI16(&b[at]) + LoadI16(&b[at + 4])) / 2.0;
          const double e = (LoadI16(&b[at + 2]) + LoadI16(&b[at + 6])) / 2.0;
          PointD atA, atB;
          // The record gives the position along a bar, and the class decides which bar supplies
          // the other coordinate. Classes 1 to 3 join the two Y bars, 4 to 6 the two X bars, and
          // the higher ones join one of each across a corner.
          if (cls <= 3)
            atA = {a, bar2Y}, atB = {e, bar1Y};
          else if (cls <= 6)
            atA = {bar2X, a}, atB = {bar1X, e};
          else if (cls == 7)
            atA = {a, bar2Y}, atB = {bar1X, e};
          else
            atA = {bar1X, a}, atB = {e, bar1Y};
          EXPECT_EQ(mb.line, int32_t(line));
          EXPECT_EQ(mb.slot, slot);
          EXPECT_DOUBLE_EQ(mb.receiver.x, atA.x) << index;
          EXPECT_DOUBLE_EQ(mb.receiver.y, atA.y) << index;
          EXPECT_DOUBLE_EQ(mb.emitter.x, atB.x) << index;
          EXPECT_DOUBLE_EQ(mb.emitter.y, atB.y) << index;
          ++seen;
        }
        at += 16;
      }
    }
    EXPECT_EQ(line, m.lines.size());
    // A beam's line and slot had to match its record, so an index listed twice would have failed
    // above. The equal count then means that each beam has exactly one record.
    EXPECT_EQ(seen, m.beams.size());

    // Zone k's block names bit k; a beam carries bit k when its band reaches the block's
    // rectangle (sampled along the beam, to within one sample step).
    const double half = b[h + 1] / 2.0;
    for (int z = 0; z < zones; ++z) {
      // Blocks start 346 bytes into the body and take 32 bytes each, with four mask words first
      // and the rectangle in the last eight bytes. Zone 40, for example, sets bit 8 of word 1 and
      // leaves the other words zero.
      const uint8_t* blk = &b[body + 346 + 32 * size_t(z)];
      for (int w = 0; w < 4; ++w) EXPECT_EQ(LoadU32(blk + 4 * w), w == z / 32 ? 1u << (z % 32) : 0u) << z;
      // Growing the rectangle by half the band width on each side lets the beam's centre line
      // stand for its whole band in the distance test.
      const double x0 = LoadI16(blk + 24) - half, y0 = LoadI16(blk + 26) - half;
      const double x1 = LoadI16(blk + 28) + half, y1 = LoadI16(blk + 30) + half;
      for (const ModelBeam& mb : m.beams) {
        const bool bit = (mb.zoneWords[z / 32] >> (z % 32)) & 1;
        constexpr int kSamples = 400;
        const double len = std::hypot(mb.emitter.x - mb.receiver.x, mb.emitter.y - mb.receiver.y);
        double nearest = 1e9;
        for (int s = 0; s <= kSamples; ++s) {
          const double t = double(s) / kSamples;
          const double x = mb.receiver.x + t * (mb.emitter.x - mb.receiver.x);
          const double y = mb.receiver.y + t * (mb.emitter.y - mb.receiver.y);
          const double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
          nearest = std::min(nearest, std::hypot(dx, dy));
        }
        // The two checks are not exact opposites. A sample inside the rectangle requires the bit,
        // but the bit requires only a sample within one step, len / 400, because a beam can clip a
        // corner between two samples.
        if (nearest == 0) {
          EXPECT_TRUE(bit) << "beam " << mb.index << " zone " << z;
        }
        if (bit) {
          EXPECT_LE(nearest, len / kSamples) << "beam " << mb.index << " zone " << z;
        }
      }
    }
    for (const ModelBeam& mb : m.beams)
      for (int w = zones / 32 + 1; w < 4; ++w) EXPECT_EQ(mb.zoneWords[w], 0u);
  }
}

// The core's stages up to ExtractShadows on frames rendered from the beam model: a disc gives,
// on every line where it darkens a beam fully, a Shadow whose edge-A span holds that beam.
TEST_F(T4Ksp, ARenderedDiscShadowsEveryLineItCrosses) {
  int cornerLinesCrossed = 0;
  for (int edges : {4, 3, 2}) {
    SCOPED_TRACE(edges);
    const KspResult k = GenerateKsp(Profile4(edges));
    ASSERT_TRUE(k.ok) << k.error;
    const BeamModel& m = k.model;
    const RectD area = m.TouchArea();
    const double w = area.right - area.left, hgt = area.bottom - area.top;
    const PointD spots[] = {{area.left + 0.5 * w, area.top + 0.5 * hgt},
                            {area.left + 0.12 * w, area.top + 0.85 * hgt},
                            {area.left + 0.1 * w, area.top + 0.2 * hgt},
                            {area.left + 0.8 * w, area.top + 0.3 * hgt}};
    for (const PointD& spot : spots) {
      // A new rig for each spot, so nothing the core kept from one disc carries over to the next.
      coretest::CoreRig<CTouchCoreT4> rig(k.blob);
      ASSERT_EQ(rig.Create(), 0u);
      CTouchCoreT4* c = rig.Core();
      c->rebaselineHold = 0xFFFFFFFFu;
      const std::vector<double> ambient(m.beams.size(), 200.0);
      std::vector<uint8_t> levels(m.beams.size());
      Contact disc;
      disc.x = spot.x;
      disc.y = spot.y;
      disc.rx = disc.ry = 1.5 * m.geometry.beamPitch;
      const std::vector<Contact> none, one = {disc};
      // Frames 0 to 119 are rendered without a contact at an even ambient level of 200. The disc,
      // three beam pitches across, is down in frame 120 only.
      for (uint32_t frame = 0; frame <= 120; ++frame) {
        const bool down = frame == 120;
        RenderLevelsT6(m, down ? one : none, ambient, T6Request{}, RenderOptions{}, frame, levels);
        c->beamLevels = levels.data();
        for (uint32_t& word : c->scannedZoneMask) word = 0xFFFFFFFFu;
        c->UpdateBeamStatus();
        c->ExtractShadows();
        // The last frame skips the rewinds, so what ExtractShadows left is still in place for the
        // checks below.
        if (!down) {
          c->arena->RewindLowToMark();
          c->arena->RewindScratch();
        }
      }
      size_t li = 0;
      for (const ScanLine* first : {c->scanLines1, c->scanLines2}) {
        for (const ScanLine* l = first; l; l = l->next, ++li) {
          ASSERT_LT(li, m.lines.size());
          // The line's fully dark beam nearest the disc's centre, by its edge-A midpoint.
          const ModelLine& ml = m.lines[li];
          // The loop takes the first beam in the line's order that the disc covers to at least
          // 0.999. A line without one is skipped, so nothing is asked of lines that are only
          // partly shaded.
          const ModelBeam* dark = nullptr;
          for (uint16_t index : ml.beams) {
            const ModelBeam& mb = m.beams[index];
            if (CoveredFraction(mb.emitter, mb.receiver, m.BandWidth(), one) < 0.999) continue;
            dark = &mb;
            break;
          }
          if (!dark) continue;
          if (ml.angleClass == 7 || ml.angleClass == 10) ++cornerLinesCrossed;
          // Edge A lies on an X bar for classes 4 to 6 and 10, so the position along it is a y.
          // For the other classes it lies on a Y bar and the position is an x.
          const bool alongY = ml.angleClass == 10 || (ml.angleClass >= 4 && ml.angleClass <= 6);
          const double a = alongY ? dark->receiver.y : dark->receiver.x;
          bool bracketed = false;
          for (int i = 0; i < l->shadowCount; ++i) {
            const LineShadow& s = l->firstShadow[i];
            bracketed = bracketed || (std::min(s.startA, s.endA) <= a && a <= std::max(s.startA, s.endA));
          }
          EXPECT_TRUE(bracketed) << "line " << li << " (class " << int(ml.angleClass) << "), disc at "
                                 << spot.x << ", " << spot.y << ", " << l->shadowCount << " Shadows";
        }
      }
      EXPECT_EQ(li, m.lines.size());
    }
  }
  // Lines without a fully dark beam are skipped, so without this count the corner lines could pass
  // by never being checked.
  EXPECT_GT(cornerLinesCrossed, 0);
}

TEST_F(T4Ksp, TheFrameLightsEveryLineAndTheRequestedZones) {
  const KspResult g = GenerateKsp(Profile4(4));
  ASSERT_TRUE(g.ok);
  ScenePlayer player(g.model, Scene{});
  const BeamModel& m = player.Model();
  std::vector<uint8_t> payload(player.PayloadLength());
  auto lit = [&](const ModelBeam& b) { return payload[b.index] != 0; };
  uint8_t words[16];
  std::fill(std::begin(words), std::end(words), uint8_t(0xFF));
  for (uint8_t byte : {uint8_t(0x01), uint8_t(0x00), uint8_t(0xFF)}) {
    ASSERT_EQ(player.RenderFrame(0, byte, words, payload), payload.size());
    for (const ModelBeam& b : m.beams) EXPECT_TRUE(lit(b)) << int(byte) << " " << b.index;
  }

  // One zone of the second mask word, whatever the byte: the first line of each group in
  // full, the others where they cross it; the reply names the words as received.
  std::fill(std::begin(words), std::end(words), uint8_t(0));
  const int zone = 40;
  ASSERT_LT(zone, m.geometry.zoneColumns * m.geometry.zoneRows);
  // Zone 40 is bit 40 - 32 = 8 of the second mask word, which starts at byte 4.
  StoreU32(words + 4, 1u << (zone - 32));
  ASSERT_EQ(player.RenderFrame(0, 0x01, words, payload), payload.size());
  int litOthers = 0, darkOthers = 0;
  for (const ModelBeam& b : m.beams) {
    const bool first = b.line == 0 || m.lines[size_t(b.line)].group != m.lines[size_t(b.line) - 1].group;
    const bool crosses = (b.zoneWords[1] >> (zone - 32)) & 1;
    EXPECT_EQ(lit(b), first || crosses) << b.index;
    if (!first) (crosses ? litOthers : darkOthers)++;
  }
  // Both kinds must occur, or the comparison above would hold without putting the zone bit to the
  // test.
  EXPECT_GT(litOthers, 0);
  EXPECT_GT(darkOthers, 0);
  uint8_t reply[16];
  ScenePlayer::ReplyWords(words, reply);
  EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(reply)));
}

TEST_F(T4Ksp, TheDriverRendersForTheZonesTheCoreAsksFor) {
  const KspResult g = GenerateKsp(Profile4(3));
  ASSERT_TRUE(g.ok);
  CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(g.blob, Scene{}, CoreSceneOptions{}, &err)) << err;
  auto* core = driver.CoreAs<CTouchCoreT4>();
  ASSERT_NE(core, nullptr);
  // As a request stage would: one zone, request byte 1.
  const int zone = 3;
  for (uint32_t& w : core->scanZoneMask) w = 0;
  core->scanZoneMask[0] = 1u << zone;
  core->edgeFlag = 0;
  core->scanRequestByte = 1;
  // The request fields have to be set before this feed, which hands them on; the payload rendered
  // for them arrives with the next one.
  ASSERT_TRUE(driver.Feed());
  driver.Step();
  ASSERT_TRUE(driver.Feed());  // rendered for the request the first feed handed back
  EXPECT_EQ(core->scannedZoneMask[0], 1u << zone);
  EXPECT_EQ(core->scannedZoneMask[1], 0u);
  const BeamModel& m = driver.Player().Model();
  for (const ModelBeam& b : m.beams) {
    const bool first = b.line == 0 || m.lines[size_t(b.line)].group != m.lines[size_t(b.line) - 1].group;
    EXPECT_EQ(driver.Handle()->currentInput->data[b.index] != 0, first || ((b.zoneWords[0] >> zone) & 1))
        << b.index;
  }
}

TEST_F(T4Ksp, ScenesRunThroughTheCoreOnEveryEdgeCount) {
  Scene scene;
  std::string err;
  ASSERT_TRUE(LoadScene("tap", &scene, &err)) << err;
  for (int edges : {2, 3, 4}) {
    const KspResult g = GenerateKsp(Profile4(edges));
    ASSERT_TRUE(g.ok);
    uint32_t frames = 0, refused = 0;
    SceneRunOptions options;
    options.frames = 40;
    // The callback counts its own calls, so a total of 40 shows that the run neither stopped early
    // nor went past options.frames, and refused adds up the refusals over the whole run.
    ASSERT_TRUE(RunSceneThroughCore(
        g.blob, scene, options,
        [&](const SceneFrameResult& r) {
          ++frames;
          refused += r.refused;
        },
        &err))
        << err;
    EXPECT_EQ(frames, 40u);
    EXPECT_EQ(refused, 0u);
  }
}

}  // namespace
}  // namespace nuvix::sim
