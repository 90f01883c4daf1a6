#include "base/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace base {
namespace {

struct CutCase {
  std::string name;
  std::string text;
  std::size_t limit, max_back, want;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class Utf8Cut : public testing::TestWithParam<CutCase> {};

// The cut backs over continuation bytes to the sequence's start, no further than its
// bound: 3 for the access log's paths, the whole room for calendar lines.
TEST_P(Utf8Cut, KeepsSequencesWholeWithinItsBound) {
  const CutCase& c = GetParam();
  EXPECT_EQ(Utf8CutPoint(c.text, c.limit, c.max_back), c.want);
}

constexpr std::size_t kLogged = 3;  // the access log's bound (middleware/chain.cpp)
const std::string kStray(5, '\x80');

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Cut,
    testing::Values(CutCase{"AsciiStays", "abcd", 2, kLogged, 2},
                    CutCase{"BeforeTwoBytes", "ab\xC3\xBCz", 2, kLogged, 2},
                    CutCase{"InsideTwoBytes", "ab\xC3\xBCz", 3, kLogged, 2},
                    CutCase{"AfterTwoBytes", "ab\xC3\xBCz", 4, kLogged, 4},
                    CutCase{"InsideThreeBytesSecond", "a\xE2\x80\x93z", 2, kLogged, 1},
                    CutCase{"InsideThreeBytesThird", "a\xE2\x80\x93z", 3, kLogged, 1},
                    CutCase{"InsideFourBytesLast", "a\xF0\x9F\x9A\x97z", 4, kLogged, 1},
                    CutCase{"AfterFourBytes", "a\xF0\x9F\x9A\x97z", 5, kLogged, 5},
                    // A run of stray continuation bytes: the log's bound stops after three,
                    // a larger bound backs to the byte the run follows, or to 0.
                    CutCase{"StrayRunLogBound", "ab" + kStray + "z", 6, kLogged, 3},
                    CutCase{"StrayRunUnbounded", "ab" + kStray + "z", 6, 6, 1},
                    CutCase{"OnlyStrayUnbounded", kStray, 4, 4, 0}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Continuation, IsOnlyTheTenPattern) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsUtf8Continuation(static_cast<char>(byte)), byte >= 0x80 && byte <= 0xBF) << byte;
  }
}

}  // namespace
}  // namespace base
