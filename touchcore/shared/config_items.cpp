/*
 * Validates a handle's configuration block before its header fields are used, and yields the
 * bounds within which its tagged items are walked.
 */
#include "touchcore/shared/config_items.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

CoreResult ReadConfigBlock(const CoreHandle* h, ConfigBlockView* out) {
  using namespace config_block;
  const uint8_t* blk = h ? h->configBlock : nullptr;
  if (!blk || h->configBlockLength < 3 || blk[kTag] != kBlockTag) return CoreResult::kBadConfigTag;
  if (h->configBlockLength < uint32_t(kHeader)) return CoreResult::kBadConfigCounts;
  // Filled locally, so a failed check leaves *out untouched.
  ConfigBlockView v;
  v.bytes = blk;
  // A size field larger than the loaded length is cut to that length, which keeps item walks
  // inside the buffer.
  v.size = std::min<uint32_t>(LoadU16(blk), h->configBlockLength);
  v.calCount = blk[kCalCount];
  v.touchCount = blk[kTouchCount];
  v.funSettings = LoadU32(blk + kFunSettings);
  if (v.calCount > 32 || v.touchCount > 32) return CoreResult::kBadConfigCounts;
  // Equality passes: a block may end right behind its rectangles, with no items.
  if (v.size < v.ItemsAt()) return CoreResult::kBadConfigCounts;
  *out = v;
  return CoreResult::kOk;
}

}  // namespace nuvix
