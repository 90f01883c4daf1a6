/*
 * Checks the full-to-full rule, which measures consumption from one full tank to the next and adds
 * in the partial fills between them. Fills go through OrderFills first and then FullToFull, whose
 * figures line up by index with the ordered fills. A table of hand-worked cases covers the rule's
 * branches, and a second test compares the result with Restate, a slow and direct version of the
 * same rule, on random histories. The table allows a tiny rounding difference, while the random
 * comparison demands equal doubles.
 */
#include "model/full_to_full.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace model {
namespace {

// The defaults describe the plain case: a full tank, no refuel missed before it, and counted in
// the average. The arguments are passed on by position, so they must follow the field order of
// Fill.
Fill F(int64_t id, std::string datetime, double odometer, double quantity, bool full = true,
       bool missed = false, bool counted = true) {
  return Fill{id, std::move(datetime), odometer, quantity, full, missed, counted};
}

struct RuleCase {
  std::string name;
  std::vector<Fill> fills;  // in any order
  // In the rule's order: each fill's id, figure and inconsistency.
  std::vector<int64_t> want_order;
  // Matched by position with want_order, not with fills, which may be listed in another order. An
  // empty value means that the fill has no figure.
  std::vector<std::optional<double>> want_values;
  std::vector<int64_t> want_inconsistent;
  // Total fuel over total distance of the counted chains, so longer chains weigh more. It is empty
  // when no counted chain gives a figure.
  std::optional<double> want_average;
};

// Presence is compared first, and a mismatch leaves this helper before want is read. The tolerance
// is needed because the expected averages divide first and then multiply by 100, which may differ
// from the computed value in the last bits.
void ExpectNear(const std::optional<double>& got, const std::optional<double>& want,
                const std::string& what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (got) {
    EXPECT_NEAR(*got, *want, 1e-9) << what;
  }
}

class FullToFullRule : public testing::TestWithParam<RuleCase> {};

TEST_P(FullToFullRule, GivesTheFiguresOfTheCase) {
  const RuleCase& c = GetParam();
  // The parameter is const and OrderFills rearranges its argument, so the test works on a copy.
  std::vector<Fill> fills = c.fills;
  OrderFills(fills);
  FullToFullResult result = FullToFull(fills);
  // Fatal, because the loop below reads result.figures with the indexes of fills.
  ASSERT_EQ(result.figures.size(), fills.size());
  std::vector<int64_t> order;
  std::vector<std::optional<double>> values;
  std::vector<int64_t> inconsistent;
  for (size_t i = 0; i < fills.size(); ++i) {
    order.push_back(fills[i].log_id);
    values.push_back(result.figures[i].value);
    if (result.figures[i].inconsistent) inconsistent.push_back(fills[i].log_id);
  }
  EXPECT_EQ(order, c.want_order);
  // The sizes must agree before the pairwise loop, which indexes the expected values with the
  // positions of the computed ones.
  ASSERT_EQ(values.size(), c.want_values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ExpectNear(values[i], c.want_values[i], "fill " + std::to_string(order[i]));
  }
  EXPECT_EQ(inconsistent, c.want_inconsistent);
  ExpectNear(result.average, c.want_average, "average");
}

const std::optional<double> kNone;

// In the worked example, fill 3 closes a chain from fill 1: 20 + 25 litres over 600 km give 7.5.
// Fill 4 reports a missed refuel, so it has no figure but starts a new chain, and fill 5 gives 35
// over 500, or 7.0. The average is 80 over 1100, about 7.27, not the mean of 7.25. In the period
// case, fill 2 keeps its own figure of 5.0 although it is not counted, so the average stays at
// 7.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullToFullRule,
    testing::Values(
        // The worked example of the API description, given out of order.
        RuleCase{"WorkedExample",
                 {F(5, "2024-01-05", 12000, 35), F(1, "2024-01-01", 10000, 40),
                  F(3, "2024-01-03", 10600, 25), F(2, "2024-01-02", 10300, 20, false),
                  F(4, "2024-01-04", 11500, 30, true, true)},
                 {1, 2, 3, 4, 5},
                 {kNone, kNone, 7.5, kNone, 7.0},
                 {},
                 80.0 / 1100 * 100},
        RuleCase{"PartialsOnly",
                 {F(1, "2024-01-01", 100, 10, false), F(2, "2024-01-02", 600, 20, false)},
                 {1, 2},
                 {kNone, kNone},
                 {},
                 kNone},
        RuleCase{"MissedOnTheFirstFill",
                 {F(1, "2024-01-01", 1000, 50, true, true), F(2, "2024-01-02", 1500, 30)},
                 {1, 2},
                 {kNone, 6.0},
                 {},
                 6.0},
        RuleCase{"MissedOnTheLastFill",
                 {F(1, "2024-01-01", 1000, 50), F(2, "2024-01-02", 1500, 30),
                  F(3, "2024-01-03", 2000, 45, true, true)},
                 {1, 2, 3},
                 {kNone, 6.0, kNone},
                 {},
                 6.0},
        // A missed partial: its litres open no chain; the next full fill only anchors one.
        RuleCase{"MissedOnAPartial",
                 {F(1, "2024-01-01", 1000, 50), F(2, "2024-01-02", 1200, 10, false, true),
                  F(3, "2024-01-03", 1500, 30), F(4, "2024-01-04", 2000, 40)},
                 {1, 2, 3, 4},
                 {kNone, kNone, kNone, 8.0},
                 {},
                 8.0},
        // Equal times order by reading, then by id: no inconsistency from the id order.
        RuleCase{
            "EqualTimes",
            {F(1, "2024-01-01T10:00:00Z", 1500, 30), F(2, "2024-01-01T10:00:00Z", 1000, 50),
             F(4, "2024-01-01T10:00:00Z", 2000, 20, false), F(3, "2024-01-01T10:00:00Z", 2000, 10)},
            {2, 1, 3, 4},
            {kNone, 6.0, 2.0, kNone},
            {},
            40.0 / 1000 * 100},
        // A lower reading breaks the chain and is reported; a full fill there anchors anew.
        RuleCase{"DecreasingReading",
                 {F(1, "2024-01-01", 10000, 40), F(2, "2024-01-02", 10500, 30),
                  F(3, "2024-01-03", 10400, 20), F(4, "2024-01-04", 10900, 35)},
                 {1, 2, 3, 4},
                 {kNone, 6.0, kNone, 7.0},
                 {3},
                 65.0 / 1000 * 100},
        RuleCase{"DecreasingReadingOnAPartial",
                 {F(1, "2024-01-01", 10000, 40), F(2, "2024-01-02", 9000, 30, false),
                  F(3, "2024-01-03", 10500, 20), F(4, "2024-01-04", 11000, 35)},
                 {1, 2, 3, 4},
                 {kNone, kNone, kNone, 7.0},
                 {2},
                 7.0},
        RuleCase{"EqualReadingsGiveNoFigure",
                 {F(1, "2024-01-01", 1000, 40), F(2, "2024-01-02", 1000, 5),
                  F(3, "2024-01-03", 1500, 30)},
                 {1, 2, 3},
                 {kNone, kNone, 6.0},
                 {},
                 6.0},
        RuleCase{"OneFill", {F(7, "2024-01-01", 1000, 40)}, {7}, {kNone}, {}, kNone},
        RuleCase{"NoFill", {}, {}, {}, {}, kNone},
        // Fills before a period still open the chain that ends inside it, and a chain
        // ending before it does not count.
        RuleCase{
            "PeriodCuttingAChain",
            {F(1, "2023-12-01", 9000, 40, true, false, false),
             F(2, "2023-12-15", 10000, 50, true, false, false),
             F(3, "2023-12-20", 10300, 20, false, false, false), F(4, "2024-01-03", 10600, 25)},
            {1, 2, 3, 4},
            {kNone, 5.0, kNone, 7.5},
            {},
            7.5}),
    [](const auto& info) { return info.param.name; });

// The rule restated as plainly as it is worded: order by picking the least fill each
// time; for each full fill look back for the last full fill and check every fill between.
struct Restated {
  // The three lists share one index, the position of a fill after ordering.
  std::vector<int64_t> order;
  std::vector<std::optional<double>> values;
  std::vector<bool> inconsistent;
  std::optional<double> average;
};

// A strict order by time, then reading, then id. Times compare as text, so they need a common
// fixed-width form to sort by date. With distinct ids no two fills tie, and the sorted order is
// unique.
bool Before(const Fill& a, const Fill& b) {
  if (a.datetime != b.datetime) return a.datetime < b.datetime;
  if (a.odometer != b.odometer) return a.odometer < b.odometer;
  return a.log_id < b.log_id;
}

// Takes the fills by value, so the caller's list stays unsorted and can be handed to OrderFills
// afterwards.
Restated Restate(std::vector<Fill> fills) {
  for (size_t i = 0; i < fills.size(); ++i) {
    for (size_t j = i + 1; j < fills.size(); ++j) {
      // After the inner loop has finished, position i holds the least of the remaining fills.
      if (Before(fills[j], fills[i])) std::swap(fills[i], fills[j]);
    }
  }
  Restated r;
  double fuel_total = 0;
  double distance_total = 0;
  for (size_t i = 0; i < fills.size(); ++i) {
    r.order.push_back(fills[i].log_id);
    // Compares with the direct predecessor, whether full or partial. The first fill has none and
    // is never inconsistent.
    r.inconsistent.push_back(i > 0 && fills[i].odometer < fills[i - 1].odometer);
    std::optional<double> value;
    std::optional<size_t> previous_full;
    // The test decrements j after comparing, so the body sees i - 1 down to 0. For i = 0 it does
    // not run, and the unsigned index is never used after wrapping.
    for (size_t j = i; j-- > 0;) {
      if (fills[j].full_tank) {
        previous_full = j;
        break;
      }
    }
    if (fills[i].full_tank && previous_full) {
      const size_t p = *previous_full;
      bool broken = false;
      double fuel = 0;
      // Starts after the previous full fill: its litres belong to the distance before it, and a
      // missed mark on it does not affect what follows. The closing fill is included, since it
      // replaces fuel burnt in this chain.
      for (size_t k = p + 1; k <= i; ++k) {
        // Each step is checked, not just the two ends. For readings 10000, 9000 and 10500 the ends
        // are 500 apart and would give 50 litres over 500 km, or 10.0, but the drop in the middle
        // voids the chain.
        broken = broken || fills[k].missed_before || fills[k].odometer < fills[k - 1].odometer;
        fuel += fills[k].quantity;
      }
      const double distance = fills[i].odometer - fills[p].odometer;
      if (!broken && distance > 0) {
        // Multiplies before dividing. The random test compares exactly, so another order of
        // operations could differ in the last bit and fail it.
        value = fuel * 100 / distance;
        // The closing fill decides whether the chain enters the average. An uncounted one keeps
        // its own value.
        if (fills[i].counted) {
          fuel_total += fuel;
          distance_total += distance;
        }
      }
    }
    r.values.push_back(value);
  }
  if (distance_total > 0) r.average = fuel_total * 100 / distance_total;
  return r;
}

// Histories with few distinct times (so that ties are common), readings that mostly rise
// but sometimes stay or fall, and every combination of markers.
std::vector<Fill> RandomHistory(std::mt19937& rng) {
  std::uniform_int_distribution<int> size(0, 40);
  // One digit keeps the dates the same length, so that text order is date order. With nine days,
  // ten or more fills are certain to share a date.
  std::uniform_int_distribution<int> day(1, 9);
  std::uniform_int_distribution<int> step(-100, 900);
  std::uniform_int_distribution<int> litres(0, 60);
  std::bernoulli_distribution partial(0.3);
  std::bernoulli_distribution missed(0.1);
  std::bernoulli_distribution outside(0.2);
  std::vector<Fill> fills;
  const int n = size(rng);
  double odometer = 10000;
  for (int i = 0; i < n; ++i) {
    // Integer division drops the remainder towards zero: -100 gives -100, anything from -99 to 99
    // gives 0, and 250 gives 200.
    odometer += step(rng) / 100 * 100;  // falls by 100, stays, or rises
    // The day is drawn apart from the reading, so sorting by time can place a higher reading
    // before a lower one. Quantities end in .5 and readings are whole, so the sums are exact in
    // binary. The arguments are evaluated in an unspecified order, so a seed may give different
    // histories under different compilers.
    fills.push_back(F(i + 1, "2024-01-0" + std::to_string(day(rng)), odometer, litres(rng) + 0.5,
                      !partial(rng), missed(rng), !outside(rng)));
  }
  // Without the shuffle the fills would arrive in id order, and OrderFills would see less varied
  // input.
  std::shuffle(fills.begin(), fills.end(), rng);
  return fills;
}

TEST(FullToFullRule, AgreesWithThePlainRestatementOnRandomHistories) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Fill> fills = RandomHistory(rng);
    // Computed before OrderFills runs, so both sides start from the same shuffled history.
    Restated want = Restate(fills);
    OrderFills(fills);
    FullToFullResult got = FullToFull(fills);
    std::vector<int64_t> order;
    std::vector<std::optional<double>> values;
    std::vector<bool> inconsistent;
    for (size_t i = 0; i < fills.size(); ++i) {
      order.push_back(fills[i].log_id);
      values.push_back(got.figures[i].value);
      inconsistent.push_back(got.figures[i].inconsistent);
    }
    ASSERT_EQ(order, want.order) << "seed " << seed;
    // Exact equality of optionals: presence and each bit of rounding must agree.
    ASSERT_EQ(values, want.values) << "seed " << seed;
    ASSERT_EQ(inconsistent, want.inconsistent) << "seed " << seed;
    ASSERT_EQ(got.average, want.average) << "seed " << seed;
  }
}

}  // namespace
}  // namespace model
