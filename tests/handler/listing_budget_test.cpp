#include "handler/listing_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace handler {
namespace {

struct PageCase {
  std::string name;
  int64_t total, limit, offset;
  int64_t weight;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class LargePage : public testing::TestWithParam<PageCase> {};

// A page weighs the bytes the entries it will really hold can take, not those of the limit
// asked for, up to the whole budget; small pages weigh too.
TEST_P(LargePage, WeighsTheEntriesThePageHolds) {
  const PageCase& c = GetParam();
  EXPECT_EQ(PageWeight(c.total, c.limit, c.offset), c.weight);
}

constexpr int64_t kMostEntriesAtOnce = kBytesAtOnce / kEntryBytes;

INSTANTIATE_TEST_SUITE_P(
    Cases, LargePage,
    testing::Values(PageCase{"HugeLimitFewEntries", 10, 10'000'000, 0, 10 * kEntryBytes},
                    PageCase{"HugeLimitManyEntries", 100'000, 10'000'000, 0, kBytesAtOnce},
                    PageCase{"SmallPage", 5000, 50, 0, 50 * kEntryBytes},
                    PageCase{"JustBelowTheWhole", 5000, kMostEntriesAtOnce - 1, 0,
                             (kMostEntriesAtOnce - 1) * kEntryBytes},
                    PageCase{"TheWhole", 5000, kMostEntriesAtOnce, 0, kBytesAtOnce},
                    PageCase{"OffsetLeavesFew", 5000, 5000, 4800, 200 * kEntryBytes},
                    PageCase{"OffsetPastTheEnd", 5000, 5000, 9000, 0}),
    [](const auto& info) { return info.param.name; });

// A page up to kLargePage entries weighs its limit without a count; a larger limit asks
// for the count, whose failure takes nothing; a page holds its weight until its place ends.
TEST(WaitIfLargePage, CountsOnlyWhenItMattersAndHoldsTheWeight) {
  ListingBudget budget;
  int counted = 0;
  auto count = [&](base::Result<int64_t> result) {
    return [&counted, result] {
      ++counted;
      return result;
    };
  };
  std::optional<LargePagePlace> place;
  EXPECT_TRUE(WaitIfLargePage(place, {.limit = kLargePage}, budget, count(100'000)));
  EXPECT_EQ(counted, 0);
  ASSERT_TRUE(place);
  EXPECT_EQ(budget.in_use, kLargePage * kEntryBytes);
  place.reset();

  auto failed = WaitIfLargePage(place, {.limit = 2000}, budget, count(base::Error{"busy"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "busy");
  EXPECT_FALSE(place);
  EXPECT_EQ(budget.in_use, 0);

  EXPECT_TRUE(WaitIfLargePage(place, {.limit = 2000}, budget, count(1200)));
  EXPECT_EQ(counted, 2);
  ASSERT_TRUE(place);
  EXPECT_EQ(budget.in_use, 1200 * kEntryBytes);
  place.reset();
  EXPECT_EQ(budget.in_use, 0);
}

// Pages go together while their weights fit; the next one waits until one of them ends.
TEST(ListingBudget, APageThatDoesNotFitWaitsUntilOneEnds) {
  ListingBudget budget;
  const int64_t fifth = kBytesAtOnce / 5;
  std::vector<std::optional<LargePagePlace>> held(5);
  for (auto& place : held) place.emplace(budget, fifth);
  EXPECT_EQ(budget.in_use, 5 * fifth);

  std::atomic<bool> admitted = false;
  std::thread sixth([&] {
    LargePagePlace place(budget, fifth / 2);
    admitted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted);
  held[0].reset();
  sixth.join();
  EXPECT_TRUE(admitted);
  EXPECT_EQ(budget.in_use, 4 * fifth);
}

}  // namespace
}  // namespace handler
