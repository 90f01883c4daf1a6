#include "handler/listing_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace handler
