#include "touchcore/int_sqrt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix {
namespace {

// Nearest integer root by exact 64-bit arithmetic; a tie keeps the lower root; values from
// 4,294,901,761 on stay at 65,535 (the device's (c + 1)^2 wraps there).
uint32_t ReferenceRoundedRoot(uint64_t a) {
  uint64_t c = 0;
  for (uint64_t bit = uint64_t(1) << 31; bit; bit >>= 1)
    if ((c + bit) * (c + bit) <= a) c += bit;
  if (c >= 65535) return 65535;
  uint64_t d0 = a - c * c, d1 = (c + 1) * (c + 1) - a;
  return uint32_t(d1 < d0 ? c + 1 : c);
}

TEST(IntSqrtTest, KnownValues) {
  struct Row {
    uint32_t a, root;
  } rows[] = {{0, 0},
              {1, 1},
              {2, 1},
              {3, 2},
              {12, 3},
              {13, 4},
              {1073741824, 32768},
              {1500000000, 38730},
              {2147483647, 46341},
              {4294901760u, 65535},
              {4294901761u, 65535},
              {4294967295u, 65535}};
  for (const Row& r : rows) EXPECT_EQ(IntSqrt(r.a), r.root) << r.a;
}

// Every value of the 32-bit range against the reference. The reference is evaluated once per
// root c: between c^2 - c (exclusive) and c^2 + c the rounded root is c.
TEST(IntSqrtTest, FullSweepMatchesReference) {
#if defined(__SANITIZE_ADDRESS__) || defined(__OPTIMIZE__) == 0
  constexpr bool kFull = false;  // instrumented or unoptimised: decision points and 2^24 values
#else
  constexpr bool kFull = true;
#endif
  auto expected = [](uint64_t a) { return ReferenceRoundedRoot(a); };
  // Every decision point of every root.
  for (uint64_t c = 0; c <= 65536; ++c) {
    for (int64_t d : {-1, 0, 1}) {
      for (uint64_t base : {c * c, c * c + c}) {
        int64_t a = int64_t(base) + d;
        if (a < 0 || a > 0xFFFFFFFFll) continue;
        ASSERT_EQ(IntSqrt(uint32_t(a)), expected(uint64_t(a))) << a;
      }
    }
  }
  const uint64_t limit = kFull ? (uint64_t(1) << 32) : (uint64_t(1) << 24);
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<uint64_t> mismatches{0}, firstBad{~uint64_t(0)};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      uint64_t begin = limit * t / threads, end = limit * (t + 1) / threads;
      // Walk root by root: the expected value only changes at c^2 + c + 1.
      uint32_t root = ReferenceRoundedRoot(begin);
      uint64_t nextChange = uint64_t(root) * root + root + 1;
      for (uint64_t a = begin; a < end; ++a) {
        if (a >= nextChange && root < 65535) {
          ++root;
          nextChange = uint64_t(root) * root + root + 1;
        }
        if (IntSqrt(uint32_t(a)) != root) {
          ++mismatches;
          uint64_t expectedBad = ~uint64_t(0);
          firstBad.compare_exchange_strong(expectedBad, a);
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first mismatch at " << firstBad.load();
}

TEST(TableHypotTest, TablesFilledByTheirRule) {
  std::vector<uint8_t> t;
  testblob::PutHypotTables(t);
  const uint8_t* cosine = t.data();
  const uint8_t* angle = t.data() + 92;
  EXPECT_EQ(TableHypot(3, 4, cosine, angle), 5);
  EXPECT_EQ(TableHypot(-3, 4, cosine, angle), TableHypot(3, 4, cosine, angle));
  EXPECT_EQ(TableHypot(4, -3, cosine, angle), 5);
  EXPECT_EQ(TableHypot(0, 0, cosine, angle), 0);
  EXPECT_EQ(TableHypot(5, 0, cosine, angle), 5);
  EXPECT_EQ(TableHypot(0, -7, cosine, angle), 7);
  // Equal parts and ratios above 251/256 use the 45-degree entry: 100 * 16384 / 11585.
  EXPECT_EQ(TableHypot(100, 100, cosine, angle), 141);
  EXPECT_EQ(TableHypot(256, 253, cosine, angle), 256 * 16384 / 11585);
  // Extreme inputs do not overflow: the products are wide, the result is cut to 16 bits.
  EXPECT_EQ(TableHypot(INT32_MIN, 0, cosine, angle), int16_t(uint16_t(uint64_t(1) << 31)));
}

}  // namespace
}  // namespace nuvix
