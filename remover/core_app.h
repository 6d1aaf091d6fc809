#pragma once
// OrvaneRemoverCore: reads the log named by "-f LOG" (else "uninstall.log" beside the
// program), shows the title and the progress as n/N on the terminal, prints one report
// line per action on standard output and removes what the log lists.
#include <ostream>
#include <string>
#include <vector>

#include "remover/command_runner.h"
#include "remover/process_control.h"

namespace nuvix::remover {

inline constexpr const char* kWizardTitle = "OrvaneServerV7 Uninstallation Wizard";
inline constexpr const char* kNoLogMessage = "Could not found uninstall log file!";

struct CoreAppContext {
  ProcessControl* processes = nullptr;
  CommandRunner* commands = nullptr;
  std::ostream* out = nullptr;  // the report
  std::ostream* err = nullptr;  // title, progress, errors
  bool errIsTerminal = false;   // progress redrawn in place
  std::string ownPath;          // the program's own path
  std::string autostartFolder;  // the invoking user's
};

// Exit status when some item was refused or kept for an error.
inline constexpr int kRemovalIncomplete = 2;

// Exit 0 when the log was read and every item was removed or already missing (a folder kept
// because it is not empty included), kRemovalIncomplete when any item was refused or kept
// for an error, 1 when no log could be read or it was refused, 2 for a bad command line.
int RunRemoverCore(const std::vector<std::string>& args, const CoreAppContext& context);

}  // namespace nuvix::remover
