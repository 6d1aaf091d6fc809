#pragma once
// The plain records through which the touch system reaches every core variant: the core-type
// table, the result byte, the load settings, the per-device handle and the two input frames.
// The core itself never allocates, locks or reads files; everything it needs arrives here.
#include <cstddef>
#include <cstdint>

namespace nuvix {

struct HardwareDevConfig;  // common/hardware_dev_config.h
struct VariantOps;         // touchcore/variant_table.h

// ---------------------------------------------------------------------------------------
// Core types

// Which of the three handle layouts a core type uses. This build keeps one handle record with
// every field (CoreHandle below); the layout says which fields the variant reads.
enum class HandleLayout : uint8_t { Common, Second, Short };

// How the loader gives a node of the ring its driver-chip address (group, bit, emitter flag).
enum class NodeAddressing : uint8_t {
  ByteGroups,       // receivers in the ring's first part, emitters in its second, 8 bits a group
  SixBitReceivers,  // as ByteGroups, but the receivers hold 6 bits a group
  BitMasks,         // every eighth address a receiver, the others emitter bit masks
  BoardCodes,       // the board code in the identifier's high four bits picks the rule
  FrameShapes,      // nine nodes a step; the frame's X x Y and the board identifier pick the row
};

// The layout of the section-2 beam table of HardwareData.
enum class BeamTable : uint8_t {
  GroupTables,        // group headers with control and beam tables, 8-bit boards (0xFF any)
  PackedGroupTables,  // the same with 4-bit boards and 3-bit groups
  EmitterWords,       // u16 words from offset 2; the receiver's board is the emitter partner's
  BoardItems,         // board headers with 22-byte item lists (touchcore/shared/board_table.h)
  Descriptors,        // 6-byte descriptors, then their 22-byte entries
  BoardlessWords,     // u16 words from offset 4; boards not compared
};

// What the hardware description loader does differently for a core type.
struct CoreLoaderRules {
  NodeAddressing addressing = NodeAddressing::ByteGroups;
  BeamTable beamTable = BeamTable::GroupTables;
  bool receiverThinning = false;  // thin the receivers of every edge after addressing
  bool elementThinning = false;   // the section-1 thinning word may mark every other element dead
  bool beamsReviveNodes = false;  // a dead node that a beam names loses its dead flag
  uint8_t scanZoneBase = 0;       // cells of the scan-zone grid; 0: the core type has none
};

struct CoreTypeInfo {
  uint8_t coreType;
  HandleLayout layout;
  uint32_t arenaBase;                     // base size in bytes of the device's 32-bit records
  char defaultLetter;                     // hardware letter of the built-in default configuration
  const VariantOps& (*builtInVariant)();  // the variant's entry table (variant_table.h)
  CoreLoaderRules loader;
};

// The entry of a core type; null for 0 and for every type past the table's last row, which
// load no core.
const CoreTypeInfo* FindCoreType(uint8_t coreType);

// The built-in default configuration of a core type: the default record of its row's letter
// (the extended one for letter S); the plain one for a type without a row.
HardwareDevConfig DefaultConfigOfCoreType(uint8_t coreType);

// ---------------------------------------------------------------------------------------
// CoreResult: the status byte in the low byte of every core entry's result. The entries
// that CTouchSystem reaches through a VariantOps table return it as an integer word, whose
// upper bytes carry whatever the computation left there: callers look at the low byte only.
enum class CoreResult : uint8_t {
  kOk = 0,                 // success; per frame: the frame produced candidate points
  kBadMarker = 3,          // HardwareData marker/tag/body opening wrong
  kBadLayout = 4,          // HardwareData sizes, offsets or tables wrong
  kArenaFull = 5,          // CoreArena exhausted
  kBadConfigTag = 101,     // DeviceConfigBlock tag not 0xB2
  kBadCalRect = 102,       // a CalRect entry out of range
  kBadConfigCounts = 103,  // DeviceConfigBlock counts inconsistent with its size
  kButtonArenaFull = 104,  // CoreArena exhausted by the records of a ButtonRect page
  kNoCandidates = 105,     // per frame: no candidate point (core types 1, 2; every frame of 9)
  kNoCandidatesT8 = 106,   // per frame, core type 8: no candidate point
  kMostlyDarkT8 = 107,     // per frame, core type 8: most beams of the frame were dark
};

// A short text naming the result ("ok", "arena full", ...); "unknown result" for a byte no
// CoreResult names.
[[nodiscard]] const char* CoreResultText(CoreResult result);

// The result word of an integer entry, and the CoreResult in a word's low byte.
[[nodiscard]] constexpr uint32_t ResultWord(CoreResult result) { return uint32_t(result); }
[[nodiscard]] constexpr CoreResult ResultOf(uint32_t word) { return CoreResult(word & 0xFF); }
// Whether a result (a CoreResult or an entry's word) is anything but success.
[[nodiscard]] constexpr bool CoreFailed(CoreResult result) { return result != CoreResult::kOk; }
[[nodiscard]] constexpr bool CoreFailed(uint32_t word) { return CoreFailed(ResultOf(word)); }

// ---------------------------------------------------------------------------------------
// CoreSettings: what the device thread passes to CTouchSystem::Load.
struct CoreSettings {
  // > 0: the arena size as given (bytes of this build); 0: the sizing rule; < 0: the base size.
  int32_t arenaSize = 0;
  uint8_t maxTouches = 0;                     // byte 42 of the DeviceInfoBlock
  const HardwareDevConfig* config = nullptr;  // null: the built-in default record
  uint8_t identityByte = 0;                   // byte 32 of the DeviceInfoBlock
  uint8_t hardwareLetter = 0;                 // byte 33 of the DeviceInfoBlock
};

// ---------------------------------------------------------------------------------------
// CoreInputFrame: one raw scan frame as the core sees it. The payload room follows the header
// inside the same arena record; `data` points at it.
inline constexpr uint8_t kInputFrameMarker = 0x7B;

struct CoreInputFrame {
  uint8_t marker = 0;          // 0x7B when carved
  uint8_t modeByte = 0;        // in: sequence byte; out: the core's mode byte (types 4, 6, 8)
  uint16_t length = 0;         // payload bytes
  uint32_t frameValue = 0;     // millisecond time stamp of the frame
  uint32_t scanWords[4] = {};  // in: scanned zones / scan-mode word; out: the next request
  uint8_t* data = nullptr;     // payload room of the variant's input capacity
};

// ---------------------------------------------------------------------------------------
// CoreHandle: the per-device record every core entry receives. One record holds the fields of
// all three device layouts (common: types 1, 2, 4, 6, 7; second: 3, 5, 9; short: 8); each
// variant reads the fields its layout names. CTouchSystem zeroes it, fills the settings bytes,
// the blob pointer and the work-area pointer, and keeps it for the life of the loaded core.
struct CoreHandle {
  uint8_t identityByte = 0;  // bit 4 read by the section-2 parser of types 1, 2
  uint8_t hardwareLetter = 0;
  uint8_t maxTouches = 0;                  // as loaded; variants copy it into their own object
  uint8_t boardHeader[4] = {};             // section-2 parser: first four bytes of the section-2 table
  uint8_t boardFlags = 0;                  // bit 0 read by the section-2 parser
  const uint8_t* hardwareData = nullptr;   // CTouchSystem's copy of the whole blob
  uint32_t hardwareDataLength = 0;         // its length: every variant read is checked against it
  uint8_t* workArea = nullptr;             // points at `work`
  void* variant = nullptr;                 // set by the variant's Create; null = no core
  const uint8_t* section2Table = nullptr;  // second layout: kept by types 3, 5
  uint8_t section2Lead[2] = {};            // second layout: the table's two leading bytes
  const uint8_t* configBlock = nullptr;    // DeviceConfigBlock bytes (CTouchSystem's pool)
  uint32_t configBlockLength = 0;          // its length in bytes
  CoreInputFrame* currentInput = nullptr;  // carved by Create, swapped by every feed
  CoreInputFrame* spareInput = nullptr;
  void* boards = nullptr;            // board records carved by the section-2 parser
  uint8_t coreType = 0;              // the CoreType the handle was built for
  alignas(8) uint8_t work[64] = {};  // the work area
};

// Frame timing shared by every feed: when the new frame value is greater than the last one
// (unsigned) and the difference is below 255, the difference becomes the interval; the last
// frame value becomes the new one in every case.
inline void UpdateFrameTiming(uint32_t& lastFrameValue, uint8_t& frameInterval, uint32_t frameValue) {
  if (frameValue > lastFrameValue && frameValue - lastFrameValue < 255)
    frameInterval = uint8_t(frameValue - lastFrameValue);
  lastFrameValue = frameValue;
}

}  // namespace nuvix
