/*
 * Gives board nodes the group and bit addresses that beam entries carry, packs those into u16
 * words and back, and places the band of each beam. Encoding reads the group and bit that address
 * assignment stores in the nodes. Band placement uses no addresses: it walks the scan lines from
 * their start positions by the step kinds already held in the beams.
 */
#include "sim/ksp/t9_layout.h"

#include "common/le_bytes.h"

namespace nuvix::sim {

namespace {

struct T9Address {
  int receiverGroup, receiverBit, emitterGroup;
};

// The address table: rows by the frame's X x Y, columns by board identifier 0, 1, 2 and any
// other; q is the node's ninth within its board.
T9Address T9Row(int x, int y, int id, int q) {
  const int column = id < 3 ? id : 3;
  if ((x == 33 && y == 27) || (x == 36 && y == 30)) {
    switch (column) {
      case 0:
        return {0, q + 4, q};
      case 1:
        return {1, q + 4, q + 4};
      case 2:
        return {0, q, q + 8};
      default:
        return {1, q, q + 12};
    }
  }
  if ((x == 45 && y == 26) || (x == 44 && y == 27) || (x == 39 && y == 25)) {
    switch (column) {
      case 0:
        return {0, q + 4, q};
      case 1:
        // Boards need not start on a group boundary: if board 0 has three ninths, they take
        // receiver bits 4 to 6 and emitter groups 0 to 2, and the first ninth here continues with
        // bit 7 and group 3.
        return q == 0 ? T9Address{0, 7, q + 3} : T9Address{1, q + 3, q + 3};
      case 2:
        return {0, q, q + 8};
      default:
        return q == 0 ? T9Address{0, 3, q + 11} : T9Address{1, q - 1, q + 11};
    }
  }
  if (x == 32 && y == 18) {
    switch (column) {
      case 0:
        return {0, q + 4, q};
      case 1:
        return {1, q + 4, q + 2};
      case 2:
        return {0, q, q + 8};
      default:
        return {1, q, q + 10};
    }
  }
  switch (column) {
    case 0:
      // Or-ing in 16 moves the emitter group to the upper half, 16 to 31, whose top bit the entry
      // stores apart from the low four.
      return {4, q, q | 16};
    case 1:
      return q == 0 ? T9Address{4, 4, 20} : T9Address{5, q - 1, q - 1};
    case 2:
      return {2, q, (q + 8) | 16};
    default:
      return q == 0 ? T9Address{2, 4, 28} : T9Address{3, q - 1, q + 7};
  }
}

}  // namespace

void AssignT9NodeAddress(const BoardDescription& d, LayoutNode& n) {
  // Each run of nine nodes is one receiver followed by eight emitters. Position 18 gives q 2, r 0,
  // a receiver; position 20 gives q 2, r 2, an emitter with bit 1.
  const int q = n.boardPos / 9, r = n.boardPos % 9;
  const T9Address a = T9Row(d.xNodes, d.yNodes, n.boardId, q);
  // Both flags are cleared first so that a role set earlier cannot survive; only the emitter
  // branch sets its flag again.
  n.flags &= uint8_t(~(kNodeSecondPart | kNodeEmitter));
  if (r == 0) {
    n.group = uint8_t(a.receiverGroup);
    n.bit = uint8_t(a.receiverBit);
  } else {
    n.flags |= kNodeEmitter;
    n.group = uint8_t(a.emitterGroup);
    n.bit = uint8_t(r - 1);
  }
}

bool EncodeT9Beam(const LayoutNode& e, const LayoutNode& r, uint16_t* entry) {
  if (e.group > 31 || e.bit > 7 || r.group > 7 || r.bit > 7) return false;
  *entry = uint16_t((e.bit & 7) | ((e.group & 15) << 3) | (((e.group >> 4) & 1) << 9) | ((r.group & 1) << 7) |
                    (((r.group >> 1) & 3) << 11) | ((r.bit & 7) << 13));
  return true;
}

// Section 2: four kept bytes, one u16 entry per beam, 0xFFFF.
std::vector<uint8_t> WriteT9Table(const std::vector<BeamTableGroup>& groups) {
  std::vector<uint8_t> out(4, 0);
  for (const BeamTableGroup& g : groups)
    for (uint32_t w : g.beamWords) {
      out.push_back(uint8_t(w));
      out.push_back(uint8_t(w >> 8));
    }
  out.push_back(0xFF);
  out.push_back(0xFF);
  return out;
}

std::optional<std::vector<ResolvedBeamEntry>> ReadT9Table(const CoreFamily&, std::span<const uint8_t> s,
                                                          std::string* error) {
  std::vector<ResolvedBeamEntry> out;
  // The first end mark stops the walk and later bytes are ignored; a section that runs out before
  // one is refused.
  for (size_t at = 4;; at += 2) {
    if (at + 2 > s.size()) {
      if (error) *error = "beam table not ended by 0xFFFF";
      return std::nullopt;
    }
    const uint16_t v = LoadU16(s.data() + at);
    if (v == 0xFFFF) return out;
    ResolvedBeamEntry e;
    // The entry holds no board number, hence -1: the group and bit alone have to identify the
    // node.
    e.emitter = {-1, int(((v >> 9) & 1) * 16 + ((v >> 3) & 0xF)), int(v & 7)};
    e.receiver = {-1, int(((v >> 11) & 3) * 2 + ((v >> 7) & 1)), int((v >> 13) & 7)};
    out.push_back(e);
  }
}

uint32_t EncodeT9Entry(const LayoutNode& e, const LayoutNode& r) {
  // A pair that does not fit keeps 0xFFFF, which in a beam table reads as the end mark, so callers
  // need nodes within the entry's ranges.
  uint16_t v = 0xFFFF;
  EncodeT9Beam(e, r, &v);
  return v;
}

bool PlaceT9Bands(BeamModel& m, std::string* error) {
  const GeometryHeader& g = m.geometry;
  // The type-9 names of the header's extents: group-1 lines run from edge A (top) to edge B
  // (bottom), group-2 lines from side A (right) to side B (left).
  const double edgeAY = g.outerY[0], edgeBY = g.outerY[1];
  const double sideBX = g.outerX[0], sideAX = g.outerX[1];
  const int H = g.beamPitch + g.beamWidth;
  const int half = g.beamWidth / 2;
  m.scanRequests = false;
  for (const ModelLine& line : m.lines) {
    // A line's start lies half a beam width inside its first band. With start 100, pitch 8 and
    // width 5, the band spans 98 to 111, and a step on both sides moves it to 111 to 124.
    int a = line.start1 - half, b = line.start2 - half;
    for (uint16_t index : line.beams) {
      ModelBeam& beam = m.beams[index];
      if (line.group == 1) {
        beam.bandA[0] = {double(a), edgeAY};
        beam.bandA[1] = {double(a + H), edgeAY};
        beam.bandB[0] = {double(b), edgeBY};
        beam.bandB[1] = {double(b + H), edgeBY};
      } else {
        beam.bandA[0] = {sideAX, double(a)};
        beam.bandA[1] = {sideAX, double(a + H)};
        beam.bandB[0] = {sideBX, double(b)};
        beam.bandB[1] = {sideBX, double(b + H)};
      }
      beam.ownBand = true;
      // The line the band is drawn around, in place of the nodes the entry names.
      beam.emitter = {(beam.bandA[0].x + beam.bandA[1].x) / 2, (beam.bandA[0].y + beam.bandA[1].y) / 2};
      beam.receiver = {(beam.bandB[0].x + beam.bandB[1].x) / 2, (beam.bandB[0].y + beam.bandB[1].y) / 2};
      // Kinds 2 and 3 advance one side only, so the next beam shares its other end with this one
      // and the beams fan out.
      switch (beam.stepKind) {
        case 0:
          a += H;
          b += H;
          break;
        case 2:
          a += H;
          break;
        case 3:
          b += H;
          break;
        default:
          if (error) *error = "beam " + std::to_string(index) + " has step code 01";
          // Beams placed before the failure keep their new bands, so the model is partly changed
          // when this returns false.
          return false;
      }
    }
  }
  return true;
}

}  // namespace nuvix::sim
