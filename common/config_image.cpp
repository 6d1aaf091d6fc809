/*
 * Converts a configuration record to and from one flat image of fixed size. Header values go
 * through the shared layout table, and table entries go to fixed slots through the codec for their
 * type; the page functions add a loop over the cells. Encoding fills the slots of the tables
 * whatever the counts say, while decoding checks size, counts and page grids on the raw bytes
 * before it loads just the counted entries.
 */
#include "common/config_image.h"

#include "common/config_fields.h"
#include "common/le_bytes.h"

namespace nuvix {

namespace o = config_image_offset;

// The layout begins after the 4-byte device identifier and must end at 34, so a header field added
// without moving the tables stops the build.
static_assert(LayoutEnd(kImageHeaderLayout) == o::CalRects);

void EncodeButtonRect(const ButtonRect& page, std::span<uint8_t, kButtonRectSize> out) {
  EncodeButtonRectHeader(page, out.first<kButtonRectHeaderSize>());
  for (size_t i = 0; i < size_t(kMaxButtonCells); ++i)
    EncodeButtonInfo(page.Buttons[i],
                     out.subspan(kButtonRectHeaderSize + i * kButtonInfoSize).first<kButtonInfoSize>());
}

ButtonRect DecodeButtonRect(std::span<const uint8_t, kButtonRectSize> in) {
  ButtonRect page;
  DecodeButtonRectHeader(in.first<kButtonRectHeaderSize>(), page);
  // All 32 cells are read, whatever ButtonRow x ButtonCol says, to match the encoder.
  for (size_t i = 0; i < size_t(kMaxButtonCells); ++i)
    page.Buttons[i] =
        DecodeButtonInfo(in.subspan(kButtonRectHeaderSize + i * kButtonInfoSize).first<kButtonInfoSize>());
  return page;
}

void EncodeConfigImage(uint32_t deviceId, const HardwareDevConfig& c,
                       std::span<uint8_t, kConfigImageSize> out) {
  uint8_t* p = out.data();
  StoreU32(p + o::DeviceId, deviceId);
  StoreFields(kImageHeaderLayout, c, out);
  // Slot 31 starts at 34 + 31 * 60 = 1894 and ends at 1954, where the TouchRect table begins.
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    EncodeCalRect(c.CalRects[i], out.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    EncodeTouchRect(c.TouchRects[i], out.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i)
    EncodeButtonRect(c.ButtonRects[i],
                     out.subspan(o::ButtonRects + i * kButtonRectSize).first<kButtonRectSize>());
}

ConfigImageError DecodeConfigImage(std::span<const uint8_t> image, HardwareDevConfig& c) {
  // Cleared before the first check, and nothing is loaded until the last one passes, so each error
  // return leaves zeros.
  c = HardwareDevConfig{};
  if (image.size() < kConfigImageSize) return ConfigImageError::Short;
  const std::span<const uint8_t, kConfigImageSize> in = image.first<kConfigImageSize>();
  const uint8_t* p = in.data();
  const int calCount = p[LayoutOffset(kImageHeaderLayout, "CalRectCount")];
  const int touchCount = p[LayoutOffset(kImageHeaderLayout, "TouchRectCount")];
  const int pageCount = p[LayoutOffset(kImageHeaderLayout, "ButtonRectCount")];
  if (calCount > kImageMaxCalRects || touchCount > kImageMaxTouchRects || pageCount > kImageMaxButtonRects)
    return ConfigImageError::Counts;
  // A page of more cells than it holds would be refused by the block encoder only after
  // the request was taken; it is refused here, before anything is written.
  for (int i = 0; i < pageCount; ++i) {
    const uint8_t* page = p + o::ButtonRects + size_t(i) * kButtonRectSize;
    // Bytes 2 and 3 of a page are ButtonRow and ButtonCol: 4 x 8 = 32 passes, 5 x 7 = 35 is
    // refused.
    if (int(page[2]) * int(page[3]) > kMaxButtonCells) return ConfigImageError::ButtonCells;
  }

  LoadFields(kImageHeaderLayout, in, c);  // the counts checked above with the rest
  for (int i = 0; i < calCount; ++i)
    c.CalRects[size_t(i)] =
        DecodeCalRect(in.subspan(o::CalRects + size_t(i) * kCalRectSize).first<kCalRectSize>());
  for (int i = 0; i < touchCount; ++i)
    c.TouchRects[size_t(i)] =
        DecodeTouchRect(in.subspan(o::TouchRects + size_t(i) * kTouchRectSize).first<kTouchRectSize>());
  for (int i = 0; i < pageCount; ++i)
    c.ButtonRects[size_t(i)] =
        DecodeButtonRect(in.subspan(o::ButtonRects + size_t(i) * kButtonRectSize).first<kButtonRectSize>());
  return ConfigImageError::None;
}

}  // namespace nuvix
