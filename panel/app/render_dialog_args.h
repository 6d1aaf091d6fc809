#pragma once
// The panel's dialog screenshot mode, read before its ordinary command line:
//   OrvaneDozerI7 --render-dialog NAME [--lang ID] --out FILE.png
// NAME is one of DialogRenderers(); each draws its dialog with demo contents.
#include <optional>
#include <string>
#include <vector>

namespace nuvix {

struct RenderDialogArgs {
  std::string name;
  int lang = 1033;
  std::string out;
};

// nullopt when the arguments do not start the dialog screenshot mode; error set when they
// start it but are malformed.
std::optional<RenderDialogArgs> ParseRenderDialogArgs(const std::vector<std::string>& args,
                                                      std::string* error);

}  // namespace nuvix
