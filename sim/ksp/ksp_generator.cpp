#include "sim/ksp/ksp_generator.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_common.h"
#include "sim/ksp/ksp_container.h"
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

KspResult Error(std::string what) {
  KspResult r;
  r.error = std::move(what);
  return r;
}

// The frame as the phases of GenerateKsp build it up.
struct GroupedFrame {
  BoardDescription desc;
  std::optional<FrameLayout> layout;
  GeometryHeader header;
  std::vector<PendingLine> lines;  // group 1 (main lines, then corner pieces), then group 2
  size_t group1Count = 0;
  size_t group2Count = 0;
  BeamModel model;
  std::vector<BeamTableGroup> beamTable;
};

// Phases return an empty string when they succeed, else what the profile got wrong.

std::string CheckProfile(const KspProfile& p, const CoreFamily& family) {
  if (p.edges < 2 || p.edges > 4) return "a frame has 2, 3 or 4 edges";
  if (family.needsFourEdges && p.edges != 4)
    return std::string(family.name) + " needs all four edges (both axis groups)";
  if (p.xNodes < 2 || p.yNodes < 2) return "each edge needs at least 2 elements";
  if (p.elementSize == 0) return "element size must not be 0";
  if (int(p.elementSize) + p.elementGap > 255) return "element size plus gap must fit a byte";
  return {};
}

// Section 1 and the node ring the loader builds from it.
std::string LayOutFrame(const KspProfile& p, const CoreFamily& family, GroupedFrame& f) {
  const int maxNodes = p.boardNodes ? std::min<int>(p.boardNodes, family.maxBoardNodes)
                                    : std::min<int>(32, family.maxBoardNodes);
  f.desc = DescribeFrame(p, p.coreType, EdgeTrims::Keep);
  f.desc.boards = LayBoards(p, maxNodes);
  if (f.desc.boards.size() > kMaxBoards || f.desc.boards.size() > size_t(family.maxBoardId) + 1)
    return "too many boards for " + std::string(family.name) + "; use larger boards";
  std::string err;
  f.layout = BuildFrameLayout(f.desc, &err);
  if (!f.layout) return "board layout refused: " + err;
  if (f.layout->geometry.pitch > 255) return "beam pitch does not fit a byte";
  return {};
}

std::string MakeGeometryHeader(const KspProfile& p, const CoreFamily& family, GroupedFrame& f) {
  const DerivedGeometry& g = f.layout->geometry;
  GeometryHeader& h = f.header;
  h = HeaderFromGeometry(p, g);
  // Beams that step BeamPitch + BeamWidth make the element pitch their sum.
  if (family.beamsStepWidth) {
    if (p.beamWidth >= g.pitch)
      return std::string(family.name) + " needs a beam width below the element pitch";
    h.beamPitch = uint8_t(g.pitch - p.beamWidth);
  }
  if (h.width <= 0 || h.height <= 0) return "dead and corner elements leave no touch area";
  if (p.autoZones) {
    h.zoneColumns = g.zoneColumns;
    h.zoneRows = g.zoneRows;
  } else {
    const int maxZones = family.manualZoneLimit;
    if (p.zoneColumns * p.zoneRows > maxZones) return "at most " + std::to_string(maxZones) + " scan zones";
    h.zoneColumns = p.zoneColumns;
    h.zoneRows = p.zoneRows;
  }
  return {};
}

// A group-1 line of offset d between the x edges, in runs of usable pairs.
std::string AddGroupOneLine(const KspScanLine& s, const FrameLayout& L, double P,
                            std::vector<PendingLine>& lines) {
  const int d = s.offset;
  const uint8_t cls = d == 0 ? 1 : (d > 0 ? 2 : 3);
  const size_t before = lines.size();
  AddRuns(
      lines, 1, cls, s.level, L.xNodes,
      [&](int i) {
        return PendingBeam{L.At(Edge::SecondX, i), L.At(Edge::FirstX, i + d)};
      },
      [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
        s1 = Boundary(b.receiver->centre.x, -P / 2);
        s2 = Boundary(b.emitter->centre.x, -P / 2);
      });
  if (lines.size() == before) return "a group-1 scan line with offset " + std::to_string(d) + " has no beams";
  for (size_t i = before; i < lines.size(); ++i) lines[i].extraBeams = s.extraBeams;
  return {};
}

// The corner pieces of a group-1 line of negative offset: the beams its slant carries past
// the ends of the x edges into the y edges.
void AddCornerLines(const KspScanLine& s, int edges, const FrameLayout& L, double P,
                    std::vector<PendingLine>& corners) {
  const int X = L.xNodes, Y = L.yNodes;
  const int n = std::min(-int(s.offset), Y);
  // Bottom-left corner: bottom emitters 0.. to left receivers from the bottom up.
  AddRuns(
      corners, 1, 10, s.level, n,
      [&](int k) {
        return PendingBeam{L.At(Edge::SecondX, k), L.At(Edge::FirstY, Y - 1 - k)};
      },
      [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
        s1 = Boundary(b.receiver->centre.y, P / 2);
        s2 = Boundary(b.emitter->centre.x, -P / 2);
      });
  if (edges != 4) return;
  // Top-right corner: top receivers toward the corner from right emitters upward.
  AddRuns(
      corners, 1, 9, s.level, n,
      [&](int k) {
        return PendingBeam{L.At(Edge::SecondY, n - 1 - k), L.At(Edge::FirstX, X - n + k)};
      },
      [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
        s1 = Boundary(b.receiver->centre.x, -P / 2);
        s2 = Boundary(b.emitter->centre.y, P / 2);
      });
}

// A group-2 line of offset d between the y edges.
std::string AddGroupTwoLine(const KspScanLine& s, const FrameLayout& L, double P,
                            std::vector<PendingLine>& group2) {
  const int d = s.offset;
  const uint8_t cls = d == 0 ? 4 : (d > 0 ? 5 : 6);
  const size_t before = group2.size();
  AddRuns(
      group2, 2, cls, s.level, L.yNodes,
      [&](int j) {
        return PendingBeam{L.At(Edge::SecondY, j), L.At(Edge::FirstY, j + d)};
      },
      [&](const PendingBeam& b, int16_t& s1, int16_t& s2) {
        s1 = Boundary(b.emitter->centre.y, -P / 2);
        s2 = Boundary(b.receiver->centre.y, -P / 2);
      });
  if (group2.size() == before)
    return "a group-2 scan line with offset " + std::to_string(d) + " has no beams";
  for (size_t i = before; i < group2.size(); ++i) group2[i].extraBeams = s.extraBeams;
  return {};
}

// Scan lines: group 1 first, in profile order, its corner pieces after its main lines.
std::string CollectScanLines(const KspProfile& p, const CoreFamily& family, GroupedFrame& f) {
  const std::vector<KspScanLine> specs = p.lines.empty() ? DefaultScanLines(p) : p.lines;
  const double P = f.header.beamPitch;
  const FrameLayout& L = *f.layout;
  std::vector<PendingLine> lines, corners, group2;
  for (const KspScanLine& s : specs) {
    if (s.level > 7) return "scan levels are 0 to 7";
    if (s.extraBeams > 2 || (s.extraBeams && !family.extraBeamLines))
      return "lines with extra beams are core type 7's, with 1 or 2 per position";
    std::string err;
    if (s.group == 1) {
      err = AddGroupOneLine(s, L, P, lines);
      if (err.empty() && s.offset < 0 && p.cornerLines && p.edges >= 3 && family.cornerLines)
        AddCornerLines(s, p.edges, L, P, corners);
    } else if (s.group == 2) {
      if (p.edges != 4) return "group-2 scan lines need both y edges (4 edges)";
      err = AddGroupTwoLine(s, L, P, group2);
    } else {
      return "scan-line groups are 1 and 2";
    }
    if (!err.empty()) return err;
  }
  lines.insert(lines.end(), corners.begin(), corners.end());
  f.group1Count = lines.size();
  f.group2Count = group2.size();
  lines.insert(lines.end(), group2.begin(), group2.end());
  if (f.group1Count > 255 || f.group2Count > 255 || lines.size() > 255) return "at most 255 scan lines";
  f.lines = std::move(lines);
  return {};
}

// The model's beams and lines and the beam words of section 2, line by line.
std::string BuildModel(const KspProfile& p, const CoreFamily& family, GroupedFrame& f) {
  BeamModel& m = f.model;
  m.coreType = p.coreType;
  m.geometry = f.header;
  m.layout = *f.layout;
  const FrameLayout& L = m.layout;
  const double P = f.header.beamPitch;
  for (size_t li = 0; li < f.lines.size(); ++li) {
    const PendingLine& pl = f.lines[li];
    ModelLine ml;
    ml.group = pl.group;
    ml.angleClass = pl.angleClass;
    ml.level = pl.level;
    ml.start1 = pl.start1;
    ml.start2 = pl.start2;
    ml.flags = ExtraBeamLineFlags(pl.extraBeams);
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
    BeamTableGroup tg;
    for (uint16_t bi : m.lines.back().beams) {
      ModelBeam& b = m.beams[bi];
      b.zoneMask = m.ZonesCrossed(b.emitter, b.receiver, P);
      tg.controlWords.push_back(ScanLevelBits(b.level) | b.zoneMask);
      tg.beamWords.push_back(family.encodeBeam(L.ring[b.emitterNode], L.ring[b.receiverNode]));
    }
    f.beamTable.push_back(std::move(tg));
    if (m.beams.size() > 0x3FFF) return "more beams than a scan-line entry can name";
  }
  return {};
}

// Section 3: tag, header length, body length, header, body, scan-line table.
std::vector<uint8_t> WriteGeometrySection(const CoreFamily& family, const GroupedFrame& f) {
  const BeamModel& m = f.model;
  std::vector<uint8_t> body = EncodeGeometryBody();
  if (family.appendZoneCells) family.appendZoneCells(body, f.header);
  std::vector<uint8_t> s3 = GeometrySectionHead(f.header, body);
  const size_t table = s3.size();
  s3.resize(table + 4);
  StoreU16(s3.data() + table, uint16_t(m.beams.size()));
  s3[table + 2] = uint8_t(f.group1Count);
  s3[table + 3] = uint8_t(f.group2Count);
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
  if (family.appendLineTrailer) family.appendLineTrailer(s3, m);
  return s3;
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
  const int d1 =
      std::clamp(int(std::lround(p.yNodes * t)), 1, std::max(1, live(p.xNodes, p.deadX, p.cornerX) / 2));
  lines.push_back({1, 0, 0});
  if (p.xNodes > 2) {
    // A family that scans class 0 alone while idle puts a slanted line in class 0, and both of
    // them where the frame has no group 2 (sim/ksp/core_family.cpp).
    const CoreFamily* family = FindCoreFamily(p.coreType);
    const bool idleSlants = family && family->idleClassSlants;
    lines.push_back({1, int16_t(d1), uint8_t(idleSlants ? 0 : 1)});
    lines.push_back({1, int16_t(-d1), uint8_t(idleSlants && p.edges < 4 ? 0 : 1)});
  }
  if (p.edges == 4) {
    const int d2 =
        std::clamp(int(std::lround(p.xNodes * t)), 1, std::max(1, live(p.yNodes, p.deadY, p.cornerY) / 2));
    lines.push_back({2, 0, 0});
    if (p.yNodes > 2) {
      lines.push_back({2, int16_t(d2), 1});
      lines.push_back({2, int16_t(-d2), 1});
    }
  }
  return lines;
}

KspResult GenerateKsp(const KspProfile& p) {
  const CoreFamily* family = FindCoreFamily(p.coreType);
  if (family && family->generate) return family->generate(p);
  if (!family) return Error("core type " + std::to_string(p.coreType) + " has no KSP layout here");
  GroupedFrame f;
  std::string err = CheckProfile(p, *family);
  if (err.empty()) err = LayOutFrame(p, *family, f);
  if (err.empty()) err = MakeGeometryHeader(p, *family, f);
  if (err.empty()) err = CollectScanLines(p, *family, f);
  if (err.empty()) err = BuildModel(p, *family, f);
  if (!err.empty()) return Error(std::move(err));
  KspResult r;
  r.blob =
      AssembleKsp(f.desc.Encode(), family->writeBeamTable(f.beamTable), WriteGeometrySection(*family, f));
  r.model = std::move(f.model);
  r.ok = true;
  return r;
}

}  // namespace nuvix::sim
