// The memo of core type 9's flat refinements: what one frame records is read back on the next
// only while its lines, Shadows and thresholds stay the same and the pairs come in the same
// order; any change refines again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_flat_memo.h"

namespace nuvix {
namespace {

using t9::FlatMemo;

// Two lines of two Shadows each, one of each group.
struct Frame {
  t9::ScanLine lines[2]{};
  t9::Shadow shadows[4]{};
  FlatMemo::Thresholds thresholds{8, 400, -100, -100, 3000, 2000};

  Frame() {
    for (int l = 0; l < 2; ++l) {
      t9::ScanLine& a = lines[l];
      a.group = uint8_t(l);
      a.strip = &a.stripRecord;
      for (int w = 0; w < 14; ++w) a.stripRecord.w[w] = int16_t(10 * w + l);
      a.firstShadow = shadows + 2 * l;
      a.shadowCount = 2;
    }
    lines[0].nextActive = &lines[1];
    for (int i = 0; i < 4; ++i) {
      t9::Shadow& s = shadows[i];
      s.lowA = int16_t(100 * i);
      s.lowB = int16_t(100 * i + 5);
      s.highA = int16_t(100 * i + 40);
      s.highB = int16_t(100 * i + 45);
    }
  }
  bool Begin(FlatMemo& m, bool coverUsable = true) {
    const bool same = m.Begin(lines, thresholds);
    m.Started(coverUsable);
    return same;
  }
};

// Records the pairs (0, 2) and (1, 3) in one frame.
void RecordTwo(FlatMemo& m) {
  m.Record(0, 2, 1, 17);
  m.Record(1, 3, 2, 4000);
}

TEST(T9FlatMemo, ReadsBackOnlyAnUnchangedFrame) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> change;
    bool readBack;
  };
  const Case cases[] = {
      {"the same frame", [](Frame&) {}, true},
      {"a Shadow's edge", [](Frame& f) { f.shadows[3].highB += 1; }, false},
      {"a Shadow's flags", [](Frame& f) { f.shadows[0].flags = t9::kShadowStrong; }, false},
      {"a line's Shadow count", [](Frame& f) { f.lines[1].shadowCount = 1; }, false},
      {"a line left out", [](Frame& f) { f.lines[0].nextActive = nullptr; }, false},
      {"a fixed strip word", [](Frame& f) { f.lines[0].stripRecord.w[1] += 1; }, false},
      {"the small area", [](Frame& f) { f.thresholds.smallArea += 1; }, false},
      {"use counts only", [](Frame& f) { f.shadows[1].useCount = 3; }, true},
  };
  for (const Case& k : cases) {
    auto memo = std::make_unique<FlatMemo>();
    Frame frame;
    EXPECT_FALSE(frame.Begin(*memo)) << k.name;
    RecordTwo(*memo);
    k.change(frame);
    EXPECT_EQ(frame.Begin(*memo), k.readBack) << k.name;
    uint8_t fate = 0;
    uint32_t work = 0;
    EXPECT_EQ(memo->Replay(0, 2, &fate, &work), k.readBack) << k.name;
    if (!k.readBack) continue;
    EXPECT_EQ(fate, 1);
    EXPECT_EQ(work, 17u);
    ASSERT_TRUE(memo->Replay(1, 3, &fate, &work));
    EXPECT_EQ(fate, 2);
    EXPECT_EQ(work, 4000u);
    EXPECT_FALSE(memo->Replay(0, 3, &fate, &work)) << "past the last frame's pairs";
  }
}

TEST(T9FlatMemo, StopsReadingBackWhereTheFramesPart) {
  auto memo = std::make_unique<FlatMemo>();
  Frame frame;
  frame.Begin(*memo);
  RecordTwo(*memo);
  frame.Begin(*memo);
  uint8_t fate = 0;
  uint32_t work = 0;
  // Another pair first: nothing more is read back this frame, not even the recorded pairs.
  EXPECT_FALSE(memo->Replay(1, 2, &fate, &work));
  memo->Record(1, 2, 1, 5);
  EXPECT_FALSE(memo->Replay(1, 3, &fate, &work));
  // The next frame reads back what this one recorded up to there.
  frame.Begin(*memo);
  ASSERT_TRUE(memo->Replay(1, 2, &fate, &work));
  EXPECT_EQ(work, 5u);
  EXPECT_FALSE(memo->Replay(1, 3, &fate, &work));
}

TEST(T9FlatMemo, KeepsNothingWithoutACoverOrPastTheWorkItHolds) {
  auto memo = std::make_unique<FlatMemo>();
  Frame frame;
  frame.Begin(*memo, false);
  RecordTwo(*memo);
  EXPECT_FALSE(frame.Begin(*memo)) << "the last frame had no cover";
  // A refinement of more work than an entry holds ends the frame's recording.
  memo->Record(0, 2, 1, 17);
  memo->Record(1, 3, 1, 4096);
  memo->Record(1, 2, 1, 3);
  EXPECT_TRUE(frame.Begin(*memo));
  uint8_t fate = 0;
  uint32_t work = 0;
  EXPECT_TRUE(memo->Replay(0, 2, &fate, &work));
  EXPECT_FALSE(memo->Replay(1, 3, &fate, &work));
  // Forgotten (the core's state cleared): the frame is refined again.
  memo->Forget();
  EXPECT_FALSE(frame.Begin(*memo));
}

}  // namespace
}  // namespace nuvix
