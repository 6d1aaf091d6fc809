/*
 * Turns key=value text into a KspProfile, from a built-in table or a file. LoadKspProfile gets the
 * text, ParseKspProfile cuts it into words, and ApplyKspProfileWord checks each value and stores
 * it. Words take effect from left to right on the profile the caller passes in, which is not reset
 * first. Order therefore matters: a slant given in degrees is converted with the element counts
 * known at that moment. Ranges are checked here word by word, while rules that join several fields
 * are left to the generator.
 */
#include "sim/ksp/ksp_profile_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>

#include "sim/ksp/t7_layout.h"
#include "sim/text_source.h"

namespace nuvix::sim {

namespace {

// Accepts a number only if it fills the whole string, so "12a" and an empty value fail. On failure
// *out keeps its old value.
bool Int(std::string_view s, long lo, long hi, long* out) {
  long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto r = std::from_chars(b, e, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != e || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Splits at the first x; in "4x5x6" the second half "5x6" then fails as a number. *a may already
// be written when the second half is refused, so callers use the results only on success.
bool Pair(std::string_view s, long lo, long hi, long* a, long* b) {
  const size_t x = s.find('x');
  if (x == std::string_view::npos) return false;
  return Int(s.substr(0, x), lo, hi, a) && Int(s.substr(x + 1), lo, hi, b);
}

// The array length must equal the number of entries: a larger one would add a nameless profile to
// the list. Within an entry, emitters stands before any line word that gives its slant in degrees.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kProfiles{{
    {"t1-2edge", "core=1 edges=2 emitters=40x20"},
    {"t1-3edge", "core=1 edges=3 emitters=24x16"},
    {"t1-4edge", "core=1 edges=4 emitters=32x18"},
    {"t2-2edge", "core=2 edges=2 emitters=40x20"},
    {"t2-3edge", "core=2 edges=3 emitters=24x16"},
    {"t2-4edge", "core=2 edges=4 emitters=32x18"},
    {"t4-2edge", "core=4 edges=2 emitters=40x20"},
    {"t4-3edge", "core=4 edges=3 emitters=24x16"},
    {"t4-4edge", "core=4 edges=4 emitters=32x18"},
    {"t5-4edge", "core=5 edges=4 emitters=32x18"},
    {"t6-2edge", "core=6 edges=2 emitters=40x20"},
    {"t6-3edge", "core=6 edges=3 emitters=24x16"},
    {"t6-4edge", "core=6 edges=4 emitters=32x18"},
    // Core type 3: beams step the element pitch, BeamPitch + BeamWidth.
    {"t3-4edge", "core=3 edges=4 emitters=32x18 beam-width=4"},
    // A 1 m x 0.5 m frame with three levels of slanted lines.
    {"t2-large",
     "core=2 edges=4 emitters=200x100 board-nodes=64 line=1:0:0 line=1:20deg:1 line=1:-20deg:1 "
     "line=1:35deg:2 line=1:-35deg:2 line=2:0:0 line=2:10deg:1 line=2:-10deg:1"},
    // Core type 9: one board per edge; the element counts pick the address table's row.
    {"t9-2edge", "core=9 edges=2 emitters=32x18"},
    {"t9-3edge", "core=9 edges=3 emitters=40x24 beam-width=8"},
    {"t9-4edge", "core=9 edges=4 emitters=45x26"},
    // About 2,500 beams: every receiver sees a fan of emitters, so lines at many slants.
    {"t9-large",
     "core=9 edges=4 emitters=81x36 line=1:0 line=1:4 line=1:-4 line=1:8 line=1:-8 line=1:12 "
     "line=1:-12 line=1:16 line=1:-16 line=1:20 line=1:-20 line=1:24 line=1:-24 line=1:28 "
     "line=1:-28 line=1:32 line=1:-32 line=2:0 line=2:4 line=2:-4 line=2:8 line=2:-8 line=2:12 "
     "line=2:-12 line=2:16 line=2:-16 line=2:20 line=2:-20 line=2:24 line=2:-24 line=2:28 "
     "line=2:-28 line=2:32 line=2:-32"},
    // Core type 7: straight lines in class 0, slants in class 1, a line with one and a line
    // with two extra beams per position in class 2.
    {"t7-2edge",
     "core=7 edges=2 emitters=40x20 line=1:0:0 line=1:25deg:1 line=1:-25deg:1 "
     "extra-line=1:3:2:1 extra-line=1:-3:2:2"},
    {"t7-3edge",
     "core=7 edges=3 emitters=24x16 line=1:0:0 line=1:25deg:1 line=1:-25deg:1 "
     "extra-line=1:2:2:1 extra-line=1:-2:2:2"},
    {"t7-4edge",
     "core=7 edges=4 emitters=32x18 line=1:0:0 line=1:25deg:1 line=1:-25deg:1 line=2:0:0 "
     "line=2:25deg:1 line=2:-25deg:1 extra-line=1:3:2:1 extra-line=2:-2:2:2"},
    {"t7-large",
     "core=7 edges=4 emitters=240x135 line=1:0:0 line=1:20deg:1 line=1:-20deg:1 line=1:35deg:2 "
     "line=1:-35deg:2 line=2:0:0 line=2:10deg:1 line=2:-10deg:1 line=2:25deg:2 line=2:-25deg:2 "
     "extra-line=1:0:2:1 extra-line=2:0:2:2"},
}};

}  // namespace

// This list and the branches of ApplyKspProfileWord name the same keys; a new key has to go into
// both.
bool IsKspProfileKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "core",    "edges", "emitters",   "pitch",       "gap",  "margin",    "corner-kind",
      "corners", "zones", "beam-width", "board-nodes", "line", "extra-line"};
  for (std::string_view k : kKeys)
    if (k == key) return true;
  return false;
}

// A value is checked before the profile is touched, so a refused word changes nothing in the
// branches written out here. The limits passed to Int also keep the narrowing casts lossless.
// Repeating a key replaces the earlier value, except for line, which appends.
bool ApplyKspProfileWord(std::string_view key, std::string_view value, KspProfile* p, std::string* error) {
  auto bad = [&](const char* want) {
    if (error) *error = "bad value for " + std::string(key) + ": " + std::string(value) + " (" + want + ")";
    return false;
  };
  long v, w;
  if (key == "core") {
    if (!Int(value, 0, 255, &v)) return bad("a core type");
    p->coreType = uint8_t(v);
  } else if (key == "edges") {
    if (!Int(value, 2, 4, &v)) return bad("2, 3 or 4");
    p->edges = uint8_t(v);
  } else if (key == "emitters") {
    // The XxY form is tried first. A single number sets only the x edges and leaves yNodes as it
    // was.
    if (Pair(value, 2, 4000, &v, &w)) {
      p->xNodes = uint16_t(v);
      p->yNodes = uint16_t(w);
    } else if (Int(value, 2, 4000, &v)) {
      p->xNodes = uint16_t(v);
    } else {
      return bad("X or XxY elements");
    }
  } else if (key == "pitch") {
    if (!Int(value, 1, 255, &v)) return bad("1..255 tenths of a millimetre");
    p->elementSize = uint8_t(v);
  } else if (key == "gap") {
    if (!Int(value, 0, 254, &v)) return bad("0..254 tenths of a millimetre");
    p->elementGap = uint8_t(v);
  } else if (key == "margin") {
    if (!Int(value, 0, 60000, &v)) return bad("tenths of a millimetre");
    p->marginX[0] = p->marginX[1] = p->marginY[0] = p->marginY[1] = uint16_t(v);
  } else if (key == "corner-kind") {
    if (value != "7" && value != "10") return bad("7 or 10");
    p->cornerKind = uint8_t(value == "7" ? 7 : 10);
  } else if (key == "corners") {
    if (value != "on" && value != "off") return bad("on or off");
    p->cornerLines = value == "on";
  } else if (key == "zones") {
    if (value == "auto") {
      p->autoZones = true;
    } else {
      // Only each count is limited here; MakeGeometryHeader checks the product against the core
      // family's limit.
      if (!Pair(value, 0, 28, &v, &w)) return bad("auto or CxR");
      p->autoZones = false;
      p->zoneColumns = uint8_t(v);
      p->zoneRows = uint8_t(w);
    }
  } else if (key == "beam-width") {
    if (!Int(value, 0, 255, &v)) return bad("0..255 device units");
    p->beamWidth = uint8_t(v);
  } else if (key == "board-nodes") {
    if (!Int(value, 1, 255, &v)) return bad("1..255");
    p->boardNodes = uint8_t(v);
  } else if (key == "line") {
    const size_t c1 = value.find(':');
    // Without a first colon, npos is passed on as it is, because npos + 1 would wrap to 0 and
    // search from the start.
    const size_t c2 = c1 == std::string_view::npos ? c1 : value.find(':', c1 + 1);
    long g, level = 0, offset;
    if (c1 == std::string_view::npos || !Int(value.substr(0, c1), 1, 2, &g))
      return bad("G:SLANT[:LEVEL], G 1 or 2");
    // In "1:-20deg:1" the colons are at 1 and 8, so the slant is the 6 characters "-20deg".
    // Without a second colon it runs to the end and the level stays 0.
    std::string_view slant =
        value.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
    if (c2 != std::string_view::npos && !Int(value.substr(c2 + 1), 0, 7, &level)) return bad("level 0..7");
    if (slant.size() > 3 && slant.substr(slant.size() - 3) == "deg") {
      double deg = 0;
      const std::string_view num = slant.substr(0, slant.size() - 3);
      auto r = std::from_chars(num.data(), num.data() + num.size(), deg);
      // Written as a negated comparison so that NaN, which from_chars can parse, is refused too.
      if (r.ec != std::errc() || r.ptr != num.data() + num.size() || !(std::fabs(deg) < 80))
        return bad("an angle below 80deg");
      // Across the frame's other dimension: group 1 spans Y elements, group 2 spans X.
      const double span = g == 1 ? p->yNodes : p->xNodes;
      // With 100 y elements, a group-1 slant of 20deg gives 100 * 0.364, rounded to an offset of
      // 36. An emitters word that comes later does not change it. The limit of 80 degrees keeps
      // the offset within int16_t: 4000 elements give at most about 22685.
      offset = std::lround(span * std::tan(deg * 3.14159265358979323846 / 180));
    } else if (!Int(slant, -4000, 4000, &offset)) {
      return bad("an element offset or an angle such as 25deg");
    }
    p->lines.push_back({uint8_t(g), int16_t(offset), uint8_t(level)});
  } else if (key == "extra-line") {
    return ApplyExtraLineWord(value, p, error);
  } else {
    if (error) *error = "unknown profile key " + std::string(key);
    return false;
  }
  return true;
}

// Stops at the first bad word and reports its line, counted from 1. Words before it have already
// been applied, so after a failure the profile is partly changed.
bool ParseKspProfile(std::string_view text, KspProfile* p, std::string* error) {
  int lineNo = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    // For a last line without a newline this lands past the end of the text, which ends the loop.
    at = end + 1;
    ++lineNo;
    // A # starts a comment anywhere, even inside a word: "gap=5#x" is read as "gap=5".
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word, why;
    while (words >> word) {
      const size_t eq = word.find('=');
      const std::string_view w(word);
      // Only the first = separates key from value. An empty key is refused here; an empty value
      // goes on to ApplyKspProfileWord.
      if (eq == std::string::npos || eq == 0)
        why = "expected key=value, got " + word;
      else if (ApplyKspProfileWord(w.substr(0, eq), w.substr(eq + 1), p, &why))
        continue;
      if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  return true;
}

// Names come in table order, as views of string literals that stay valid for the whole run.
std::vector<std::string_view> BuiltinKspProfileNames() {
  std::vector<std::string_view> names;
  for (const auto& p : kProfiles) names.push_back(p.first);
  return names;
}

std::optional<std::string_view> BuiltinKspProfileText(std::string_view name) {
  for (const auto& [n, text] : kProfiles)
    if (n == name) return text;
  return std::nullopt;
}

bool LoadKspProfile(const std::string& nameOrPath, KspProfile* p, std::string* error) {
  std::string text;
  if (!ReadBuiltinOrFile(nameOrPath, BuiltinKspProfileText(nameOrPath), "profile", &text, error))
    return false;
  std::string why;
  if (!ParseKspProfile(text, p, &why)) {
    if (error) *error = nameOrPath + ": " + why;
    return false;
  }
  return true;
}

}  // namespace nuvix::sim
