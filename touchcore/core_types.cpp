#include "touchcore/core_types.h"

namespace nuvix {

namespace {
constexpr CoreTypeInfo kCoreTypes[] = {
    {1, "CTouchCoreT12", HandleLayout::Common, 0xB400, 'X', 68},
    {2, "CTouchCoreT12", HandleLayout::Common, 0xB400, 'W', 68},
    {3, "CTouchCoreT3", HandleLayout::Second, 0x4500, 'S', 64},
    {4, "CTouchCoreT4", HandleLayout::Common, 0xB400, 'K', 64},
    {5, "CTouchCoreT5", HandleLayout::Second, 0xB400, 'H', 64},
    {6, "CTouchCoreT6", HandleLayout::Common, 0xB400, 'K', 204},
    {7, "CTouchCoreT7", HandleLayout::Common, 0xB400, 0, 132},
    {8, "CTouchCoreT8", HandleLayout::Short, 0xB400, 0, 64},
    {9, "CTouchCoreT9", HandleLayout::Second, 0x4500, 0, 124},
};
}  // namespace

const CoreTypeInfo* FindCoreType(uint8_t coreType) {
  if (coreType == 0 || coreType > 9) return nullptr;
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
