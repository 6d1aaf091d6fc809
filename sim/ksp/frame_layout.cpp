/*
 * Turns a board description into the ring of nodes around a frame. BuildFrameLayout settles the
 * frame shape from the total node count, lays the boards over a base ring that BaseRing lists edge
 * by edge, and gives each node its part and address in one pass. A second pass adds edge, dead and
 * corner flags and the centre, and needs the edge and index from the first. At and FindByAddress
 * then look nodes up in the finished ring, by place or by address.
 */
#include "sim/ksp/frame_layout.h"

#include <algorithm>

#include "sim/ksp/core_family.h"

namespace nuvix::sim {

namespace {

// Returns false so that callers can write it before a comma and still return nullopt in the same
// statement.
bool Fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

struct RingSlot {
  Edge edge;
  uint16_t index;
};

// Ring order before rotation: start at the node after the first node of the second x edge.
std::vector<RingSlot> BaseRing(int edges, int X, int Y) {
  // Walks the frame clockwise: with four edges, X = 3 and Y = 2 the slots are first y 1, 0, first
  // x 0, 1, 2, second y 0, 1, second x 2, 1, 0.
  std::vector<RingSlot> r;
  if (edges >= 3)
    for (int j = Y - 1; j >= 0; --j) r.push_back({Edge::FirstY, uint16_t(j)});
  for (int i = 0; i < X; ++i) r.push_back({Edge::FirstX, uint16_t(i)});
  if (edges == 4)
    for (int j = 0; j < Y; ++j) r.push_back({Edge::SecondY, uint16_t(j)});
  for (int i = X - 1; i >= 0; --i) r.push_back({Edge::SecondX, uint16_t(i)});
  return r;
}

uint8_t EdgeFlag(Edge e) {
  switch (e) {
    case Edge::FirstX:
      return kNodeFirstX;
    case Edge::SecondX:
      return kNodeSecondX;
    case Edge::FirstY:
      return kNodeFirstY;
    case Edge::SecondY:
      return kNodeSecondY;
  }
  return 0;
}

}  // namespace

const LayoutNode* FrameLayout::At(Edge edge, int index) const {
  const auto& v = byEdge_[int(edge)];
  // An edge the frame lacks keeps -1 in its entries, so it yields null just as an index out of
  // range does.
  if (index < 0 || size_t(index) >= v.size() || v[size_t(index)] < 0) return nullptr;
  return &ring[size_t(v[size_t(index)])];
}

const LayoutNode* FrameLayout::FindByAddress(bool emitter, int board, int group, int bit) const {
  const uint8_t want = emitter ? emitterFlags : 0;
  for (const LayoutNode& n : ring) {
    // Both part bits are compared at once, so a receiver search takes only nodes with neither bit
    // set.
    if ((n.flags & (kNodeEmitter | kNodeSecondPart)) != want) continue;
    if (board >= 0 && n.boardId != board) continue;
    if (n.group == group && n.bit == bit) return &n;
  }
  return nullptr;
}

std::optional<FrameLayout> BuildFrameLayout(const BoardDescription& d, std::string* error) {
  // Core type 3 and 5 frames are laid out like the others; their beam entries name channels,
  // not nodes (sim/ksp/t5_layout.h), so the node addresses here are not what its entries hold.
  const CoreFamily* family = FindCoreFamily(d.coreType);
  if (!family || !family->nodeAddresses) {
    Fail(error, "no node address rule for this core type");
    return std::nullopt;
  }
  int S = 0;
  for (const KspBoard& b : d.boards) S += b.nodeCount;
  const int X = d.xNodes, Y = d.yNodes;
  if (S == 0 || X == 0 || Y == 0) return Fail(error, "node counts must not be 0"), std::nullopt;
  if (d.ringRotation >= S) return Fail(error, "ring rotation not below the node count"), std::nullopt;
  if (d.deadX[0] >= X || d.deadX[1] >= X || d.cornerX[0] >= X || d.cornerX[1] >= X)
    return Fail(error, "dead or corner count not below X"), std::nullopt;
  // Y is not 0 here, so the three totals differ and at most one shape fits.
  int edges;
  if (S == 2 * X)
    edges = 2;
  else if (S == 2 * X + Y)
    edges = 3;
  else if (S == 2 * X + 2 * Y)
    edges = 4;
  else
    return Fail(error, "board node counts fit no frame shape"), std::nullopt;
  if (edges > 2 && (d.deadY[0] >= Y || d.deadY[1] >= Y || d.cornerX[0] >= Y || d.cornerX[1] >= Y))
    return Fail(error, "dead or corner count not below Y"), std::nullopt;
  auto geometry = DeriveGeometry(d);
  if (!geometry) return Fail(error, "no geometry"), std::nullopt;

  FrameLayout L;
  L.coreType = d.coreType;
  if (family->emittersEitherPart) L.emitterFlags = kNodeEmitter;
  L.edges = uint8_t(edges);
  L.xNodes = uint16_t(X);
  L.yNodes = uint16_t(Y);
  L.geometry = *geometry;
  const std::vector<RingSlot> base = BaseRing(edges, X, Y);
  // Ring position where the second part, the emitters, begins. With three edges it follows the
  // rotation to the start of the second x edge: X = 4, Y = 3 and rotation 2 give 5, which is base
  // slot 7.
  int split = d.splitIndex;
  if (split == 0) {
    if (edges == 2)
      split = X;
    else if (edges == 4)
      split = S / 2;
    else
      split = d.ringRotation < X + Y ? X + Y - d.ringRotation : X + Y + S - d.ringRotation;
  }

  L.ring.resize(size_t(S));
  size_t k = 0;
  for (const KspBoard& b : d.boards) {
    for (int m = 0; m < b.nodeCount; ++m, ++k) {
      const RingSlot& slot = base[(k + d.ringRotation) % size_t(S)];
      // Only nodes after a board's first are compared with their predecessor, so a board may begin
      // on a new edge but not run onto one.
      if (m > 0 && slot.edge != L.ring[k - 1].edge)
        return Fail(error, "a board crosses the end of an edge"), std::nullopt;
      LayoutNode& n = L.ring[k];
      n.edge = slot.edge;
      n.index = slot.index;
      n.ringPos = uint16_t(k);
      n.boardId = b.id;
      n.boardPos = uint8_t(m);
      const bool second = int(k) >= split;
      int u;
      if (second) {
        n.flags = kNodeEmitter | kNodeSecondPart;
        // Addresses run backwards along a second-part board: with 32 nodes and offset 0 its first
        // node gets 31, group 3 bit 7, where a first-part board would give group 0 bit 0.
        u = b.addressOffset + (b.nodeCount - m - 1);
      } else {
        u = b.addressOffset + m;
      }
      // The family's group size applies to receivers alone: address 13 is group 2 bit 1 in sixes,
      // but group 1 bit 5 in eights.
      const int perGroup = second ? 8 : family->receiverGroupSize;
      n.group = uint8_t(u / perGroup);
      n.bit = uint8_t(u % perGroup);
      // Runs last so that it can replace the common address; edge, dead and corner flags and the
      // centre are not set yet.
      if (family->assignNodeAddress) family->assignNodeAddress(d, n);
    }
  }
  // A board that would start mid-edge after an exact fill is fine; the check above covers
  // every board that would run past the end of its edge, including the last one of the ring.
  for (size_t i = 0; i < 4; ++i) L.byEdge_[i].assign(i < 2 ? size_t(X) : size_t(Y), -1);
  for (const LayoutNode& n : L.ring) L.byEdge_[int(n.edge)][n.index] = n.ringPos;

  const DerivedGeometry& g = L.geometry;
  const bool thins = family->elementThinning;
  const bool thinX = thins && ((d.thinningWord >> 1) & 3) == 1;
  const bool thinY = thins && edges == 4 && ((d.thinningWord >> 3) & 3) == 1;
  for (LayoutNode& n : L.ring) {
    const bool onX = n.edge == Edge::FirstX || n.edge == Edge::SecondX;
    const int count = onX ? X : Y;
    const int i = n.index;
    n.flags |= EdgeFlag(n.edge);
    // Thinning drops odd positions but spares three elements at each end: of 12 elements, 3, 5 and
    // 7 go dead. Dead nodes stay in the ring, so positions and addresses do not shift.
    if ((onX ? thinX : thinY) && i >= 3 && (i % 2) == 1 && i < count - 3) n.flags |= kNodeDead;
    const uint16_t* dead = onX ? d.deadX : d.deadY;
    const uint16_t* corner = onX ? d.cornerX : d.cornerY;
    if (i < dead[0] || i >= count - dead[1]) n.flags |= kNodeDead;
    if (i < corner[0] || i >= count - corner[1]) n.flags |= kNodeCorner;
    const double along = (onX ? g.rowX[0] : g.rowY[0]) + double(i) * g.pitch + g.unit / 2.0;
    switch (n.edge) {
      case Edge::FirstX:
        n.centre = {along, double(g.outerY[0])};
        break;
      case Edge::SecondX:
        n.centre = {along, double(g.outerY[1])};
        break;
      case Edge::FirstY:
        n.centre = {double(g.outerX[0]), along};
        break;
      case Edge::SecondY:
        n.centre = {double(g.outerX[1]), along};
        break;
    }
  }
  return L;
}

}  // namespace nuvix::sim
