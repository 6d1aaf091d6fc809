// The pair cover of core type 9: bit runs read across words, and on a rendered frame the
// partners it walks to, and those it gives a line at a time, are exactly the Shadows it does not
// hold apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "touchcore/t9/t9_pair_cover.h"
#include "touchcore/tests/t9_rendered.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;

TEST(T9PairCover, BitsAtReadsRunsAcrossWords) {
  uint64_t words[t9::PairCover::kShadowWords] = {};
  words[0] = 0xF000000000000001ull;
  words[1] = 0x8000000000000005ull;
  words[7] = 0xFFF0000000000000ull;
  struct Case {
    int first, count;
    uint64_t bits;
  };
  const Case cases[] = {
      {0, 64, 0xF000000000000001ull},  // a whole word
      {0, 1, 1},
      {60, 8, 0x5F},  // four bits of word 0, four of word 1
      {63, 3, 0x3},   // the top bit of word 0, then bits 0 and 1 of word 1
      {64, 3, 0x5},
      {127, 1, 1},
      {448 + 52, 12, 0xFFF},  // the last bits of the set
      {448, 64, 0xFFF0000000000000ull},
      {10, 0, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(t9::BitsAt(words, k.first, k.count), k.bits) << k.first << "+" << k.count;
}

TEST(T9PairCover, NextPartnerStopsAtTheFirstShadowNotApart) {
  std::string text = "scene warmup=200\n";
  for (int i = 0; i < 6; ++i)
    text += "hold at=0 len=60 r=4 x=" + std::to_string(0.15 + 0.14 * i) +
            " y=" + std::to_string(0.3 + 0.08 * (i % 3)) + "\n";
  CoreSceneDriver driver;
  ASSERT_TRUE(t9test::LoadRendered("t9-4edge", text, &driver));
  CTouchCoreT9* core = driver.CoreAs<CTouchCoreT9>();
  for (uint32_t f = 0; f < driver.Player().WarmupFrames() + 5; ++f) {
    ASSERT_TRUE(driver.Feed());
    driver.Step();
  }
  core->arena->MarkLow();
  core->ExtractShadows();
  auto cover = std::make_unique<t9::PairCover>();
  ASSERT_TRUE(cover->Build(core->activeLines, core->header.originX, core->header.originY, core->header.width,
                           core->header.height));
  EXPECT_GT(cover->FullCells(), 0);
  const int total = cover->ShadowCount();
  int apart = 0, partners = 0;
  for (int q = 0; q < total; ++q) {
    for (int from = 0; from < total;) {
      const int next = cover->NextPartner(q, from, total);
      ASSERT_GE(next, from);
      for (int k = from; k < next; ++k) {
        ASSERT_TRUE(cover->Apart(q, k)) << q << " " << k;
        ASSERT_TRUE(cover->Apart(k, q)) << q << " " << k;
        ++apart;
      }
      if (next == total) break;
      if (cover->Known(q)) {
        ASSERT_FALSE(cover->Apart(q, next)) << q << " " << next;
      }
      ++partners;
      from = next + 1;
    }
  }
  // The frame holds both kinds.
  EXPECT_GT(apart, 0);
  EXPECT_GT(partners, 0);
  // A line's Shadows one bit each: set for those not apart from q (all of them when q's strip
  // leaves the grid).
  int lines = 0;
  for (const t9::ScanLine* a = core->activeLines; a; a = a->nextActive) ++lines;
  for (int q = 0; q < total; ++q) {
    for (int l = 0; l < lines; ++l) {
      const int first = cover->FirstOf(l), count = cover->FirstOf(l + 1) - first;
      if (count > 64) continue;
      const uint64_t word = cover->PartnerWord(q, first, count);
      for (int j = 0; j < 64; ++j)
        ASSERT_EQ(word >> j & 1, j < count && !cover->Apart(q, first + j) ? 1u : 0u)
            << q << " " << l << " " << j;
    }
  }
  core->arena->RewindLowToMark();
}

}  // namespace
}  // namespace nuvix
