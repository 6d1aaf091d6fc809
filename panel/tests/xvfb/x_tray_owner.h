#pragma once
// A stand-in notification area: a window of the test's own that owns the X selection
// "_NET_SYSTEM_TRAY_S0", which is what Qt looks for before it offers a tray icon. It docks
// nothing; the selection goes when the object does.
#include <memory>
#include <string>

namespace nuvix::test {

class XTrayOwner {
 public:
  explicit XTrayOwner(const std::string& display);
  ~XTrayOwner();
  XTrayOwner(const XTrayOwner&) = delete;
  XTrayOwner& operator=(const XTrayOwner&) = delete;
  bool owns() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nuvix::test
