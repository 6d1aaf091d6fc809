// Beam status of core types 1 and 2: dip marks, baseline learning and attenuation, and the
// decision to re-learn every beam.
#include <algorithm>

#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_level/light_step.h"
#include "touchcore/shared/scan_level/light_swing.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using scan_level::BeamStatus;
using scan_level::EntryBeam;
using scan_level::FlickerOf;
using scan_level::LightSwing;
namespace beam = scan_level::beam;

namespace {

inline uint32_t Baseline(uint32_t w) { return w & 0xFF; }
inline uint32_t Minimum(uint32_t w) { return (w >> 8) & 0xFF; }
inline uint32_t Counter(uint32_t w) { return (w >> 16) & 0xFF; }
inline uint32_t Pack(uint32_t flags, uint32_t b, uint32_t m, uint32_t c) {
  return (flags & 0xFF000000u) | ((c & 0xFF) << 16) | ((m & 0xFF) << 8) | (b & 0xFF);
}

// Sets the dip mark of a beam whose baseline lies well below the reference level h.
void MarkRun(ScanLevelBase& c, const uint8_t* first, int count, int h) {
  for (int i = 0; i < count; ++i) {
    const uint16_t b = EntryBeam(first + 2 * i);
    const int v = int(Baseline(c.beamStatus[b]));
    if (v < h && v < 80 && (h - v > 40 || (v < h / 3 && h - v > 25))) c.dipMarks[b] = 1;
  }
}

// Pass 1 over one line: beams whose baseline sits in a narrow dark stretch between bright
// neighbours are marked, so that learning does not take a lasting shadow for the baseline.
void MarkLineDips(ScanLevelBase& c, const ScanLine& line) {
  const int n = line.entryCount;
  if (n == 0) return;
  const uint8_t* e = line.beams;
  int seg = 1;  // beams since the last edge
  const uint8_t* segStart = e;
  int bright = -1;  // bright stretch before the current dip (-1: not yet set)
  bool runOpen = false;
  const uint8_t* runStart = nullptr;
  int runLen = 0;
  int h = 0;
  int p = int(Baseline(c.beamStatus[EntryBeam(e)]));
  for (int i = 1; i < n; ++i) {
    const uint8_t* cur = e + 2 * i;
    const int b = int(Baseline(c.beamStatus[EntryBeam(cur)]));
    // Under a third of the one before (b < p / 3), or that one under a third of this one.
    const bool falling = p > 70 && 3 * (b + 1) <= p;
    const bool rising = p > 70 && 3 * (p + 1) <= b;
    if (rising) {
      h = std::max(h, b);
      if (!runOpen) {
        runOpen = true;
        runStart = segStart;
        runLen = seg;
      } else {
        runLen += seg;
      }
      seg = 1;
      segStart = cur;
    } else if (falling) {
      if (runOpen) {
        const int len = bright < 0 ? seg : bright + seg;
        if (runLen < len) MarkRun(c, runStart, runLen, h);
        runOpen = false;
        bright = len;
      } else {
        bright = seg;
      }
      h = p;
      seg = 1;
      segStart = cur;
    } else {
      ++seg;
    }
    p = b;
  }
  if (runOpen) {
    const int len = bright < 0 ? seg : bright + seg;
    if (runLen < len) MarkRun(c, runStart, runLen, h);
  } else if (bright >= 0 && seg < bright) {
    MarkRun(c, segStart, seg, h);
  }
}

// A beam's status word while pass 2 updates it: flags, baseline, minimum and counter.
struct BeamWord {
  uint32_t w, b, m, c;
  void ClearHold() {
    w &= ~(beam::kFrozen | beam::kDipHold | beam::kFalling);
    m = 0;
    c = 0;
  }
  void EndLearning() {
    w &= ~(beam::kLearning | beam::kMinMoved | beam::kDipHold);
    m = 0;
  }
};

// Baseline tracking of a learnt beam that is not frozen: the baseline rises slowly toward the
// level (three quarters of it while only some zones are scanned), falls after a long fall, and
// holds under a dip until the hold runs out and the beam learns again. On flickering light the
// baseline rises toward the floor of the flicker (the level less its swing) and by 1 above it,
// so that it stays at the flicker's low readings rather than climbing past the light's middle.
[[gnu::always_inline]] inline void TrackBaseline(BeamWord& x, bool dip, uint32_t a, uint32_t s,
                                                 uint32_t scannedZones, uint32_t flicker) {
  uint32_t &w = x.w, &b = x.b, &c = x.c;
  if (!dip || b <= a / 2) {
    w &= ~beam::kDipHold;
    if (!(w & beam::kFalling)) {
      const uint32_t target = scannedZones != kScanZoneMask ? 3 * a / 4 : a;
      if (b < a && b < target) {
        if (c < 80) {
          c += s;
        } else {
          const uint32_t gap = target - b;
          const uint32_t floorGap = gap > flicker ? gap - flicker : 0;
          b += floorGap < 5 ? 1 : floorGap / 4;
        }
      } else {
        if (a < b) w |= beam::kFalling;
        c = 0;
      }
    } else if (a < b) {
      if (c < 180) {
        c += s;
      } else {
        const uint32_t gap = b - a;
        b -= gap < 5 ? 1 : gap / 4;
        if (b < 16) w |= beam::kLearning;
      }
    } else {
      if (b) --b;
      w &= ~beam::kFalling;
      x.m = 0;
      c = 0;
      if (b < 16) w |= beam::kLearning;
    }
  } else {
    if (b + 8 < a) ++b;
    if (!(w & beam::kDipHold)) {
      w |= beam::kDipHold;
      c = 0;
    } else if (c < 180) {
      c += s;
    } else {
      w |= beam::kLearning;
    }
  }
}

// Baseline learning of a beam that is not frozen: the baseline climbs toward the level (faster
// under a dip) and the beam is learnt once it passes 25 outside a dip hold. On flickering light
// the baseline stays at the flicker's low readings, so the light's middle, half the swing above
// it, is what must pass 25, with the beam read above 25 (not dark under a finger).
[[gnu::always_inline]] inline void LearnBaseline(BeamWord& x, bool dip, uint32_t a, uint32_t s,
                                                 uint32_t flicker) {
  uint32_t &w = x.w, &b = x.b, &c = x.c;
  w = dip ? (w | beam::kDipHold) : (w & ~beam::kDipHold);
  if (!(w & beam::kFalling)) {
    if (b < a) {
      if (c < 80) {
        c += s;
        if (b < 15) ++b;
      } else {
        uint32_t d = (a - b) / 8;
        if (dip) d *= 2;
        b += std::max<uint32_t>(d, 1);
      }
    } else if (a < b) {
      w |= beam::kFalling;
      c = 0;
    } else {
      c = 0;
    }
  } else if (a < b) {
    if (c < 180)
      c += s;
    else
      --b;
  } else {
    if (b) --b;
    w &= ~beam::kFalling;
    x.m = 0;
    c = 0;
  }
  if (!(w & beam::kDipHold) && (b > 25 || (b + flicker / 2 > 25 && a > 25))) x.EndLearning();
}

// Attenuation: 0 none, 128 full; the minimum follows the level, and a learnt beam turns
// blocked at threshold + 10 and clear again below threshold. On flickering light a beam turns
// blocked only when it reads more than half the swing below its baseline, which the flicker
// alone does not reach.
[[gnu::always_inline]] inline uint8_t Attenuation(BeamWord& x, uint32_t a, uint8_t threshold,
                                                  uint32_t flicker) {
  uint32_t &w = x.w, &b = x.b, &m = x.m;
  uint8_t t = 0;
  if (!(w & beam::kLearning)) {
    if (a < m) {
      m = a;
      w |= beam::kMinMoved;
    } else {
      const uint32_t q = b / 4;
      if (m < q && !(w & beam::kMinMoved))
        ++m;
      else if (m >= q)
        m = (m + q) / 2;
    }
    if (a < b) {
      if (m < a) {
        const uint32_t att = (b - a) * 128 / (b - m);
        t = uint8_t(att);
        if (!(w & beam::kBlockedBit)) {
          if (att >= uint8_t(threshold + 10) && 2 * (b - a) > flicker) w |= beam::kBlocked;
        } else if (att < threshold) {
          w &= ~beam::kBlocked;
        }
        w |= beam::kRead;
      } else {
        w |= beam::kBlocked;
        t = 128;
      }
    } else {
      w = (w & ~beam::kBlocked) | beam::kRead;
      t = 0;
    }
  } else if (a < 26 || a / 2 <= b) {
    w |= beam::kBlocked;
    t = 128;
  } else {
    w &= ~beam::kBlockedBit;
    t = 0;
  }
  return t;
}

// Pass 2 for one beam: learns the baseline from the raw level a and returns the attenuation.
// The beam reads a level above 0; the light's swing reads it before its update.
[[gnu::always_inline]] inline uint8_t UpdateBeam(BeamStatus& word, uint8_t& dipMark, uint32_t a, uint32_t s,
                                                 uint32_t scannedZones, uint8_t threshold, uint32_t flicker,
                                                 LightSwing& swing) {
  const uint32_t w = word;
  const bool dip = dipMark != 0;
  dipMark = 0;  // the dip mark lives for one frame
  swing.Read(w, a);
  BeamWord x{w, Baseline(w), Minimum(w), Counter(w)};
  const bool learning = w & beam::kLearning, frozen = w & beam::kFrozen;
  if (!learning && !frozen) {
    TrackBaseline(x, dip, a, s, scannedZones, flicker);
  } else if (frozen && !learning) {
    if (x.b < a / 2) ++x.b;
    if (x.c < 180)
      x.c += s;
    else
      x.ClearHold();
  } else if (learning && (!frozen || flicker)) {
    // On flickering light a beam frozen while it learns learns on: a line frozen by the dark
    // readings of its learning beams would otherwise hold them learning for good.
    LearnBaseline(x, dip, a, s, flicker);
  } else if (x.c < 180) {  // learning and frozen
    x.c += s;
  } else {
    x.ClearHold();
  }
  const uint8_t t = Attenuation(x, a, threshold, flicker);
  word = Pack(x.w, std::min<uint32_t>(x.b, 255), x.m, std::min<uint32_t>(x.c, 255));
  return t;
}

// Pass 2 for a learnt beam outside a dip that is neither frozen nor falling and reads exactly its
// baseline, above its minimum (every such beam on steady light): what UpdateBeam does to it
// (the baseline holds, its counter and dip hold clear, the minimum follows a quarter of the
// baseline, the beam reads clear), without its other cases; false for any other beam.
[[gnu::always_inline]] inline bool UpdateSteadyBeam(BeamStatus& word, uint32_t a, LightSwing& swing) {
  const uint32_t w = word;
  const uint32_t b = Baseline(w), m = Minimum(w);
  if (a != b || m >= a || (w & (beam::kLearning | beam::kFrozen | beam::kFalling))) return false;
  swing.ReadSteady(w);
  const uint32_t q = b / 4;
  const uint32_t next = m < q && !(w & beam::kMinMoved) ? m + 1 : m >= q ? (m + q) / 2 : m;
  word = (((w & ~(beam::kDipHold | beam::kBlocked)) | beam::kRead) & 0xFF000000u) | (next << 8) | b;
  return true;
}

// Pass 3 counts over every line of both groups.
struct RelearnCounts {
  uint32_t read = 0, attenuated = 0, blocked = 0, runs = 0;
  bool inRun = false;
};

}  // namespace

void CTouchCoreT12::UpdateBeamStatus() {
  const uint32_t I = frameInterval;
  for (int g = 0; g < 2; ++g)
    for (ScanLine* l = scanLines[g]; l; l = l->next) MarkLineDips(*this, *l);

  const uint32_t s = I < 5 ? 2 : I <= 40 ? I / 2 : 20;
  const uint32_t flicker = FlickerOf(lightFlicker);
  scan_level::LightFollow light(*this);
  light.Before();
  LightSwing swing;
  uint32_t read = 0;
  for (uint16_t i = 0; i < beamCount; ++i) {
    const uint32_t a = beamData[i];
    if (a == 0) {  // not lit in this frame: its attenuation stays 0
      beamStatus[i] &= ~(beam::kBlockedBit | beam::kRead);
      dipMarks[i] = 0;
      continue;
    }
    ++read;
    if (dipMarks[i] == 0 && UpdateSteadyBeam(beamStatus[i], a, swing)) {
      beamData[i] = 0;
      continue;
    }
    beamData[i] =
        UpdateBeam(beamStatus[i], dipMarks[i], a, s, scannedZones, blockingThreshold, flicker, swing);
  }
  lightFlicker = swing.Follow(lightFlicker, /*fromLearntMost=*/true, read);
  light.After();

  if (rebaselineHold != 0) {
    if (rebaselineHold != 0xFFFFFFFFu) rebaselineHold = rebaselineHold > I ? rebaselineHold - I : 0;
    return;
  }
  const uint32_t T =
      blockingThreshold > 30 ? blockingThreshold / 2 : std::min<uint32_t>(blockingThreshold, 15);
  RelearnCounts k;
  for (int g = 0; g < 2; ++g) {
    for (ScanLine* l = scanLines[g]; l; l = l->next) {
      for (int i = 0; i < l->entryCount; ++i) {
        const uint16_t beamIndex = EntryBeam(l->beams + 2 * i);
        const uint32_t w = beamStatus[beamIndex];
        if (!(w & beam::kRead)) continue;
        ++k.read;
        if (w & beam::kLearning) continue;
        if (beamData[beamIndex] >= T) ++k.attenuated;
        if (w & beam::kBlockedBit) {
          ++k.blocked;
          if (!k.inRun) {
            k.inRun = true;
            ++k.runs;
          }
        } else {
          k.inRun = false;
        }
      }
    }
  }
  const uint32_t C = k.read, A = k.attenuated, D = k.blocked, R = k.runs;
  if ((A > 3 * D && A > C / 10 && D > 3) || R > C / 5 || (D > C / 2 && R > D / 5)) {
    Rebaseline();
    rebaselineHold = 1000;
  }
}

}  // namespace nuvix::t12
