#pragma once
// The hardware description loader: accepts or refuses a frame's HardwareData by building a
// model of the frame from it (board record, ring of nodes with their driver-chip addresses,
// the section-2 beams resolved to node pairs, the scan lines of section 3) and derives the
// geometry record. Only a blob from which the whole model can be built is kept.
//
// Rules a blob must satisfy (any failure refuses it; the reason is not reported):
//  - container: hardware_data.h (CheckContainerForLoader).
//  - section 1 at least 85 bytes, byte 0 = 0, 85 + 3 x boardCount within the section (a count
//    above 128 is cut to 128 boards); boards end at the first node count 0.
//  - S = sum of board node counts, X, Y all non-zero; rotation < S; dead/corner counts at
//    40, 42, 48, 50 < X; S = 2X (two x edges), 2X + Y (adds the first y edge) or 2X + 2Y (four
//    edges); with y edges the counts at 44, 46, 48, 50 < Y. Boards laid along the ring from the
//    rotated start may not cross an edge end.
//  - every section-2 beam names an existing, live emitter and receiver node (not both corner
//    nodes, exactly one emitter); CoreType 0 or 10+ refused.
//  - section 3 head sound (LocateGeometrySection); scan-line table: counts at 2, 3, lines from 4;
//    each head within the section with its 0xFFFE; no empty line; every beam index names a beam;
//    no beam in two lines; side beams (step kind 1) within the flags' limit; at least one entry
//    per line that is not a side beam; every entry within the section.
#include <cstddef>
#include <cstdint>
#include <span>

#include "touchcore/hardware_data.h"

namespace nuvix {

class TouchPool;

inline constexpr int kMaxBoards = 128;
inline constexpr size_t kBoardSectionMinBytes = 85;

struct BoardEntry {
  uint8_t id = 0;
  uint8_t addressOffset = 0;
  uint8_t nodeCount = 0;
};

// Section 1 in field order.
struct BoardRecord {
  uint8_t zero = 0;
  uint32_t kept1 = 0, kept5 = 0;
  uint32_t thinning = 0;  // offset 9: element thinning bits (1-2 x edges, 3-4 y edges)
  uint8_t coreType = 0;   // offset 13
  uint8_t kept14 = 0;
  uint16_t ringRotation = 0;  // 15
  uint16_t splitIndex = 0;    // 17
  uint16_t x = 0;             // 19: nodes on each x edge
  uint16_t y = 0;             // 21: nodes on each y edge
  uint8_t kept23 = 0, kept24 = 0;
  uint16_t kept25 = 0, kept27 = 0;
  uint8_t kept29[9] = {};
  uint8_t elementSize = 0;                    // 38: c
  uint8_t elementGap = 0;                     // 39: b
  uint16_t deadXStart = 0, deadXEnd = 0;      // 40, 42
  uint16_t deadYStart = 0, deadYEnd = 0;      // 44, 46
  uint16_t cornerXStart = 0, cornerXEnd = 0;  // 48, 50
  uint16_t cornerYStart = 0, cornerYEnd = 0;  // 52, 54
  uint16_t kept56[8] = {};
  uint8_t kept72[4] = {};
  uint16_t marginYBefore = 0, marginYAfter = 0;  // 76, 78
  uint16_t marginXBefore = 0, marginXAfter = 0;  // 80, 82
  uint8_t boardCount = 0;                        // 84 (as stored)
  BoardEntry boards[kMaxBoards];
  int usedBoards = 0;  // boards up to the first zero node count, at most 128
};

// The geometry record CTouchSystem::GetGeometry returns, in field order.
struct GeometryRecord {
  uint16_t nodeCount = 0;
  uint16_t beamCount = 0;
  uint16_t workingBeamCount = 0;
  uint8_t unit = 0;
  uint8_t gap = 0;
  int16_t outerYMin = 0, outerYMax = 0, outerXMin = 0, outerXMax = 0;
  int16_t rowYMin = 0, rowYMax = 0, rowXMin = 0, rowXMax = 0;
  int16_t originX = 0, originY = 0, width = 0, height = 0;
  int32_t physicalWidth = 0, physicalHeight = 0;
  uint8_t zoneColumns = 0, zoneRows = 0;
};

// Node flags.
inline constexpr uint8_t kNodeFirstX = 0x01;
inline constexpr uint8_t kNodeSecondX = 0x02;
inline constexpr uint8_t kNodeFirstY = 0x04;
inline constexpr uint8_t kNodeSecondY = 0x08;
inline constexpr uint8_t kNodeEmitter = 0x10;
inline constexpr uint8_t kNodeSecondPart = 0x20;
inline constexpr uint8_t kNodeCorner = 0x40;
inline constexpr uint8_t kNodeDead = 0x80;

struct Beam;

struct BeamLink {
  Beam* beam = nullptr;
  BeamLink* next = nullptr;
};

struct Node {
  int16_t position = 0;  // along its edge
  uint16_t index = 0;
  uint16_t partner = 0;       // node on the opposite edge
  uint8_t boardPosition = 0;  // m
  uint8_t boardOrdinal = 0;   // ordinal of its board within its part of the ring
  uint8_t boardId = 0;        // types 4, 6: low four bits only
  uint8_t boardOffset = 0;
  uint8_t boardNodes = 0;
  uint8_t group = 0;
  uint8_t bit = 0;
  uint8_t flags = 0;
  BeamLink* beams = nullptr;  // beams that touch it
  Node* ringNext = nullptr;
  Node* ringPrev = nullptr;
};

struct ScanLine;

struct Beam {
  Node* first = nullptr;  // emitter or receiver, ordered by their edges
  Node* second = nullptr;
  int16_t ringOffset = 0;
  uint8_t groupBytes[4] = {};
  uint32_t control = 0;  // control bits (types 1, 2, 7) or the entry's kept byte
  uint16_t index = 0;    // position in section 2, counted from 0 over all groups
  uint8_t stepKind = 0;
  ScanLine* line = nullptr;
  Beam* lineNext = nullptr;
  Beam* next = nullptr;  // list of all beams, table order
  BeamLink links[2];     // its entries in the two nodes' beam lists
};

struct ScanLine {
  uint8_t flags = 0;
  uint8_t kind = 0;
  uint8_t scanGroup = 0;
  Beam* beams = nullptr;
  ScanLine* groupNext = nullptr;
  ScanLine* next = nullptr;
};

// The loader's model of the frame, all records in the touch system's pool.
struct FrameModel {
  BoardRecord* board = nullptr;
  GeometryRecord* geometry = nullptr;
  Node* firstX = nullptr;  // first node of each edge in the node array; null when absent
  Node* secondX = nullptr;
  Node* firstY = nullptr;
  Node* secondY = nullptr;
  Node* ringStart = nullptr;
  Node* nodes = nullptr;
  int nodeCount = 0;
  Beam* firstBeam = nullptr;  // table order
  Beam* lastBeam = nullptr;
  Beam* beams = nullptr;         // list of all beams
  Beam** beamByIndex = nullptr;  // beam of each section-2 index (null when none)
  int beamIndexCount = 0;
  ScanLine* linesA = nullptr;
  ScanLine* linesB = nullptr;
  ScanLine* lines = nullptr;
};

// Builds the model from the blob (steps 2 to 9 of a load: container, board description and
// layout, node ring, geometry record, node positions, section 2, scan lines). False refuses the
// blob; the model is then half built and is dropped with the pool.
bool BuildFrameModel(std::span<const uint8_t> blob, TouchPool& pool, FrameModel* model);

// The geometry record's derivation from the board description alone (step 6), for a given
// core type (the scan-zone grid base depends on it).
GeometryRecord GeometryFromBoard(const BoardRecord& board, uint16_t nodeCount);

// Node address rules, exposed for tests: fills group, bit and the emitter, second-part and
// dead flags of a node at position m of its board (offset o, node count k, identifier id).
void AssignNodeAddress(uint8_t coreType, const BoardRecord& board, Node* node);

// Receiver thinning of core type 6 over one edge of n nodes (array order), walked from its
// first node or, backward, from its last.
void ThinReceiverEdge(Node* edge, int n, bool backward);

// Board-code rule of core types 4 and 6 for an 8-bit address u: writes group and bit, returns
// the flags it gives (kNodeEmitter, kNodeDead or 0 for a receiver).
uint8_t BoardCodeAddress(uint8_t boardCode, uint8_t u, uint8_t* group, uint8_t* bit);

}  // namespace nuvix
