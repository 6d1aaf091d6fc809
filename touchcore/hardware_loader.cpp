#include "touchcore/hardware_loader.h"

#include "touchcore/core_types.h"
#include "touchcore/loader/beam_section.h"
#include "touchcore/loader/board_geometry.h"
#include "touchcore/loader/board_node_ring.h"
#include "touchcore/loader/board_section.h"
#include "touchcore/loader/scan_line_section.h"
#include "touchcore/touch_pool.h"

// The loader's steps live in touchcore/loader/, one file for each part of the blob they read:
// board_* section 1 (board description, node ring and addresses, geometry record), beam_*
// section 2, scan_line_section section 3.

namespace nuvix {

namespace {

// Board description: the record of section 1 and its layout checks.
bool ReadBoardDescription(std::span<const uint8_t> s1, TouchPool& pool, FrameModel* m, int* edges) {
  BoardRecord* board = pool.New<BoardRecord>();
  if (!board) return false;
  m->board = board;
  if (!loader::ReadBoardRecord(s1, board)) return false;
  return loader::ValidateBoardLayout(*board, edges);
}

}  // namespace

bool BuildFrameModel(std::span<const uint8_t> blob, TouchPool& pool, FrameModel* m) {
  *m = FrameModel{};
  HardwareContainer c;
  if (!CheckContainerForLoader(blob, &c)) return false;

  int edges = 0;
  if (!ReadBoardDescription(SectionBytes(blob, c, 0), pool, m, &edges)) return false;
  const BoardRecord& board = *m->board;
  // No rules for a core type without a core: the ring is still built, section 2 then fails.
  const CoreTypeInfo* info = FindCoreType(board.coreType);
  const CoreLoaderRules* rules = info ? &info->loader : nullptr;

  loader::Ring* ring = pool.New<loader::Ring>();
  if (!ring || !loader::BuildNodeRing(board, rules, edges, pool, m, ring)) return false;
  if (!loader::BuildGeometry(board, pool, m)) return false;
  loader::PlaceNodes(board, m);
  if (!loader::ResolveBeams(SectionBytes(blob, c, 1), rules, *ring, pool, m)) return false;
  return loader::ValidateScanLines(SectionBytes(blob, c, 2), pool, m);
}

}  // namespace nuvix
