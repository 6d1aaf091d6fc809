#pragma once
// ConfigImage: the 13,602-byte configuration image that SDK clients read from the applied
// configuration and send back to have it written to the frame. It carries the header values,
// the three counts and every CalRect, TouchRect and ButtonRect entry as the record stores
// them; ExpandSettings, MaxContactsLimit, the editor name, date, time and raw tail are not
// part of it. All values little-endian.
//
//      0 u32 device identifier      4 u32 FunSettings
//      8 ReportProtocol, 9 SmoothQuality, 10 SensitivityGrade, 11 SensitivityGradeEx
//     12 u16 MaxPointSizeMM        14 u16 MinPointSizeMM
//     16 u16 ErrorLedSumParam      18 u16 ErrorLedGroupParam
//     20 ErrorAxisValueLimit       21 u16 DeadContactsKillTime
//     23 u32 TUIO address          27 u16 TUIO word      29 u16 FLASH word
//     31 CalRect count, 32 TouchRect count, 33 ButtonRect count
//     34 32 CalRect entries (60 bytes), 1,954 32 TouchRect entries (9 bytes),
//  2,242 4 ButtonRect pages (2,840 bytes)
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/hardware_dev_config.h"

namespace nuvix {

inline constexpr size_t kConfigImageSize = 13602;

// The header fields follow the device identifier in the order of kImageHeaderLayout
// (common/config_fields.h); the tables follow the header.
namespace config_image_offset {
inline constexpr size_t DeviceId = 0;
inline constexpr size_t CalRects = 34;
inline constexpr size_t TouchRects = 1954;
inline constexpr size_t ButtonRects = 2242;
}  // namespace config_image_offset

// Counts an image may carry for the frame.
inline constexpr int kImageMaxCalRects = 31;
inline constexpr int kImageMaxTouchRects = 31;
inline constexpr int kImageMaxButtonRects = 3;

// Writes the image of config (all 32 + 32 + 4 entries, counts as the record holds them).
void EncodeConfigImage(uint32_t deviceId, const HardwareDevConfig& config,
                       std::span<uint8_t, kConfigImageSize> out);

// Why an image was refused.
enum class ConfigImageError : uint8_t {
  None = 0,
  Short,        // fewer than 13,602 bytes
  Counts,       // CalRect or TouchRect count above 31, ButtonRect count above 3
  ButtonCells,  // a counted page with ButtonRow x ButtonCol above 32
};

// Fills config (zeroed first) from the image: the header values, the counts and the first
// count entries of each table; everything the image does not carry stays 0. On an error
// config is left zeroed.
ConfigImageError DecodeConfigImage(std::span<const uint8_t> image, HardwareDevConfig& config);

// Encodes and decodes one 2,840-byte ButtonRect page (header and 32 cells).
void EncodeButtonRect(const ButtonRect& page, std::span<uint8_t, kButtonRectSize> out);
ButtonRect DecodeButtonRect(std::span<const uint8_t, kButtonRectSize> in);

}  // namespace nuvix
