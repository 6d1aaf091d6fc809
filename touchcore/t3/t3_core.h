#pragma once
// CTouchCoreT3: the touch-core variant of core type 3, a near-copy of core type 5.
//
// It stands on the base of core type 5 (IdRingBase) with the core type 3 profile: one level byte
// per beam and beams spaced BeamPitch + BeamWidth, its own beam stage (byte levels, a running
// minimum, a frame-wide re-baseline and the beam-group check), its own shadow walk (no
// bridging, widening of every shadow, per-edge widenings of the open ones), the nearest-shadow
// clip of a lone region. Candidate regions, point resolution and the tail (its confirmation and
// state sequence, `validWaitsForIdentifier`) are the base's, driven by the profile's switches.
#include <cstdint>

#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix::t3 {

using id_ring::ScanLine;
using id_ring::Shadow;
using id_ring::Track;

extern const id_ring::IdRingProfile kT3Profile;

inline constexpr uint32_t kRebaselineOff = 0xFFFFFFFFu;
inline constexpr uint32_t kRebaselineHoldMs = 3000;

// Beam status of this variant: reference level L in byte 0, running minimum M in byte 1, the
// counter C in byte 2, flags in byte 3.
namespace beam3 {
inline constexpr uint32_t kBelowSeen = 0x01000000;
// Clear and shaded by kShareShade (thin_tip_shade.h) or more this frame: the shadow walk looks
// at such neighbours.
inline constexpr uint32_t kShaded = 0x02000000;
inline constexpr uint32_t kMinLowered = 0x04000000;
inline constexpr uint32_t kHeld = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kReadapt = 0x20000000;
inline constexpr uint32_t kAttenuated = 0x80000000;
inline constexpr uint32_t kBlocked = 0xC0000000;
}  // namespace beam3

class CTouchCoreT3 : public id_ring::IdRingBase {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);

  // Frame stages of this variant (ageing, the shadow driver with its lines dark from end to
  // end, candidates, point resolution and the tail are the base's).
  void UpdateBeamStatus();
  uint32_t ExtractLineShadows(ScanLine& line);
  void ResetBeams();
  void CheckRebaseline();
  void CheckBeamGroups();

  // The nearest shadow of line L to box P (x: a line of axis group 1), or none.
  Shadow* NearestShadowX(const StripPolygon* box, ScanLine* line) const;
  Shadow* NearestShadowY(const StripPolygon* box, ScanLine* line) const;
  // A lone region's polygon cut by the nearest shadow of the other group's first line.
  StripPolygon* ClipToNearestShadow(int group, const StripPolygon* polygon);

  int16_t shadowWidening = 0;  // BeamPitch / 3
  int16_t minWidth = 0;        // 2 x (BeamWidth - BeamPitch / 3) + BeamPitch
  uint32_t rebaselineHold = 0;
  uint8_t expandByte = 0;

  // Beam-status tallies of the last frame (weak and counted beams of the re-baseline share).
  uint32_t weakBeams = 0;
  uint32_t countedBeams = 0;
  // Clear beams of the last frame read below their references (attenuation above 0).
  uint32_t shadedBeams = 0;
  // The shadow walks of the frame look for a thin tip's shared shade: few beams read shaded and
  // two of them neighbours on a line.
  bool sharedShade = false;
};

}  // namespace nuvix::t3

namespace nuvix {
using t3::CTouchCoreT3;
}  // namespace nuvix
