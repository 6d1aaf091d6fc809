#pragma once
// One ordinary panel per user: the mark "OrvaneDozerI7Mutex" in the user's runtime folder
// holds "OrvaneDozerI7 Is Running" while a panel runs, and that panel listens on a local
// socket of the same folder. A second start sends "show" there and ends; a holder whose
// mark holds any other text does not count.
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

  // dir: the runtime folder (InstanceMark::DefaultDirectory() when empty).
  explicit SingleInstance(std::string dir = {});
  ~SingleInstance();

  // Takes the mark; when a running panel holds it, asks it to show itself.
  Result Claim();
  // The first one listens; onShow runs on each "show" received.
  bool Listen(std::function<void()> onShow);

 private:
  std::string dir_;
  InstanceMark mark_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace nuvix
