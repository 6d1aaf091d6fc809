#pragma once
// The copy of the log on standard error (--foreground), written by a thread of its own so
// that a reader which stops reading stalls that thread only, never a thread that logs.
// Lines beyond what the queue holds are dropped and counted; the count is written once
// standard error takes lines again.
#include <cstdint>
#include <string>

namespace nuvix {

// Queues one line (its ending included) for standard error; never blocks.
void EchoLine(std::string line);

// Waits until every queued line is written or limitMs passed; true when all went out.
bool FlushEcho(uint32_t limitMs);

}  // namespace nuvix
