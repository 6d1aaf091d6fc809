/*
 * Keeps the constant per-type facts of the touch cores in one table and answers lookups from it. A
 * row joins a type's handle layout, arena base and default letter to its variant's entry table and
 * its loader rules, so callers can act on a row instead of switching on the type number. Lookups
 * index the table directly, which works only because the row order is checked at compile time. The
 * default configuration is reached through the same lookup, and result codes are turned into fixed
 * texts separately, without the table.
 */
#include "touchcore/core_types.h"

#include <iterator>

#include "common/hardware_dev_config.h"

#include "touchcore/t12/t12_variant_ops.h"
#include "touchcore/t3/t3_variant_ops.h"
#include "touchcore/t4/t4_variant_ops.h"
#include "touchcore/t5/t5_variant_ops.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/t8/t8_variant_ops.h"
#include "touchcore/t9/t9_variant_ops.h"

namespace nuvix {

namespace {

using enum NodeAddressing;
using enum BeamTable;

// One row per core type, from 1: type, handle layout, arena base, default letter, built-in entry
// table, then the loader's rules. Which CTouchSystem feed takes a type's frames is the
// system's own choice (touch_system.cpp).
// clang-format off
constexpr CoreTypeInfo kCoreTypes[] = {
    {1, HandleLayout::Common, 0xB400, 'X', &T12VariantOps,
     {.addressing = ByteGroups, .beamTable = GroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {2, HandleLayout::Common, 0xB400, 'W', &T12VariantOps,
     {.addressing = ByteGroups, .beamTable = PackedGroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {3, HandleLayout::Second, 0x4500, 'S', &T3VariantOps,
     {.addressing = BitMasks, .beamTable = EmitterWords}},
    {4, HandleLayout::Common, 0xB400, 'K', &T4VariantOps,
     {.addressing = BoardCodes, .beamTable = BoardItems, .beamsReviveNodes = true, .scanZoneBase = 128}},
    {5, HandleLayout::Second, 0xB400, 'H', &T5VariantOps,
     {.addressing = BitMasks, .beamTable = EmitterWords}},
    {6, HandleLayout::Common, 0xB400, 'K', &T6VariantOps,
     {.addressing = BoardCodes, .beamTable = BoardItems, .receiverThinning = true, .elementThinning = true,
      .beamsReviveNodes = true, .scanZoneBase = 128}},
    {7, HandleLayout::Common, 0xB400, 0, &T7VariantOps,
     {.addressing = ByteGroups, .beamTable = GroupTables, .elementThinning = true, .scanZoneBase = 28}},
    {8, HandleLayout::Short, 0xB400, 0, &T8VariantOps,
     {.addressing = SixBitReceivers, .beamTable = Descriptors, .elementThinning = true, .scanZoneBase = 128}},
    {9, HandleLayout::Second, 0x4500, 0, &T9VariantOps,
     {.addressing = FrameShapes, .beamTable = BoardlessWords}},
};
// clang-format on

// Row k holds core type k + 1: a new core type is the next row.
constexpr bool RowsInTypeOrder() {
  for (size_t k = 0; k < std::size(kCoreTypes); ++k)
    if (kCoreTypes[k].coreType != k + 1) return false;
  return true;
}
// FindCoreType never compares the coreType field, so a swapped or skipped row would silently hand
// out another type's variant and rules. With the rows of 3 and 4 exchanged, k = 2 finds 4 instead
// of 3 and the build stops here.
static_assert(RowsInTypeOrder(), "core type rows run 1, 2, 3, ... in order");

}  // namespace

const CoreTypeInfo* FindCoreType(uint8_t coreType) {
  // Zero has to be refused before the subtraction below, which would give index -1. With nine
  // rows, 9 maps to index 8 and 10 is refused.
  if (coreType == 0 || coreType > std::size(kCoreTypes)) return nullptr;
  // The row has static storage, so the pointer stays valid for the whole run and is never freed.
  return &kCoreTypes[coreType - 1];
}

HardwareDevConfig DefaultConfigOfCoreType(uint8_t coreType) {
  const CoreTypeInfo* info = FindCoreType(coreType);
  // Types 7, 8 and 9 have a row but letter 0, so they request the same configuration as a type
  // without a row.
  return MakeDefaultHardwareDevConfigForLetter(uint8_t(info ? info->defaultLetter : 0));
}

// ---------------------------------------------------------------------------------------
// CoreResult

const char* CoreResultText(CoreResult result) {
  // There is no default case, so compilers that check enum switches can report a newly added
  // result that lacks a text.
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
  // Reached by bytes without an enumerator, which ResultOf can produce from a word: 0x1205 gives
  // 5, "arena full", but 0x1201 gives 1 and ends here.
  return "unknown result";
}

}  // namespace nuvix
