// Tracking of core type 5.
#include "touchcore/t5/t5_core.h"

namespace nuvix::t5 {

void T5Base::BuildCandidates() { candidates = nullptr; }
void T5Base::AssociateTracks() { reportFlags = 0xFFFF; }

}  // namespace nuvix::t5
