// The frame step of core type 8.
#include "touchcore/t8/t8_core.h"

namespace nuvix::t8 {

uint32_t CTouchCoreT8::FrameStep(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT8*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(CoreResult::kNoCandidatesT8);
  if (h->currentInput) c->beamData = h->currentInput->data;
  // Every line is read in every frame: the scanned level stays the full scan.
  c->scannedLevel = kScanLevelMask;
  c->AgeTracks();
  const uint32_t beams = c->UpdateBeamStatus();
  c->ExtractShadows();
  // Point resolution starts the frame's outgoing mode afresh (the feed hands it back).
  c->outgoingMode = 255;
  c->FindFramePoints();
  CoreResult result = beams == ResultWord(CoreResult::kMostlyDarkT8) ? CoreResult::kMostlyDarkT8
                      : c->pointList                                 ? CoreResult::kOk
                                                                     : CoreResult::kNoCandidatesT8;
  c->AssociateTracks();
  c->reportFlags = 0xFFFF;
  return ResultWord(result);
}

}  // namespace nuvix::t8
