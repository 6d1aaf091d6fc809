/*
 * Drains the answer budget with repeated takes at chosen times: 5000 and 5999 ms share one second,
 * 6000 opens the next with a full share.
 */
#include "service/sdk/sdk_answer_budget.h"

#include <gtest/gtest.h>

namespace nuvix {
namespace {

uint32_t Taken(SdkAnswerBudget& budget, uint64_t sender, uint64_t nowMs, uint32_t tries) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < tries; ++i) n += budget.Take(sender, nowMs) ? 1 : 0;
  return n;
}

TEST(SdkAnswerBudgetTest, EachSenderAndAllTogetherGetTheirShareEachSecond) {
  SdkAnswerBudget budget;
  EXPECT_EQ(Taken(budget, 1, 5000, 10000), SdkAnswerBudget::kPerSender) << "one flooding socket";
  EXPECT_EQ(Taken(budget, 2, 5999, 3), 3u) << "another sender keeps its own";
  EXPECT_EQ(Taken(budget, 1, 6000, 10000), SdkAnswerBudget::kPerSender) << "the next second";

  // Many senders: together no more than the cap of all.
  uint32_t all = 0;
  // Each sender asks once, so only the common cap can refuse.
  for (uint64_t sender = 100; sender < 100 + 4096; ++sender) all += Taken(budget, sender << 16, 9000, 1);
  EXPECT_EQ(all, SdkAnswerBudget::kAllSenders);
}

}  // namespace
}  // namespace nuvix
