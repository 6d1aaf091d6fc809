#include "sim/ksp/ksp_generator.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_container.h"
#include "sim/ksp/t4_layout.h"
#include "sim/ksp/t6_layout.h"
#include "sim/ksp/t9_layout.h"
#include "sim/ksp/t7_layout.h"
#include "touchcore/scan_frame.h"

namespace nuvix::sim {

namespace {

constexpr double kDefaultSlantDeg = 25.0;

struct PendingBeam {
  const LayoutNode* emitter;
  const LayoutNode* receiver;
};

struct PendingLine {
  uint8_t group = 1;
  uint8_t angleClass = 1;
  uint8_t level = 0;
  uint8_t extraBeams = 0;
  int16_t start1 = 0;
  int16_t start2 = 0;
  std::vector<PendingBeam> beams;
};

bool Usable(const LayoutNode* e, const LayoutNode* r) {
  return e && r && !e->dead() && !r->dead() && !(e->corner() && r->corner()) && e->emitter() && !r->emitter();
}

int16_t Boundary(double centre, double offset) { return int16_t(std::lround(centre + offset)); }

// Walks the beams k = 0..n-1 of one family of pairs and closes a line at every gap of
// unusable pairs; start() gives a run's two start coordinates from its first beam.
template <class Pair, class Starts>
void AddRuns(std::vector<PendingLine>& out, uint8_t group, uint8_t angleClass, uint8_t level, int n,
             Pair pair, Starts starts) {
  PendingLine cur;
  auto flush = [&] {
    if (!cur.beams.empty()) out.push_back(cur);
    cur.beams.clear();
  };
  for (int k = 0; k < n; ++k) {
    PendingBeam b = pair(k);
    if (!Usable(b.emitter, b.receiver)) {
      flush();
      continue;
    }
    if (cur.beams.empty()) {
      cur.group = group;
      cur.angleClass = angleClass;
      cur.level = level;
      starts(b, cur.start1, cur.start2);
    }
    cur.beams.push_back(b);
  }
  flush();
}

std::vector<KspBoard> LayBoards(const KspProfile& p, int maxNodes) {
  std::vector<int> runs;
  if (p.edges >= 3) runs.push_back(p.yNodes);
  runs.push_back(p.xNodes);
  if (p.edges == 4) runs.push_back(p.yNodes);
  runs.push_back(p.xNodes);
  std::vector<KspBoard> boards;
  for (int n : runs) {
    const int count = (n + maxNodes - 1) / maxNodes;
    for (int i = 0; i < count; ++i) {
      const int size = n / count + (i < n % count ? 1 : 0);
      boards.push_back({uint8_t(boards.size()), 0, uint8_t(size)});
    }
  }
  return boards;
}

KspResult Error(std::string what) {
  KspResult r;
  r.error = std::move(what);
  return r;
}

}  // namespace

std::vector<KspScanLine> DefaultScanLines(const KspProfile& p) {
  std::vector<KspScanLine> lines;
  const double t = std::tan(kDefaultSlantDeg * 3.14159265358979323846 / 180.0);
  // Elements of an edge that may carry beams: not dead and not a corner at either end.
  auto live = [](int n, const uint16_t* dead, const uint16_t* corner) {
    return n - std::max<int>(dead[0], corner[0]) - std::max<int>(dead[1], corner[1]);
  };
  // Slant in elements: the frame's other dimension in elements times tan(angle), at most half
  // the live elements of the edge so every slanted line keeps beams.
  const int d1 = std::clamp(int(std::lround(p.yNodes * t)), 1, std::max(1, live(p.xNodes, p.deadX, p.cornerX) / 2));
  lines.push_back({1, 0, 0});
  if (p.xNodes > 2) {
    // Core type 7 scans class 0 alone while the frame is idle and while two touches move in
    // its middle, and touches go down on such frames: a slanted line joins class 0 so that two
    // touches meet three directions rather than giving four crossings of two; without lines
    // of group 2 both slanted lines do, so that fingers in a row are parted from the start.
    lines.push_back({1, int16_t(d1), uint8_t(p.coreType == 7 ? 0 : 1)});
    lines.push_back({1, int16_t(-d1), uint8_t(p.coreType == 7 && p.edges < 4 ? 0 : 1)});
  }
  if (p.edges == 4) {
    const int d2 = std::clamp(int(std::lround(p.xNodes * t)), 1, std::max(1, live(p.yNodes, p.deadY, p.cornerY) / 2));
    lines.push_back({2, 0, 0});
    if (p.yNodes > 2) {
      lines.push_back({2, int16_t(d2), 1});
      lines.push_back({2, int16_t(-d2), 1});
    }
  }
  return lines;
}

// Core type 3's 'S' 0x01 trailer after the scan lines: the beams of each line in runs of
// kBeamGroupBeams consecutive entries, each run an entry of kind (line index & 15), named by
// the offsets of its entries from the table's start.
namespace {

constexpr size_t kBeamGroupBeams = 16;

void AppendBeamGroupTrailer(std::vector<uint8_t>& s3, const BeamModel& m) {
  std::vector<uint8_t> entries;
  uint16_t count = 0;
  size_t at = 4;  // the first line's head, after the beam count and the two group counts
  for (size_t li = 0; li < m.lines.size(); ++li) {
    const size_t n = m.lines[li].beams.size();
    for (size_t k = 0; k < n; k += kBeamGroupBeams) {
      const size_t c = std::min(kBeamGroupBeams, n - k);
      if (at + 10 + 2 * (k + c) > 0xFFFF) break;  // offsets are u16
      entries.push_back(uint8_t(li & 0x0F));
      entries.push_back(uint8_t(c));
      for (size_t j = 0; j < c; ++j) {
        const size_t offset = at + 10 + 2 * (k + j);
        entries.push_back(uint8_t(offset));
        entries.push_back(uint8_t(offset >> 8));
      }
      ++count;
    }
    at += 12 + 2 * n;
  }
  s3.push_back('S');
  s3.push_back(0x01);
  s3.push_back(uint8_t(count));
  s3.push_back(uint8_t(count >> 8));
  s3.insert(s3.end(), entries.begin(), entries.end());
}

}  // namespace

KspResult GenerateKsp(const KspProfile& p) {
  if (p.coreType == 4) return GenerateKspT4(p);
  if (p.coreType == 6) return GenerateKspT6(p);
  if (p.coreType == 9) return GenerateT9Ksp(p);
  const CoreFamily* family = FindCoreFamily(p.coreType);
  if (!family) return Error("core type " + std::to_string(p.coreType) + " has no KSP layout here");
  if (p.edges < 2 || p.edges > 4) return Error("a frame has 2, 3 or 4 edges");
  // Core type 5 finds touches only where both axis groups see them.
  if (p.coreType == 5 && p.edges != 4) return Error("core type 5 needs all four edges (both axis groups)");
  if (p.coreType == 3 && p.edges != 4) return Error("core type 3 needs all four edges (both axis groups)");
  if (p.xNodes < 2 || p.yNodes < 2) return Error("each edge needs at least 2 elements");
  if (p.elementSize == 0) return Error("element size must not be 0");
  if (int(p.elementSize) + p.elementGap > 255) return Error("element size plus gap must fit a byte");
  const int maxNodes = p.boardNodes ? std::min<int>(p.boardNodes, family->maxBoardNodes)
                                    : std::min<int>(32, family->maxBoardNodes);

  BoardDescription desc;
  desc.coreType = p.coreType;
  desc.xNodes = p.xNodes;
  desc.yNodes = p.yNodes;
  desc.elementSize = p.elementSize;
  desc.elementGap = p.elementGap;
  for (int i = 0; i < 2; ++i) {
    desc.marginX[i] = p.marginX[i];
    desc.marginY[i] = p.marginY[i];
    desc.deadX[i] = p.deadX[i];
    desc.deadY[i] = p.deadY[i];
    desc.cornerX[i] = p.cornerX[i];
    desc.cornerY[i] = p.cornerY[i];
  }
  desc.boards = LayBoards(p, maxNodes);
  if (desc.boards.size() > kMaxBoards || desc.boards.size() > size_t(family->maxBoardId) + 1)
    return Error("too many boards for " + std::string(family->name) + "; use larger boards");

  std::string err;
  auto layout = BuildFrameLayout(desc, &err);
  if (!layout) return Error("board layout refused: " + err);
  const DerivedGeometry& g = layout->geometry;
  if (g.pitch > 255) return Error("beam pitch does not fit a byte");

  GeometryHeader h;
  h.pitchTenthsMm = uint8_t(p.elementSize + p.elementGap);
  h.beamPitch = uint8_t(g.pitch);
  h.beamWidth = p.beamWidth;
  // Core type 3 steps its beams BeamPitch + BeamWidth: the element pitch is their sum.
  if (p.coreType == 3) {
    if (p.beamWidth >= g.pitch) return Error("core type 3 needs a beam width below the element pitch");
    h.beamPitch = uint8_t(g.pitch - p.beamWidth);
  }
  for (int i = 0; i < 2; ++i) {
    h.outerX[i] = g.outerX[i];
    h.outerY[i] = g.outerY[i];
    h.rowX[i] = g.rowX[i];
    h.rowY[i] = g.rowY[i];
  }
  h.originX = g.originX;
  h.originY = g.originY;
  h.width = g.width;
  h.height = g.height;
  if (h.width <= 0 || h.height <= 0) return Error("dead and corner elements leave no touch area");
  if (p.autoZones) {
    h.zoneColumns = g.zoneColumns;
    h.zoneRows = g.zoneRows;
  } else {
    const int maxZones = p.coreType == 8 ? 128 : 28;
    if (p.zoneColumns * p.zoneRows > maxZones)
      return Error("at most " + std::to_string(maxZones) + " scan zones");
    h.zoneColumns = p.zoneColumns;
    h.zoneRows = p.zoneRows;
  }

  // Scan lines: group 1 first, in profile order, its corner pieces after its main lines.
  const std::vector<KspScanLine> specs = p.lines.empty() ? DefaultScanLines(p) : p.lines;
  const double P = h.beamPitch;
  const int X = p.xNodes, Y = p.yNodes;
  const FrameLayout& L = *layout;
  std::vector<PendingLine> lines, corners, group2;
  for (const KspScanLine& s : specs) {
    if (s.level > 7) return Error("scan levels are 0 to 7");
    if (s.extraBeams > 2 || (s.extraBeams && p.coreType != 7))
      return Error("lines with extra beams are core type 7's, with 1 or 2 per position");
    if (s.group == 1) {
      const int d = s.offset;
      const uint8_t cls = d == 0 ? 1 : (d > 0 ? 2 : 3);
      const size_t before = lines.size();
      AddRuns(lines, 1, cls, s.level, X,
              [&](int i) { return PendingBeam{L.At(Edge::SecondX, i), L.At(Edge::FirstX, i + d)}; },
              [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
                s1 = Boundary(b.receiver->centre.x, -P / 2);
                s2 = Boundary(b.emitter->centre.x, -P / 2);
              });
      if (lines.size() == before) return Error("a group-1 scan line with offset " + std::to_string(d) + " has no beams");
      for (size_t i = before; i < lines.size(); ++i) lines[i].extraBeams = s.extraBeams;
      // Core type 5 has no corner lines.
      if (d < 0 && p.cornerLines && p.edges >= 3 && p.coreType != 5 && p.coreType != 3) {
        const int n = std::min(-d, Y);
        // Bottom-left corner: bottom emitters 0.. to left receivers from the bottom up.
        AddRuns(corners, 1, 10, s.level, n,
                [&](int k) { return PendingBeam{L.At(Edge::SecondX, k), L.At(Edge::FirstY, Y - 1 - k)}; },
                [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
                  s1 = Boundary(b.receiver->centre.y, P / 2);
                  s2 = Boundary(b.emitter->centre.x, -P / 2);
                });
        if (p.edges == 4) {
          // Top-right corner: top receivers toward the corner from right emitters upward.
          AddRuns(corners, 1, 9, s.level, n,
                  [&](int k) { return PendingBeam{L.At(Edge::SecondY, n - 1 - k), L.At(Edge::FirstX, X - n + k)}; },
                  [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
                    s1 = Boundary(b.receiver->centre.x, -P / 2);
                    s2 = Boundary(b.emitter->centre.y, P / 2);
                  });
        }
      }
    } else if (s.group == 2) {
      if (p.edges != 4) return Error("group-2 scan lines need both y edges (4 edges)");
      const int d = s.offset;
      const uint8_t cls = d == 0 ? 4 : (d > 0 ? 5 : 6);
      const size_t before = group2.size();
      AddRuns(group2, 2, cls, s.level, Y,
              [&](int j) { return PendingBeam{L.At(Edge::SecondY, j), L.At(Edge::FirstY, j + d)}; },
              [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
                s1 = Boundary(b.emitter->centre.y, -P / 2);
                s2 = Boundary(b.receiver->centre.y, -P / 2);
              });
      if (group2.size() == before) return Error("a group-2 scan line with offset " + std::to_string(d) + " has no beams");
      for (size_t i = before; i < group2.size(); ++i) group2[i].extraBeams = s.extraBeams;
    } else {
      return Error("scan-line groups are 1 and 2");
    }
  }
  lines.insert(lines.end(), corners.begin(), corners.end());
  const size_t group1Count = lines.size();
  lines.insert(lines.end(), group2.begin(), group2.end());
  if (group1Count > 255 || group2.size() > 255 || lines.size() > 255) return Error("at most 255 scan lines");

  KspResult r;
  BeamModel& m = r.model;
  m.coreType = p.coreType;
  m.geometry = h;
  m.layout = L;
  std::vector<BeamTableGroup> groups;
  for (size_t li = 0; li < lines.size(); ++li) {
    const PendingLine& pl = lines[li];
    ModelLine ml;
    ml.group = pl.group;
    ml.angleClass = pl.angleClass;
    ml.level = pl.level;
    ml.start1 = pl.start1;
    ml.start2 = pl.start2;
    ml.flags = ExtraBeamLineFlags(pl.extraBeams);
    BeamTableGroup tg;
    for (size_t k = 0; k < pl.beams.size(); ++k) {
      // A position's extra beams run between the same elements as its first one.
      for (int e = 0; e <= pl.extraBeams; ++e) {
        ModelBeam b;
        b.index = uint16_t(m.beams.size());
        b.line = int32_t(li);
        b.slot = uint16_t(k);
        b.level = pl.level;
        b.emitterNode = pl.beams[k].emitter->ringPos;
        b.receiverNode = pl.beams[k].receiver->ringPos;
        b.emitter = pl.beams[k].emitter->centre;
        b.receiver = pl.beams[k].receiver->centre;
        ml.beams.push_back(b.index);
        m.beams.push_back(b);
      }
    }
    m.lines.push_back(std::move(ml));
    for (uint16_t bi : m.lines.back().beams) {
      ModelBeam& b = m.beams[bi];
      b.zoneMask = m.ZonesCrossed(b.emitter, b.receiver, P);
      tg.controlWords.push_back(ScanLevelBits(b.level) | b.zoneMask);
      tg.beamWords.push_back(family->encodeBeam(L.ring[b.emitterNode], L.ring[b.receiverNode]));
    }
    groups.push_back(std::move(tg));
    if (m.beams.size() > 0x3FFF) return Error("more beams than a scan-line entry can name");
  }

  // Section 3: tag, header length, body length, header, body, scan-line table.
  std::vector<uint8_t> s3(4 + kGeometryHeaderSize, 0);
  s3[0] = kGeometryTag;
  s3[1] = uint8_t(kGeometryHeaderSize);
  std::vector<uint8_t> body = EncodeGeometryBody();
  // Core type 8 keeps a 32-byte record per zone cell after the tables (left zeroed here).
  if (p.coreType == 8) body.resize(body.size() + 32 * size_t(h.zoneColumns) * h.zoneRows, 0);
  // Core type 7 reads a descriptor per zone cell there: the zone bit its beams answer to.
  if (p.coreType == 7) AppendScanZoneDescriptors(body, h);
  StoreU16(s3.data() + 2, uint16_t(body.size()));
  h.EncodeTo(std::span<uint8_t, kGeometryHeaderSize>(s3.data() + 4, kGeometryHeaderSize));
  s3.insert(s3.end(), body.begin(), body.end());
  const size_t table = s3.size();
  s3.resize(table + 4);
  StoreU16(s3.data() + table, uint16_t(m.beams.size()));
  s3[table + 2] = uint8_t(group1Count);
  s3[table + 3] = uint8_t(group2.size());
  for (const ModelLine& ml : m.lines) {
    const size_t at = s3.size();
    s3.resize(at + 12 + 2 * ml.beams.size());
    uint8_t* q = s3.data() + at;
    q[0] = ml.flags;
    q[1] = ml.angleClass;
    q[2] = ml.level;
    q[3] = 0;
    StoreI16(q + 4, ml.start1);
    StoreI16(q + 6, ml.start2);
    StoreU16(q + 8, 0xFFFE);
    for (size_t k = 0; k < ml.beams.size(); ++k) {
      const bool extra = k > 0 && m.beams[ml.beams[k]].slot == m.beams[ml.beams[k - 1]].slot;
      StoreU16(q + 10 + 2 * k, uint16_t(ml.beams[k] | (extra ? 0x4000 : 0)));
    }
    StoreU16(q + 10 + 2 * ml.beams.size(), 0xFFFF);
  }
  if (p.coreType == 3) AppendBeamGroupTrailer(s3, m);

  r.blob = AssembleKsp(desc.Encode(), family->writeBeamTable(groups), s3);
  r.ok = true;
  return r;
}

}  // namespace nuvix::sim
