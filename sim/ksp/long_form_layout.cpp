#include "sim/ksp/long_form_layout.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_common.h"
#include "sim/ksp/ksp_container.h"

namespace nuvix::sim {

namespace {

KspResult Error(std::string what) {
  KspResult r;
  r.error = std::move(what);
  return r;
}

// One beam as its entry gives it: the low and high edge at each end of the line, in the
// coordinate that end runs along (x on edges A and B, y on edges C and D).
struct EntryEdges {
  double lowA, lowB, highA, highB;
};

struct PendingLine {
  uint8_t group = 1;
  uint8_t kind = 1;
  uint8_t bit = 0;
  std::vector<EntryEdges> beams;
};

// The frame's four edges and its element centres.
struct Frame {
  double yA, yB, xC, xD;
  double rowX0, rowY0, pitch, unit;
  int X, Y;
  double CentreX(int i) const { return rowX0 + i * pitch + unit / 2; }
  double CentreY(int j) const { return rowY0 + j * pitch + unit / 2; }
};

// Straight or slanted lines between two opposite edges: beam i from element i on the first edge
// to element i + d on the second.
PendingLine Across(const Frame& f, uint8_t group, int d) {
  PendingLine l;
  l.group = group;
  l.kind = uint8_t((group == 1 ? 1 : 4) + (d > 0 ? 1 : d < 0 ? 2 : 0));
  const int n = group == 1 ? f.X : f.Y;
  const double h = f.pitch / 2;
  for (int i = 0; i < n; ++i) {
    if (i + d < 0 || i + d >= n) continue;
    const double a = group == 1 ? f.CentreX(i) : f.CentreY(i);
    const double b = group == 1 ? f.CentreX(i + d) : f.CentreY(i + d);
    l.beams.push_back({a - h, b - h, a + h, b + h});
  }
  return l;
}

// The corner piece of a slanted family of offset d (> 0): its d beams fan from the elements
// before the family's first beam into edge C. Kind 10 continues the family of offset +d (edge C
// to edge B, the y at C falling as x at B rises); kind 7 the family of offset -d (edge A to
// edge C, both rising).
PendingLine Corner(const Frame& f, uint8_t kind, int d) {
  PendingLine l;
  l.group = 1;
  l.kind = kind;
  const double h = f.pitch / 2;
  const double last = f.CentreX(d) - h;  // boundary where the slanted family begins
  const double span = std::max(last - f.xC, 1.0);
  auto yAtC = [&](double x) {
    const double t = std::clamp((x - f.xC) / span, 0.0, 1.0);
    return kind == 10 ? f.yB - t * (f.yB - f.yA) : f.yA + t * (f.yB - f.yA);
  };
  for (int k = 0; k < d && k < f.X; ++k) {
    const double lo = f.CentreX(k) - h, hi = f.CentreX(k) + h;
    if (kind == 10)
      l.beams.push_back({yAtC(lo), lo, yAtC(hi), hi});
    else
      l.beams.push_back({lo, yAtC(lo), hi, yAtC(hi)});
  }
  return l;
}

int16_t Round16(double v) { return int16_t(std::clamp<long>(std::lround(v), -32768, 32767)); }
uint8_t StepByte(double width) { return uint8_t(std::clamp<long>(std::lround(std::fabs(width)), 1, 255)); }

void PutEntry(std::vector<uint8_t>& out, int16_t lowA, int16_t lowB, int16_t highA, int16_t highB,
              const uint8_t steps[4], uint16_t index) {
  const size_t at = out.size();
  out.resize(at + kScanBeamEntryBytes, 0);
  uint8_t* e = out.data() + at;
  StoreI16(e, lowA);
  StoreI16(e + 2, lowB);
  StoreI16(e + 4, highA);
  StoreI16(e + 6, highB);
  for (int i = 0; i < 4; ++i) e[8 + i] = steps[i];
  StoreU16(e + 14, index);
}

// Liang-Barsky: does the segment a-b meet the closed rectangle r?
bool SegmentMeetsRect(PointD a, PointD b, const RectD& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// Zone cell k of the header's grid (the core's descriptors carry the same rectangles).
RectD Cell(const GeometryHeader& g, int k) {
  const int cols = g.zoneColumns, rows = g.zoneRows;
  const int r = k / cols, c = k % cols;
  const int cw = g.width / cols, ch = g.height / rows;
  RectD cell;
  cell.left = g.originX + c * cw;
  cell.right = c == cols - 1 ? g.originX + g.width : cell.left + cw;
  cell.top = g.originY + r * ch;
  cell.bottom = r == rows - 1 ? g.originY + g.height : cell.top + ch;
  return cell;
}

int ZoneCount(const GeometryHeader& g) {
  const int n = int(g.zoneColumns) * int(g.zoneRows);
  return n > kLongFormMaxZones ? 0 : n;
}

std::string CheckFrameShape(const KspProfile& p) {
  if (p.edges < 2 || p.edges > 4) return "a frame has 2, 3 or 4 edges";
  if (p.xNodes < 2 || p.yNodes < 2) return "each edge needs at least 2 elements";
  if (p.elementSize == 0) return "element size must not be 0";
  if (int(p.elementSize) + p.elementGap > 255) return "element size plus gap must fit a byte";
  return {};
}

// The geometry header of the frame, its zone grid the loader's or the profile's.
std::string MakeHeader(const KspProfile& p, const LongFormFamily& family, const DerivedGeometry& g,
                       GeometryHeader& h) {
  if (g.pitch > 255 || g.pitch < 2) return std::string("beam pitch does not fit ") + family.name;
  h = HeaderFromGeometry(p, g);
  if (p.autoZones) {
    h.zoneColumns = g.zoneColumns;
    h.zoneRows = g.zoneRows;
  } else {
    if (p.zoneColumns * p.zoneRows > kLongFormMaxZones) return "at most 128 scan zones";
    h.zoneColumns = p.zoneColumns;
    h.zoneRows = p.zoneRows;
  }
  if (h.outerY[0] == h.outerY[1] || h.outerX[0] == h.outerX[1]) return "opposite edges coincide";
  return {};
}

// The lines of both groups in profile order, a corner piece after group 1's where it has
// room, and every line's bit in the request byte.
std::string CollectLines(const KspProfile& p, const Frame& f, std::vector<PendingLine> (&lines)[2]) {
  const std::vector<KspScanLine> specs = p.lines.empty() ? DefaultScanLines(p) : p.lines;
  for (const KspScanLine& s : specs) {
    if (s.group != 1 && s.group != 2) return "scan-line groups are 1 and 2";
    if (s.group == 2 && p.edges != 4) return "group-2 scan lines need both y edges (4 edges)";
    PendingLine l = Across(f, s.group, s.offset);
    if (l.beams.empty()) return "a scan line with offset " + std::to_string(s.offset) + " has no beams";
    if (lines[s.group - 1].empty() && l.kind != 1 && l.kind != 4)
      return "the first line of a group must be straight";
    lines[s.group - 1].push_back(std::move(l));
  }
  if (lines[0].empty()) return "group 1 needs a line";
  if (p.cornerLines && p.edges >= 3 && lines[0].size() < 4) {
    if (p.cornerKind != 7 && p.cornerKind != 10) return "corner lines are of kind 7 or 10";
    const int want = p.cornerKind == 10 ? 1 : -1;
    for (const KspScanLine& s : specs) {
      if (s.group == 1 && s.offset * want > 0) {
        lines[0].push_back(Corner(f, p.cornerKind, s.offset * want));
        break;
      }
    }
  }
  for (int gi = 0; gi < 2; ++gi) {
    if (lines[gi].size() > 4) return "at most four scan lines a group";
    for (size_t i = 0; i < lines[gi].size(); ++i) lines[gi][i].bit = uint8_t(1u << (4 * gi + int(i)));
  }
  return {};
}

// The geometry body with one zone block per zone cell: its mask bit and its rectangle.
std::vector<uint8_t> BodyWithZoneBlocks(const GeometryHeader& h) {
  const int zones = ZoneCount(h);
  std::vector<uint8_t> body = EncodeGeometryBody();
  for (int k = 0; k < zones; ++k) {
    const size_t at = body.size();
    body.resize(at + kZoneBlockBytes, 0);
    uint8_t* d = body.data() + at;
    StoreU32(d + 4 * (k / 32), 1u << (k % 32));
    const RectD c = Cell(h, k);
    StoreI16(d + 24, Round16(c.left));
    StoreI16(d + 26, Round16(c.top));
    StoreI16(d + 28, Round16(c.right));
    StoreI16(d + 30, Round16(c.bottom));
  }
  return body;
}

// Appends the scan-line table to section 3; gives the beam count of every line in order.
std::vector<size_t> AppendLineTable(std::vector<uint8_t>& s3, const std::vector<PendingLine> (&lines)[2],
                                    const LongFormFamily& family) {
  const size_t table = s3.size();
  s3.resize(table + 4, 0);
  s3[table + 2] = uint8_t(lines[0].size());
  s3[table + 3] = uint8_t(lines[1].size());
  uint16_t index = 0;
  std::vector<size_t> lineBeams;
  for (const auto& group : lines) {
    for (const PendingLine& l : group) {
      s3.push_back(0x80);
      s3.push_back(l.kind);
      s3.push_back(family.lineBits ? l.bit : 0);
      s3.push_back(0);
      const uint8_t none[4] = {0, 0, 0, 0};
      const EntryEdges& first = l.beams.front();
      PutEntry(s3, Round16(first.lowA), Round16(first.lowB), Round16(first.lowA), Round16(first.lowB), none,
               0xFFFE);
      for (const EntryEdges& e : l.beams) {
        const uint8_t wa = StepByte(e.highA - e.lowA), wb = StepByte(e.highB - e.lowB);
        const uint8_t steps[4] = {wa, wb, wa, wb};
        PutEntry(s3, Round16(e.lowA), Round16(e.lowB), Round16(e.highA), Round16(e.highB), steps, index++);
      }
      const EntryEdges& last = l.beams.back();
      PutEntry(s3, Round16(last.highA), Round16(last.highB), Round16(last.highA), Round16(last.highB), none,
               0xFFFF);
      lineBeams.push_back(l.beams.size());
    }
  }
  StoreU16(s3.data() + table, index);
  return lineBeams;
}

// Section 2: one board per line, each list of the line's beams. Every item names the first
// board's receiver at address 0 and its emitter at address 1 (board code 0).
std::vector<uint8_t> WriteBoardTable(const std::vector<size_t>& lineBeams) {
  const size_t boards = lineBeams.size();
  std::vector<uint8_t> s2(4 + 8 * boards, 0);
  s2[3] = uint8_t(boards);
  for (size_t b = 0; b < boards; ++b) {
    StoreU32(s2.data() + 4 + 8 * b + 4, uint32_t(s2.size()));
    s2.resize(s2.size() + 2 + kBoardItemBytes * lineBeams[b] + 2, 0);
    uint8_t* item = s2.data() + s2.size() - 2 - kBoardItemBytes * lineBeams[b];
    for (size_t k = 0; k < lineBeams[b]; ++k, item += kBoardItemBytes) {
      StoreU16(item, 0x0200);      // receiver: board 0, group 0, bit 0
      StoreU16(item + 2, 0x0000);  // emitter: board 0, group 0, bit 0
    }
    StoreU16(s2.data() + s2.size() - 2, 0xFFFF);
  }
  return s2;
}

}  // namespace

KspResult GenerateLongFormKsp(const KspProfile& p, const LongFormFamily& family) {
  if (std::string err = CheckFrameShape(p); !err.empty()) return Error(std::move(err));
  BoardDescription desc = DescribeFrame(p, family.coreType, EdgeTrims::Drop);
  desc.boards = LayBoards(p, std::clamp<int>(p.boardNodes ? p.boardNodes : 32, 2, 96));
  if (desc.boards.size() > 16)
    return Error(std::string("too many boards for ") + family.name + "; use larger boards");
  auto derived = DeriveGeometry(desc);
  if (!derived) return Error("no geometry");
  const DerivedGeometry& g = *derived;
  GeometryHeader h;
  if (std::string err = MakeHeader(p, family, g, h); !err.empty()) return Error(std::move(err));

  const Frame f{double(h.outerY[0]),
                double(h.outerY[1]),
                double(h.outerX[0]),
                double(h.outerX[1]),
                double(g.rowX[0]),
                double(g.rowY[0]),
                double(g.pitch),
                double(g.unit),
                p.xNodes,
                p.yNodes};
  std::vector<PendingLine> lines[2];
  if (std::string err = CollectLines(p, f, lines); !err.empty()) return Error(std::move(err));

  // Section 3: head, geometry header, body (tables, then one descriptor per zone cell), lines.
  std::vector<uint8_t> s3 = GeometrySectionHead(h, BodyWithZoneBlocks(h));
  const std::vector<size_t> lineBeams = AppendLineTable(s3, lines, family);

  KspResult r;
  r.blob = AssembleKsp(desc.Encode(), WriteBoardTable(lineBeams), s3);
  std::string err;
  auto model = ReadLongFormBeamModel(r.blob, family, &err);
  if (!model) return Error("generated blob does not read back: " + err);
  r.model = std::move(*model);
  r.ok = true;
  return r;
}

std::optional<BeamModel> ReadLongFormBeamModel(std::span<const uint8_t> blob, const LongFormFamily& family,
                                               std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  auto fail = [&](std::string what) {
    *err = std::move(what);
    return std::nullopt;
  };
  auto sections = SplitKsp(blob, err);
  if (!sections) return std::nullopt;
  auto table = ReadScanLineTable(sections->geometry, err);
  if (!table) return std::nullopt;
  BeamModel m;
  m.coreType = family.coreType;
  if (auto desc = BoardDescription::Decode(sections->board)) {
    int nodes = 0;
    for (const KspBoard& b : desc->boards) nodes += b.nodeCount;
    m.layout.coreType = family.coreType;
    m.layout.xNodes = desc->xNodes;
    m.layout.yNodes = desc->yNodes;
    const int x = desc->xNodes, y = desc->yNodes;
    m.layout.edges = uint8_t(nodes == 2 * x ? 2 : nodes == 2 * x + y ? 3 : nodes == 2 * x + 2 * y ? 4 : 0);
  }
  m.geometry = table->header;
  const GeometryHeader& g = m.geometry;
  const double yA = g.outerY[0], yB = g.outerY[1], xC = g.outerX[0], xD = g.outerX[1];

  ByteReader& rd = table->lines;
  const uint16_t count = table->beamCount;
  const int* groups = table->groups;
  m.beams.resize(count);
  for (uint16_t i = 0; i < count; ++i) m.beams[i].index = i;
  for (int gi = 0; gi < 2; ++gi) {
    for (int li = 0; li < groups[gi]; ++li) {
      ModelLine line;
      line.group = uint8_t(gi + 1);
      line.flags = rd.U8();
      line.angleClass = rd.U8();
      line.lineBit = rd.U8();
      rd.U8();
      rd.Skip(14);
      if (rd.U16() != 0xFFFE || !rd.ok()) return fail("scan line head malformed");
      const int kind = line.angleClass;
      if (!(line.flags & 0x80) || kind < family.lowestClass || kind > 10 || kind == 8 || kind == 9)
        return fail(std::string("scan line of a kind ") + family.name + " does not know");
      const int32_t lineIndex = int32_t(m.lines.size());
      for (;;) {
        const double lowA = rd.I16(), lowB = rd.I16(), highA = rd.I16(), highB = rd.I16();
        rd.Skip(6);
        const uint16_t index = rd.U16();
        if (!rd.ok()) return fail("scan line runs past the section");
        if (index == 0xFFFF) break;
        if (index >= count) return fail("scan line names a beam out of range");
        ModelBeam& b = m.beams[index];
        if (b.line >= 0) return fail("a beam belongs to two scan lines");
        const double a = (lowA + highA) / 2, e = (lowB + highB) / 2;
        PointD atA, atB;
        if (kind <= 3)
          atA = {a, yA}, atB = {e, yB};
        else if (kind <= 6 && family.groupTwoAOnRight)
          atA = {xD, a}, atB = {xC, e};
        else if (kind <= 6)
          atA = {xC, a}, atB = {xD, e};
        else if (kind == 7)
          atA = {a, yA}, atB = {xC, e};
        else
          atA = {xC, a}, atB = {e, yB};
        b.line = lineIndex;
        b.slot = uint16_t(line.beams.size());
        b.receiver = atA;
        b.emitter = atB;
        line.beams.push_back(index);
      }
      if (line.beams.empty()) return fail("empty scan line");
      m.lines.push_back(std::move(line));
    }
  }
  const int zones = ZoneCount(g);
  const double half = g.beamPitch / 2.0;
  for (ModelBeam& b : m.beams) {
    if (b.line < 0) continue;
    for (int k = 0; k < zones; ++k) {
      RectD c = Cell(g, k);
      c.left -= half;
      c.top -= half;
      c.right += half;
      c.bottom += half;
      if (SegmentMeetsRect(b.receiver, b.emitter, c)) b.zoneWords[k / 32] |= 1u << (k % 32);
    }
  }
  return m;
}

}  // namespace nuvix::sim
