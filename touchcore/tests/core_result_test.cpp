#include "touchcore/core_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace nuvix {
namespace {

// An entry's word carries the result in its low byte only; the upper bytes are what the
// computation left there (core types 1 and 2 leave 0xFFFF after a Reset, say).
TEST(CoreResultTest, OnlyTheLowByteOfAWordCounts) {
  EXPECT_EQ(ResultOf(0xFFFF0000u), CoreResult::kOk);
  EXPECT_FALSE(CoreFailed(0xFFFF0000u));
  EXPECT_EQ(ResultOf(0x12345669u), CoreResult::kNoCandidates);
  EXPECT_TRUE(CoreFailed(0x12345669u));
  EXPECT_TRUE(CoreFailed(ResultWord(CoreResult::kArenaFull)));
  EXPECT_EQ(ResultWord(CoreResult::kMostlyDarkT8), 107u);
}

TEST(CoreResultTest, EveryCodeHasItsOwnText) {
  const CoreResult all[] = {CoreResult::kOk,
                            CoreResult::kBadMarker,
                            CoreResult::kBadLayout,
                            CoreResult::kArenaFull,
                            CoreResult::kBadConfigTag,
                            CoreResult::kBadCalRect,
                            CoreResult::kBadConfigCounts,
                            CoreResult::kButtonArenaFull,
                            CoreResult::kNoCandidates,
                            CoreResult::kNoCandidatesT8,
                            CoreResult::kMostlyDarkT8};
  std::set<std::string> texts;
  for (CoreResult r : all) texts.insert(CoreResultText(r));
  EXPECT_EQ(texts.size(), std::size(all));
  EXPECT_EQ(texts.count("unknown result"), 0u);
  EXPECT_STREQ(CoreResultText(ResultOf(200)), "unknown result");
}

}  // namespace
}  // namespace nuvix
