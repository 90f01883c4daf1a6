#include "handler/listing_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace handler {
namespace {

struct PageCase {
  std::string name;
  int64_t total, limit, offset;
  bool large;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class LargePage : public testing::TestWithParam<PageCase> {};

// A page is large by the entries it will really hold, not by the limit asked for.
TEST_P(LargePage, CountsTheEntriesThePageHolds) {
  const PageCase& c = GetParam();
  EXPECT_EQ(IsLargePage(c.total, c.limit, c.offset), c.large);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargePage,
                         testing::Values(PageCase{"HugeLimitFewEntries", 10, 10'000'000, 0, false},
                                         PageCase{"HugeLimitManyEntries", 100'000, 10'000'000, 0,
                                                  true},
                                         PageCase{"AtTheBound", 5000, 2000, 0, false},
                                         PageCase{"JustAbove", 5000, 2001, 0, true},
                                         PageCase{"OffsetLeavesFew", 5000, 5000, 4000, false},
                                         PageCase{"OffsetLeavesMany", 5000, 5000, 2000, true},
                                         PageCase{"OffsetPastTheEnd", 5000, 5000, 9000, false}),
                         [](const auto& info) { return info.param.name; });

// Only a limit above a large page asks for the count; a failed count takes no place, and a
// large page holds one of the places until its place ends.
TEST(WaitIfLargePage, CountsOnlyWhenItMattersAndHoldsAPlaceForALargePage) {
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

  auto failed = WaitIfLargePage(place, {.limit = 5000}, budget, count(base::Error{"busy"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "busy");
  EXPECT_FALSE(place);

  EXPECT_TRUE(WaitIfLargePage(place, {.limit = 5000}, budget, count(100'000)));
  EXPECT_EQ(counted, 2);
  ASSERT_TRUE(place);
  EXPECT_TRUE(budget.places.try_acquire());
  EXPECT_FALSE(budget.places.try_acquire());  // the page's place and this one
  budget.places.release();
  place.reset();
  EXPECT_TRUE(budget.places.try_acquire());
  budget.places.release();
}

}  // namespace
}  // namespace handler
