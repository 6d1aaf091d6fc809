// Exact 48-bit products, sums and quotients of the line intersections.
#include "touchcore/geometry/strip_geometry.h"

namespace nuvix {

namespace {
inline uint32_t Magnitude32(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }
inline uint64_t Magnitude(const WideValue* w) { return (uint64_t(w->high) << 16) + (w->low & 0xFFFFu); }
inline void SetMagnitude(WideValue* w, uint64_t m) {
  w->low = uint32_t(m & 0xFFFFu);
  w->high = uint32_t(m >> 16);
}
}  // namespace

void WideMul(int32_t a, int32_t b, WideValue* out) {
  uint32_t ma = Magnitude32(a), mb = Magnitude32(b);
  out->sign = ((a >= 0) == (b >= 0)) ? kWidePlus : kWideMinus;
  uint32_t p = (ma & 0xFFFFu) * mb;
  out->low = p & 0xFFFFu;
  out->high = (ma >> 16) * mb + (p >> 16);
}

void WideAdd(const WideValue* a, WideValue* b) {
  uint64_t ma = Magnitude(a), mb = Magnitude(b);
  if (a->sign == b->sign) {
    SetMagnitude(b, ma + mb);
  } else if (ma > mb) {
    SetMagnitude(b, ma - mb);
    b->sign = a->sign;
  } else {
    SetMagnitude(b, mb - ma);  // equal magnitudes give zero with b's sign
  }
}

void WideDiv(WideValue* w, int32_t d, int32_t* q) {
  if (d == 0) {  // never passed by the library; defined instead of a trap
    *q = 0;
    return;
  }
  bool positive = (w->sign == kWideMinus && d < 0) || (w->sign != kWideMinus && d >= 0);
  uint64_t m = Magnitude(w) / Magnitude32(d);
  *q = int32_t(uint32_t(positive ? m : 0 - m));
}

}  // namespace nuvix
