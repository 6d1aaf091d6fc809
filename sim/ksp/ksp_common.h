#pragma once
// What every HardwareData generator and beam-model reader shares: the boards of a profile's
// frame, the section-1 fields that come straight from the profile, the geometry header taken
// from the derived geometry, the head of section 3 and the head of its scan-line table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_records.h"

namespace nuvix::sim {

// The boards of the frame in ring order: every edge ((first y,) first x, (second y,) second x)
// cut into the fewest boards of at most maxNodes elements, the first ones one element larger
// where the edge does not divide evenly.
std::vector<KspBoard> LayBoards(const KspProfile& profile, int maxNodes);

// Which of the profile's element trims section 1 carries.
enum class EdgeTrims : uint8_t { Keep, Drop };

// Section 1 without its boards: core type, element counts, element size and gap, margins and
// (EdgeTrims::Keep) the dead and corner elements of each edge.
BoardDescription DescribeFrame(const KspProfile& profile, uint8_t coreType, EdgeTrims trims);

// The geometry header of a frame whose extents, rows and touch area are the loader's derived
// ones; the scan-zone grid is left to the caller.
GeometryHeader HeaderFromGeometry(const KspProfile& profile, const DerivedGeometry& geometry);

// Section 3 up to its scan-line table: tag, header length, body length, header, body.
std::vector<uint8_t> GeometrySectionHead(const GeometryHeader& header, const std::vector<uint8_t>& body);

// Section 3 as a reader finds it: the geometry header and the scan-line table, read past its
// beam count and the line counts of both axis groups.
struct ScanLineTable {
  GeometryHeader header;
  uint16_t beamCount = 0;
  int groups[2] = {0, 0};
  ByteReader lines;  // at the first line's head
};

// Nullopt with a message for an untagged section, a header or body out of range or a table
// too short for its head.
std::optional<ScanLineTable> ReadScanLineTable(std::span<const uint8_t> section, std::string* error);

}  // namespace nuvix::sim
