// The run walk that the families' line walks stand on: which hook it calls at each beam, with
// which run, and where it stops.
#include "touchcore/shared/run_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nuvix {
namespace {

// A line written as text: '.' clear, 'x' weakly and 'X' strongly blocked. Each hook appends
// to the trace; every Shadow-making hook takes one of `room` places.
struct TraceWalk {
  struct Beam {
    int j;
    char c;
  };
  TraceWalk(std::string line, int places = 100) : beams(std::move(line)), room(places) {}
  std::string beams;
  // Places left; Take lowers it even on a refusal, so it can fall below zero.
  int room;
  std::string trace;
  std::vector<int> passed;

  // Written strong/weak: the run "xxX" gives "1/2".
  static std::string Counted(const RunCount& r) {
    return std::to_string(r.strong) + "/" + std::to_string(r.weak);
  }
  bool Take() { return room-- > 0; }

  int Beams() const { return int(beams.size()); }
  Beam Read(int j) const { return {j, beams[size_t(j)]}; }
  bool Blocked(const Beam& b) const { return b.c != '.'; }
  // A '.' would count as weak here, so the walk must call this for blocked beams alone.
  void Count(const Beam& b, RunCount& r) const { (b.c == 'X' ? r.strong : r.weak) += 1; }
  void Pass(const Beam& b) { passed.push_back(b.j); }
  // The trace is extended before a place is asked for, so a refused call still shows in it. A
  // place goes even when the line starts clear (lead 0, count 0/0).
  bool Open(int lead, const RunCount& r) {
    trace += "O" + std::to_string(lead) + ":" + Counted(r) + " ";
    return Take();
  }
  void StartRun(int j, const Beam&) { trace += "S" + std::to_string(j) + " "; }
  bool EndRun(int j, const Beam&, const BeamRun& run) {
    trace += "E" + std::to_string(j) + "[" + std::to_string(run.first) + " " + Counted(run.count) + "] ";
    return Take();
  }
  // Takes no place and never stops the walk.
  bool Clear(int j, const Beam&) {
    trace += "C" + std::to_string(j) + " ";
    return true;
  }
  bool Close(bool inRun, const BeamRun& run) {
    trace += inRun ? "Z[" + std::to_string(run.first) + " " + Counted(run.count) + "]" : "Z";
    return Take();
  }
};

TEST(RunWalk, CallsTheHookOfEachStepWithItsRun) {
  struct Case {
    const char* line;
    RunWalk result;
    const char* trace;
  };
  // In "Xx.X..", the leading run of two goes to Open at beam 2, the first clear one, which gets no
  // Clear call. The run at 3 ends at clear beam 4, and 5 is plain clear. A run that reaches the
  // line's end, as in ".xX", goes to Close instead of EndRun.
  const Case cases[] = {
      {"", RunWalk::kBlockedThrough, ""},
      {"XxX", RunWalk::kBlockedThrough, ""},
      {"...", RunWalk::kWalked, "O0:0/0 C1 C2 Z"},
      {"Xx.X..", RunWalk::kWalked, "O2:1/1 S3 E4[3 1/0] C5 Z"},
      {".xX", RunWalk::kWalked, "O0:0/0 S1 Z[1 1/1]"},
      {"x.X.xxX.", RunWalk::kWalked, "O1:0/1 S2 E3[2 1/0] S4 E7[4 1/2] Z"},
      {"X.", RunWalk::kWalked, "O1:1/0 Z"},
  };
  for (const Case& c : cases) {
    TraceWalk w{c.line};
    EXPECT_EQ(WalkRuns(w), c.result) << c.line;
    EXPECT_EQ(w.trace, c.trace) << c.line;
    // A line without a clear beam calls no traced hook, and its passes are left unchecked.
    if (c.result == RunWalk::kWalked) {
      std::vector<int> all(w.beams.size());
      for (size_t j = 0; j < all.size(); ++j) all[j] = int(j);
      EXPECT_EQ(w.passed, all) << c.line << ": every beam passed once, in order";
    }
  }
}

TEST(RunWalk, StopsAtTheFirstShadowWithoutRoom) {
  struct Case {
    int room;
    const char* trace;
  };
  // "X.X.X" needs three places: Open, EndRun at 3 and Close. With room 2 the refusal comes only at
  // Close, and the result is still kFull.
  const Case cases[] = {
      {0, "O1:1/0 "},
      {1, "O1:1/0 S2 E3[2 1/0] "},
      {2, "O1:1/0 S2 E3[2 1/0] S4 Z[4 1/0]"},
  };
  for (const Case& c : cases) {
    TraceWalk w{"X.X.X", c.room};
    EXPECT_EQ(WalkRuns(w), RunWalk::kFull) << c.room;
    EXPECT_EQ(w.trace, c.trace) << c.room;
  }
}

}  // namespace
}  // namespace nuvix
