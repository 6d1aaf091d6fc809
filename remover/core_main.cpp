// OrvaneRemoverCore: the uninstall worker.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/autorun_value.h"
#include "remover/core_app.h"

// Fills the context with stack objects, the standard streams, the program's path and the autostart
// folder, then returns RunRemoverCore's result as the exit status.
int main(int argc, char** argv) {
  using namespace nuvix::remover;
  char self[4096];
  // readlink writes no terminating zero, so n gives the string's length.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ProcProcessControl processes;
  SpawnCommandRunner commands;
  CoreAppContext context;
  context.processes = &processes;
  context.commands = &commands;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.errIsTerminal = ::isatty(2) == 1;
  context.ownPath = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
  context.autostartFolder = nuvix::InvokingUserAutostartFolder();
  return RunRemoverCore(std::vector<std::string>(argv + 1, argv + argc), context);
}
