/*
 * Turns the argument list into a dialog screenshot request in two passes. The first looks for
 * --render-dialog and returns nullopt, with error untouched, when it is absent; the second reads
 * option and value pairs and stops at the first bad one.
 */
#include "panel/app/render_dialog_args.h"

#include <charconv>

#include "panel/app/command_line.h"

namespace nuvix {

std::optional<RenderDialogArgs> ParseRenderDialogArgs(const std::vector<std::string>& args,
                                                      std::string* error) {
  bool found = false;
  for (const std::string& a : args) found = found || a == "--render-dialog";
  if (!found) return std::nullopt;
  RenderDialogArgs r;
  error->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--render-dialog" && a != "--lang" && a != "--out") {
      *error = "unknown argument " + a;
      return r;
    }
    if (i + 1 >= args.size()) {
      *error = a + " needs a value";
      return r;
    }
    const std::string& v = args[++i];
    if (a == "--render-dialog") {
      r.name = v;
    } else if (a == "--lang") {
      int lang = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), lang);
      // The end check refuses trailing text: for 1033x the number parses, but reading stops before
      // the x.
      if (ec != std::errc() || end != v.data() + v.size() || !IsPanelLanguage(lang)) {
        *error = kLangArgumentError;
        return r;
      }
      r.lang = lang;
    } else {
      r.out = v;
    }
  }
  if (r.out.empty()) *error = "--out FILE.png is required";
  return r;
}

}  // namespace nuvix
