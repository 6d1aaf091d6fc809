/*
 * Fills the fixed words of one scan line's strip from the bar coordinates in g, choosing positions
 * by angle class; words that the chosen branch does not name keep their old values.
 */
#include "touchcore/shared/strip_words.h"

namespace nuvix {

void SetFixedStripWords(BeamStrip& strip, int angleClass, const int16_t* g) {
  auto w = [&](int i) -> int16_t& { return strip[i]; };
  if (angleClass <= 3) {
    w(3) = w(5) = g[0];
    w(1) = w(7) = g[1];
    // Signed span between the bars: g[0] = 100 and g[1] = 900 store 800.
    w(11) = w(13) = int16_t(g[1] - g[0]);
  } else if (angleClass <= 6) {
    w(2) = w(4) = g[3];
    w(0) = w(6) = g[2];
    w(10) = w(12) = int16_t(g[2] - g[3]);
  } else if (angleClass == 8) {
    w(2) = w(4) = g[3];
    w(1) = w(7) = g[1];
    w(9) = g[3];
  } else if (angleClass == 9) {
    w(3) = w(5) = g[0];
    w(0) = w(6) = g[3];
    w(9) = g[3];
  } else if (angleClass == 10) {
    w(2) = w(4) = g[2];
    w(1) = w(7) = g[1];
    w(8) = g[2];
  } else {  // 7 and above 10
    w(3) = w(5) = g[0];
    w(0) = w(6) = g[2];
    w(8) = g[2];
  }
}

}  // namespace nuvix
