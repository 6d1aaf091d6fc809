// The entries of core type 4 as CTouchSystem reaches them. The core swaps its own input
// frames; its Tracks are collected as the scan-line cores' are.
#include <cstddef>

#include "touchcore/shared/entry_ops.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t4/t4_variant_ops.h"

namespace nuvix {

namespace {

using t4::CTouchCoreT4;

CTouchCoreT4* Core(const CoreHandle* h) { return CoreOf<CTouchCoreT4>(h); }

// Takes no frame data of its own: the core swaps its input frames, and the reply only carries back
// the mode byte and four words of that swap.
void Feed(CoreHandle* h, FeedReply* reply) {
  // These all-ones values are what the reply shows for whatever the swap leaves unwritten.
  uint8_t mode = 0xFF;
  uint32_t words[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  CTouchCoreT4::SwapInputFrames(h, &mode, words);
  // Tested only after the swap, so a caller that wants no reply still gets its frames swapped.
  if (!reply) return;
  reply->modeByte = mode;
  for (int i = 0; i < 4; ++i) reply->words[i] = words[i];
}

uint16_t Capacity(const CoreHandle* h) {
  const CTouchCoreT4* c = Core(h);
  // 0 when the handle yields no core, so callers need no null test of their own.
  return c ? c->inputLength : 0;
}

uint32_t Reset(CoreHandle* h) {
  CTouchCoreT4* c = Core(h);
  return c ? c->Reset() : 0;
}

// Filled once by the lambda during static initialisation; static initialisers in other source
// files must not rely on it being ready.
const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT4";
  o.create = &CTouchCoreT4::Create;
  o.configure = &CTouchCoreT4::Configure;
  o.reset = Reset;
  o.afterFailedConfigure = &CTouchCoreT4::RestoreIdRing;
  o.geometry = GeometryEntry<CTouchCoreT4>;
  o.inputCapacity = Capacity;
  o.feedKind = FeedKind::ZoneMask;
  o.swapsInputs = true;
  o.feed = Feed;
  o.stages[0] = &CTouchCoreT4::AgeTracksEntry;
  o.stages[1] = &CTouchCoreT4::UpdateBeamStatusEntry;
  o.stages[2] = &CTouchCoreT4::ExtractShadowsEntry;
  o.stages[3] = &CTouchCoreT4::BuildCandidatesEntry;
  o.tail = &CTouchCoreT4::TailEntry;
  o.points =
      PointsEntry<CTouchCoreT4, &CTouchCoreT4::outputFlags, &CTouchCoreT4::trackList, TrajectoryTrailEntry>;
  return o;
}();

}  // namespace

// At offset 0 a Track's address is also its report's; a field placed before report stops the build
// here.
static_assert(offsetof(t4::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T4VariantOps() { return kOps; }

}  // namespace nuvix
