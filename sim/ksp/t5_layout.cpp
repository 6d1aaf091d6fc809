#include "sim/ksp/t5_layout.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_common.h"
#include "sim/ksp/ksp_container.h"

namespace nuvix::sim {

// Every beam of a board is driven through the board's first emitter channel (position 1:
// group 0, bit mask 1) and read on the first receiver channel (bit 0) of the board opposite:
// the addresses the frame's loader resolves, whatever the beam's slot.
uint32_t EncodeBeamType5(const LayoutNode& emitter, const LayoutNode&) {
  return uint32_t(emitter.boardId & 7) << 10 | 0x01;
}

std::vector<uint8_t> WriteType5Table(const std::vector<BeamTableGroup>& groups) {
  std::vector<uint8_t> out(2, 0);
  for (const BeamTableGroup& g : groups) {
    for (uint32_t w : g.beamWords) {
      out.push_back(uint8_t(w));
      out.push_back(uint8_t(w >> 8));
    }
  }
  out.push_back(0xFF);
  out.push_back(0xFF);
  return out;
}

std::optional<std::vector<ResolvedBeamEntry>> ReadType5Table(const CoreFamily&, std::span<const uint8_t> s,
                                                             std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (s.size() < 4 || s.size() % 2) return fail("core type 5 beam table is not 2n + 4 bytes");
  if (LoadU16(s.data() + s.size() - 2) != 0xFFFF) return fail("beam table not ended by 0xFFFF");
  std::vector<ResolvedBeamEntry> out;
  for (size_t at = 2; at + 2 < s.size(); at += 2) {
    const uint16_t v = LoadU16(s.data() + at);
    if (v == 0xFFFF) return fail("end mark inside the counted beams");
    ResolvedBeamEntry e;
    e.emitter = {int((v >> 10) & 7), int((v >> 7) & 7), int(v & 0x7F)};
    e.receiver = {-1, 0, int(v >> 13)};
    out.push_back(e);
  }
  return out;
}

std::optional<BeamModel> ReadBeamModelT5(std::span<const uint8_t> blob, std::string* error) {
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
  auto layout = BuildFrameLayout(*desc, err);
  if (!layout) return std::nullopt;
  const CoreFamily* family = FindCoreFamily(desc->coreType);
  if (!family) return fail("core type " + std::to_string(desc->coreType) + " is not modelled");
  auto entries = ReadType5Table(*family, sections->beams, err);
  if (!entries) return std::nullopt;
  if (entries->size() > 0x4000) return fail("more beams than a scan-line entry can name");

  BeamModel m;
  m.coreType = desc->coreType;
  m.layout = std::move(*layout);
  m.beams.resize(entries->size());
  for (size_t i = 0; i < m.beams.size(); ++i) m.beams[i].index = uint16_t(i);

  auto table = ReadScanLineTable(sections->geometry, err);
  if (!table) return std::nullopt;
  m.geometry = table->header;
  const GeometryHeader& g = m.geometry;
  const double P = g.beamPitch;
  // Core type 3 steps its beams BeamPitch + BeamWidth from half a width before the start: the
  // first slot's centre is still half a pitch past the start.
  const double step = m.BandWidth();
  ByteReader& rd = table->lines;
  const int* groups = table->groups;
  if (table->beamCount != m.beams.size()) return fail("scan-line table counts a different number of beams");
  for (int grp = 0; grp < 2; ++grp) {
    for (int i = 0; i < groups[grp]; ++i) {
      ModelLine line;
      line.group = uint8_t(grp + 1);
      line.flags = rd.U8();
      line.angleClass = rd.U8();
      line.level = uint8_t(rd.U8() & 7);
      rd.U8();
      line.start1 = rd.I16();
      line.start2 = rd.I16();
      if (rd.U16() != 0xFFFE || !rd.ok()) return fail("scan line head malformed");
      if (line.angleClass > 6) return fail("core types 3 and 5 have angle classes 0 to 6");
      // Slot centres on the two bars: half a pitch past the boundary in front of each beam.
      double c1 = line.start1 + P / 2, c2 = line.start2 + P / 2;
      const int32_t li = int32_t(m.lines.size());
      for (uint16_t slot = 0;; ++slot) {
        const uint16_t e = rd.U16();
        if (!rd.ok()) return fail("scan line runs past the section");
        if (e == 0xFFFF) break;
        const uint16_t index = e & 0x3FFF;
        const int code = e >> 14;
        if (code == 1) return fail("core types 3 and 5 have no side beams");
        if (index >= m.beams.size()) return fail("scan line names a beam out of range");
        ModelBeam& b = m.beams[index];
        if (b.line >= 0) return fail("a beam belongs to two scan lines");
        b.line = li;
        b.slot = slot;
        b.level = line.level;
        if (line.angleClass <= 3) {
          b.receiver = {c1, double(g.outerY[0])};  // the bar at Edge2Y
          b.emitter = {c2, double(g.outerY[1])};   // the bar at Edge1Y
        } else {
          b.emitter = {double(g.outerX[1]), c1};   // the bar at Edge2X
          b.receiver = {double(g.outerX[0]), c2};  // the bar at Edge1X
        }
        if (code != 3) c1 += step;
        if (code != 2) c2 += step;
        line.beams.push_back(index);
      }
      if (line.beams.empty()) return fail("empty scan line");
      m.lines.push_back(std::move(line));
    }
  }
  for (const ModelBeam& b : m.beams)
    if (b.line < 0) return fail("beam " + std::to_string(b.index) + " lies on no scan line");
  return m;
}

namespace {

constexpr size_t kBeamGroupBeams = 16;

}  // namespace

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

}  // namespace nuvix::sim
