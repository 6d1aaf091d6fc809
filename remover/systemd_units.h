#pragma once
// Stopping and disabling the systemd unit of a logged service through systemctl with a
// fixed argv.
#include <string>
#include <string_view>

#include "remover/command_runner.h"

namespace nuvix::remover {

inline constexpr const char* kSystemctl = "/usr/bin/systemctl";

// GetBaseNamePart (text) + ".service"; empty when that is not a plain unit name
// ([A-Za-z0-9:_.@-], not starting with '-').
std::string UnitNameOf(std::string_view text);

enum class StopOutcome {
  kAlreadyStopped,
  kStopped,
  kStillRunning,  // still active when the wait ran out
  kFailed,        // systemctl failed to query or to stop
};

// Query; already stopped: done. Send the stop; failing: kFailed; stopped right away: done.
// Otherwise pause 500 ms, then query every 500 ms until stopped or more than 5 s have
// passed since the first query.
StopOutcome StopServiceAndWait(CommandRunner& runner, const std::string& unit);

// `systemctl disable`; true when it exited 0.
bool DisableService(CommandRunner& runner, const std::string& unit);

}  // namespace nuvix::remover
