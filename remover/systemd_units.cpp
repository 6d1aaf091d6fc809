/*
 * Turns a logged name into a unit name and drives systemctl through the CommandRunner it is given.
 * StopServiceAndWait trusts the printed state over the result of the stop command: after a
 * successful stop it queries again, and then polls until the unit is down or time is up.
 */
#include "remover/systemd_units.h"

#include <chrono>
#include <thread>

#include "platform/timing.h"
#include "remover/path_parts.h"

namespace nuvix::remover {

namespace {

constexpr uint32_t kSystemctlLimitMs = 60000;
constexpr uint32_t kPollMs = 500;
constexpr uint32_t kStopLimitMs = 5000;

enum class Active { kYes, kNo, kError };

// `is-active` prints the state; only inactive and failed count as stopped (deactivating
// still runs).
Active Query(CommandRunner& runner, const std::string& unit) {
  // The exit status is not checked, because is-active also exits non-zero for a stopped unit; the
  // first line of output decides.
  CommandResult r = runner.Run({kSystemctl, "is-active", "--", unit}, timing::Ms(kSystemctlLimitMs), true);
  if (r.error != 0 || r.timedOut) return Active::kError;
  std::string state = r.output.substr(0, r.output.find('\n'));
  if (state == "inactive" || state == "failed") return Active::kNo;
  if (state.empty()) return Active::kError;
  return Active::kYes;
}

void Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(ms))); }

}  // namespace

std::string UnitNameOf(std::string_view text) {
  // A folder and everything from the first dot are dropped, so "/etc/init.d/nuvixd.sh" gives
  // "nuvixd.service".
  std::string_view base = GetBaseNamePart(text);
  if (base.empty() || base.front() == '-') return {};
  for (char c : base) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
              c == '_' || c == '-' || c == '@';
    if (!ok) return {};
  }
  return std::string(base) + ".service";
}

StopOutcome StopServiceAndWait(CommandRunner& runner, const std::string& unit) {
  // Taken before the first query, so the time systemctl spends stopping counts towards the limit.
  // If that takes 6 s of a 5 s limit, one pause and one query still follow before kStillRunning is
  // returned.
  auto first = std::chrono::steady_clock::now();
  Active a = Query(runner, unit);
  if (a == Active::kError) return StopOutcome::kFailed;
  if (a == Active::kNo) return StopOutcome::kAlreadyStopped;
  CommandResult stop = runner.Run({kSystemctl, "stop", "--", unit}, timing::Ms(kSystemctlLimitMs), false);
  if (stop.error != 0 || stop.timedOut || stop.exitStatus != 0) return StopOutcome::kFailed;
  a = Query(runner, unit);
  if (a == Active::kNo) return StopOutcome::kStopped;
  if (a == Active::kError) return StopOutcome::kFailed;
  const auto limit = std::chrono::milliseconds(timing::Ms(kStopLimitMs));
  while (true) {
    Pause(kPollMs);
    a = Query(runner, unit);
    if (a == Active::kNo) return StopOutcome::kStopped;
    if (a == Active::kError) return StopOutcome::kFailed;
    // Checked after the query, so a unit that stopped during the last pause is still reported as
    // stopped.
    if (std::chrono::steady_clock::now() - first > limit) return StopOutcome::kStillRunning;
  }
}

bool DisableService(CommandRunner& runner, const std::string& unit) {
  CommandResult r = runner.Run({kSystemctl, "disable", "--", unit}, timing::Ms(kSystemctlLimitMs), false);
  return r.error == 0 && !r.timedOut && r.exitStatus == 0;
}

}  // namespace nuvix::remover
