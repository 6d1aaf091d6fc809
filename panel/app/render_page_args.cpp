/*
 * Reads the page screenshot options in any order, after a first scan that returns nullopt and
 * leaves error alone when --render-page is absent. The first problem ends the reading with a
 * message in error.
 */
#include "panel/app/render_page_args.h"

#include <charconv>

#include "panel/app/command_line.h"

namespace nuvix {

namespace {

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // For a page (0 to 4), 3a fails because parsing stops at the a, and 5 fails on the range; out
  // then keeps its earlier value.
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

std::optional<RenderPageArgs> ParseRenderPageArgs(const std::vector<std::string>& args, std::string* error) {
  bool found = false;
  for (const std::string& a : args) found = found || a == "--render-page";
  if (!found) return std::nullopt;
  RenderPageArgs r;
  bool havePage = false;
  error->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--demo") {
      r.demo = true;
      continue;
    }
    if (a == "--render-page" || a == "--sub-page" || a == "--lang" || a == "--out") {
      if (!hasValue) {
        *error = a + " needs a value";
        return r;
      }
      const std::string& v = args[++i];
      if (a == "--render-page") {
        if (!ParseInt(v, 0, 4, &r.page)) *error = "--render-page takes a page from 0 to 4";
        havePage = true;
      } else if (a == "--sub-page") {
        if (!ParseInt(v, 0, 3, &r.subPage)) *error = "--sub-page takes a sub-page from 0 to 3";
      } else if (a == "--lang") {
        if (!ParseInt(v, 0, 65535, &r.lang) || !IsPanelLanguage(r.lang)) *error = kLangArgumentError;
      } else {
        r.out = v;
      }
      if (!error->empty()) return r;
    } else {
      *error = "unknown argument " + a;
      return r;
    }
  }
  // The first scan also matches --render-page given as the value of another option: --out
  // --render-page gets here with no page read.
  if (!havePage)
    *error = "--render-page needs a value";
  else if (r.out.empty())
    *error = "--out FILE.png is required";
  return r;
}

}  // namespace nuvix
