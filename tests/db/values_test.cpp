// Binding and reading rules, through a real SQLite file wherever the column's declared type
// or the storage class plays a part.
#include "db/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "db/store.h"
#include "db/temp_dir.h"

namespace db {
namespace {

// A store file with one table whose columns are declared as the logbook declares dates,
// plus a few declared types that must not count as dates.
class DbStoredValues : public testing::Test {
 protected:
  // Runs before each test on a new fixture object, so every test and every parameter gets its own
  // file and an empty table. A failed assertion here makes GoogleTest skip the test body.
  void SetUp() override {
    pool_ = std::move(Pool::Open(dir_.File("values.db"))).value();
    ASSERT_TRUE(Exec(*pool_,
                     "CREATE TABLE t (d DATETIME, day DATE, ts TimeStamp, d3 DATETIME(3), "
                     "plain TEXT)")
                    .ok());
  }

  // Stores `value` into column d of a fresh row and reads it back into an optional text,
  // together with the storage class SQLite chose for it.
  std::pair<std::string, std::optional<std::string>> RoundTrip(const Value& value) {
    // Clearing the table first leaves exactly one row after the insert, so the SELECT below needs
    // no WHERE and a test may call this helper repeatedly.
    EXPECT_TRUE(Exec(*pool_, "DELETE FROM t").ok());
    const Value args[] = {value};
    EXPECT_TRUE(Exec(*pool_, "INSERT INTO t (d) VALUES (?)", args).ok());
    std::string storage;
    std::optional<std::string> text;
    // typeof(d) is an expression and comes back as plain text, while d is a bare column and keeps
    // its declared type, which is what brings the date rule into play. Scan fills its targets in
    // column order.
    auto read = QueryRow(*pool_, "SELECT typeof(d), d FROM t", {},
                         [&](const Row& row) { return Scan(row, storage, text); });
    // A non-fatal check is needed because the ASSERT macros return without a value and cannot be
    // used in a function that returns one. The error is only fetched when the check fails.
    EXPECT_TRUE(read.ok()) << read.error().message;
    return {storage, text};
  }

  // Must stay declared before pool_: members are destroyed in reverse order, so the pool goes away
  // before the directory holding its file is removed.
  db_test::TempDir dir_;
  std::unique_ptr<Pool> pool_;
};

struct DateCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and hold only
  // letters, digits or underscores.
  std::string name;
  // May differ from what the file ends up holding. A DATETIME column has numeric affinity in
  // SQLite, so the text "1714550400" is stored as an integer and "2024.5" as a real, while
  // "2024-05-01" does not look like a number and stays text.
  Value stored;
  std::string storage;  // the storage class SQLite gives the value in a DATETIME column
  std::optional<std::string> want;
};

// GoogleTest finds this by argument lookup and prints the case name in failure output in place of
// a dump of the struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DbDateRule : public DbStoredValues, public testing::WithParamInterface<DateCase> {};

// Checks the storage class as well as the reading, so a case that reaches the date rule through
// the wrong class fails even if the resulting text happens to match.
TEST_P(DbDateRule, ReadsBackAsRfc3339) {
  const DateCase& c = GetParam();
  auto [storage, text] = RoundTrip(c.stored);
  EXPECT_EQ(storage, c.storage);
  EXPECT_EQ(text, c.want);
}

// The reading of text in a date column that does not parse, the empty string included. It is a
// present value: only a stored NULL reads as absent. Year 0 is accepted and differs from it, as
// the YearZero case shows.
const std::string kZero = "0001-01-01T00:00:00Z";

// Integers from -10^12 to 10^12, both ends included, count as seconds since 1970, and those
// outside as milliseconds. So 1714550400 gives 08:00:00 and 1714550400123 gives the same second
// plus .123. Negative milliseconds round down: -1000000000001 becomes second -1000000001 with 999
// ms left over, hence 22:13:19.999. The two int64 extremes check that the split does not overflow.
// A real is not taken as a date and reads as its number text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbDateRule,
    testing::Values(
        DateCase{"CurrentTimestampForm", "2024-05-01 10:00:00", "text", "2024-05-01T10:00:00Z"},
        DateCase{"TrailingZ", "2024-05-01T10:00:00Z", "text", "2024-05-01T10:00:00Z"},
        DateCase{"TWithoutZ", "2024-05-01T10:00:00", "text", "2024-05-01T10:00:00Z"},
        DateCase{"SpaceWithZ", "2024-05-01 10:00:00Z", "text", "2024-05-01T10:00:00Z"},
        DateCase{"YearZero", "0000-01-01 00:00:00", "text", "0000-01-01T00:00:00Z"},
        DateCase{"LastSecondOfYear", "2023-12-31 23:59:59", "text", "2023-12-31T23:59:59Z"},
        DateCase{"OtherSeparator", "2024-05-01_10:00:00", "text", kZero},
        DateCase{"LetterInYear", "2O24-05-01 10:00:00", "text", kZero},
        DateCase{"NoLeapDayIn2023WithTime", "2023-02-29 10:00:00", "text", kZero},
        DateCase{"Day0", "2024-05-00 10:00:00", "text", kZero},
        DateCase{"Month0WithTime", "2024-00-01 10:00:00", "text", kZero},
        DateCase{"Minute60", "2024-05-01 10:60:00", "text", kZero},
        DateCase{"NoSeconds", "2024-05-01T10:00", "text", "2024-05-01T10:00:00Z"},
        DateCase{"OneDigitHour", "2024-05-01 9:05", "text", "2024-05-01T09:05:00Z"},
        DateCase{"OneDigitHourWithSeconds", "2024-05-01T9:05:07", "text", "2024-05-01T09:05:07Z"},
        DateCase{"DateOnly", "2024-05-01", "text", "2024-05-01T00:00:00Z"},
        DateCase{"FractionTrimmed", "2024-05-01T10:00:00.500Z", "text", "2024-05-01T10:00:00.5Z"},
        DateCase{"CommaFractionBeyondNineDigits", "2024-05-01 10:00:00,1234567891", "text",
                 "2024-05-01T10:00:00.123456789Z"},
        DateCase{"OffsetKept", "2024-05-01 10:00:00+02:00", "text", "2024-05-01T10:00:00+02:00"},
        DateCase{"NegativeOffsetWithFraction", "2024-05-01T23:30:00.25-05:30", "text",
                 "2024-05-01T23:30:00.25-05:30"},
        DateCase{"PlusZeroOffsetIsUtc", "2024-05-01T10:00:00+00:00", "text",
                 "2024-05-01T10:00:00Z"},
        DateCase{"MinusZeroOffsetIsUtc", "2024-05-01 10:00:00-00:00", "text",
                 "2024-05-01T10:00:00Z"},
        DateCase{"LeapDay", "2024-02-29", "text", "2024-02-29T00:00:00Z"},
        DateCase{"LeapDayOf2000", "2000-02-29 12:00", "text", "2000-02-29T12:00:00Z"},
        DateCase{"NoLeapDayIn2023", "2023-02-29", "text", kZero},
        DateCase{"NoLeapDayIn1900", "1900-02-29", "text", kZero},
        DateCase{"February30", "2024-02-30", "text", kZero},
        DateCase{"April31", "2024-04-31 10:00", "text", kZero},
        DateCase{"Month13", "2024-13-01", "text", kZero},
        DateCase{"Hour24", "2024-05-01 24:00:00", "text", kZero},
        DateCase{"Second60", "2024-05-01 10:00:60", "text", kZero},
        DateCase{"GermanForm", "01.05.2024", "text", kZero},
        DateCase{"TrailingSpace", "2024-05-01 10:00:00 ", "text", kZero},
        DateCase{"LeadingSpace", " 2024-05-01", "text", kZero},
        DateCase{"OnlyOneZRemoved", "2024-05-01T10:00:00ZZ", "text", kZero},
        DateCase{"DotWithoutDigits", "2024-05-01 10:00:00.", "text", kZero},
        DateCase{"OneDigitMonth", "2024-5-01", "text", kZero},
        DateCase{"OffsetWithoutSeconds", "2024-05-01 10:00+02:00", "text", kZero},
        DateCase{"EmptyText", "", "text", kZero},
        DateCase{"IntegerSeconds", "1714550400", "integer", "2024-05-01T08:00:00Z"},
        DateCase{"IntegerMilliseconds", "1714550400123", "integer", "2024-05-01T08:00:00.123Z"},
        DateCase{"SmallInteger", "2024", "integer", "1970-01-01T00:33:44Z"},
        DateCase{"MinusOne", int64_t{-1}, "integer", "1969-12-31T23:59:59Z"},
        DateCase{"UpperBoundIsSeconds", int64_t{1'000'000'000'000}, "integer",
                 "33658-09-27T01:46:40Z"},
        DateCase{"AboveBoundIsMilliseconds", int64_t{1'000'000'000'001}, "integer",
                 "2001-09-09T01:46:40.001Z"},
        DateCase{"LowerBoundIsSeconds", int64_t{-1'000'000'000'000}, "integer",
                 "-29719-04-05T22:13:20Z"},
        DateCase{"BelowBoundFloorsMilliseconds", int64_t{-1'000'000'000'001}, "integer",
                 "1938-04-24T22:13:19.999Z"},
        DateCase{"LargestInteger", std::numeric_limits<int64_t>::max(), "integer",
                 "292278994-08-17T07:12:55.807Z"},
        DateCase{"SmallestInteger", std::numeric_limits<int64_t>::min(), "integer",
                 "-292275055-05-16T16:47:04.192Z"},
        DateCase{"RealIsNotADate", "2024.5", "real", "2024.5"},
        DateCase{"NullIsAbsent", nullptr, "null", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The same text goes into five columns through the one parameter ?1, so any difference in the
// readings comes from the declared type alone. COALESCE(d, '') returns the very value of d but
// drops its declared type, so it reads back as stored.
TEST_F(DbStoredValues, OnlyDateDeclaredTypesUseTheDateRule) {
  const Value args[] = {"2024-05-01 10:00:00"};
  ASSERT_TRUE(
      Exec(*pool_, "INSERT INTO t (d, day, ts, d3, plain) VALUES (?1, ?1, ?1, ?1, ?1)", args).ok());
  std::string d, day, ts, d3, plain, computed;
  auto read = QueryRow(*pool_, "SELECT d, day, ts, d3, plain, COALESCE(d, '') FROM t", {},
                       [&](const Row& row) { return Scan(row, d, day, ts, d3, plain, computed); });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(d, "2024-05-01T10:00:00Z");
  EXPECT_EQ(day, "2024-05-01T10:00:00Z");
  EXPECT_EQ(ts, "2024-05-01T10:00:00Z");  // declared "TimeStamp": case does not matter
  EXPECT_EQ(d3, "2024-05-01 10:00:00");   // a length makes it another type
  EXPECT_EQ(plain, "2024-05-01 10:00:00");
  EXPECT_EQ(computed, "2024-05-01 10:00:00");  // expressions have no declared type
}

// The tests run with TZ set to a zone 14 hours east of UTC; the readings must be the
// same in any zone.
TEST_F(DbStoredValues, DatesIgnoreTheServerTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer from getenv. Afterwards saved
  // is only compared with null, to tell an unset variable from an empty one.
  std::string original = saved != nullptr ? saved : "";
  std::vector<std::string> seen;
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/St_Johns", "Europe/Berlin"}) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value; without it, some time functions could go on
    // using the previous zone.
    tzset();
    std::string reading;
    // The last value, 02:30 on 31 March 2024, does not exist in Berlin, where clocks jump from
    // 02:00 to 03:00 that night. A conversion through local time would shift it.
    for (const Value& v : {Value("2024-05-01 10:00:00"), Value(int64_t{1714550400}),
                           Value("2024-05-01"), Value("2024-03-31 02:30:00")}) {
      // Each reading is followed by a space, so the expected string further down ends in one too.
      reading += RoundTrip(v).second.value_or("absent") + " ";
    }
    seen.push_back(reading);
  }
  // The environment belongs to the whole process, so the former state is put back for later tests.
  // A variable that was unset is removed again, because an empty TZ is not the same as none.
  if (saved != nullptr) {
    setenv("TZ", original.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Pins the UTC reading to literal text first. Comparing the zones only with each other would
  // also pass if all of them were wrong in the same way.
  EXPECT_EQ(seen[0],
            "2024-05-01T10:00:00Z 2024-05-01T08:00:00Z 2024-05-01T00:00:00Z "
            "2024-03-31T02:30:00Z ");
  for (const std::string& reading : seen) EXPECT_EQ(reading, seen[0]);
}

TEST_F(DbStoredValues, EmptyAndAbsentTextStayDistinct) {
  const Value args[] = {Bind(std::optional<std::string>("")), Bind(std::optional<std::string>())};
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO t (plain, d3) VALUES (?, ?)", args).ok());
  std::string empty_class, absent_class;
  // Only absent starts out as "stale": a NULL has to clear the optional, and a reader that merely
  // skipped the column would leave the old text behind.
  std::optional<std::string> empty, absent = "stale";
  auto read =
      QueryRow(*pool_, "SELECT typeof(plain), typeof(d3), plain, d3 FROM t", {},
               [&](const Row& row) { return Scan(row, empty_class, absent_class, empty, absent); });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(empty_class, "text");
  EXPECT_EQ(absent_class, "null");
  EXPECT_EQ(empty, std::optional<std::string>(""));
  EXPECT_EQ(absent, std::nullopt);
}

// Column indexes in the message count from 0, so the fifth column is index 4. Scan works from left
// to right and stops at the failure, leaving earlier targets written. The integer 2 is also
// accepted by the double field quantity.
TEST_F(DbStoredValues, NullIntoPlainFieldNamesColumnAndReason) {
  int64_t id = 0;
  std::string name;
  double cost = 0, quantity = 0, odometer = 0;
  auto read = QueryRow(*pool_, "SELECT 7, 'x', 1.5, 2, NULL AS odometer", {}, [&](const Row& row) {
    return Scan(row, id, name, cost, quantity, odometer);
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message,
            "sql: Scan error on column index 4, name \"odometer\": converting NULL to float64 "
            "is unsupported");
  // A row was found but could not be read, and callers must be able to tell that from a query that
  // matched nothing.
  EXPECT_FALSE(base::IsNoRows(read.error()));
  EXPECT_EQ(id, 7);  // the columns before it were read
  EXPECT_EQ(quantity, 2.0);
}

// Stage 2: each stored value into each kind of field. A reading is rendered as text so
// that one table covers every field kind.
enum class Field { kInteger, kReal, kText, kOptionalInteger, kOptionalReal, kOptionalText };

// Reads column 0 into a variable of the requested kind and returns either the shown value or
// "error: " plus the message. Text is put in quotes, so the string "17" differs from the number 17
// and an empty string from "absent".
std::string ReadAs(const Row& row, Field field) {
  auto render = [](const Result<void>& result, const std::string& shown) {
    return result.ok() ? shown : "error: " + result.error().message;
  };
  switch (field) {
    case Field::kInteger: {
      int64_t v = 0;
      auto r = ReadColumn(row, 0, v);
      return render(r, std::to_string(v));
    }
    case Field::kReal: {
      double v = 0;
      auto r = ReadColumn(row, 0, v);
      return render(r, RealToText(v));
    }
    case Field::kText: {
      std::string v;
      auto r = ReadColumn(row, 0, v);
      return render(r, "\"" + v + "\"");
    }
    case Field::kOptionalInteger: {
      // The optional kinds start with a value, here 99, so that a NULL which fails to reset the
      // field shows up as that value instead of "absent".
      std::optional<int64_t> v = 99;
      auto r = ReadColumn(row, 0, v);
      return render(r, v ? std::to_string(*v) : "absent");
    }
    case Field::kOptionalReal: {
      std::optional<double> v = 99;
      auto r = ReadColumn(row, 0, v);
      return render(r, v ? RealToText(*v) : "absent");
    }
    case Field::kOptionalText: {
      std::optional<std::string> v = "stale";
      auto r = ReadColumn(row, 0, v);
      return render(r, v ? "\"" + *v + "\"" : "absent");
    }
  }
  // Every enumerator returns inside the switch; this line only gives the function a result for a
  // value outside the enum.
  return "";
}

struct ConversionCase {
  std::string name;
  // The name v matters, because the expected error texts quote it through kScanV.
  std::string select;  // one column named v
  Field field;
  std::string want;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Builds on the stored-values fixture because some cases query table t, which is still empty then:
// COUNT(*) gives 0, and SUM gives NULL, which COALESCE turns into 0.
class DbConversion : public DbStoredValues, public testing::WithParamInterface<ConversionCase> {};

TEST_P(DbConversion, ReadsIntoField) {
  const ConversionCase& c = GetParam();
  std::string got;
  auto read = QueryRow(*pool_, c.select, {}, [&](const Row& row) {
    // The lambda reports success even when the conversion failed. The failure is already part of
    // got, so the query check below covers only the query, and error cases compare like the
    // others.
    got = ReadAs(row, c.field);
    return base::Ok();
  });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(got, c.want);
}

// Starts with the "error: " that ReadAs puts before a message, followed by the fixed part for the
// first column.
const std::string kScanV = "error: sql: Scan error on column index 0, name \"v\": ";

// Conversions are strict. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it reads as
// the neighbour ending in 992. A REAL is refused by an integer field even when whole, as with 2.0.
// Text must be a number from end to end: a leading blank, a decimal point for an integer, a comma
// or "inf" is invalid syntax, while 9223372036854775808, one above the int64 maximum, is out of
// range. An optional field changes only how NULL is treated; bad text still fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbConversion,
    testing::Values(
        ConversionCase{"IntegerIntoText", "SELECT -42 AS v", Field::kText, "\"-42\""},
        ConversionCase{"IntegerIntoReal", "SELECT 9007199254740993 AS v", Field::kReal,
                       "9.007199254740992e+15"},
        ConversionCase{"ZeroSumIntoReal", "SELECT COALESCE(SUM(1), 0) AS v FROM t WHERE 0",
                       Field::kReal, "0"},
        ConversionCase{"CountIntoInteger", "SELECT COUNT(*) AS v FROM t", Field::kInteger, "0"},
        ConversionCase{"RealIntoText", "SELECT 1714550400.5 AS v", Field::kText,
                       "\"1.7145504005e+09\""},
        ConversionCase{"RealIntoInteger", "SELECT 2.0 AS v", Field::kInteger,
                       kScanV + "converting REAL 2 to int64 is unsupported"},
        ConversionCase{"TextIntoInteger", "SELECT '-17' AS v", Field::kInteger, "-17"},
        ConversionCase{"SignedTextIntoInteger", "SELECT '+17' AS v", Field::kOptionalInteger, "17"},
        ConversionCase{"LooseTextIntoInteger", "SELECT ' 17' AS v", Field::kInteger,
                       kScanV + "converting TEXT \" 17\" to int64: invalid syntax"},
        ConversionCase{"DecimalTextIntoInteger", "SELECT '1.0' AS v", Field::kOptionalInteger,
                       kScanV + "converting TEXT \"1.0\" to int64: invalid syntax"},
        ConversionCase{"HugeTextIntoInteger", "SELECT '9223372036854775808' AS v", Field::kInteger,
                       kScanV + "converting TEXT \"9223372036854775808\" to int64: value out of "
                                "range"},
        ConversionCase{"TextIntoReal", "SELECT '-2.5e3' AS v", Field::kReal, "-2500"},
        ConversionCase{"BareFractionTextIntoReal", "SELECT '.5' AS v", Field::kOptionalReal, "0.5"},
        ConversionCase{"InfinityTextIntoReal", "SELECT 'inf' AS v", Field::kReal,
                       kScanV + "converting TEXT \"inf\" to float64: invalid syntax"},
        ConversionCase{"CommaTextIntoReal", "SELECT '12,5' AS v", Field::kReal,
                       kScanV + "converting TEXT \"12,5\" to float64: invalid syntax"},
        ConversionCase{"NullIntoInteger", "SELECT NULL AS v", Field::kInteger,
                       kScanV + "converting NULL to int64 is unsupported"},
        ConversionCase{"NullIntoText", "SELECT NULL AS v", Field::kText,
                       kScanV + "converting NULL to string is unsupported"},
        ConversionCase{"NullIntoOptionalInteger", "SELECT NULL AS v", Field::kOptionalInteger,
                       "absent"},
        ConversionCase{"NullIntoOptionalReal", "SELECT NULL AS v", Field::kOptionalReal, "absent"},
        ConversionCase{"NullIntoOptionalText", "SELECT NULL AS v", Field::kOptionalText, "absent"}),
    [](const auto& info) { return info.param.name; });

// The text has already become a time when the integer field is tried, so the message shows the
// full time with its midnight and Z, not the ten stored characters.
TEST_F(DbStoredValues, TimeValueIntoNumberIsAReadFailure) {
  const Value args[] = {"2024-05-01"};
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO t (d) VALUES (?)", args).ok());
  int64_t integer = 0;
  auto read = QueryRow(*pool_, "SELECT d FROM t", {},
                       [&](const Row& row) { return ReadColumn(row, 0, integer); });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message,
            "sql: Scan error on column index 0, name \"d\": converting time "
            "2024-05-01T00:00:00Z to int64 is unsupported");
}

// The three members of TimeValue are UTC seconds since 1970, nanoseconds and the offset in
// seconds; printing adds the offset to the seconds. For +99:99 the offset is 99 * 60 + 99 = 6039
// minutes, which prints as 100:39.
TEST(DbTimeText, FormatsYearsOffsetsAndFractions) {
  EXPECT_EQ(FormatTime(TimeValue{}), "1970-01-01T00:00:00Z");
  // Unreadable text gives year 1, not the epoch that a default TimeValue stands for, so the two
  // cannot be confused.
  EXPECT_EQ(FormatTime(TimeFromText("garbage")), "0001-01-01T00:00:00Z");
  // This and the next value are 31536000 seconds apart, the 365 days of year -1. Years are
  // zero-padded to four digits after the sign, and larger ones simply grow, as 10000 does.
  EXPECT_EQ(FormatTime(TimeValue{-62198755200, 0, 0}), "-0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatTime(TimeValue{-62167219200, 0, 0}), "0000-01-01T00:00:00Z");
  EXPECT_EQ(FormatTime(TimeValue{253402300800, 1, 0}), "10000-01-01T00:00:00.000000001Z");
  // The offset moves the written wall time across a day and year boundary.
  EXPECT_EQ(FormatTime(TimeValue{1704067140, 0, 3600}), "2024-01-01T00:59:00+01:00");
  // 1704067200 is midnight UTC on 1 January 2024; 34200 seconds, or 9:30 hours, earlier is 14:30
  // on the day before. The 120000000 nanoseconds print as .12 because trailing zeros are dropped.
  EXPECT_EQ(FormatTime(TimeValue{1704067200, 120'000'000, -34200}), "2023-12-31T14:30:00.12-09:30");
  // An offset beyond 99 hours still prints all of its digits.
  EXPECT_EQ(FormatTime(TimeFromText("2024-05-01T10:00:00+99:99")), "2024-05-01T10:00:00+100:39");
  EXPECT_EQ(FormatTime(TimeFromText("2024-05-01 1:00:00+01:00")), "2024-05-01T01:00:00+01:00");
  TimeValue parsed = TimeFromText("2024-05-01T10:00:00.000000001+05:45");
  // The written wall time 10:00:00 would be 1714557600 in UTC. The offset is subtracted, so
  // seconds holds the actual instant, 04:15 UTC, and the offset is kept separately for printing.
  EXPECT_EQ(parsed.seconds, 1714557600 - 5 * 3600 - 45 * 60);
  EXPECT_EQ(parsed.nanos, 1);
  EXPECT_EQ(parsed.offset_secs, 5 * 3600 + 45 * 60);
}

struct RealCase {
  std::string name;
  double value;
  std::string want;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class DbRealText : public testing::TestWithParam<RealCase> {};

TEST_P(DbRealText, ShortestRoundTrip) {
  EXPECT_EQ(RealToText(GetParam().value), GetParam().want);
  if (std::isfinite(GetParam().value)) {
    EXPECT_EQ(std::strtod(GetParam().want.c_str(), nullptr), GetParam().value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbRealText,
    testing::Values(
        RealCase{"LargeWithFraction", 1714550400.5, "1.7145504005e+09"},
        RealCase{"SmallExponent", 0.00001, "1e-05"}, RealCase{"LowestPlain", 0.0001, "0.0001"},
        RealCase{"PlainFraction", 2024.5, "2024.5"},
        RealCase{"HighestPlainPower", 100000, "100000"},
        RealCase{"SixDigitFraction", 123456.7, "123456.7"},
        RealCase{"FirstExponentPower", 1e6, "1e+06"},
        RealCase{"WholeMillions", 123456789, "1.23456789e+08"}, RealCase{"Negative", -2.5, "-2.5"},
        RealCase{"Zero", 0, "0"}, RealCase{"NegativeZero", -0.0, "-0"},
        RealCase{"NotExact", 0.1 + 0.2, "0.30000000000000004"},
        RealCase{"ThreeDigitExponent", 1e100, "1e+100"}, RealCase{"Denormal", 5e-324, "5e-324"},
        RealCase{"Largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        RealCase{"Infinity", std::numeric_limits<double>::infinity(), "+Inf"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace db
