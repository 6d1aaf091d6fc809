/*
 * Checks the command line, the log's presence and the user's consent, in that order, before
 * anything is written to disk; then runs the carried worker from a temporary copy. The worker's
 * options are collected while parsing and appended after "-f" and the log path. Each early exit
 * returns one of the launcher's own codes, or 0 for help; once the worker has run, its status is
 * returned unchanged.
 */
#include "remover/launcher_app.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "remover/path_parts.h"
#include "remover/worker_copy.h"

namespace nuvix::remover {

namespace {

constexpr const char* kUsage =
    "usage: OrvaneRemover [--yes] [--dry-run] [--root DIR] [--help]\n"
    "  --yes       remove without asking (needed without a terminal)\n"
    "  --dry-run   report every action of the worker, change nothing\n"
    "  --root DIR  take every path of the log below DIR (a staged copy of the tree)\n";

// Trims blanks and a trailing carriage return, then compares: " yes\r" counts as yes, "yEs" and an
// empty line do not.
bool IsYes(std::string answer) {
  const size_t start = answer.find_first_not_of(" \t\r");
  const size_t end = answer.find_last_not_of(" \t\r");
  answer = start == std::string::npos ? std::string() : answer.substr(start, end - start + 1);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace

std::string LauncherCaption() { return std::string(kProductLabel) + "Install" + " - Uninstallation Wizard"; }

int RunLauncher(const std::vector<std::string>& args, const LauncherContext& context) {
  std::ostream& err = *context.err;
  bool yes = false;
  std::vector<std::string> workerOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes") {
      yes = true;
    } else if (a == "--dry-run") {
      workerOptions.push_back(a);
    } else if (a == "--root" && i + 1 < args.size()) {
      workerOptions.push_back(a);
      // The folder is taken as it stands, even when it looks like an option.
      workerOptions.push_back(args[++i]);
    } else if (a == "--help" || a == "-h") {
      *(context.out != nullptr ? context.out : context.err) << kUsage;
      return 0;
    } else {
      err << "OrvaneRemover: " << (a == "--root" ? "--root needs a folder" : "unknown option " + a) << "\n"
          << kUsage;
      return kLauncherUsage;
    }
  }

  const std::string ownName(GetFileNamePart(context.ownPath));
  const std::string logPath = std::string(ParentPart(context.ownPath)) + "/uninstall.log";
  struct stat st {};
  // The name is tested first, so errno is read below only when lstat has failed.
  if (ownName.empty() || ::lstat(logPath.c_str(), &st) != 0) {
    const int error = ownName.empty() ? ENOENT : errno;
    err << kErrorCaption << ": " << kLauncherNoLog << "\n"
        << "It is looked for beside the uninstaller: " << (ownName.empty() ? "(no path of its own)" : logPath)
        << " (" << std::strerror(error) << ").\n";
    return kLauncherFailed;
  }

  err << LauncherCaption() << "\n";
  if (!yes) {
    if (!context.inIsTerminal || context.in == nullptr) {
      err << kLauncherQuestion << "\nCancelled: no terminal to answer on (--yes answers yes).\n";
      return kLauncherCancelled;
    }
    err << kLauncherQuestion << " [y/N] " << std::flush;
    std::string answer;
    // End of input without a line is treated as a no.
    if (!std::getline(*context.in, answer) || !IsYes(answer)) {
      err << "Cancelled.\n";
      return kLauncherCancelled;
    }
  }

  WorkerCopy copy;
  // An empty worker never reaches Create; ENOEXEC makes it fail through the same message.
  int e = context.worker.empty() ? ENOEXEC : copy.Create(context.tempFolder, ownName, context.worker);
  if (e != 0) {
    err << kErrorCaption << ": " << kCreateTempFailed << " (" << context.tempFolder << ": "
        << std::strerror(e) << ")\n";
    return kLauncherFailed;
  }
  // The log path is one argument, blanks and all.
  std::vector<std::string> argv = {ownName, "-f", logPath};
  argv.insert(argv.end(), workerOptions.begin(), workerOptions.end());
  // A removal cannot be interrupted: the signals that would end the launcher wait until the
  // worker has ended and its copy is gone, and the launcher then ends with its status.
  int status = 0;
  {
    // The hold begins before Run and outlasts Remove, so a held signal cannot end the launcher
    // with the copy still on disk.
    HeldSignals hold;
    e = copy.Run(argv, &status, &hold.Previous());
    // Called even when Run failed, since Create has already made the copy.
    copy.Remove();
    if (const int sig = hold.Drop(); sig != 0)
      err << "The removal cannot be interrupted: " << ::strsignal(sig) << " (signal " << sig
          << ") was held until it ended.\n";
  }
  // e tells whether the worker started; a worker that ran and failed shows in status instead.
  if (e != 0) {
    err << kErrorCaption << ": the uninstall worker could not be started (" << std::strerror(e) << ")\n";
    return kLauncherFailed;
  }
  return status;
}

}  // namespace nuvix::remover
