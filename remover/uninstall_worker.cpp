/*
 * Carries out a removal from a parsed log and reports it line by line. RunUninstall wraps the
 * caller's report function so that each line is also judged by IsFailedStep, then runs a Removal,
 * which goes over the records twice from the end: once to end programs and stop services, once to
 * remove. File and folder work goes through the RemovalScope, while processes and commands go
 * through the RemoverEnv. UninstallWorker runs this on a thread of its own and joins that thread
 * before it touches the log or starts another.
 */
#include "remover/uninstall_worker.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/autorun_value.h"
#include "platform/timing.h"
#include "remover/path_parts.h"
#include "remover/removal_scope.h"
#include "remover/systemd_units.h"

namespace nuvix::remover {

namespace {

constexpr uint32_t kCommandLimitMs = 180000;
// With a window the pause comes only after a logged command; without one each record is followed
// by the short pause, so 100 records wait 100 * 30 ms = 3 s before any scaling by timing::Ms.
constexpr uint32_t kCommandPauseWindowMs = 500;
constexpr uint32_t kRecordPauseMs = 30;
constexpr uint32_t kClosePauseWindowMs = 1000;
constexpr uint32_t kClosePauseMs = 500;

// Keeps references to the log and the environment, so both must outlive Run and the log must not
// be reloaded meanwhile.
class Removal {
 public:
  Removal(const UninstallLog& log, const RemoverEnv& env, const RemovalOptions& options,
          ProgressWindow* window)
      : log_(log),
        env_(env),
        scope_(log.Header(0), options.stagingRoot, options.dryRun, env.report),
        window_(window),
        systemActions_(options.systemActions) {}

  void Run() {
    const auto& entries = log_.Entries();
    if (window_) window_->OnUninstallProgress(uint32_t(entries.size()), 0);
    // First pass: end the programs, stop the services.
    for (size_t i = entries.size(); i-- > 0;) {
      const UninstallEntry& e = entries[i];
      // This pass covers the whole log before the first file goes, so a program logged early is
      // asked to end before items logged later are removed.
      if (e.kind == EntryFile) EndProcessesOf(e.text);
      if (e.kind == EntryService) StopService(e.text, false);
    }
    // Second pass: remove, last record first.
    uint32_t n = 0;
    // The index is unsigned, so it is tested before it is lowered; an empty log skips the loop.
    // With 3 records the window gets (3, 0), then (1, 1) for entries[2], (2, 1) for entries[1] and
    // (3, 1) for entries[0].
    for (size_t i = entries.size(); i-- > 0;) {
      ++n;
      if (window_) window_->OnUninstallProgress(n, 1);
      const UninstallEntry& e = entries[i];
      Act(e);
      if (e.kind == EntryRunCommand)
        Pause(window_ ? kCommandPauseWindowMs : kRecordPauseMs);
      else if (!window_)
        Pause(kRecordPauseMs);
    }
    // The install folders when empty, then the documents folder with all in it.
    const std::string s1 = log_.Header(0), s2 = log_.Header(1), s3 = log_.Header(2);
    // Comes after the records, since the folders can be empty only once the logged files in them
    // are gone.
    scope_.RemoveEmptyFolderTree(s1 + "/" + s2 + "/" + s3);
    scope_.RemoveFolder(s1 + "/" + s2, true);
    scope_.DeleteFolderTree(std::string(kStateFolder) + "/Nuvix");
    if (window_) {
      Pause(kClosePauseWindowMs);
      window_->OnClose();
    } else {
      Pause(kClosePauseMs);
    }
  }

 private:
  // Calling an empty std::function throws, so report must be set; RunUninstall sees to that with
  // its wrapper.
  void Say(const std::string& line) { env_.report(line); }
  // The pauses give the dialog and the system time to follow; a dry run has nothing to wait
  // for.
  void Pause(uint32_t ms) {
    if (!scope_.DryRun()) std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(ms)));
  }
  // A skipped line does not count as a failed step, so a log with registry or unknown kinds can
  // still end as complete.
  void Skip(const UninstallEntry& e, const char* reason) {
    Say("skipped " + std::to_string(e.kind) + " " + (e.hasText ? e.text : std::string("-")) + " (" + reason +
        ")");
  }

  void Act(const UninstallEntry& e) {
    switch (e.kind) {
      case EntryFile:
        // Looks again although the first pass did, because the program may have been started
        // since.
        EndProcessesOf(e.text);
        scope_.RemoveFile(e.text);
        break;
      case EntryPlainFile:
        scope_.RemoveFile(e.text);
        break;
      case EntryFolder:
        scope_.RemoveFolder(e.text);
        break;
      case EntryShortcut:
      case EntryShortcut2:
        scope_.RemoveFile(e.text + ".desktop");
        break;
      case EntryService:
        StopService(e.text, true);
        break;
      case EntryRunCommand:
        RunCommand(e);
        break;
      case EntryRunValue:
        RemoveAutostart(e);
        break;
      case EntryRegKey:
      case EntryDesktopMenu:
      case EntryUninstallKey:
        Skip(e, "registry");
        break;
      default:
        Skip(e, "unknown kind");
        break;
    }
  }

  // Processes running the logged program, when the path is one the worker may act on.
  void EndProcessesOf(const std::string& logPath) {
    // Returns without a line for a bad path, as it does below for a missing or non-regular file;
    // this step only prepares the removal.
    if (!env_.processes || !scope_.PathFault(logPath).empty()) return;
    Located at = scope_.Locate(logPath);
    if (at.error != 0 || !at.exists || !S_ISREG(at.st.st_mode)) return;
    const std::string exe = scope_.RealPath(logPath);
    for (const ProcessInfo& p : ProcessesOfFile(*env_.processes, exe)) {
      const std::string who = std::to_string(p.pid) + " " + logPath;
      if (scope_.DryRun()) {
        // Nothing really ends in a dry run, so both passes find the same process; the set lets its
        // line appear once.
        if (dryEnded_.insert(p.pid).second) Say("would end " + who);
        continue;
      }
      EndResult r = env_.processes->End(p.pid, p.exe);
      switch (r.outcome) {
        case EndOutcome::kEnded:
          Say("ended " + who);
          break;
        case EndOutcome::kKilled:
          Say("ended " + who + " (killed)");
          break;
        case EndOutcome::kGone:
          break;
        case EndOutcome::kStillRunning:
          Say("refused " + who + " (still running)");
          break;
        case EndOutcome::kNotAllowed:
          Say("refused " + who + " (" + std::strerror(r.error) + ")");
          break;
      }
    }
  }

  // Runs in both passes. With removePass false it only stops the unit and keeps quiet about skips
  // and bad names, so those are reported once, by the removal pass, which also disables the unit.
  void StopService(const std::string& text, bool removePass) {
    if (!systemActions_) {
      if (removePass) Say("skipped 4 " + text + " (staged root)");
      return;
    }
    std::string unit = UnitNameOf(text);
    if (unit.empty()) {
      if (removePass) Say("refused " + text + " (no unit name)");
      return;
    }
    if (scope_.DryRun() || !env_.commands) {
      Say((removePass ? "would disable " : "would stop ") + unit);
      return;
    }
    switch (StopServiceAndWait(*env_.commands, unit)) {
      case StopOutcome::kStopped:
        Say("stopped " + unit);
        break;
      case StopOutcome::kAlreadyStopped:
        break;
      case StopOutcome::kStillRunning:
        Say("refused " + unit + " (still active)");
        break;
      case StopOutcome::kFailed:
        Say("refused " + unit + " (systemctl failed)");
        break;
    }
    // Disabling is tried whatever the stop gave, so a unit that is still active can yet be kept
    // from starting at boot.
    if (removePass) {
      if (DisableService(*env_.commands, unit))
        Say("disabled " + unit);
      else
        Say("refused " + unit + " (disable failed)");
    }
  }

  void RunCommand(const UninstallEntry& e) {
    if (!systemActions_) {
      Skip(e, "staged root");
      return;
    }
    std::vector<std::string> argv = SplitCommandLine(e.text);
    if (argv.empty()) {
      Say("refused " + e.text + " (not a command line)");
      return;
    }
    // Checked before the dry-run branch, so a dry run reports the same refusals as a real one.
    if (std::string fault = TrustedProgramFault(argv[0]); !fault.empty()) {
      Say("refused " + e.text + " (" + fault + ")");
      return;
    }
    if (scope_.DryRun() || !env_.commands) {
      Say("would run " + e.text);
      return;
    }
    CommandResult r = env_.commands->Run(argv, timing::Ms(kCommandLimitMs), false);
    // A command that ran counts as done whatever its exit status: "ran x (exit 1)" leaves the
    // result complete, while a start error or the time limit does not.
    if (r.error != 0)
      Say("refused " + e.text + " (" + std::strerror(r.error) + ")");
    else if (r.timedOut)
      Say("refused " + e.text + " (ended at the time limit)");
    else
      Say("ran " + e.text + " (exit " + std::to_string(r.exitStatus) + ")");
  }

  void RemoveAutostart(const UninstallEntry& e) {
    if (!systemActions_) {
      Skip(e, "staged root");
      return;
    }
    std::string name = AutoRunEntryName(e.text);
    if (name.empty() || env_.autostartFolder.empty()) {
      Say("refused " + e.text + " (no autostart entry name or folder)");
      return;
    }
    const std::string entry = env_.autostartFolder + "/" + name;
    if (scope_.DryRun()) {
      struct stat st {};
      // lstat looks at the entry itself, so a symbolic link with no target still counts as
      // present.
      Say((::lstat(entry.c_str(), &st) == 0 ? "would remove " : "missing ") + entry);
      return;
    }
    int err = DeleteAutoRunValue(e.text, env_.autostartFolder);
    if (err == 0)
      Say("removed " + entry);
    else if (err == ENOENT)
      Say("missing " + entry);
    else
      Say("refused " + entry + " (" + std::strerror(err) + ")");
  }

  const UninstallLog& log_;
  const RemoverEnv& env_;
  RemovalScope scope_;
  ProgressWindow* window_;
  bool systemActions_;
  std::set<pid_t> dryEnded_;
};

}  // namespace

// The wording of the report lines decides the result, so a changed prefix changes what
// RunUninstall returns. "kept /a (not empty)" is no failure, "kept /a (Permission denied)" is one.
bool IsFailedStep(const std::string& line) {
  constexpr std::string_view kNotEmpty = " (not empty)";
  if (line.starts_with("refused ")) return true;
  return line.starts_with("kept ") && !line.ends_with(kNotEmpty);
}

bool RunUninstall(const UninstallLog& log, const RemoverEnv& env, const RemovalOptions& options,
                  ProgressWindow* window) {
  // Every step reports through here, so its lines tell whether anything stayed behind.
  std::atomic<bool> complete{true};
  RemoverEnv counted = env;
  counted.report = [&env, &complete](const std::string& line) {
    if (IsFailedStep(line)) complete = false;
    if (env.report) env.report(line);
  };
  Removal(log, counted, options, window).Run();
  return complete;
}

void UninstallWorker::Wait() {
  // Not joinable when no removal was started or the last one was already joined, so repeated calls
  // do nothing.
  if (thread_.joinable()) thread_.join();
}

LogError UninstallWorker::Load(const std::string& path) {
  // The running thread reads log_ by reference, so it must end before the log is replaced.
  Wait();
  return log_.Load(path);
}

void UninstallWorker::Start(ProgressWindow* window) {
  Wait();
  complete_ = true;
  // Assigning over a joinable std::thread ends the process, hence the Wait above. The window must
  // live until the join, and complete_ is a plain bool that may be read only after it.
  thread_ = std::thread([this, window] { complete_ = RunUninstall(log_, env_, options_, window); });
}

void UninstallWorker::Destroy() {
  Wait();
  log_.Clear();
}

}  // namespace nuvix::remover
