/*
 * Appends zone descriptors for the grid of a geometry header and parses the profile word that adds
 * a line with extra beams. The two jobs share no state. The parser checks all four fields before
 * it touches the profile, so a refused word leaves the lines as they were.
 */
#include "sim/ksp/t7_layout.h"

#include <charconv>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"

namespace nuvix::sim {

void AppendScanZoneDescriptors(std::vector<uint8_t>& body, const GeometryHeader& header) {
  BeamModel grid;
  grid.geometry = header;
  const int cells = grid.ZoneCount();
  // The grid model exists only to work out the cells; those from index 28 on get no descriptor,
  // which also keeps the shift below 32 bits.
  for (int k = 0; k < cells && k < 28; ++k) {
    const RectD c = grid.ZoneCell(k);
    const size_t at = body.size();
    body.resize(at + kT7ZoneDescriptorBytes, 0);
    uint8_t* d = body.data() + at;
    StoreU32(d, 1u << k);
    StoreI16(d + 24, int16_t(c.left));
    StoreI16(d + 26, int16_t(c.top));
    StoreI16(d + 28, int16_t(c.right));
    StoreI16(d + 30, int16_t(c.bottom));
  }
}

namespace {

bool Int(std::string_view s, long lo, long hi, long* out) {
  long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

bool ApplyExtraLineWord(std::string_view value, KspProfile* p, std::string* error) {
  auto bad = [&] {
    if (error) *error = "bad value for extra-line: " + std::string(value) + " (G:SLANT:LEVEL:N, N 1 or 2)";
    return false;
  };
  std::string_view parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t colon = value.find(':', at);
    // The first three fields must end in a colon and the fourth must not, so too few or too many
    // fields are refused.
    if ((colon == std::string_view::npos) != (i == 3)) return bad();
    parts[i] = value.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
    at = colon + 1;
  }
  long g, level, n, offset;
  if (!Int(parts[0], 1, 2, &g) || !Int(parts[2], 0, 7, &level) || !Int(parts[3], 1, 2, &n)) return bad();
  const std::string_view slant = parts[1];
  if (slant.size() > 3 && slant.substr(slant.size() - 3) == "deg") {
    double deg = 0;
    const std::string_view num = slant.substr(0, slant.size() - 3);
    const auto r = std::from_chars(num.data(), num.data() + num.size(), deg);
    // The negated comparison also refuses a parsed NaN.
    if (r.ec != std::errc() || r.ptr != num.data() + num.size() || !(std::fabs(deg) < 80)) return bad();
    const double span = g == 1 ? p->yNodes : p->xNodes;
    // An angle becomes a whole-node offset: 30deg across 40 nodes gives 40 * 0.577 = 23.09, so 23.
    offset = std::lround(span * std::tan(deg * 3.14159265358979323846 / 180));
  } else if (!Int(slant, -4000, 4000, &offset)) {
    return bad();
  }
  KspScanLine line{uint8_t(g), int16_t(offset), uint8_t(level)};
  line.extraBeams = uint8_t(n);
  p->lines.push_back(line);
  return true;
}

}  // namespace nuvix::sim
