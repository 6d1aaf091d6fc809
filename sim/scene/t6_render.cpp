/*
 * Renders one byte per beam for requests that select lines and zones. RenderLevelsT6 asks
 * BeamScannedT6 about a beam first and writes 0 for one that is not scanned; the others get a
 * level from their cover and ambient light.
 */
#include "sim/scene/t6_render.h"

namespace nuvix::sim {

namespace {

bool FirstOfGroup(const BeamModel& m, int32_t line) {
  return line == 0 || m.lines[size_t(line) - 1].group != m.lines[size_t(line)].group;
}

}  // namespace

bool BeamScannedT6(const BeamModel& m, const ModelBeam& b, const T6Request& r) {
  if (b.line < 0 || size_t(b.line) >= m.lines.size()) return false;
  const ModelLine& line = m.lines[size_t(b.line)];
  if (r.lines != 255 && !(r.lines & line.lineBit)) return false;
  bool all = true, anyZone = false;
  for (int i = 0; i < 4; ++i) all = all && r.zones[i] == 0xFFFFFFFFu;
  for (uint32_t w : b.zoneWords) anyZone = anyZone || w != 0;
  // Zones do not matter when all are requested, when the beam has none, or on the first line of a
  // group. Otherwise one shared bit is enough: 0x10 matches 0x30 but not 0x20.
  if (all || !anyZone || FirstOfGroup(m, b.line)) return true;
  for (int i = 0; i < 4; ++i)
    if (b.zoneWords[i] & r.zones[i]) return true;
  return false;
}

void RenderLevelsT6(const BeamModel& m, std::span<const Contact> contacts, std::span<const double> ambient,
                    const T6Request& r, const RenderOptions& opt, uint32_t frameIndex,
                    std::span<uint8_t> payload) {
  const double w = m.BandWidth();
  for (const ModelBeam& b : m.beams) {
    if (b.index >= payload.size()) continue;
    if (!BeamScannedT6(m, b, r)) {
      payload[b.index] = 0;
      continue;
    }
    const double amb = b.index < ambient.size() ? ambient[b.index] : 200.0;
    const double covered = contacts.empty() ? 0.0 : CoveredFraction(b.emitter, b.receiver, w, contacts);
    payload[b.index] = BeamLevel(amb, covered, opt, frameIndex, b.index);
  }
}

}  // namespace nuvix::sim
