/*
 * Builds the geometric model of a frame's beams from a hardware blob and answers which touch zones
 * a beam crosses. ReadBeamModel splits the blob, decodes the board description, resolves the beam
 * table to layout nodes, then reads the scan lines, which give the beams their line, slot and
 * level. The order matters: lines refer to beams by table position, and the zone masks need the
 * finished beams and the geometry header. A core family may replace the whole reading with its own
 * readModel or adjust the result through placeBands.
 */
#include "sim/ksp/beam_model.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_common.h"
#include "sim/ksp/ksp_container.h"

namespace nuvix::sim {

namespace {

// Liang-Barsky: does the segment a-b meet the closed rectangle r?
bool SegmentMeetsRect(PointD a, PointD b, const RectD& r) {
  // t runs from 0 at a to 1 at b, and each edge narrows the interval [t0, t1] that lies inside; an
  // empty interval means a miss. For a = (0,0), b = (10,0) and a rectangle from x 4 to 6 around y
  // = 0, the interval becomes 0.4 to 0.6.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge pair, so there is no crossing to divide for: the segment is outside
    // the edge for its whole length or the edge sets no limit.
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

}  // namespace

double BeamModel::BandWidth() const {
  const CoreFamily* family = FindCoreFamily(coreType);
  return family && family->beamsStepWidth ? geometry.beamPitch + geometry.beamWidth : geometry.beamPitch;
}

double BeamModel::UnitsPerMm() const {
  if (geometry.pitchTenthsMm == 0) return 1.0;
  // The factor 10 turns tenths of a millimetre into millimetres: a pitch of 100 units and 50
  // tenths gives 20 units per mm.
  return geometry.beamPitch * 10.0 / geometry.pitchTenthsMm;
}

RectD BeamModel::TouchArea() const {
  return {double(geometry.originX), double(geometry.originY), double(geometry.originX + geometry.width),
          double(geometry.originY + geometry.height)};
}

RectD BeamModel::ZoneCell(int i) const {
  const int cols = geometry.zoneColumns, rows = geometry.zoneRows;
  if (cols == 0 || rows == 0 || i < 0 || i >= cols * rows) return {};
  const int r = i / cols, c = i % cols;
  // Integer division can leave a remainder, which the last column and row take up by ending at the
  // area's edge: a width of 100 in 3 columns gives 33, 33 and 34.
  const int cw = geometry.width / cols, ch = geometry.height / rows;
  RectD cell;
  cell.left = geometry.originX + c * cw;
  cell.right = c == cols - 1 ? geometry.originX + geometry.width : cell.left + cw;
  cell.top = geometry.originY + r * ch;
  cell.bottom = r == rows - 1 ? geometry.originY + geometry.height : cell.top + ch;
  return cell;
}

uint32_t BeamModel::AllZoneBits() const {
  uint32_t bits = 0;
  // Zone i owns bit i + 1, so bit 0 stays clear and the limit of 28 zones ends at bit 28.
  // ZonesCrossed uses the same numbering.
  for (int i = 0; i < ZoneCount() && i < 28; ++i) bits |= 2u << i;
  return bits;
}

uint32_t BeamModel::ZonesCrossed(PointD a, PointD b, double bandWidth) const {
  uint32_t bits = 0;
  // Widening the cell by half the band on each side lets the beam be tested as a thin line. The
  // widened corners are square, so a diagonal beam can count slightly further out there.
  const double h = bandWidth / 2;
  for (int i = 0; i < ZoneCount() && i < 28; ++i) {
    RectD c = ZoneCell(i);
    c.left -= h;
    c.top -= h;
    c.right += h;
    c.bottom += h;
    if (SegmentMeetsRect(a, b, c)) bits |= 2u << i;
  }
  return bits;
}

std::optional<BeamModel> ReadBeamModel(std::span<const uint8_t> blob, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  auto fail = [&](std::string what) {
    *err = std::move(what);
    return std::nullopt;
  };
  auto sections = SplitKsp(blob, err);
  if (!sections) return std::nullopt;
  auto desc = BoardDescription::Decode(sections->board);
  if (!desc) return fail("board description malformed");
  const CoreFamily* family = FindCoreFamily(desc->coreType);
  if (!family) return fail("core type " + std::to_string(desc->coreType) + " is not modelled");
  // Such a family builds the complete model itself; none of the steps below, zone masks included,
  // run for it.
  if (family->readModel) return family->readModel(blob, err);
  auto layout = BuildFrameLayout(*desc, err);
  if (!layout) return std::nullopt;
  auto entries = family->readBeamTable(*family, sections->beams, err);
  if (!entries) return std::nullopt;

  BeamModel m;
  m.coreType = desc->coreType;
  m.layout = std::move(*layout);
  for (const ResolvedBeamEntry& e : *entries) {
    const LayoutNode* en = m.layout.FindByAddress(true, e.emitter.board, e.emitter.group, e.emitter.bit);
    const LayoutNode* rn = m.layout.FindByAddress(false, e.receiver.board, e.receiver.group, e.receiver.bit);
    if (!en || !rn) return fail("beam " + std::to_string(m.beams.size()) + " names no node");
    ModelBeam b;
    // The position in the table is the beam's index, which the scan lines use below, so entries
    // must not be skipped or reordered.
    b.index = uint16_t(m.beams.size());
    b.emitterNode = en->ringPos;
    b.receiverNode = rn->ringPos;
    b.emitter = en->centre;
    b.receiver = rn->centre;
    m.beams.push_back(b);
  }

  auto table = ReadScanLineTable(sections->geometry, err);
  if (!table) return std::nullopt;
  m.geometry = table->header;
  ByteReader& rd = table->lines;
  const int* groups = table->groups;
  // The two sections must agree on the number of beams before a line may refer to one.
  if (table->beamCount != m.beams.size()) return fail("scan-line table counts a different number of beams");
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < groups[g]; ++i) {
      ModelLine line;
      line.group = uint8_t(g + 1);
      line.flags = rd.U8();
      line.angleClass = rd.U8();
      line.level = uint8_t(rd.U8() & 7);
      rd.U8();
      line.start1 = rd.I16();
      line.start2 = rd.I16();
      const bool longForm = line.flags & 0x80;
      if (longForm) rd.Skip(8);
      if (rd.U16() != 0xFFFE || !rd.ok()) return fail("scan line head malformed");
      const int32_t li = int32_t(m.lines.size());
      int slot = -1;
      for (;;) {
        uint16_t index;
        int stepKind;
        if (longForm) {
          // A long entry takes 16 bytes: 12 skipped, the step kind, one skipped byte and the
          // index.
          rd.Skip(12);
          stepKind = rd.U8();
          rd.U8();
          index = rd.U16();
          if (index == 0xFFFF) break;
        } else {
          const uint16_t e = rd.U16();
          // Tested before the word is split, since masking would turn the end mark into index
          // 0x3FFF. An ordinary word such as 0x4005 is step kind 1 with index 5.
          if (e == 0xFFFF) break;
          index = e & 0x3FFF;
          stepKind = e >> 14;
        }
        if (!rd.ok()) return fail("scan line runs past the section");
        if (index >= m.beams.size()) return fail("scan line names a beam out of range");
        ModelBeam& b = m.beams[index];
        if (b.line >= 0) return fail("a beam belongs to two scan lines");
        // Step kind 1 shares the slot of the beam before it, other kinds open the next one, and
        // the first beam gets slot 0 whatever its kind: kinds 1, 0, 1, 2 give slots 0, 1, 1, 2.
        if (stepKind != 1 || slot < 0) ++slot;
        b.line = li;
        b.slot = uint16_t(slot);
        b.level = line.level;
        b.stepKind = uint8_t(stepKind);
        line.beams.push_back(index);
      }
      // The end mark leaves the loop before the check inside it, so the reader's state is tested
      // once more here.
      if (!rd.ok()) return fail("scan line runs past the section");
      if (line.beams.empty()) return fail("empty scan line");
      m.lines.push_back(std::move(line));
    }
  }
  if (family->placeBands && !family->placeBands(m, err)) return std::nullopt;
  // Done last, so that the masks reflect the beam positions and geometry as they stand after
  // placeBands.
  for (ModelBeam& b : m.beams) b.zoneMask = m.ZonesCrossed(b.emitter, b.receiver, m.BandWidth());
  return m;
}

}  // namespace nuvix::sim
