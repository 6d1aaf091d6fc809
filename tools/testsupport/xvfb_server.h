#pragma once
// An Xvfb of the test's own, on the display number it picks (-displayfd); stopped with the
// owner. Tests that find no Xvfb exit 77 (skipped).
#include <sys/types.h>

#include <string>

namespace nuvix::test {

// The Xvfb binary on PATH, empty when there is none.
std::string FindXvfb();

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts the server with one screen (WxHxDEPTH) and waits until it accepts clients.
  bool Start(const std::string& binary, const std::string& screen = "640x480x24");
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace nuvix::test
