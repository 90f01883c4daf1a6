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

// A page weighs the entries it will really hold, not the limit asked for, up to the
// heaviest weight; a small page weighs nothing.
TEST_P(LargePage, WeighsTheEntriesThePageHolds) {
  const PageCase& c = GetParam();
  EXPECT_EQ(PageWeight(c.total, c.limit, c.offset), c.weight);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargePage,
                         testing::Values(PageCase{"HugeLimitFewEntries", 10, 10'000'000, 0, 0},
                                         PageCase{"HugeLimitManyEntries", 100'000, 10'000'000, 0,
                                                  kHeaviestPage},
                                         PageCase{"AtTheBound", 5000, 500, 0, 0},
                                         PageCase{"JustAbove", 5000, 501, 0, 501},
                                         PageCase{"AtTheHeaviest", 5000, 5000, 0, 5000},
                                         PageCase{"OffsetLeavesFew", 5000, 5000, 4800, 0},
                                         PageCase{"OffsetLeavesMany", 5000, 5000, 3000, 2000},
                                         PageCase{"OffsetPastTheEnd", 5000, 5000, 9000, 0}),
                         [](const auto& info) { return info.param.name; });

// Only a limit above a large page asks for the count; a failed count takes nothing, and a
// large page holds its weight until its place ends.
TEST(WaitIfLargePage, CountsOnlyWhenItMattersAndHoldsTheWeightOfALargePage) {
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
  EXPECT_FALSE(place);

  auto failed = WaitIfLargePage(place, {.limit = 2000}, budget, count(base::Error{"busy"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "busy");
  EXPECT_FALSE(place);

  EXPECT_TRUE(WaitIfLargePage(place, {.limit = 2000}, budget, count(100'000)));
  EXPECT_EQ(counted, 2);
  ASSERT_TRUE(place);
  EXPECT_EQ(budget.in_use, 2000);
  place.reset();
  EXPECT_EQ(budget.in_use, 0);
}

// Pages go together while their weights fit; the next one waits until one of them ends.
TEST(ListingBudget, APageThatDoesNotFitWaitsUntilOneEnds) {
  ListingBudget budget;
  std::vector<std::optional<LargePagePlace>> held(5);
  for (auto& place : held) place.emplace(budget, 2000);
  EXPECT_EQ(budget.in_use, kEntriesAtOnce);

  std::atomic<bool> admitted = false;
  std::thread sixth([&] {
    LargePagePlace place(budget, 600);
    admitted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted);
  held[0].reset();
  sixth.join();
  EXPECT_TRUE(admitted);
  EXPECT_EQ(budget.in_use, 4 * 2000);
}

}  // namespace
}  // namespace handler
