#pragma once
// The run walk of one scan line: its beams in walk order, each blocked or clear, the runs of
// blocked beams found and counted strong or weak, and at every step a hook of the family's
// line walk, which places the edges and makes the Shadows. A template over the line walk, so
// that every hook is inlined into the loop.
#include <cstdint>

namespace nuvix {

// Strongly and weakly blocked beams of a run.
struct RunCount {
  int strong = 0;
  int weak = 0;
  int Total() const { return strong + weak; }
  bool MostlyStrong() const { return strong >= weak; }
};

// A run of blocked beams: the index of its first beam and its count.
struct BeamRun {
  int first = 0;
  RunCount count;
};

enum class RunWalk : uint8_t {
  kBlockedThrough,  // every beam of the line is blocked (or it has none)
  kFull,            // the arena had no room for a Shadow
  kWalked,
};

// The line walk W gives, with W::Beam what its hooks read of one beam:
//   int Beams() const                           beams of the line
//   Beam Read(int j) const                      beam j
//   bool Blocked(const Beam&) const
//   void Count(const Beam&, RunCount&) const    adds the beam to a run's count
//   bool Open(int lead, const RunCount&)        the line's opening Shadow: beams 0..lead-1
//                                               blocked (counted), beam lead the first clear
//   void Pass(const Beam&)                      after each beam, in order from beam 0
//   void StartRun(int j, const Beam&)           beam j blocked after a clear beam
//   bool EndRun(int j, const Beam&, const BeamRun&)  beam j clear after a run
//   bool Clear(int j, const Beam&)              beam j clear after a clear beam
//   bool Close(bool inRun, const BeamRun&)      past the last beam, the run open or not
// The bool hooks return false when the arena has no room for a Shadow; the walk stops there.
template <class W>
[[gnu::always_inline]] inline RunWalk WalkRuns(W& w) {
  const int n = w.Beams();
  typename W::Beam b{};
  RunCount leading;
  int lead = 0;
  for (; lead < n; ++lead) {
    b = w.Read(lead);
    if (!w.Blocked(b)) break;
    w.Count(b, leading);
    w.Pass(b);
  }
  if (lead >= n) return RunWalk::kBlockedThrough;
  if (!w.Open(lead, leading)) return RunWalk::kFull;
  w.Pass(b);

  bool inRun = false;
  BeamRun run;
  for (int j = lead + 1; j < n; ++j) {
    b = w.Read(j);
    if (w.Blocked(b)) {
      if (!inRun) {
        inRun = true;
        run = BeamRun{j, {}};
        w.StartRun(j, b);
      }
      w.Count(b, run.count);
    } else if (inRun) {
      inRun = false;
      if (!w.EndRun(j, b, run)) return RunWalk::kFull;
    } else if (!w.Clear(j, b)) {
      return RunWalk::kFull;
    }
    w.Pass(b);
  }
  return w.Close(inRun, run) ? RunWalk::kWalked : RunWalk::kFull;
}

}  // namespace nuvix
