#pragma once
// OrvaneRemover: finds "uninstall.log" beside itself, asks on the terminal, writes the
// worker it carries into a private temporary folder, runs it with "-f LOG" (and its own
// --dry-run and --root), waits for it, removes the copy and ends with the worker's status.
// SIGTERM, SIGHUP, SIGINT and SIGQUIT are held meanwhile: a removal cannot be interrupted.
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace nuvix::remover {

// String 105 of the launcher: the product label.
inline constexpr const char* kProductLabel = "OrvaneServerV7";
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kLauncherNoLog = "Could not find the uninstallation log file!";
inline constexpr const char* kLauncherQuestion =
    "Do you want to completely remove the selected application an all of it's features?";
inline constexpr const char* kCreateTempFailed = "Create temporary file failed!";

// Exit codes of the launcher besides the worker's own.
inline constexpr int kLauncherFailed = 1;  // no log, no worker copy, worker not started
inline constexpr int kLauncherUsage = 2;
inline constexpr int kLauncherCancelled = 3;  // answered no, or nobody to ask

struct LauncherContext {
  std::span<const uint8_t> worker;  // the worker program it carries
  std::string ownPath;              // the launcher's own path
  std::string tempFolder;           // where the private folder of the copy is made
  std::istream* in = nullptr;       // the answer
  bool inIsTerminal = false;        // without a terminal only --yes answers yes
  std::ostream* err = nullptr;      // caption, question and errors
  std::ostream* out = nullptr;      // the usage asked for with --help (else to err)
};

// "OrvaneServerV7Install - Uninstallation Wizard".
std::string LauncherCaption();

int RunLauncher(const std::vector<std::string>& args, const LauncherContext& context);

}  // namespace nuvix::remover
