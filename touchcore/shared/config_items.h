#pragma once
// The DeviceConfigBlock as every core variant reads it: the header checks and the walk of
// the tagged items behind the calibration and touch rectangles.
//
// Items are written by the block codec as tag, length, data: a tag below 0x80 has a one-byte
// length, a tag of 0x80 or more (shortcut pages, key cells) a u16 length. The walk follows
// that layout and stops at an item that would end past the block, so page bytes are never
// taken for items.
#include <cstdint>

#include "common/config_fields.h"
#include "common/device_config_block.h"
#include "touchcore/core_types.h"

namespace nuvix {

// DeviceConfigBlock header offsets, from the block's layout in common/config_fields.h.
namespace config_block {
inline constexpr int kTag = int(kBlockTagOffset);
inline constexpr int kFunSettings = int(BlockHeaderOffset("FunSettings"));
inline constexpr int kSensitivity = int(BlockHeaderOffset("SensitivityGrade"));
// The gap grade of core types 4 and 5.
inline constexpr int kSensitivityEx = int(BlockHeaderOffset("SensitivityGradeEx"));
inline constexpr int kMaxPointMm = int(BlockHeaderOffset("MaxPointSizeMM"));
inline constexpr int kMinPointMm = int(BlockHeaderOffset("MinPointSizeMM"));
inline constexpr int kSmooth = int(BlockHeaderOffset("SmoothQuality"));
inline constexpr int kCalCount = int(BlockHeaderOffset("CalRectCount"));
inline constexpr int kTouchCount = int(BlockHeaderOffset("TouchRectCount"));
inline constexpr int kButtonCount = int(BlockHeaderOffset("ButtonRectCount"));
inline constexpr int kHeader = int(kDeviceConfigBlockHeaderSize);
inline constexpr int kCalRectBytes = int(kCalRectSize);
inline constexpr int kTouchRectBytes = int(kTouchRectSize);
inline constexpr uint8_t kBlockTag = kDeviceConfigBlockTag;
}  // namespace config_block

// The block of a handle after its header checks.
struct ConfigBlockView {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;  // the block's size field, never more than the bytes that are there
  int calCount = 0;
  int touchCount = 0;
  uint32_t funSettings = 0;
  // Offset of the first tagged item (behind the touch rectangles).
  uint32_t ItemsAt() const {
    return uint32_t(config_block::kHeader + config_block::kCalRectBytes * calCount +
                    config_block::kTouchRectBytes * touchCount);
  }
};

// The handle's block checked: 101 when missing or its tag is not 0xB2; 103 when shorter than
// its header, a count above 32 or a size field too small for the counted entries; else 0.
[[nodiscard]] CoreResult ReadConfigBlock(const CoreHandle* handle, ConfigBlockView* out);

struct ConfigItem {
  uint8_t tag = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

// Calls visit(const ConfigItem&) for each item from `offset` to `size` in block order; visit
// returns false to end the walk.
template <class Visit>
void WalkConfigItems(const uint8_t* block, uint32_t offset, uint32_t size, Visit&& visit) {
  while (block && offset + 2 <= size) {
    ConfigItem item;
    item.tag = block[offset];
    uint32_t head = 2;
    item.length = block[offset + 1];
    if (item.tag >= 0x80) {
      if (offset + 3 > size) break;
      head = 3;
      item.length = uint32_t(block[offset + 1]) | uint32_t(block[offset + 2]) << 8;
    }
    if (uint64_t(offset) + head + item.length > size) break;
    item.data = block + offset + head;
    if (!visit(static_cast<const ConfigItem&>(item))) break;
    offset += head + item.length;
  }
}

// Tag 2, two bytes: the seconds after which a contact that no longer moves is dropped, as ms.
inline bool ReadDeadContactItem(const ConfigItem& item, uint32_t* ms) {
  if (item.tag != 2 || item.length != 2) return false;
  *ms = (uint32_t(item.data[0]) | uint32_t(item.data[1]) << 8) * 1000;
  return true;
}

// Tag 4, one byte: a lower touch limit for this configuration. It lowers the variant's own
// copy only; the handle keeps the loaded maximum, so a later configuration can raise it again.
inline bool ApplyTouchLimitItem(const ConfigItem& item, uint8_t* maxTouches) {
  if (item.tag != 4 || item.length != 1) return false;
  if (item.data[0] != 0 && item.data[0] < *maxTouches) *maxTouches = item.data[0];
  return true;
}

}  // namespace nuvix
