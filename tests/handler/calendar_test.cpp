#include "handler/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handler {
namespace {

TEST(CalendarText, EscapesTheTextSpecials) {
  EXPECT_EQ(EscapeCalendarText("a\\b;c,d\ne\r\nf\rg: h"), "a\\\\b\\;c\\,d\\ne\\nf\\ng: h");
}

// TEXT may hold no control character but the tab: the others are left out, the line
// breaks still escaped.
TEST(CalendarText, LeavesControlCharactersOut) {
  EXPECT_EQ(EscapeCalendarText(std::string("a\0b\x07"
                                           "c\x0B"
                                           "d\x1B"
                                           "e\x7F"
                                           "f\tg\nh",
                                           15)),
            "abcdef\tg\\nh");
}

// The lines of `text` without their CRLF; fails when a line ends otherwise.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "no CRLF after " << text.substr(start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct FoldCase {
  std::string name;
  std::string line;
};

class CalendarFold : public testing::TestWithParam<FoldCase> {};

// Every physical line is at most 75 octets, starts with a whole UTF-8 sequence, and the
// unfolded lines give back the content line.
TEST_P(CalendarFold, KeepsLinesShortAndSequencesWhole) {
  std::string out;
  AppendContentLine(out, GetParam().line);
  std::string unfolded;
  const std::vector<std::string> lines = Lines(out);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 75U) << i;
    std::string content = line;
    if (i > 0) {
      ASSERT_EQ(line.front(), ' ') << i;
      content = line.substr(1);
    }
    ASSERT_FALSE(content.empty()) << i;
    EXPECT_NE(static_cast<unsigned char>(content.front()) & 0xC0, 0x80) << "cut sequence at " << i;
    unfolded += content;
  }
  EXPECT_EQ(unfolded, GetParam().line);
}

std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalendarFold,
    testing::Values(FoldCase{"Short", "SUMMARY:Oil"}, FoldCase{"Exactly75", Repeat("x", 75)},
                    FoldCase{"Ascii76", Repeat("x", 76)},
                    FoldCase{"LongAscii", "DESCRIPTION:" + Repeat("0123456789", 30)},
                    // Two-, three- and four-byte sequences across every fold position.
                    FoldCase{"Umlauts", "SUMMARY:" + Repeat("Ölwechsel für den Käfer ", 9)},
                    FoldCase{"Dashes", "SUMMARY:x" + Repeat("\u2013", 60)},
                    FoldCase{"Emoji", "SUMMARY:xy" + Repeat("\U0001F697", 50)}),
    [](const auto& info) { return info.param.name; });

// A line with no UTF-8 boundary to fold at (stray continuation bytes only) still folds at
// 75 octets and unfolds to itself, rather than folding without end.
TEST(CalendarFoldWithoutBoundary, CutsAtTheRoom) {
  const std::string line(200, '\x80');
  std::string out;
  AppendContentLine(out, line);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].size(), 75U);
  EXPECT_EQ(lines[0] + lines[1].substr(1) + lines[2].substr(1), line);
}

// An event on 9999-12-31 has no day after it to end on: it goes without DTEND, which
// makes an all-day event last its one day.
TEST(CalendarFeedText, AnEventWithoutEndHasNoDtend) {
  const CalendarEvent events[] = {
      {.uid = "a", .start = "20260601", .end = "20260602", .summary = "", .description = ""},
      {.uid = "b", .start = "99991231", .end = "", .summary = "", .description = ""}};
  const std::vector<std::string> lines = Lines(CalendarFeed(events, "20260601T000000Z"));
  std::vector<std::string> dates;
  for (const std::string& line : lines) {
    if (line.starts_with("DTSTART") || line.starts_with("DTEND")) dates.push_back(line);
  }
  EXPECT_EQ(dates,
            (std::vector<std::string>{"DTSTART;VALUE=DATE:20260601", "DTEND;VALUE=DATE:20260602",
                                      "DTSTART;VALUE=DATE:99991231"}));
}

}  // namespace
}  // namespace handler
