// The input frames' start and the re-baseline that every core on the scan-level base shares.
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

// Resets a core on the scan-level base at two depths: a start drops the list heads without giving
// records back, while a re-baseline keeps the tracks linked and only changes some states.
void StartInputFrames(ScanLevelBase& core, CoreHandle* h) {
  ResetInputFrames(h, core.inputCapacity);
  core.beamData = h->currentInput ? h->currentInput->data : nullptr;
  core.frameTick = 0;
  core.frameInterval = 10;
  core.lastIdentifier = 0;
  core.candidates[0] = core.candidates[1] = nullptr;
  core.pointList = nullptr;
  core.tracks = nullptr;
  core.liftMemory = nullptr;
}

void RebaselineBeamsAndTracks(ScanLevelBase& core) {
  core.requestRepeat = 0;
  core.lightStep = {};
  // Baseline, minimum and counter bytes go to zero; of the flags only kNoLine survives.
  for (uint16_t i = 0; i < core.beamCount; ++i)
    core.beamStatus[i] = (core.beamStatus[i] & beam::kNoLine) | beam::kLearning;
  // Reported, losing and already ending tracks keep their state.
  for (Track* t = core.tracks; t; t = t->next) {
    uint8_t& s = t->State();
    if (s == kTrackNew || s == kTrackConfirmed)
      s = kTrackFree;
    else if (s == kTrackValid)
      s = kTrackEnding;
  }
}

}  // namespace nuvix::scan_level
