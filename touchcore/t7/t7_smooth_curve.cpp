// The trajectory filter of core type 7 runs on core type 9's smoothing engine (its start, its
// continuation and its outlier test), with type 7's own sample step, gap filling, four-point
// filter and output step. Until that engine is reached from here, a Track's measured positions
// are output as they are (the path of smoothing 0), so every stage before it can run.
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

void CTouchCoreT7::SmoothHistory(Track& t) {
  if (t.State() == state::kReported)
    OutputSamples(t);
  else
    EmptyHistory(t);  // a lifted or released Track has no further step to flush
}

}  // namespace nuvix::t7
