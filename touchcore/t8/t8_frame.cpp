// The frame step of core type 8.
#include "touchcore/t8/t8_core.h"

namespace nuvix::t8 {

uint32_t CTouchCoreT8::FrameStep(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT8*>(h ? h->variant : nullptr);
  if (!c) return t8_result::kNoCandidate;
  if (h->currentInput) c->beamData = h->currentInput->data;
  // Every line is read in every frame: the scanned level stays the full scan.
  c->scannedLevel = kScanLevelMask;
  c->AgeTracks();
  const uint32_t beams = c->UpdateBeamStatus();
  c->ExtractShadows();
  // Point resolution starts the frame's outgoing mode afresh (the feed hands it back).
  c->outgoingMode = 255;
  c->FindFramePoints();
  uint32_t result = beams == t8_result::kMostlyDark ? t8_result::kMostlyDark
                    : c->pointList                  ? t8_result::kPoints
                                                    : t8_result::kNoCandidate;
  c->AssociateTracks();
  c->reportFlags = 0xFFFF;
  return result;
}

}  // namespace nuvix::t8
