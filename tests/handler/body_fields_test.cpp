#include "handler/body_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "handler/request_rules.h"

namespace handler {
namespace {

// One body of every kind of field.
struct Read {
  std::string title = "default";
  std::optional<std::string> date;
  std::optional<double> figure;
  double above = 5;
  int64_t whole = 7;
  std::optional<int64_t> loose;
  std::string sent;
  std::optional<std::string> refusal;
};

Read ReadBody(const std::string& body) {
  Read r;
  const Field fields[] = {
      {"title", Text{.limit = 5, .trim = true}, &r.title, true},
      {"date", Date{}, &r.date},
      {"figure", Figure{.min = 0}, &r.figure},
      {"above", Figure{.min = 0, .above = true}, &r.above},
      {"whole", WholeNumber{1, 120}, &r.whole},
      {"loose", Loose{}, &r.loose},
      {"sent", AsSent{}, &r.sent},
  };
  r.refusal = ReadFields(body, fields);
  return r;
}

struct RefusalCase {
  const char* body;
  const char* refusal;
};

// Refusals come in table order, named by the field's key; unset members (missing, null,
// empty text) fall to "is required" only where the field is required.
TEST(BodyFields, RefuseByKindInTableOrder) {
  for (const RefusalCase& c : {
           RefusalCase{R"({"title":"ab","sent":1})", "invalid JSON body"},  // AsSent text only
           RefusalCase{R"({"title":"ab","figure":1e999})", "invalid JSON body"},
           RefusalCase{"[1]", "invalid JSON body"},
           RefusalCase{R"({})", "title is required"},
           RefusalCase{R"({"title":null})", "title is required"},
           RefusalCase{R"({"title":"   "})", "title is required"},  // blanks only, trimmed
           RefusalCase{R"({"title":"abcdef"})", "invalid title"},   // six characters
           RefusalCase{R"({"title":7})", "invalid title"},
           RefusalCase{R"({"title":"ab","date":"2023-02-29","figure":-1})", "invalid date"},
           RefusalCase{R"({"title":"ab","date":"10000-01-01"})", "invalid date"},
           RefusalCase{R"({"title":"ab","figure":-1})", "invalid figure"},
           RefusalCase{R"({"title":"ab","figure":"1e13"})", "invalid figure"},  // figure limit
           RefusalCase{R"({"title":"ab","figure":true})", "invalid figure"},
           RefusalCase{R"({"title":"ab","above":0})", "invalid above"},
           RefusalCase{R"({"title":"ab","whole":121})", "invalid whole"},
           RefusalCase{R"({"title":"ab","whole":1.5})", "invalid whole"},
           RefusalCase{R"({"title":"ab","whole":"0x10"})", "invalid whole"},
       }) {
    EXPECT_EQ(ReadBody(c.body).refusal, c.refusal) << c.body;
  }
}

TEST(BodyFields, StoreEachKindsReading) {
  const Read r = ReadBody(
      R"({"TITLE":" äöü ","date":"2024-02-29","figure":"1_000.5","above":"0.5","whole":"+12",)"
      R"("loose":true,"sent":"as is"})");
  ASSERT_EQ(r.refusal, std::nullopt);
  EXPECT_EQ(r.title, "äöü");  // keys match without regard to case; counted, then trimmed
  EXPECT_EQ(r.date, "2024-02-29");
  EXPECT_EQ(r.figure, 1000.5);
  EXPECT_EQ(r.above, 0.5);
  EXPECT_EQ(r.whole, 12);
  EXPECT_EQ(r.loose, 1);  // the loose converter's reading of true
  EXPECT_EQ(r.sent, "as is");

  // Unset members keep the defaults; a loose value that does not read is absent.
  const Read kept = ReadBody(R"({"title":"x","figure":"","whole":null,"loose":"nope"})");
  ASSERT_EQ(kept.refusal, std::nullopt);
  EXPECT_EQ(kept.figure, std::nullopt);
  EXPECT_EQ(kept.whole, 7);
  EXPECT_EQ(kept.above, 5);
  EXPECT_EQ(kept.loose, std::nullopt);
}

}  // namespace
}  // namespace handler
