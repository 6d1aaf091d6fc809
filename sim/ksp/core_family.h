#pragma once
// What differs between core families in the simulator: how a HardwareData blob names a beam's
// emitter and receiver, how large boards and addresses may be, how section 2 is laid out, which
// profile rules, node addresses and section-3 extras the frame has, how the beam model is read,
// how its frames carry levels and requests, and the large frame the scenes try it on. The
// generators, the beam-model reader and the scene player ask this table and nothing else about
// a core type; a new core type joins the simulator by adding its family here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/frame_layout.h"

namespace nuvix::sim {

struct BeamModel;
struct KspProfile;
struct KspResult;

// A node address as a beam entry names it; board -1 matches any board.
struct BeamAddress {
  int board = -1;
  int group = 0;
  int bit = 0;
};

struct ResolvedBeamEntry {
  BeamAddress emitter;
  BeamAddress receiver;
};

// One beam of section 2 as the generator writes it, grouped by scan line.
struct BeamTableGroup {
  std::vector<uint32_t> controlWords;
  std::vector<uint32_t> beamWords;
};

// How a frame's scan-frame payload carries its beams' levels.
enum class LevelWidth : uint8_t { Byte, Word };  // one byte a beam, or a u16 (core type 5)

// What the request byte of a scan request means to the frame (it travels in the frame's
// sequence byte, and the four request words then select among 128 zones).
enum class RequestByte : uint8_t {
  None,      // the frame ignores it and numbers its frames in the sequence byte
  AllLines,  // the frame lights every line whatever it holds (core type 4)
  LineBits,  // a bit per scan line to light (core type 6)
};

// A slanted line of the large frame: its angle, its scan level, and whether a mirrored line
// (the negative offset) joins it.
struct LargeFrameSlant {
  double degrees = 0;
  uint8_t level = 0;
  bool bothWays = true;
};

// The four-edge frame of about 2,500 beams the scenes try a core type on: a built-in profile,
// or the frame below with a straight line and the slants in each axis group.
struct LargeFrameShape {
  const char* profile = nullptr;  // built-in profile name, taken when it loads
  uint16_t xNodes = 380;
  uint16_t yNodes = 214;
  uint8_t boardNodes = 0;  // 0: the generator's default
  LargeFrameSlant slants[3] = {{25.0, 1, true}, {12.0, 2, true}, {}};
  uint8_t slantCount = 2;
};

struct CoreFamily {
  const char* name = nullptr;   // "core type N", in messages
  uint8_t maxBoardNodes = 255;  // nodes a board may hold so every address fits the beam entry
  uint8_t maxBoardId = 254;     // highest board identifier an entry can name

  // Section 2 of the common layout (null for a family whose generator writes its own).
  uint32_t (*encodeBeam)(const LayoutNode& emitter, const LayoutNode& receiver) = nullptr;
  // Section 2 from the groups; the reader's inverse gives every entry's addresses in order.
  std::vector<uint8_t> (*writeBeamTable)(const std::vector<BeamTableGroup>& groups) = nullptr;
  std::optional<std::vector<ResolvedBeamEntry>> (*readBeamTable)(const CoreFamily& family,
                                                                 std::span<const uint8_t> section,
                                                                 std::string* error) = nullptr;
  // A grouped section 2's beam word back to its two addresses.
  ResolvedBeamEntry (*decodeBeam)(uint32_t word) = nullptr;

  // A blob layout of its own: the whole generator and the whole beam-model reader (null: the
  // common layout of ksp_generator.cpp and beam_model.cpp).
  KspResult (*generate)(const KspProfile& profile) = nullptr;
  std::optional<BeamModel> (*readModel)(std::span<const uint8_t> blob, std::string* error) = nullptr;

  // Profile rules of the common layout.
  bool needsFourEdges = false;   // touches are found only where both axis groups see them
  bool cornerLines = true;       // slanted group-1 lines continue into the corners
  bool extraBeamLines = false;   // lines may carry extra beams per position
  bool idleClassSlants = false;  // default slanted lines join the straight ones in class 0
  // Beams step BeamPitch + BeamWidth: the header's BeamPitch is the element pitch less the
  // width, and every beam's band is that step wide.
  bool beamsStepWidth = false;
  uint8_t manualZoneLimit = 28;  // most scan zones a profile may set by hand
  uint8_t zoneGridBase = 0;      // base cell count of the loader's zone grid; 0: no zones
  // What section 3 holds per zone cell after the geometry body (null: nothing).
  void (*appendZoneCells)(std::vector<uint8_t>& body, const GeometryHeader& header) = nullptr;
  // What follows the scan lines in section 3 (null: nothing).
  void (*appendLineTrailer)(std::vector<uint8_t>& section, const BeamModel& model) = nullptr;

  // Node addresses of the ring.
  bool nodeAddresses = true;        // false: the loader has no address rule for the type
  uint8_t receiverGroupSize = 8;    // receivers a driver-chip group names
  bool emittersEitherPart = false;  // emitters sit in both parts of the ring
  bool elementThinning = true;      // the thinning word drops elements
  // The family's own address of a node, after the common rule.
  void (*assignNodeAddress)(const BoardDescription& desc, LayoutNode& node) = nullptr;
  // Places what the model's lines say of its beams after they are read (null: nothing).
  bool (*placeBands)(BeamModel& model, std::string* error) = nullptr;
  bool modelZoneWords = false;  // the model gives each beam's zones as four words of 128 bits

  // The frame's scan frames.
  LevelWidth levels = LevelWidth::Byte;
  RequestByte requestByte = RequestByte::None;

  LargeFrameShape largeFrame;
};

// The family of a core type, or null when the simulator does not know it.
const CoreFamily* FindCoreFamily(uint8_t coreType);
// The last core type of the family table: the simulator knows core types 1 to it.
uint8_t LastCoreFamily();

}  // namespace nuvix::sim
