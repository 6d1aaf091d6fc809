/*
 * Turns scene text into a Scene, loads one by name or path, and works out how long a scene runs
 * and how bright it is in a frame. ParseScene cuts the text into lines and a line into key=value
 * words, which it hands to ParseCommand as an Args. The code for the command reads its keys, calls
 * Finish to refuse leftovers, and appends strokes or a light change only after that. Bad input is
 * reported by throwing LineError, which ParseScene catches, so parsing stops at the first error.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "sim/scene/scene.h"
#include "sim/text_source.h"

namespace nuvix::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Carries just the reason; ParseScene adds the line number when it catches it.
struct LineError {
  std::string what;
};

// The whole of s must be one number: 4mm fails because the scan stops before the end. Infinity and
// NaN are refused too, and out may have been written even when the result is false.
bool ParseDouble(std::string_view s, double* out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is stepped over first.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, *out);
  // Scene values are fractions, millimetres, degrees and frame counts: nothing needs more.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(*out) && std::fabs(*out) <= 1e7;
}

// The key=value words of one command; every key must be used exactly once.
class Args {
 public:
  explicit Args(std::map<std::string, std::string, std::less<>> kv) : kv_(std::move(kv)) {}

  bool Has(std::string_view key) const { return kv_.count(std::string(key)) != 0; }

  // A key without a fallback is mandatory. A key is recorded as used only when the line gives it,
  // and a fallback is returned without passing through ParseDouble.
  double Number(std::string_view key, std::optional<double> fallback = std::nullopt) {
    auto it = kv_.find(key);
    if (it == kv_.end()) {
      if (!fallback) throw LineError{"missing " + std::string(key) + "="};
      return *fallback;
    }
    double v;
    if (!ParseDouble(it->second, &v))
      throw LineError{"bad number for " + std::string(key) + ": " + it->second};
    used_.push_back(it->first);
    return v;
  }

  // The checks run on the double before the cast, so fractions, negatives and values past
  // 10'000'000 never reach uint32_t. ParseSettings reads the seed through here as well, so it
  // obeys the same limits.
  uint32_t Frames(std::string_view key, std::optional<double> fallback, uint32_t minimum) {
    const double v = Number(key, fallback);
    if (v != std::floor(v) || v < minimum || v > 10'000'000)
      throw LineError{std::string(key) + " must be a whole number of frames of at least " +
                      std::to_string(minimum)};
    return uint32_t(v);
  }

  double Positive(std::string_view key, std::optional<double> fallback = std::nullopt) {
    const double v = Number(key, fallback);
    if (v <= 0) throw LineError{std::string(key) + " must be above 0"};
    return v;
  }

  std::string Text(std::string_view key) {
    auto it = kv_.find(key);
    if (it == kv_.end()) throw LineError{"missing " + std::string(key) + "="};
    used_.push_back(it->first);
    return it->second;
  }

  // Must run after the command has read all its keys, since a key counts as unknown until a getter
  // has recorded it. This is how r= on a palm line is refused: that branch does not read r.
  void Finish() const {
    for (const auto& [k, v] : kv_) {
      bool used = false;
      for (const auto& u : used_) used |= u == k;
      if (!used) throw LineError{"unknown key " + k};
    }
  }

 private:
  std::map<std::string, std::string, std::less<>> kv_;
  std::vector<std::string> used_;
};

std::vector<PathPoint> ParsePath(const std::string& text) {
  std::vector<PathPoint> path;
  size_t at = 0;
  // With <=, a trailing ';' yields one more, empty point and is refused instead of ignored. For
  // 0.1,0.5;0.9,0.5 (15 characters) the second point runs from 8 to 15, then at becomes 16 and the
  // loop ends.
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view pt(text.data() + at, end - at);
    const size_t comma = pt.find(',');
    PathPoint p;
    if (comma == std::string_view::npos || !ParseDouble(pt.substr(0, comma), &p.u) ||
        !ParseDouble(pt.substr(comma + 1), &p.v))
      throw LineError{"path points are U,V pairs separated by ';'"};
    path.push_back(p);
    at = end + 1;
  }
  if (path.size() < 2) throw LineError{"a drag path needs at least two points"};
  return path;
}

Stroke Finger(uint32_t at, uint32_t len, double r, int line) {
  Stroke s;
  s.start = at;
  s.length = len;
  s.radiusMm = r;
  s.sourceLine = line;
  return s;
}

PathPoint At(double u, double v, double dx = 0, double dy = 0) { return {u, v, dx, dy}; }

// The current values serve as fallbacks, so a second scene line changes only the keys it names.
// Values are stored before the range checks, so after an error the settings may hold a refused
// one.
void ParseSettings(Args& a, SceneSettings& s) {
  s.warmup = a.Frames("warmup", s.warmup, 0);
  s.tail = a.Frames("tail", s.tail, 0);
  s.ambient = a.Number("ambient", s.ambient);
  s.spread = a.Number("spread", s.spread);
  s.noise = a.Number("noise", s.noise);
  s.seed = a.Frames("seed", s.seed, 0);
  s.leak = a.Number("leak", s.leak);
  // ScenePlayer::LitAmbient divides by the ambient, so the lower limit also keeps that divisor
  // above zero.
  if (s.ambient < 1 || s.ambient > 255) throw LineError{"ambient must lie in 1..255"};
  if (s.spread < 0 || s.noise < 0) throw LineError{"spread and noise must not be negative"};
  if (s.leak < 0 || s.leak >= 1) throw LineError{"leak must lie in 0..1"};
  a.Finish();
}

void ParseLight(Args& a, std::vector<LightChange>& light, int line) {
  LightChange c;
  c.start = a.Frames("at", std::nullopt, 0);
  c.length = a.Frames("len", std::nullopt, 1);
  c.level = a.Number("to");
  c.sourceLine = line;
  a.Finish();
  if (c.level < 1 || c.level > 255) throw LineError{"light to must lie in 1..255"};
  if (!light.empty()) {
    const LightChange& before = light.back();
    // The end is the first frame after the change: at=10 len=5 gives 15, so a next line at=15 is
    // accepted and at=14 refused. LightLevelAt relies on this order.
    const uint64_t end = uint64_t(before.start) + before.length;
    if (c.start < end)
      throw LineError{"light at=" + std::to_string(c.start) + " starts before the light of line " +
                      std::to_string(before.sourceLine) + " ends (at=" + std::to_string(end) +
                      "): light lines follow each other in time"};
  }
  light.push_back(c);
}

void ParseCommand(const std::string& word, Args& a, Scene& scene, int line) {
  if (word == "scene") return ParseSettings(a, scene.settings);
  if (word == "light") return ParseLight(a, scene.light, line);
  static const char* const kCommands[] = {"tap",    "hold",    "drag",  "pinch",
                                          "rotate", "fingers", "cross", "palm"};
  // Checked before at= is read, so a misspelt command is reported as such and not as a missing
  // key.
  if (std::find(std::begin(kCommands), std::end(kCommands), word) == std::end(kCommands))
    throw LineError{"unknown command " + word};
  const uint32_t at = a.Frames("at", std::nullopt, 0);
  auto& out = scene.strokes;
  if (word == "palm") {
    // The radius of 1 has no effect here: ContactsAt sizes an ellipse from widthMm and heightMm.
    Stroke s = Finger(at, a.Frames("len", std::nullopt, 1), 1, line);
    s.kind = ContactKind::Ellipse;
    s.widthMm = a.Positive("w");
    s.heightMm = a.Positive("h");
    s.angleDeg = a.Number("angle", 0.0);
    s.path = {At(a.Number("x"), a.Number("y"))};
    a.Finish();
    out.push_back(s);
    return;
  }
  const double r = a.Positive("r", 4.0);
  if (word == "tap" || word == "hold") {
    // Only tap has a default length; a hold without len= fails as a missing key.
    const uint32_t len = a.Frames("len", word == "tap" ? std::optional<double>(4.0) : std::nullopt, 1);
    Stroke s = Finger(at, len, r, line);
    s.path = {At(a.Number("x"), a.Number("y"))};
    a.Finish();
    out.push_back(s);
    return;
  }
  const uint32_t len = a.Frames("len", std::nullopt, 1);
  if (word == "drag") {
    Stroke s = Finger(at, len, r, line);
    s.path = ParsePath(a.Text("path"));
    a.Finish();
    out.push_back(s);
  } else if (word == "pinch") {
    const double x = a.Number("x"), y = a.Number("y");
    const double from = a.Number("from"), to = a.Number("to");
    const double ang = a.Number("angle", 0.0) * kPi / 180;
    if (from < 0 || to < 0) throw LineError{"pinch distances must not be negative"};
    a.Finish();
    // Half a unit vector along the angle, as each finger sits half the distance from the centre.
    // With from=20, to=60 and angle=0, one finger goes from +10 to +30 mm and the other from -10
    // to -30 mm.
    const double cx = std::cos(ang) / 2, cy = std::sin(ang) / 2;
    for (int sign : {1, -1}) {
      Stroke s = Finger(at, len, r, line);
      s.path = {At(x, y, sign * from * cx, sign * from * cy), At(x, y, sign * to * cx, sign * to * cy)};
      out.push_back(s);
    }
  } else if (word == "rotate") {
    const double x = a.Number("x"), y = a.Number("y");
    const double half = a.Positive("dist") / 2;
    const double from = a.Number("from"), to = a.Number("to");
    // Bounds the path size: 3600 degrees in pieces of 5 makes 721 points per finger.
    if (std::fabs(to - from) > 3600) throw LineError{"a rotation turns at most 3600 degrees"};
    a.Finish();
    // The arc is walked as straight pieces of at most 5 degrees: 0 to 90 gives 18 pieces and 19
    // points. The minimum of 2 keeps steps - 1 above zero when from equals to.
    const int steps = std::max(2, int(std::ceil(std::fabs(to - from) / 5.0)) + 1);
    for (double base : {0.0, 180.0}) {
      Stroke s = Finger(at, len, r, line);
      for (int i = 0; i < steps; ++i) {
        const double deg = base + from + (to - from) * i / (steps - 1);
        s.path.push_back(At(x, y, half * std::cos(deg * kPi / 180), half * std::sin(deg * kPi / 180)));
      }
      out.push_back(s);
    }
  } else if (word == "fingers") {
    const double nd = a.Number("n");
    if (nd != std::floor(nd) || nd < 1 || nd > 20) throw LineError{"n must be 1 to 20 fingers"};
    const int n = int(nd);
    const double x = a.Number("x"), y = a.Number("y");
    const double spacing = a.Positive("spacing");
    const double ang = a.Number("angle", 0.0) * kPi / 180;
    a.Finish();
    for (int k = 0; k < n; ++k) {
      // Centres the row on x, y: spacing=20 gives -20, 0, 20 mm for n=3 and -10, 10 mm for n=2.
      const double off = (k - (n - 1) / 2.0) * spacing;
      Stroke s = Finger(at, len, r, line);
      s.path = {At(x, y, off * std::cos(ang), off * std::sin(ang))};
      out.push_back(s);
    }
  } else if (word == "cross") {
    const double x = a.Number("x"), y = a.Number("y");
    // The strokes are the diagonals of a square with sides of the given size, so both fingers meet
    // at the centre halfway through.
    const double h = a.Positive("size") / 2;
    a.Finish();
    Stroke s1 = Finger(at, len, r, line);
    s1.path = {At(x, y, -h, -h), At(x, y, h, h)};
    Stroke s2 = Finger(at, len, r, line);
    s2.path = {At(x, y, h, -h), At(x, y, -h, h)};
    out.push_back(s1);
    out.push_back(s2);
  } else {
    throw LineError{"unknown command " + word};
  }
}

}  // namespace

// Strokes may be listed in any order, so the latest end is searched for. With the default settings
// and one tap at=10 len=4 the count is 200 + 14 + 30 = 244. The sum is made in 64 bits and capped
// at UINT32_MAX, so it cannot wrap.
uint32_t Scene::FrameCount() const {
  uint64_t end = 0;
  for (const Stroke& s : strokes) end = std::max<uint64_t>(end, uint64_t(s.start) + s.length);
  for (const LightChange& c : light) end = std::max<uint64_t>(end, uint64_t(c.start) + c.length);
  return uint32_t(std::min<uint64_t>(uint64_t(settings.warmup) + end + settings.tail, UINT32_MAX));
}

// Walks the changes in time order, a finished one giving the start level of the next. From ambient
// 160, a change at=10 len=4 to=120 gives 150, 140, 130 and 120 in script frames 10 to 13.
double Scene::LightLevelAt(uint32_t frameIndex) const {
  double level = settings.ambient;
  if (frameIndex < settings.warmup) return level;
  const uint64_t f = frameIndex - settings.warmup;
  for (const LightChange& c : light) {
    if (f < c.start) break;
    if (f - c.start >= c.length) {
      level = c.level;
      continue;
    }
    return level + (c.level - level) * double(f - c.start + 1) / double(c.length);
  }
  return level;
}

// Text with nothing but blank and comment lines is a valid scene with default settings. After an
// error the scene still holds the commands parsed before it, so check ok first.
SceneParseResult ParseScene(std::string_view text) {
  SceneParseResult res;
  int lineNo = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    ++lineNo;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    try {
      std::map<std::string, std::string, std::less<>> kv;
      std::string tok;
      while (words >> tok) {
        // The first '=' splits the word. The value may be empty here; ParseDouble or ParsePath
        // refuses it later. Spaces around '=' break the word apart and end in this error.
        const size_t eq = tok.find('=');
        if (eq == std::string::npos || eq == 0) throw LineError{"expected key=value, got " + tok};
        if (!kv.emplace(tok.substr(0, eq), tok.substr(eq + 1)).second)
          throw LineError{"key " + tok.substr(0, eq) + " given twice"};
      }
      Args args(std::move(kv));
      ParseCommand(word, args, res.scene, lineNo);
    } catch (const LineError& e) {
      res.errorLine = lineNo;
      res.error = "line " + std::to_string(lineNo) + ": " + e.what;
      return res;
    }
  }
  res.ok = true;
  return res;
}

// out is assigned only after a successful parse, so a failed load leaves it as it was.
bool LoadScene(const std::string& nameOrPath, Scene* out, std::string* error) {
  std::string text;
  // Copied because nameOrPath may refer to out->name, which the move below overwrites.
  std::string name = nameOrPath;
  if (!ReadBuiltinOrFile(nameOrPath, BuiltinSceneText(nameOrPath), "scene", &text, error)) return false;
  SceneParseResult r = ParseScene(text);
  if (!r.ok) {
    if (error) *error = nameOrPath + ": " + r.error;
    return false;
  }
  *out = std::move(r.scene);
  out->name = name;
  return true;
}

}  // namespace nuvix::sim
