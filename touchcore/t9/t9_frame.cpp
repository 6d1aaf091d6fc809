// One frame of core type 9, every stage in its order.
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

uint32_t CTouchCoreT9::RunFrame(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT9*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(CoreResult::kNoCandidates);
  c->AgeTracks();
  c->UpdateBeamStatus();
  c->candidates = nullptr;
  c->strip->frameLists[0] = c->strip->frameLists[1] = nullptr;
  c->arena->MarkLow();
  c->ExtractShadows();
  const uint32_t cappedBefore = c->workCapped;
  c->BuildCandidates();
  // A list whose stage ran past either bound is dropped whole rather than half-built.
  const bool listOver = c->listWork.Finish();
  const bool dropped = listOver || c->workCapped != cappedBefore;
  if (dropped) c->candidates = nullptr;
  c->ComputeDirections();
  c->ResolveRegions();
  c->MarkExplainedBeams();
  c->BuildPointList();
  c->NoteTracksStillSeen(dropped);
  // The Shadows and the other low-end records of the detection stages go at once.
  c->arena->RewindLowToMark();
  // Association ends with the frame's top-end records and the identifier hand-out.
  c->AssociateTracks();
  c->SmoothTracks();
  return ResultWord(CoreResult::kNoCandidates);
}

}  // namespace nuvix::t9
