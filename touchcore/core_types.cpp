#include "touchcore/core_types.h"

#include <iterator>

#include "touchcore/t12/t12_variant_ops.h"
#include "touchcore/t3/t3_variant_ops.h"
#include "touchcore/t4/t4_variant_ops.h"
#include "touchcore/t5/t5_variant_ops.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/t8/t8_variant_ops.h"
#include "touchcore/t9/t9_variant_ops.h"
#include "touchcore/touch_system.h"

namespace nuvix {

namespace {

using enum NodeAddressing;
using enum BeamTable;

// One row per core type, from 1: type, variant, handle layout, arena base, default letter, Track
// record size, built-in entry table, feed, then the loader's rules.
// clang-format off
constexpr CoreTypeInfo kCoreTypes[] = {
    {1, "CTouchCoreT12", HandleLayout::Common, 0xB400, 'X', 68, &T12VariantOps, &CTouchSystem::FeedFrameT12,
     {.addressing = ByteGroups, .beamTable = GroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {2, "CTouchCoreT12", HandleLayout::Common, 0xB400, 'W', 68, &T12VariantOps, &CTouchSystem::FeedFrameT12,
     {.addressing = ByteGroups, .beamTable = PackedGroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {3, "CTouchCoreT3", HandleLayout::Second, 0x4500, 'S', 64, &T3VariantOps, &CTouchSystem::FeedFrameT35,
     {.addressing = BitMasks, .beamTable = EmitterWords}},
    {4, "CTouchCoreT4", HandleLayout::Common, 0xB400, 'K', 64, &T4VariantOps, &CTouchSystem::FeedFrameT4,
     {.addressing = BoardCodes, .beamTable = BoardItems, .beamsReviveNodes = true, .scanZoneBase = 128}},
    {5, "CTouchCoreT5", HandleLayout::Second, 0xB400, 'H', 64, &T5VariantOps, &CTouchSystem::FeedFrameT35,
     {.addressing = BitMasks, .beamTable = EmitterWords}},
    {6, "CTouchCoreT6", HandleLayout::Common, 0xB400, 'K', 204, &T6VariantOps, &CTouchSystem::FeedFrameT6,
     {.addressing = BoardCodes, .beamTable = BoardItems, .receiverThinning = true, .elementThinning = true,
      .beamsReviveNodes = true, .scanZoneBase = 128}},
    {7, "CTouchCoreT7", HandleLayout::Common, 0xB400, 0, 132, &T7VariantOps, &CTouchSystem::FeedFrameT7,
     {.addressing = ByteGroups, .beamTable = GroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {8, "CTouchCoreT8", HandleLayout::Short, 0xB400, 0, 64, &T8VariantOps, &CTouchSystem::FeedFrameT8,
     {.addressing = SixBitReceivers, .beamTable = Descriptors, .elementThinning = true, .scanZoneBase = 128}},
    {9, "CTouchCoreT9", HandleLayout::Second, 0x4500, 0, 124, &T9VariantOps, &CTouchSystem::FeedFrameT9,
     {.addressing = FrameShapes, .beamTable = BoardlessWords}},
};
// clang-format on

// Row k holds core type k + 1: a new core type is the next row.
constexpr bool RowsInTypeOrder() {
  for (size_t k = 0; k < std::size(kCoreTypes); ++k)
    if (kCoreTypes[k].coreType != k + 1) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "core type rows run 1, 2, 3, ... in order");

}  // namespace

const CoreTypeInfo* FindCoreType(uint8_t coreType) {
  if (coreType == 0 || coreType > std::size(kCoreTypes)) return nullptr;
  return &kCoreTypes[coreType - 1];
}

// ---------------------------------------------------------------------------------------
// CoreResult

const char* CoreResultText(CoreResult result) {
  switch (result) {
    case CoreResult::kOk:
      return "ok";
    case CoreResult::kBadMarker:
      return "bad hardware marker";
    case CoreResult::kBadLayout:
      return "bad hardware layout";
    case CoreResult::kArenaFull:
      return "arena full";
    case CoreResult::kBadConfigTag:
      return "bad configuration tag";
    case CoreResult::kBadCalRect:
      return "calibration rectangle out of range";
    case CoreResult::kBadConfigCounts:
      return "configuration counts inconsistent";
    case CoreResult::kButtonArenaFull:
      return "arena full for button page";
    case CoreResult::kNoCandidates:
      return "no candidates";
    case CoreResult::kNoCandidatesT8:
      return "no candidates (core type 8)";
    case CoreResult::kMostlyDarkT8:
      return "mostly dark frame (core type 8)";
  }
  return "unknown result";
}

}  // namespace nuvix
