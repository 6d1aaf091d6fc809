// OrvaneRemover: the uninstall launcher.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "remover/launcher_app.h"
#include "remover/worker_copy.h"
#include "remover/worker_image.h"

// Connects RunLauncher to the real process: the embedded worker, the standard streams and the
// program's own path. If readlink fails the path stays empty, which RunLauncher reports as a
// missing log.
int main(int argc, char** argv) {
  using namespace nuvix::remover;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  LauncherContext context;
  context.worker = EmbeddedWorker();
  context.ownPath = n > 0 ? std::string(self, size_t(n)) : std::string();
  context.tempFolder = TemporaryFolder();
  context.in = &std::cin;
  context.inIsTerminal = ::isatty(0) == 1;
  context.err = &std::cerr;
  context.out = &std::cout;
  return RunLauncher(std::vector<std::string>(argv + 1, argv + argc), context);
}
