/*
 * Turns the beam table into beams linked to their nodes. ResolveBeams sorts address keys for the
 * ring's nodes, lets the reader of the rules' layout look up node pairs in them, and has
 * BeamBuilder::Add append each accepted pair to the model's list and to both nodes' lists. The
 * keys are copies, so addresses and part flags must be final before the index is built. The
 * geometry record must exist too, because the beam counts go into it.
 */
#include "touchcore/loader/beam_section.h"

#include <algorithm>
#include <utility>

#include "touchcore/loader/beam_table_layouts.h"
#include "touchcore/touch_pool.h"

namespace nuvix::loader {

namespace {

bool ResolveTable(std::span<const uint8_t> s2, BeamTable table, const NodeIndex& index,
                  BeamBuilder& builder) {
  switch (table) {
    case BeamTable::GroupTables:
      return ResolveGroupTables(s2, false, index, builder);
    case BeamTable::PackedGroupTables:
      return ResolveGroupTables(s2, true, index, builder);
    case BeamTable::EmitterWords:
      return ResolveEmitterWords(s2, index, builder);
    case BeamTable::BoardItems:
      return ResolveBoardItems(s2, index, builder);
    case BeamTable::Descriptors:
      return ResolveDescriptors(s2, index, builder);
    case BeamTable::BoardlessWords:
      return ResolveBoardlessWords(s2, index, builder);
  }
  return false;
}

}  // namespace

bool BuildNodeIndex(const FrameModel& m, const Ring& ring, TouchPool& pool, NodeIndex* index) {
  int s = m.nodeCount;
  index->withBoard = pool.NewArray<AddressKey>(size_t(s));
  index->anyBoard = pool.NewArray<AddressKey>(size_t(s));
  if (!index->withBoard || !index->anyBoard) return false;
  for (int k = 0; k < s; ++k) {
    const Node* n = ring.order[k];
    // Dead, corner and edge flags stay out of the key, so a dead node is still found and Add
    // decides what becomes of it.
    uint8_t mask = n->flags & (kNodeEmitter | kNodeSecondPart);
    index->withBoard[k] = {MakeKey(mask, n->boardId, n->group, n->bit), k};
    index->anyBoard[k] = {MakeKey(mask, 0, n->group, n->bit), k};
  }
  auto less = [](const AddressKey& a, const AddressKey& b) {
    // Equal keys need the ring position as tie-break: Find takes the lowest match, which is then
    // the first node along the ring.
    return a.key != b.key ? a.key < b.key : a.ringPos < b.ringPos;
  };
  std::sort(index->withBoard, index->withBoard + s, less);
  std::sort(index->anyBoard, index->anyBoard + s, less);
  index->count = s;
  index->ring = &ring;
  return true;
}

bool BeamBuilder::Add(Node* emitter, Node* receiver, const uint8_t groupBytes[4], uint32_t control) {
  if (!emitter || !receiver) return false;
  if (count >= 0xFFFF) return false;  // beam indices and payload lengths are 16-bit
  // Reviving comes before the dead test, so with reviveDead set that test cannot refuse the pair.
  if (reviveDead) {
    emitter->flags &= uint8_t(~kNodeDead);
    receiver->flags &= uint8_t(~kNodeDead);
  }
  if ((emitter->flags | receiver->flags) & kNodeDead) return false;
  if ((emitter->flags & receiver->flags) & kNodeCorner) return false;
  if (((emitter->flags ^ receiver->flags) & kNodeEmitter) == 0) return false;
  Beam* beam = pool->New<Beam>();
  if (!beam) return false;
  // Order fixed by the edges: the node on the lower edge flag first.
  Node* a = emitter;
  Node* b = receiver;
  if ((b->flags & 0x0F) < (a->flags & 0x0F)) std::swap(a, b);
  beam->first = a;
  beam->second = b;
  // Signed and not wrapped round the ring: first at position 10 and second at 4 give -6.
  beam->ringOffset = int16_t(ring->ringPos[b->index] - ring->ringPos[a->index]);
  for (int i = 0; i < 4; ++i) beam->groupBytes[i] = groupBytes ? groupBytes[i] : 0;
  beam->control = control;
  beam->index = uint16_t(count);
  beam->links[0].beam = beam;
  // Links are put in front, so a node's list runs from its newest beam to its oldest, while the
  // model's list keeps table order. They live inside the beam and need no allocation of their own.
  beam->links[0].next = a->beams;
  a->beams = &beam->links[0];
  beam->links[1].beam = beam;
  beam->links[1].next = b->beams;
  b->beams = &beam->links[1];
  if (model->lastBeam)
    model->lastBeam->next = beam;
  else
    model->firstBeam = beam;
  model->lastBeam = beam;
  model->beams = model->firstBeam;
  ++count;
  return true;
}

bool ResolveBeams(std::span<const uint8_t> s2, const CoreLoaderRules* rules, const Ring& ring,
                  TouchPool& pool, FrameModel* m) {
  NodeIndex index;
  if (!BuildNodeIndex(*m, ring, pool, &index)) return false;
  if (!rules) return false;  // no core for the type, so no beam table either
  BeamBuilder builder{m, &ring, &pool, rules->beamsReviveNodes};
  if (!ResolveTable(s2, rules->beamTable, index, builder)) return false;
  m->geometry->beamCount = uint16_t(builder.count);
  m->geometry->workingBeamCount = uint16_t(builder.count);
  m->beamIndexCount = builder.count;
  m->beamByIndex = pool.NewArray<Beam*>(size_t(builder.count));
  if (!m->beamByIndex) return false;
  int i = 0;
  // Add numbers beams in the order it appends them, so entry i of the array is the beam whose
  // index is i.
  for (Beam* b = m->firstBeam; b; b = b->next) m->beamByIndex[i++] = b;
  return true;
}

}  // namespace nuvix::loader
