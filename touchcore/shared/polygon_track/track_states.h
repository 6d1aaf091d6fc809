#pragma once
// Track states and flag words that core types 9 and 7 share (the shared track routines read
// and set them on either core's Tracks).
#include <cstdint>

namespace nuvix::polygon_track {

// Track states.
namespace state {
inline constexpr uint8_t kNew = 0;
inline constexpr uint8_t kOld = 1;
inline constexpr uint8_t kValid = 2;
inline constexpr uint8_t kReported = 3;
inline constexpr uint8_t kOutOfLimits = 4;  // 4, 5, 6
inline constexpr uint8_t kLifted = 7;       // 7, 8
inline constexpr uint8_t kEnding = 9;       // 9..254
inline constexpr uint8_t kDropped = 255;
}  // namespace state

inline constexpr uint32_t kTrackValid = 0x1;
inline constexpr uint32_t kTrackReportable = 0x4000;

}  // namespace nuvix::polygon_track
