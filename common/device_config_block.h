#pragma once
// DeviceConfigBlock: the compact serialised form of a HardwareDevConfig. The frame stores it,
// the diagnosis record keeps it, SDK clients send a whole configuration in it and every touch
// core reads it as its parameter block, so every offset of it is fixed.
//
// Layout: 28-byte header (u16 total size, tag 0xB2, header values, the three counts), the
// CalRect (60 bytes) and TouchRect (9 bytes) entries, then tagged items 1, 4, 2, 3, 0x80
// (shortcut pages with a shared string pool) and 0x81 (raw tail). Tags below 0x80 carry a
// one-byte length, the others a two-byte length; the length counts the bytes after it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/hardware_dev_config.h"

namespace nuvix {

inline constexpr uint8_t kDeviceConfigBlockTag = 0xB2;
inline constexpr size_t kDeviceConfigBlockHeaderSize = 28;

// Item tags.
inline constexpr uint8_t kItemErrorParams =
    0x01;                                       // ErrorAxisValueLimit, ErrorLedSumParam, ErrorLedGroupParam
inline constexpr uint8_t kItemKillTime = 0x02;  // DeadContactsKillTime
inline constexpr uint8_t kItemEditor = 0x03;    // date, time, editor name
inline constexpr uint8_t kItemMaxContacts = 0x04;  // MaxContactsLimit
inline constexpr uint8_t kItemButtonPages = 0x80;  // shortcut-icon pages
inline constexpr uint8_t kItemRawTail = 0x81;      // raw tail bytes

// Results of DecodeDeviceConfigBlock besides the size values.
inline constexpr int kConfigBlockMalformed = -1;
inline constexpr int kConfigBlockBadTag = 0;
inline constexpr int kConfigBlockDecoded = int(kHardwareDevConfigSize);  // 15,728

// Result of EncodeDeviceConfigBlock for a record it refuses (see below).
inline constexpr int kConfigBlockRefused = -1;

// Measures (out empty) or writes (out at least the measured size) the block of config and
// returns its size in bytes. Returns kConfigBlockRefused, writing nothing, when the record
// breaks the limits the block relies on: more than 32 CalRects or TouchRects, more than 4
// pages, a page with ButtonRow x ButtonCol above 32; or when out is non-empty but too small.
// Texts are read up to their zero unit within their 32-unit field and cut to 31 units, so
// nothing beyond the record is ever read.
int EncodeDeviceConfigBlock(const HardwareDevConfig& config, std::span<uint8_t> out = {});
// Measures and encodes into out (resized to the block); the size or kConfigBlockRefused
// (out left empty).
int EncodeDeviceConfigBlock(const HardwareDevConfig& config, std::vector<uint8_t>& out);

// Decodes block into config.
//   -1  malformed (fewer than 3 bytes, a size field of 3 or less, a header or entries that do
//       not fit, a count above its limit)
//    0  tag byte not 0xB2 (config untouched)
//   the block's own size field when config is null (needs only the first 3 bytes)
//   15,728 when decoded into config.
// Items are read up to the end of the input or of the block's own size, whichever comes
// first; a block cut in the middle of an item keeps what came before. Fields the block does
// not carry keep their values, except ButtonRectCount and the five item fields (error
// parameters, MaxContactsLimit, DeadContactsKillTime), which are cleared before the items
// are read: decode into a zeroed record where that matters.
int DecodeDeviceConfigBlock(std::span<const uint8_t> block, HardwareDevConfig* config);
inline int DecodeDeviceConfigBlock(std::span<const uint8_t> block, HardwareDevConfig& config) {
  return DecodeDeviceConfigBlock(block, &config);
}

// True when the cell at page/cell of config needs no text of its own in the string pool: a
// key-combination cell, or a cell whose text equals (unit by unit, case-sensitive) the text of
// an earlier message cell (pages in order, cells in order). A cell without message bits
// compares its empty text. Indexes outside the record's pages and cells give false.
bool FindPooledString(const HardwareDevConfig& config, int page, int cell);

// Offset of the first occurrence of pattern in buffer at an even offset (0, 2, 4, ... while
// offset + pattern size <= buffer size), or -1 when absent.
int FindBytes(std::span<const uint8_t> buffer, std::span<const uint8_t> pattern);

}  // namespace nuvix
