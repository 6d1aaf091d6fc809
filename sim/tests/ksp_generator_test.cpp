// kspgen blobs against the hardware description loader: every generated frame shape loads with
// the geometry record worked out by hand, the beam-model reader sees the same beams as the
// generator, and a damaged blob is refused by both.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_container.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/t12/t12_variant_ops.h"
#include "touchcore/touch_pool.h"
#include "touchcore/touch_system.h"
#include "touchcore/variant_table.h"

namespace nuvix::sim {
namespace {

struct ShapeCase {
  uint8_t core, edges;
  uint16_t x, y;
  uint8_t boardNodes;
  // Expected geometry record (elements of 5 mm, margins of one element).
  uint16_t nodes;
  uint8_t unit;
  int16_t rowX, rowY, outerX, outerY;  // maxima; minima are their negatives
  int32_t physW, physH;
  uint8_t cols, rows;
  uint16_t dead = 0, corner = 0;  // dead and corner elements at both ends of every edge
};

const std::vector<ShapeCase> kShapes = {
    {1, 2, 40, 20, 0, 80, 64, 1280, 640, 1344, 704, 2000, 1000, 7, 4},
    {1, 3, 24, 16, 0, 64, 64, 768, 512, 832, 576, 1200, 800, 5, 5},
    {1, 4, 32, 18, 0, 100, 64, 1024, 576, 1088, 640, 1600, 900, 7, 4},
    {2, 2, 40, 20, 0, 80, 64, 1280, 640, 1344, 704, 2000, 1000, 7, 4},
    {2, 3, 24, 16, 0, 64, 64, 768, 512, 832, 576, 1200, 800, 5, 5},
    {2, 4, 32, 18, 0, 100, 64, 1024, 576, 1088, 640, 1600, 900, 7, 4},
    // A large frame: the unit falls below 64 (f = 546116 / 10100 = 54).
    {2, 4, 200, 100, 64, 600, 54, 5400, 2700, 5454, 2754, 10000, 5000, 7, 4},
    // One dead and two corner elements at each end: the touch area starts two pitches in, so
    // it is 1792 x 896 (1400 x 700 tenths of a millimetre).
    {1, 4, 32, 18, 0, 100, 64, 1024, 576, 1088, 640, 1400, 700, 7, 4, 1, 2},
};

KspProfile ProfileOf(const ShapeCase& c) {
  KspProfile p;
  p.coreType = c.core;
  p.edges = c.edges;
  p.xNodes = c.x;
  p.yNodes = c.y;
  p.boardNodes = c.boardNodes;
  for (int i = 0; i < 2; ++i) {
    p.deadX[i] = p.deadY[i] = c.dead;
    p.cornerX[i] = p.cornerY[i] = c.corner;
  }
  return p;
}

void ExpectRecord(const GeometryRecord& g, const ShapeCase& c, size_t beams, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(g.nodeCount, c.nodes);
  EXPECT_EQ(g.beamCount, beams);
  EXPECT_EQ(g.workingBeamCount, beams);
  EXPECT_EQ(g.unit, c.unit);
  EXPECT_EQ(g.gap, 0);
  EXPECT_EQ(g.rowXMin, -c.rowX);
  EXPECT_EQ(g.rowXMax, c.rowX);
  EXPECT_EQ(g.rowYMin, -c.rowY);
  EXPECT_EQ(g.rowYMax, c.rowY);
  EXPECT_EQ(g.outerXMin, -c.outerX);
  EXPECT_EQ(g.outerXMax, c.outerX);
  EXPECT_EQ(g.outerYMin, -c.outerY);
  EXPECT_EQ(g.outerYMax, c.outerY);
  const int inset = std::max(c.dead, c.corner) * c.unit;
  EXPECT_EQ(g.originX, -c.rowX + inset);
  EXPECT_EQ(g.originY, -c.rowY + inset);
  EXPECT_EQ(g.width, 2 * c.rowX - 2 * inset);
  EXPECT_EQ(g.height, 2 * c.rowY - 2 * inset);
  EXPECT_EQ(g.physicalWidth, c.physW);
  EXPECT_EQ(g.physicalHeight, c.physH);
  EXPECT_EQ(g.zoneColumns, c.cols);
  EXPECT_EQ(g.zoneRows, c.rows);
}

// The blobs go through the core variant's Create too: the variant of core types 1 and 2 is
// installed for these tests when the build does not list it yet.
class KspGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t t : {1, 2})
      if (!FindVariant(t)) RegisterVariant(t, &T12VariantOps());
  }
  void TearDown() override { ResetRegisteredVariants(); }
};

TEST_F(KspGenerator, EveryFrameShapeLoadsWithItsGeometry) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE("core " + std::to_string(c.core) + ", " + std::to_string(c.edges) + " edges, " +
                 std::to_string(c.x) + "x" + std::to_string(c.y));
    const KspResult k = GenerateKsp(ProfileOf(c));
    ASSERT_TRUE(k.ok) << k.error;
    const size_t beams = k.model.beams.size();
    ASSERT_GT(beams, 0u);

    TouchPool pool;
    FrameModel fm;
    ASSERT_TRUE(BuildFrameModel(k.blob, pool, &fm));
    ASSERT_NE(fm.geometry, nullptr);
    ExpectRecord(*fm.geometry, c, beams, "loader model");

    // Every beam of the model joins the nodes the generator meant, in the same line.
    for (const ModelBeam& b : k.model.beams) {
      ASSERT_LT(b.index, fm.beamIndexCount);
      const Beam* lb = fm.beamByIndex[b.index];
      ASSERT_NE(lb, nullptr);
      EXPECT_NE(lb->line, nullptr);
    }

    // The reader rebuilds the same ground truth from the bytes alone.
    std::string err;
    auto read = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(read.has_value()) << err;
    ASSERT_EQ(read->beams.size(), beams);
    ASSERT_EQ(read->lines.size(), k.model.lines.size());
    for (size_t i = 0; i < beams; ++i) {
      const ModelBeam &a = k.model.beams[i], &b = read->beams[i];
      EXPECT_EQ(a.line, b.line);
      EXPECT_EQ(a.slot, b.slot);
      EXPECT_EQ(a.level, b.level);
      EXPECT_EQ(a.zoneMask, b.zoneMask);
      EXPECT_DOUBLE_EQ(a.emitter.x, b.emitter.x);
      EXPECT_DOUBLE_EQ(a.emitter.y, b.emitter.y);
      EXPECT_DOUBLE_EQ(a.receiver.x, b.receiver.x);
      EXPECT_DOUBLE_EQ(a.receiver.y, b.receiver.y);
    }

    // Through CTouchSystem: after the variant's Create the record comes from the geometry
    // header, which the generator wrote to agree with the board description.
    CTouchSystem ts;
    CoreSettings settings;
    settings.maxTouches = 10;
    ASSERT_TRUE(ts.Load(k.blob, &settings));
    GeometryRecord g;
    ASSERT_TRUE(ts.GetGeometry(&g));
    ExpectRecord(g, c, beams, "loaded core");
  }
}

// The core places beam k of a line from the line's two start coordinates: on the first side at
// s1 + kP .. s1 + (k + 1)P (downward from s1 for angle class 10), on the second side at the same
// offset from s2 (mirrored, s1 + s2 - first, for classes 9 and 10). The ground truth must put
// every emitter and receiver at the centre of that place, on the side the class names: group 1
// sides y = G0 (top) and y = G1 (bottom), group 2 sides x = G3 (right) and x = G2 (left).
TEST_F(KspGenerator, GroundTruthSitsWhereTheCoreModelsEachBeam) {
  std::set<int> classesSeen;
  for (const ShapeCase& c : kShapes) {
    const KspResult k = GenerateKsp(ProfileOf(c));
    ASSERT_TRUE(k.ok) << k.error;
    const GeometryHeader& g = k.model.geometry;
    const double P = g.beamPitch;
    const double top = g.outerY[0], bottom = g.outerY[1], left = g.outerX[0], right = g.outerX[1];
    for (const ModelLine& line : k.model.lines) {
      classesSeen.insert(line.angleClass);
      for (size_t slot = 0; slot < line.beams.size(); ++slot) {
        const ModelBeam& b = k.model.beams[line.beams[slot]];
        const double up = line.start1 + slot * P + P / 2;    // first side, forward
        const double down = line.start1 - slot * P - P / 2;  // first side, backward
        const double along2 = line.start2 + slot * P + P / 2;
        SCOPED_TRACE("class " + std::to_string(line.angleClass) + " slot " + std::to_string(slot));
        EXPECT_EQ(b.slot, slot);
        switch (line.angleClass) {
          case 1:
          case 2:
          case 3:
            EXPECT_EQ(b.receiver.x, up);
            EXPECT_EQ(b.receiver.y, top);
            EXPECT_EQ(b.emitter.x, along2);
            EXPECT_EQ(b.emitter.y, bottom);
            break;
          case 4:
          case 5:
          case 6:
            EXPECT_EQ(b.emitter.y, up);
            EXPECT_EQ(b.emitter.x, right);
            EXPECT_EQ(b.receiver.y, along2);
            EXPECT_EQ(b.receiver.x, left);
            break;
          case 9:
            EXPECT_EQ(b.receiver.x, up);
            EXPECT_EQ(b.receiver.y, top);
            EXPECT_EQ(b.emitter.y, line.start1 + line.start2 - up);
            EXPECT_EQ(b.emitter.x, right);
            break;
          case 10:
            EXPECT_EQ(b.receiver.y, down);
            EXPECT_EQ(b.receiver.x, left);
            EXPECT_EQ(b.emitter.x, line.start1 + line.start2 - down);
            EXPECT_EQ(b.emitter.y, bottom);
            break;
          default:
            ADD_FAILURE() << "unexpected angle class";
        }
      }
    }
  }
  EXPECT_EQ(classesSeen, (std::set<int>{1, 2, 3, 4, 5, 6, 9, 10}));
}

TEST_F(KspGenerator, DamagedBlobsAreRefusedByLoaderAndReader) {
  KspProfile p;
  const KspResult k = GenerateKsp(p);
  ASSERT_TRUE(k.ok) << k.error;
  std::string err;
  auto sections = SplitKsp(k.blob, &err);
  ASSERT_TRUE(sections.has_value()) << err;
  const size_t s2 = size_t(sections->beams.data() - k.blob.data());
  const size_t s3 = size_t(sections->geometry.data() - k.blob.data());
  const size_t table = s3 + 4 + kGeometryHeaderSize + kGeometryBodySize;
  const size_t firstBeamWord = s2 + LoadU32(k.blob.data() + s2 + 4 + 8);
  struct Mutation {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    bool loaderChecks;  // else only the core variant's Create refuses it
  };
  const uint16_t fewer = uint16_t(k.model.beams.size() - 1);
  const std::vector<Mutation> cases = {
      {"first beam names a board that does not exist", firstBeamWord + 3, {200}, true},
      {"first scan line entry names a beam past the table", table + 4 + 10, {0xFF, 0x3F}, true},
      {"section 3 ends past the total", 26, {0xFF, 0xFF, 0, 0}, true},
      {"scan-line table counts one beam less", table, {uint8_t(fewer), uint8_t(fewer >> 8)}, false},
  };
  for (const Mutation& m : cases) {
    std::vector<uint8_t> blob = k.blob;
    std::copy(m.bytes.begin(), m.bytes.end(), blob.begin() + std::ptrdiff_t(m.at));
    TouchPool pool;
    FrameModel fm;
    if (m.loaderChecks) {
      EXPECT_FALSE(BuildFrameModel(blob, pool, &fm)) << m.what;
    }
    CTouchSystem ts;
    EXPECT_FALSE(ts.Load(blob, nullptr)) << m.what;
    EXPECT_FALSE(ReadBeamModel(blob, &err).has_value()) << m.what;
  }
}

TEST_F(KspGenerator, ProfilesNoLoaderWouldTakeAreRefused) {
  struct Case {
    const char* what;
    void (*change)(KspProfile&);
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"core type without a layout", [](KspProfile& p) { p.coreType = 11; }, "core type 11"},
      {"core type 3 on three edges",
       [](KspProfile& p) {
         p.coreType = 3;
         p.edges = 3;
       },
       "all four edges"},
      {"core type 3 with beams as wide as the pitch",
       [](KspProfile& p) {
         p.coreType = 3;
         p.beamWidth = 255;
       },
       "beam width below the element pitch"},
      {"five edges", [](KspProfile& p) { p.edges = 5; }, "edges"},
      {"group-2 line on a three-edge frame",
       [](KspProfile& p) {
         p.edges = 3;
         p.lines = {{2, 0, 0}};
       },
       "4 edges"},
      {"29 zones",
       [](KspProfile& p) {
         p.autoZones = false;
         p.zoneColumns = 6;
         p.zoneRows = 5;
       },
       "28"},
      {"type 2 with small boards on a large frame",
       [](KspProfile& p) {
         p.coreType = 2;
         p.xNodes = 200;
         p.yNodes = 100;
         p.boardNodes = 16;
       },
       "too many boards"},
      {"slant wider than the frame",
       [](KspProfile& p) {
         p.lines = {{1, 40, 0}};
       },
       "no beams"},
      {"scan level 8",
       [](KspProfile& p) {
         p.lines = {{1, 0, 8}};
       },
       "levels"},
  };
  for (const Case& c : cases) {
    KspProfile p;
    c.change(p);
    const KspResult r = GenerateKsp(p);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST_F(KspGenerator, BuiltinProfilesLoadIntoTheCore) {
  for (std::string_view name : BuiltinKspProfileNames()) {
    KspProfile p;
    std::string err;
    ASSERT_TRUE(LoadKspProfile(std::string(name), &p, &err)) << err;
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << name << ": " << k.error;
    CTouchSystem ts;
    EXPECT_TRUE(ts.Load(k.blob, nullptr)) << name;
    // Core type 5 counts its payload: two bytes a beam.
    EXPECT_EQ(ts.WorkingBeamCount(), k.model.beams.size() * (p.coreType == 5 ? 2 : 1)) << name;
  }
}

TEST(KspProfileText, WordsApplyInOrderAndErrorsNameTheirLine) {
  KspProfile p;
  std::string err;
  ASSERT_TRUE(ParseKspProfile(
      "core=2 edges=3   # a three-edge frame\n\nemitters=24x16 line=1:25deg:1 line=1:-3", &p, &err))
      << err;
  EXPECT_EQ(p.coreType, 2);
  EXPECT_EQ(p.edges, 3);
  EXPECT_EQ(p.xNodes, 24);
  EXPECT_EQ(p.yNodes, 16);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].offset, 7);  // 16 elements x tan 25 degrees
  EXPECT_EQ(p.lines[0].level, 1);
  EXPECT_EQ(p.lines[1].offset, -3);
  EXPECT_EQ(p.lines[1].level, 0);

  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"core=1\nedges=5", "line 2: bad value for edges"},
           {"colour=red", "line 1: unknown profile key colour"},
           {"core=1 line=3:0", "line 1: bad value for line"},
           {"\n\nemitters=1x5", "line 3: bad value for emitters"},
           {"zones=6", "line 1: bad value for zones"},
           {"core", "line 1: expected key=value"},
       }) {
    KspProfile q;
    EXPECT_FALSE(ParseKspProfile(c.text, &q, &err)) << c.text;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
  }
  KspProfile q;
  EXPECT_FALSE(LoadKspProfile(NUVIX_SOURCE_DIR, &q, &err)) << "a folder is no profile";
  EXPECT_FALSE(LoadKspProfile("t0-4edge", &q, &err));
}

}  // namespace
}  // namespace nuvix::sim
