#pragma once
// The removal engine: ends the logged programs and stops the logged services, removes
// every logged item from the last back to the first, then the install folders when empty
// and the "Nuvix" documents folder with everything in it. Every step reports one line and
// a failed step never stops the next.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "remover/command_runner.h"
#include "remover/process_control.h"
#include "remover/uninstall_log.h"

namespace nuvix::remover {

// The dialog's side: WM_UNINSTALL_PROGRESS with (count, 0) at the start and (n, 1) before
// record n of the removal pass, then WM_CLOSE.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void OnUninstallProgress(uint32_t wParam, uint32_t lParam) = 0;
  virtual void OnClose() = 0;
};

// What the engine acts through.
struct RemoverEnv {
  ProcessControl* processes = nullptr;
  CommandRunner* commands = nullptr;
  std::function<void(const std::string&)> report;  // one line per action
  std::string autostartFolder;                     // the invoking user's
};

struct RemovalOptions {
  bool dryRun = false;
  // Canonical folder every absolute path of the log (and every fixed folder) is taken
  // below.
  std::string stagingRoot;
  // Services, logged commands and the autostart entry are acted on (off for a staged
  // root on the command line).
  bool systemActions = true;
};

// True for a report line of an item that was refused or kept for an error (a folder kept
// because it is not empty is not one).
bool IsFailedStep(const std::string& line);

// The whole removal, on the caller's thread. True when every item was removed or was
// already missing (or would be, in a dry run).
bool RunUninstall(const UninstallLog& log, const RemoverEnv& env, const RemovalOptions& options,
                  ProgressWindow* window);

class UninstallWorker {
 public:
  UninstallWorker(RemoverEnv env, RemovalOptions options)
      : env_(std::move(env)), options_(std::move(options)) {}
  ~UninstallWorker() { Destroy(); }
  UninstallWorker(const UninstallWorker&) = delete;
  UninstallWorker& operator=(const UninstallWorker&) = delete;

  // Waits for a running removal, then reads a new log (none on failure).
  LogError Load(const std::string& path);
  // Waits for a running removal, then starts one on its own thread.
  void Start(ProgressWindow* window);
  // Waits until the removal has finished (it cannot be interrupted) and frees the log.
  void Destroy();
  // After Destroy: true when the last removal left no item refused or kept for an error.
  bool Complete() const { return complete_; }

  const UninstallLog& Log() const { return log_; }

 private:
  void Wait();

  RemoverEnv env_;
  RemovalOptions options_;
  UninstallLog log_;
  std::thread thread_;
  bool complete_ = true;
};

}  // namespace nuvix::remover
