/*
 * Parses the command line, loads a log into an UninstallWorker and runs it, with progress on the
 * error stream and the worker's report lines on the output stream. A log named with -f is tried
 * first and the one beside the program second, also when the named one was refused. The result is
 * 0 when complete or for help, 1 without a usable log, 2 for bad arguments and kRemovalIncomplete
 * when the worker did not complete.
 */
#include "remover/core_app.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>

#include "remover/path_parts.h"
#include "remover/uninstall_worker.h"

namespace nuvix::remover {

namespace {

constexpr const char* kUsage =
    "usage: OrvaneRemoverCore [-f LOG] [--dry-run] [--root DIR] [--help]\n"
    "  -f LOG      the uninstall log (default: uninstall.log beside this program)\n"
    "  --dry-run   check and report every action, change and run nothing\n"
    "  --root DIR  take every absolute path of the log below DIR; leave services,\n"
    "              commands and the autostart entry alone\n";

// The progress dialog on a terminal: a bar becomes "n/N".
class TerminalDialog final : public ProgressWindow {
 public:
  TerminalDialog(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  void OnUninstallProgress(uint32_t wParam, uint32_t lParam) override {
    std::lock_guard lock(mutex_);
    // lParam 0 sets the range and restarts the count; other values report a position. Calls with
    // (8, 0) and then (3, 1) print 0/8 and 3/8.
    if (lParam == 0) {
      range_ = wParam;
      pos_ = 0;
    } else {
      pos_ = wParam;
    }
    if (terminal_)
      err_ << "\r" << pos_ << "/" << range_ << std::flush;
    else
      err_ << pos_ << "/" << range_ << "\n" << std::flush;
  }
  void OnClose() override {
    std::lock_guard lock(mutex_);
    if (terminal_) err_ << "\n" << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;
  bool terminal_;
  uint32_t range_ = 0, pos_ = 0;
};

}  // namespace

int RunRemoverCore(const std::vector<std::string>& args, const CoreAppContext& context) {
  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  std::string logPath;
  bool haveLog = false;
  RemovalOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-f" && i + 1 < args.size()) {
      logPath = args[++i];
      haveLog = true;
    } else if (a == "--dry-run") {
      options.dryRun = true;
    } else if (a == "--root" && i + 1 < args.size()) {
      char real[PATH_MAX];
      struct stat st {};
      const std::string& dir = args[++i];
      if (::realpath(dir.c_str(), real) == nullptr || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        err << "OrvaneRemoverCore: --root " << dir << " is not a folder\n";
        return 2;
      }
      // The folder / becomes an empty stagingRoot, yet system actions go off for it as for other
      // folders.
      options.stagingRoot = std::string(real) == "/" ? std::string() : std::string(real);
      options.systemActions = false;
    } else if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    } else {
      err << "OrvaneRemoverCore: "
          << (a == "-f" || a == "--root" ? a + " needs a value" : "unknown option " + a) << "\n"
          << kUsage;
      return 2;
    }
  }

  err << kWizardTitle << "\n";
  std::mutex outMutex;
  RemoverEnv env;
  env.processes = context.processes;
  env.commands = context.commands;
  env.autostartFolder = context.autostartFolder;
  // Holds out and outMutex by reference, so outMutex is declared before worker and outlives it.
  env.report = [&out, &outMutex](const std::string& line) {
    std::lock_guard lock(outMutex);
    out << line << "\n" << std::flush;
  };

  UninstallWorker worker(env, options);
  // Starting at kMissing sends a run without -f straight to the log beside the program.
  LogError loaded = LogError::kMissing;
  if (haveLog) {
    loaded = worker.Load(logPath);
    if (loaded != LogError::kNone) {
      err << logPath << ": " << LogErrorName(loaded) << ": " << worker.Log().Refusal().detail << "\n";
    }
  }
  if (loaded != LogError::kNone) {
    std::string beside = std::string(ParentPart(context.ownPath)) + "/uninstall.log";
    loaded = worker.Load(beside);
    // A missing file is not reported here, as kNoLogMessage below covers it.
    if (loaded != LogError::kNone && loaded != LogError::kMissing) {
      err << beside << ": " << LogErrorName(loaded) << ": " << worker.Log().Refusal().detail << "\n";
    }
  }
  if (loaded != LogError::kNone) {
    err << kNoLogMessage << "\n";
    return 1;
  }

  TerminalDialog dialog(err, context.errIsTerminal);
  worker.Start(&dialog);
  // Destroy runs while dialog, whose address the worker was given, still exists: on return dialog,
  // declared later, is destroyed before worker.
  worker.Destroy();
  return worker.Complete() ? 0 : kRemovalIncomplete;
}

}  // namespace nuvix::remover
