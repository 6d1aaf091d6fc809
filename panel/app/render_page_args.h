#pragma once
// The screenshot mode of the panel, read before its ordinary command line:
//   OrvaneDozerI7 --render-page N [--sub-page K] [--lang ID] [--demo] --out FILE.png
// --demo draws the pages from a built-in state: a running device, its settings and two
// displays, instead of a panel with no service.
#include <optional>
#include <string>
#include <vector>

namespace nuvix {

struct RenderPageArgs {
  int page = 0;     // 0 General .. 4 About
  int subPage = 2;  // Diagnosis sub-page 0 .. 3
  int lang = 1033;
  std::string out;
  bool demo = false;
};

// nullopt when the arguments do not start screenshot mode; error set when they start it
// but are malformed.
std::optional<RenderPageArgs> ParseRenderPageArgs(const std::vector<std::string>& args, std::string* error);

}  // namespace nuvix
