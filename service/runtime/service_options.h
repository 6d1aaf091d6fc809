#pragma once
// What the command line chooses for the service object.

namespace nuvix {

struct ServiceOptions {
  // --realtime: the device, frame and output threads of every device ask for SCHED_FIFO.
  bool realtime = false;
};

}  // namespace nuvix
