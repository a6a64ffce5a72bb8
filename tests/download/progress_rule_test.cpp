#include <gtest/gtest.h>

#include <set>

#include "download/download_engine.h"

using vorlent::download::kBlockSize;
using vorlent::download::progress_percent;
using vorlent::download::progress_reports;

namespace {

constexpr std::int64_t MiB = 1 << 20;

struct RuleCase {
  std::int64_t announced;
  size_t reports;                 // blocks that report, the last included
  std::set<std::int64_t> whole;   // their whole-number percentages
};

std::set<std::int64_t> evens() {
  std::set<std::int64_t> s;
  for (int p = 0; p <= 100; p += 2) s.insert(p);
  return s;
}

}  // namespace

// Counted by hand for 64 KiB blocks: the cut threshold is max(2, 10 MiB as a
// percentage of the file), and the last block always reports.
TEST(ProgressRule, ReportsPerBlockByTheCutThreshold) {
  const RuleCase cases[] = {
      {4 * MiB, 1, {100}},                        // first block is already 1.56 %
      {8 * MiB, 2, {0, 100}},
      {10 * MiB, 2, {0, 100}},
      {15 * MiB, 5, {0, 66, 100}},                // threshold 66
      {50 * MiB, 40, {0, 20, 40, 60, 80, 100}},   // 7 + 4 x 8 + 1
      {100 * MiB, 160, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},  // 15 + 9 x 16 + 1
      {500 * MiB, 4000, evens()},                 // 79 + 49 x 80 + 1
  };
  for (const auto& c : cases) {
    size_t reports = 0;
    std::set<std::int64_t> whole;
    for (std::int64_t received = 0; received < c.announced;) {
      received = std::min<std::int64_t>(received + kBlockSize, c.announced);
      if (!progress_reports(received, c.announced)) continue;
      ++reports;
      whole.insert(received * 100 / c.announced);
    }
    EXPECT_EQ(reports, c.reports) << c.announced / MiB << " MiB";
    EXPECT_EQ(whole, c.whole) << c.announced / MiB << " MiB";
  }
}

TEST(ProgressRule, UnknownLengthNeverReportsAndTheLastBlockAlwaysDoes) {
  EXPECT_FALSE(progress_reports(65536, 0));
  EXPECT_FALSE(progress_reports(0, 0));
  EXPECT_TRUE(progress_reports(100, 100));          // a tiny file: its only block
  EXPECT_TRUE(progress_reports(3 * MiB + 7, 3 * MiB + 7));
  EXPECT_DOUBLE_EQ(progress_percent(1, 4), 25.0);
}
