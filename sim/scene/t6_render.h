#pragma once
// How the simulated frame answers a core-6 scan request: the request byte selects the scan
// lines (a line is lit when its bit is in the byte, every line for 255), and the four request
// words the zones. Within a lit line, the first line of each group is scanned in full (its
// beams feed the core's zone marks); the others only where a beam crosses a requested zone,
// every beam when the words are all ones or the frame has no zone grid. The reply names what was
// scanned: the request byte and the four words as received.
//
// Core type 4 is answered the same way with the byte taken as 255 (every line lit, whatever
// the byte holds): the first line of each group, which its zone marks read, in full, the other
// lines where they cross a requested zone.
#include <cstdint>
#include <span>

#include "sim/ksp/beam_model.h"
#include "sim/scene/beam_renderer.h"

namespace nuvix::sim {

struct T6Request {
  uint8_t lines = 255;
  uint32_t zones[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

bool BeamScannedT6(const BeamModel& model, const ModelBeam& beam, const T6Request& request);

// One level per beam into payload; beams the request leaves out read 0.
void RenderLevelsT6(const BeamModel& model, std::span<const Contact> contacts,
                    std::span<const double> ambient, const T6Request& request, const RenderOptions& opt,
                    uint32_t frameIndex, std::span<uint8_t> payload);

}  // namespace nuvix::sim
