#include "common/config_image.h"

#include "common/le_bytes.h"

namespace nuvix {

namespace o = config_image_offset;

void EncodeButtonRect(const ButtonRect& page, std::span<uint8_t, kButtonRectSize> out) {
  EncodeButtonRectHeader(page, out.first<kButtonRectHeaderSize>());
  for (size_t i = 0; i < size_t(kMaxButtonCells); ++i)
    EncodeButtonInfo(page.Buttons[i], out.subspan(kButtonRectHeaderSize + i * kButtonInfoSize).first<kButtonInfoSize>());
}

ButtonRect DecodeButtonRect(std::span<const uint8_t, kButtonRectSize> in) {
  ButtonRect page;
  DecodeButtonRectHeader(in.first<kButtonRectHeaderSize>(), page);
  for (size_t i = 0; i < size_t(kMaxButtonCells); ++i)
    page.Buttons[i] = DecodeButtonInfo(in.subspan(kButtonRectHeaderSize + i * kButtonInfoSize).first<kButtonInfoSize>());
  return page;
}

void EncodeConfigImage(uint32_t deviceId, const HardwareDevConfig& c, std::span<uint8_t, kConfigImageSize> out) {
  uint8_t* p = out.data();
  StoreU32(p + o::DeviceId, deviceId);
  StoreU32(p + o::FunSettings, c.FunSettings);
  p[o::ReportProtocol] = c.ReportProtocol;
  p[o::SmoothQuality] = c.SmoothQuality;
  p[o::SensitivityGrade] = c.SensitivityGrade;
  p[o::SensitivityGradeEx] = c.SensitivityGradeEx;
  StoreU16(p + o::MaxPointSizeMM, c.MaxPointSizeMM);
  StoreU16(p + o::MinPointSizeMM, c.MinPointSizeMM);
  StoreU16(p + o::ErrorLedSumParam, c.ErrorLedSumParam);
  StoreU16(p + o::ErrorLedGroupParam, c.ErrorLedGroupParam);
  p[o::ErrorAxisValueLimit] = c.ErrorAxisValueLimit;
  StoreU16(p + o::DeadContactsKillTime, c.DeadContactsKillTime);
  StoreU32(p + o::TuioIP, c.TuioIP);
  StoreU16(p + o::TuioWord, c.TuioWord);
  StoreU16(p + o::FlashWord, c.FlashWord);
  p[o::CalRectCount] = c.CalRectCount;
  p[o::TouchRectCount] = c.TouchRectCount;
  p[o::ButtonRectCount] = c.ButtonRectCount;
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    EncodeCalRect(c.CalRects[i], out.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    EncodeTouchRect(c.TouchRects[i], out.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i)
    EncodeButtonRect(c.ButtonRects[i], out.subspan(o::ButtonRects + i * kButtonRectSize).first<kButtonRectSize>());
}

ConfigImageError DecodeConfigImage(std::span<const uint8_t> image, HardwareDevConfig& c) {
  c = HardwareDevConfig{};
  if (image.size() < kConfigImageSize) return ConfigImageError::Short;
  const std::span<const uint8_t, kConfigImageSize> in = image.first<kConfigImageSize>();
  const uint8_t* p = in.data();
  const int calCount = p[o::CalRectCount];
  const int touchCount = p[o::TouchRectCount];
  const int pageCount = p[o::ButtonRectCount];
  if (calCount > kImageMaxCalRects || touchCount > kImageMaxTouchRects || pageCount > kImageMaxButtonRects)
    return ConfigImageError::Counts;
  // A page of more cells than it holds would be refused by the block encoder only after
  // the request was taken; it is refused here, before anything is written.
  for (int i = 0; i < pageCount; ++i) {
    const uint8_t* page = p + o::ButtonRects + size_t(i) * kButtonRectSize;
    if (int(page[2]) * int(page[3]) > kMaxButtonCells) return ConfigImageError::ButtonCells;
  }

  c.FunSettings = LoadU32(p + o::FunSettings);
  c.ReportProtocol = p[o::ReportProtocol];
  c.SmoothQuality = p[o::SmoothQuality];
  c.SensitivityGrade = p[o::SensitivityGrade];
  c.SensitivityGradeEx = p[o::SensitivityGradeEx];
  c.MaxPointSizeMM = LoadU16(p + o::MaxPointSizeMM);
  c.MinPointSizeMM = LoadU16(p + o::MinPointSizeMM);
  c.ErrorLedSumParam = LoadU16(p + o::ErrorLedSumParam);
  c.ErrorLedGroupParam = LoadU16(p + o::ErrorLedGroupParam);
  c.ErrorAxisValueLimit = p[o::ErrorAxisValueLimit];
  c.DeadContactsKillTime = LoadU16(p + o::DeadContactsKillTime);
  c.TuioIP = LoadU32(p + o::TuioIP);
  c.TuioWord = LoadU16(p + o::TuioWord);
  c.FlashWord = LoadU16(p + o::FlashWord);
  c.CalRectCount = uint8_t(calCount);
  c.TouchRectCount = uint8_t(touchCount);
  c.ButtonRectCount = uint8_t(pageCount);
  for (int i = 0; i < calCount; ++i)
    c.CalRects[size_t(i)] = DecodeCalRect(in.subspan(o::CalRects + size_t(i) * kCalRectSize).first<kCalRectSize>());
  for (int i = 0; i < touchCount; ++i)
    c.TouchRects[size_t(i)] =
        DecodeTouchRect(in.subspan(o::TouchRects + size_t(i) * kTouchRectSize).first<kTouchRectSize>());
  for (int i = 0; i < pageCount; ++i)
    c.ButtonRects[size_t(i)] =
        DecodeButtonRect(in.subspan(o::ButtonRects + size_t(i) * kButtonRectSize).first<kButtonRectSize>());
  return ConfigImageError::None;
}

}  // namespace nuvix
