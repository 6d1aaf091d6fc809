// kspgen for core type 9: the board description, the beam entries and the geometry with its
// scan-line table, the beam model read back from the finished blob.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_common.h"
#include "sim/ksp/ksp_container.h"
#include "sim/ksp/t9_layout.h"

namespace nuvix::sim {

namespace {

KspResult Error(std::string what) {
  KspResult r;
  r.error = std::move(what);
  return r;
}

// A beam as interval indices on the line's two sides: interval i spans [L0 + iH, L0 + (i+1)H].
struct IntervalPair {
  int a, b;
  uint16_t code;  // how the next beam follows
};

// The beams of a line with n intervals a side and slant d (the second side leads by d
// intervals): a fan from the first interval of the leading-behind side, the slanted middle,
// and a fan into the last interval of the leading side, so the line covers the whole area.
std::vector<IntervalPair> LineBeams(int n, int d) {
  std::vector<IntervalPair> out;
  const int k = std::abs(d);
  const uint16_t fanIn = d > 0 ? kT9StepSecondOnly : kT9StepFirstOnly;
  const uint16_t fanOut = d > 0 ? kT9StepFirstOnly : kT9StepSecondOnly;
  auto push = [&](int lo, int hi, uint16_t code) {
    out.push_back(d >= 0 ? IntervalPair{lo, hi, code} : IntervalPair{hi, lo, code});
  };
  for (int j = 0; j < k; ++j) push(0, j, fanIn);
  for (int i = 0; i + k < n; ++i) push(i, i + k, i + k + 1 < n ? kT9StepBoth : fanOut);
  for (int j = 1; j <= k; ++j) push(n - 1 - k + j, n - 1, fanOut);
  out.back().code = kT9StepBoth;  // one step past the last beam reaches both ends
  return out;
}

// The nodes a beam may name on one edge: live, of the wanted kind, addressable by the entry,
// and the node that the address resolves to (the first along the ring).
std::vector<const LayoutNode*> Candidates(const FrameLayout& L, Edge edge, int count, bool emitter) {
  std::vector<const LayoutNode*> out;
  for (int i = 0; i < count; ++i) {
    const LayoutNode* n = L.At(edge, i);
    if (!n || n->dead() || n->emitter() != emitter || (!emitter && n->corner())) continue;
    if (emitter ? (n->group > 31 || n->bit > 7) : (n->group > 7 || n->bit > 7)) continue;
    if (L.FindByAddress(emitter, -1, n->group, n->bit) != n) continue;
    out.push_back(n);
  }
  return out;
}

const LayoutNode* Nearest(const std::vector<const LayoutNode*>& nodes, double along, bool alongX) {
  const LayoutNode* best = nullptr;
  double bestD = 0;
  for (const LayoutNode* n : nodes) {
    const double d = std::fabs((alongX ? n->centre.x : n->centre.y) - along);
    if (!best || d < bestD) {
      best = n;
      bestD = d;
    }
  }
  return best;
}

std::string CheckProfile(const KspProfile& p) {
  if (p.edges < 2 || p.edges > 4) return "a frame has 2, 3 or 4 edges";
  if (p.xNodes < 2 || p.yNodes < 2) return "each edge needs at least 2 elements";
  if (p.xNodes > 255 || p.yNodes > 255)
    return "core type 9 puts one board of at most 255 elements on an edge";
  if (p.elementSize == 0) return "element size must not be 0";
  if (int(p.elementSize) + p.elementGap > 255) return "element size plus gap must fit a byte";
  if (!p.autoZones && p.zoneColumns * p.zoneRows > 0) return "core type 9 has no scan zones";
  return {};
}

// The frame's beam grid: H = pitch + beam width, n beams across each axis.
struct BeamGrid {
  int width, half, H, nx, ny;
};

// The type-9 header in the bytes of the common one: sideBX, sideAX at 4 and 6 (the left and
// right sides), edgeAY, edgeBY at 8 and 10 (top and bottom), the touch area's bounds at 12
// to 18, and the area again as the range of configuration coordinates at 20 to 26.
GeometryHeader MakeHeader(const KspProfile& p, const DerivedGeometry& g, const BeamGrid& grid) {
  const int bw = grid.width, H = grid.H;
  GeometryHeader h;
  h.pitchTenthsMm = uint8_t(p.elementSize + p.elementGap);  // unitDivisor: a unit is 0.1 mm
  h.beamPitch = uint8_t(g.pitch);
  h.beamWidth = uint8_t(bw);
  h.outerX[0] = g.outerX[0];
  h.outerX[1] = g.outerX[1];
  h.outerY[0] = g.outerY[0];
  h.outerY[1] = g.outerY[1];
  h.rowX[0] = g.originX;
  h.rowX[1] = int16_t(g.originX + grid.nx * H - bw);
  h.rowY[0] = g.originY;
  h.rowY[1] = int16_t(g.originY + grid.ny * H - bw);
  h.originX = h.rowX[0];
  h.originY = h.rowY[0];
  h.width = int16_t(h.rowX[1] - h.rowX[0]);
  h.height = int16_t(h.rowY[1] - h.rowY[0]);
  h.zoneColumns = h.zoneRows = 0;
  return h;
}

// Group 1 between the top (emitters) and the bottom (receivers), group 2 between the right
// side (emitters) and the left side (receivers).
struct EdgeNodes {
  std::vector<const LayoutNode*> topE, bottomR, rightE, leftR;
};

EdgeNodes FindEdgeNodes(const KspProfile& p, const FrameLayout& L) {
  EdgeNodes n;
  n.topE = Candidates(L, Edge::FirstX, p.xNodes, true);
  n.bottomR = Candidates(L, Edge::SecondX, p.xNodes, false);
  if (p.edges == 4) {
    n.rightE = Candidates(L, Edge::SecondY, p.yNodes, true);
    n.leftR = Candidates(L, Edge::FirstY, p.yNodes, false);
  }
  return n;
}

struct Line {
  uint8_t group, lineClass;
  int16_t start;
  std::vector<IntervalPair> beams;
};

std::string CollectLines(const KspProfile& p, const BeamGrid& grid, const GeometryHeader& h,
                         const EdgeNodes& nodes, std::vector<Line> (&lines)[2]) {
  const std::vector<KspScanLine> specs = p.lines.empty() ? DefaultScanLines(p) : p.lines;
  for (const KspScanLine& s : specs) {
    if (s.group != 1 && s.group != 2) return "scan-line groups are 1 and 2";
    if (s.group == 2 && p.edges != 4) return "group-2 scan lines need both y edges (4 edges)";
    const int n = s.group == 1 ? grid.nx : grid.ny;
    if (std::abs(s.offset) >= n)
      return "a group-" + std::to_string(s.group) + " scan line with offset " + std::to_string(s.offset) +
             " has no room: " + std::to_string(n) + " beams across";
    const uint8_t cls = uint8_t((s.group == 1 ? 1 : 4) + (s.offset == 0 ? 0 : s.offset > 0 ? 1 : 2));
    const int16_t start = s.group == 1 ? h.rowX[0] : h.rowY[0];
    lines[s.group - 1].push_back({s.group, cls, start, LineBeams(n, s.offset)});
  }
  if (lines[0].empty() && lines[1].empty()) return "no scan lines";
  if (lines[0].size() > 255 || lines[1].size() > 255) return "at most 255 scan lines a group";
  if ((!lines[0].empty() && (nodes.topE.empty() || nodes.bottomR.empty())) ||
      (!lines[1].empty() && (nodes.rightE.empty() || nodes.leftR.empty())))
    return "an edge has no emitter or receiver that a beam entry can name";
  return {};
}

// The scan-line table and, beam by beam, the section-2 entry of the nodes nearest its ends.
std::string WriteLineTable(const std::vector<Line> (&lines)[2], const BeamGrid& grid, const EdgeNodes& nodes,
                           std::vector<uint8_t>& table, BeamTableGroup& entries) {
  table.assign(4, 0);
  StoreU16(table.data(), 0);  // beam count, set below
  table[2] = uint8_t(lines[0].size());
  table[3] = uint8_t(lines[1].size());
  size_t beams = 0;
  for (const auto& group : lines) {
    for (const Line& line : group) {
      const bool first = line.group == 1;
      const double l0 = line.start - grid.half;
      const size_t at = table.size();
      table.resize(at + 10);
      table[at] = 0;  // kind
      table[at + 1] = line.lineClass;
      StoreI16(&table[at + 4], line.start);
      StoreI16(&table[at + 6], line.start);
      StoreU16(&table[at + 8], 0xFFFE);
      for (const IntervalPair& ip : line.beams) {
        const double alongA = l0 + (ip.a + 0.5) * grid.H, alongB = l0 + (ip.b + 0.5) * grid.H;
        const LayoutNode* e = Nearest(first ? nodes.topE : nodes.rightE, alongA, first);
        const LayoutNode* r = Nearest(first ? nodes.bottomR : nodes.leftR, alongB, first);
        uint16_t entry = 0;
        EncodeT9Beam(*e, *r, &entry);  // the candidates fit the entry
        entries.beamWords.push_back(entry);
        if (beams > 0x3FFF) return "more beams than a scan-line entry can name";
        const size_t w = table.size();
        table.resize(w + 2);
        StoreU16(&table[w], uint16_t(beams | ip.code));
        ++beams;
      }
      const size_t w = table.size();
      table.resize(w + 2);
      StoreU16(&table[w], 0xFFFF);
    }
  }
  StoreU16(table.data(), uint16_t(beams));
  return {};
}

}  // namespace

KspResult GenerateT9Ksp(const KspProfile& p) {
  if (std::string err = CheckProfile(p); !err.empty()) return Error(std::move(err));
  // One board per edge in ring order: (first y,) first x, (second y,) second x.
  BoardDescription desc = DescribeFrame(p, 9, EdgeTrims::Keep);
  desc.boards = LayBoards(p, 255);

  std::string err;
  auto layout = BuildFrameLayout(desc, &err);
  if (!layout) return Error("board layout refused: " + err);
  const FrameLayout& L = *layout;
  const DerivedGeometry& g = L.geometry;
  if (g.pitch > 255) return Error("beam pitch does not fit a byte");
  const int bw = p.beamWidth;
  const int H = g.pitch + bw;
  const BeamGrid grid{bw, bw / 2, H, (g.width + bw) / H, (g.height + bw) / H};
  if (grid.nx < 2 || grid.ny < 2) return Error("the touch area holds fewer than two beams across");
  const GeometryHeader h = MakeHeader(p, g, grid);
  if (h.width <= 0 || h.height <= 0) return Error("dead and corner elements leave no touch area");

  const EdgeNodes nodes = FindEdgeNodes(p, L);
  std::vector<Line> lines[2];
  if (err = CollectLines(p, grid, h, nodes, lines); !err.empty()) return Error(std::move(err));
  BeamTableGroup entries;
  std::vector<uint8_t> table;
  if (err = WriteLineTable(lines, grid, nodes, table, entries); !err.empty()) return Error(std::move(err));

  std::vector<uint8_t> s3 = GeometrySectionHead(h, EncodeGeometryBody());
  s3.insert(s3.end(), table.begin(), table.end());

  KspResult r;
  r.blob = AssembleKsp(desc.Encode(), WriteT9Table({entries}), s3);
  auto model = ReadBeamModel(r.blob, &err);
  if (!model) return Error("the blob does not read back: " + err);
  r.model = std::move(*model);
  r.ok = true;
  return r;
}

}  // namespace nuvix::sim
