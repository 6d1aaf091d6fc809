#pragma once
// One ordinary panel per user: the mark "OrvaneDozerI7Mutex" in the desktop user's own
// runtime folder ($XDG_RUNTIME_DIR) holds "OrvaneDozerI7 Is Running" while a panel runs,
// and that panel listens on a local socket of the same folder. A second start sends "show"
// there and ends; a holder whose mark holds any other text does not count. Where the
// folder is missing or not the user's alone (0700), no mark is taken and the panel runs as
// the only one.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "platform/instance_mark.h"

class QLocalServer;

namespace nuvix {

inline constexpr const char* kPanelMarkName = "OrvaneDozerI7Mutex";
inline constexpr const char* kPanelMarkText = "OrvaneDozerI7 Is Running";
inline constexpr const char* kPanelSocketName = "OrvaneDozerI7.sock";
inline constexpr const char* kShowRequest = "show";

class SingleInstance {
 public:
  enum class Result { kFirst, kHandedOver, kUnchecked };

  // dir: the runtime folder (PanelRuntimeDirectory() when empty).
  explicit SingleInstance(std::string dir = {});
  ~SingleInstance();

  // $XDG_RUNTIME_DIR, empty when unset.
  static std::string PanelRuntimeDirectory();
  // Why dir cannot hold the mark (missing, not a folder, not this user's, open to others);
  // empty when it can.
  static std::string UnusableReason(const std::string& dir);

  // Takes the mark; when a running panel holds it, asks it to show itself. kUnchecked
  // with a reason when the folder cannot hold the mark.
  Result Claim();
  // The first one listens; onShow runs on each "show" received. When it cannot, the mark
  // is given up (a later start runs a panel of its own) and the reason is set.
  bool Listen(std::function<void()> onShow);
  // What went wrong in the last Claim or Listen, for the user; empty when nothing did.
  const std::string& reason() const { return reason_; }

 private:
  std::string dir_;
  std::string reason_;
  InstanceMark mark_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace nuvix
