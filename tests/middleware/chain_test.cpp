/*
 * Runs the request wrappers and the reply writers on writers that keep status, headers and body in
 * memory, then compares what was kept with the exact bytes expected. Log lines go to stderr, so a
 * test that checks them starts the capture before the call and takes the text right after it.
 * Subclasses of the recording writer note the announced length and piece sizes, fail a write, or
 * start another reply in the middle of one. Some encoders count their own runs, which shows
 * whether a body was built more than once.
 */
#include "middleware/chain.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "db/store.h"

namespace middleware {
namespace {

using std::chrono::nanoseconds;

// The CORS test compares the number of reply headers with this list as well as the values, so a
// header added to the wrapper has to be added here too.
const std::vector<HeaderField> kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type, Authorization"},
    {"Access-Control-Max-Age", "86400"},
};

// Turns a missing header into "<unset>", so a comparison fails with readable text where
// dereferencing the null from GetHeader would crash the test run.
std::string HeaderOr(const Headers& headers, std::string_view name) {
  const std::string* value = GetHeader(headers, name);
  return value ? *value : "<unset>";
}

Request MakeRequest(std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

// True when `text` has the form of `shape`, where each '9' stands for one digit.
bool Shaped(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool ok = shape[i] == '9' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Twenty characters, the last a space, so the message begins directly after it.
constexpr std::string_view kLogPrefixShape = "9999/99/99 99:99:99 ";

// The log line's message after the standard prefix, or "<malformed>".
std::string LoggedMessage(const std::string& log) {
  if (log.size() < kLogPrefixShape.size() ||
      !Shaped(std::string_view(log).substr(0, kLogPrefixShape.size()), kLogPrefixShape)) {
    return "<malformed>";
  }
  // The message keeps its final line feed, which is why the expected texts end in "\n".
  return log.substr(kLogPrefixShape.size());
}

// Digits, at most one point with digits after it, and one of the duration units.
bool IsDurationText(std::string_view text) {
  // "s" also ends the other three units, so a failed parse moves on to the next unit instead of
  // returning. "1.5ms" passes at "ms"; "1m2.5s" fails at "s", because the part before the point,
  // "1m2", is not all digits, so durations of a minute or more are refused.
  for (std::string_view unit : {"ns", "\xC2\xB5s", "ms", "s"}) {
    if (text.size() <= unit.size() || !text.ends_with(unit)) continue;
    std::string_view number = text.substr(0, text.size() - unit.size());
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    // Without a point the fraction counts as "0" and passes; "5.s" leaves it empty and is refused,
    // and "1.2.3s" leaves "2.3", which fails too.
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : number.substr(point + 1);
    auto digits = [](std::string_view d) {
      return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (digits(whole) && digits(fraction)) return true;
  }
  return false;
}

// Records every request the inner handler sees.
struct Spy {
  std::vector<Request> seen;
  // The handler keeps a pointer to this Spy, so the Spy has to outlive it; the request is stored
  // as a copy and can be read after the call.
  Handler Reply(int status) {
    return [this, status](ResponseWriter& w, const Request& r) {
      seen.push_back(r);
      w.WriteHeader(status);
    };
  }
};

// A writer whose body writes fail like a client that went away.
class BrokenWriter : public RecordingWriter {
 public:
  // The bytes are recorded before the error is returned, so a test can check both what was sent
  // and how the failure was reported.
  std::optional<std::string> Write(std::string_view bytes) override {
    RecordingWriter::Write(bytes);
    return "write tcp: broken pipe";
  }
};

TEST(MiddlewareHeaders, SetReplacesWithoutRegardToCaseAndKeepsPlace) {
  Headers headers;
  SetHeader(headers, "Content-Type", "text/html");
  SetHeader(headers, "X-Other", "1");
  SetHeader(headers, "content-type", "application/json");
  ASSERT_EQ(headers.fields.size(), 2u);
  EXPECT_EQ(headers.fields[0].value, "application/json");
  EXPECT_EQ(headers.fields[1].name, "X-Other");
  EXPECT_EQ(HeaderOr(headers, "CONTENT-TYPE"), "application/json");
  EXPECT_EQ(GetHeader(headers, "Content-Length"), nullptr);
}

TEST(MiddlewareWithDB, HandsTheEndpointThePoolWithTheRequestItselfAndItsParameters) {
  auto opened = db::Pool::Open(":memory:");  // opens no connection until first use
  ASSERT_TRUE(opened.ok());
  db::Pool& pool = **opened;
  const Request original = MakeRequest("GET", "/api/vehicles/7");
  const PathParams params{{{"id", "7"}}};
  // Addresses are kept rather than values, since a copy with equal contents would pass a
  // comparison of values.
  const Request* seen_request = nullptr;
  const db::Pool* seen_pool = nullptr;
  const PathParams* seen_params = nullptr;
  RouteHandler route =
      WithDB(pool, [&](ResponseWriter& w, const Request& r, db::Pool& p, const PathParams& path) {
        seen_request = &r;
        seen_pool = &p;
        seen_params = &path;
        w.WriteHeader(204);
      });
  RecordingWriter w;
  route(w, original, params);

  EXPECT_EQ(seen_request, &original);  // not a copy
  EXPECT_EQ(seen_pool, &pool);
  EXPECT_EQ(seen_params, &params);
  EXPECT_EQ(w.status, 204);
}

struct CorsCase {
  std::string name;
  std::string method;
  bool preflight;
};
// GoogleTest finds this by the parameter's type and prints the case name in failure messages
// instead of a dump of the bytes.
void PrintTo(const CorsCase& c, std::ostream* os) { *os << c.name; }

class MiddlewareCors : public testing::TestWithParam<CorsCase> {};

TEST_P(MiddlewareCors, SetsHeadersAndAnswersOnlyExactOptions) {
  Spy spy;
  RecordingWriter w;
  // An origin set earlier under a lower-case name would survive as a fifth field if the wrapper
  // appended instead of replacing; the size check below would then see 5 instead of 4.
  SetHeader(w.headers, "access-control-allow-origin", "https://example.org");
  testing::internal::CaptureStderr();
  // Logging sits inside CORS, so a request that CORS answers itself leaves no access line; in the
  // other order the preflight would be logged. The inner 202 differs from the 200 of a preflight
  // reply, which tells the two sources apart.
  CORS(Logging(spy.Reply(202)))(w, MakeRequest(GetParam().method, "/api/nothing"));
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(w.headers.fields.size(), kCorsHeaders.size());  // the earlier origin replaced
  for (const HeaderField& want : kCorsHeaders) {
    EXPECT_EQ(HeaderOr(w.headers, want.name), want.value) << want.name;
  }
  if (GetParam().preflight) {
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "");
    EXPECT_EQ(log, "");
  } else {
    EXPECT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(w.status, 202);
    EXPECT_NE(log, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MiddlewareCors,
                         testing::Values(CorsCase{"Options", "OPTIONS", true},
                                         CorsCase{"LowerCaseOptions", "options", false},
                                         CorsCase{"Get", "GET", false},
                                         CorsCase{"Delete", "DELETE", false}),
                         [](const auto& info) { return info.param.name; });

struct LoggingCase {
  std::string name;
  Handler handler;
  int want_status;
};
void PrintTo(const LoggingCase& c, std::ostream* os) { *os << c.name; }

class MiddlewareLogging : public testing::TestWithParam<LoggingCase> {};

TEST_P(MiddlewareLogging, WritesOneAccessLineAfterTheReply) {
  RecordingWriter w;
  testing::internal::CaptureStderr();
  Logging(GetParam().handler)(w, MakeRequest("POST", "/api/logs"));
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(w.status, GetParam().want_status);  // the reply reached the real writer
  // Stops the test on an empty log too, where `log.size() - 1` below would wrap round to the
  // largest size and the loop would never end.
  ASSERT_TRUE(log.ends_with("\n")) << log;
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < log.size() - 1) {
    // The last field has no space after it, so `find` gives npos and the minimum ends the field
    // before the line feed. Two spaces in a row would yield an empty field and break the count of
    // seven.
    size_t end = std::min(log.find(' ', start), log.size() - 1);
    fields.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  // Date, time, method, path, completion time, status and duration; the indexes below depend on
  // this count, hence an assertion that stops the test.
  ASSERT_EQ(fields.size(), 7u) << log;
  EXPECT_TRUE(Shaped(fields[0] + " " + fields[1] + " ", kLogPrefixShape)) << log;
  EXPECT_EQ(fields[2], "[POST]");
  EXPECT_EQ(fields[3], "/api/logs");
  EXPECT_TRUE(Shaped(fields[4], "9999-99-99T99:99:99")) << log;
  EXPECT_EQ(fields[5], std::to_string(GetParam().want_status));
  EXPECT_TRUE(IsDurationText(fields[6])) << log;
  // The completion time is local time like the log's own prefix (TZ is UTC+14 under
  // ctest), taken just before it: the same second, or the one before.
  std::tm logged{};
  // strptime fills in just the fields named in its format, while timegm reads others as well, so
  // both structs start zeroed.
  std::tm completed{};
  ASSERT_NE(strptime((fields[0] + " " + fields[1]).c_str(), "%Y/%m/%d %H:%M:%S", &logged), nullptr);
  ASSERT_NE(strptime(fields[4].c_str(), "%Y-%m-%dT%H:%M:%S", &completed), nullptr);
  // timegm reads both as UTC whatever TZ is, so a shared offset drops out of the difference: a
  // completion at 10:00:00 with a prefix of 10:00:01 gives 1. Under UTC+14 a completion time
  // written in UTC would give about 50400.
  auto gap = timegm(&logged) - timegm(&completed);
  EXPECT_TRUE(gap == 0 || gap == 1) << log;
}

// The first handler never sets a status, so the writer and the access line both have to arrive at
// 200 by themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, MiddlewareLogging,
    testing::Values(
        LoggingCase{"BodyWithoutStatusIs200",
                    [](ResponseWriter& w, const Request&) { (void)w.Write("{}\n"); }, 200},
        LoggingCase{
            "Created",
            [](ResponseWriter& w, const Request&) {
              WriteJSON(w, 201, JsonMap{{"success", [](JsonText& j) { AppendBool(j, true); }}});
            },
            201},
        LoggingCase{"NotFound", [](ResponseWriter& w, const Request&) { WriteNotFound(w); }, 404}),
    [](const auto& info) { return info.param.name; });

struct LoggedPathCase {
  std::string name;
  std::string path;
  std::string want;  // the path as the access line shows it
};
void PrintTo(const LoggedPathCase& c, std::ostream* os) { *os << c.name; }

class MiddlewareLoggedPath : public testing::TestWithParam<LoggedPathCase> {};

// A path is logged up to its first KiB, cut at a character boundary and marked as cut,
// so that one request cannot write more than about a KiB of log.
TEST_P(MiddlewareLoggedPath, ShowsAtMostOneKiB) {
  RecordingWriter w;
  testing::internal::CaptureStderr();
  Logging([](ResponseWriter& w, const Request&) { WriteNotFound(w); })(
      w, MakeRequest("GET", GetParam().path));
  std::string log = testing::internal::GetCapturedStderr();
  std::string message = LoggedMessage(log);
  // The trailing space pins the end of the logged path; without it the whole 1 KiB path would also
  // match a line that wrongly adds "[cut]".
  const std::string head = "[GET] " + GetParam().want + " ";
  EXPECT_EQ(message.substr(0, head.size()), head);
  // A line feed in the path has to come out escaped, or one request would spread over several log
  // lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// The two-byte character in NoCharacterSplit takes bytes 1024 and 1025, so the cut falls back to
// 1023 instead of leaving half of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MiddlewareLoggedPath,
    testing::Values(LoggedPathCase{"OneKiBWhole", std::string(1024, 'a'), std::string(1024, 'a')},
                    LoggedPathCase{"OneByteMoreIsCut", std::string(1025, 'a'),
                                   std::string(1024, 'a') + "[cut]"},
                    LoggedPathCase{"OneMiBIsCut", std::string(1 << 20, 'a'),
                                   std::string(1024, 'a') + "[cut]"},
                    LoggedPathCase{"NoCharacterSplit", std::string(1023, 'a') + "\xC3\xA9",
                                   std::string(1023, 'a') + "[cut]"},
                    LoggedPathCase{"EscapesCountAsOneByte", std::string(2000, '\n'),
                                   [] {
                                     // The limit counts bytes of the path before escaping: 1024 of
                                     // the 2000 line feeds are kept, and each is logged as three
                                     // characters, 3072 in total.
                                     std::string escaped;
                                     for (int i = 0; i < 1024; ++i) escaped += "%0A";
                                     return escaped + "[cut]";
                                   }()}),
    [](const auto& info) { return info.param.name; });

struct DurationCase {
  std::string name;
  nanoseconds elapsed;
  std::string want;
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class MiddlewareDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(MiddlewareDuration, WritesTheDurationText) {
  EXPECT_EQ(DurationText(GetParam().elapsed), GetParam().want);
}

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Below a second the largest unit that gives a whole part of at least 1 is used, and trailing
// zeros of the fraction are dropped: 1,234,500 ns is 1.2345ms. From a minute on the lower units
// are written even when zero, as in 1h0m5s, and hours run on past a day, as in 100h0m0s. The most
// negative count is a case of its own because its magnitude, one more than the largest positive
// one, does not fit in int64_t and a plain negation would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, MiddlewareDuration,
    testing::Values(DurationCase{"Zero", nanoseconds(0), "0s"},
                    DurationCase{"OneNanosecond", nanoseconds(1), "1ns"},
                    DurationCase{"BelowMicrosecond", nanoseconds(999), "999ns"},
                    DurationCase{"Microsecond", microseconds(1), "1\xC2\xB5s"},
                    DurationCase{"Microseconds", nanoseconds(1500), "1.5\xC2\xB5s"},
                    DurationCase{"MicrosecondsFull", nanoseconds(250'001), "250.001\xC2\xB5s"},
                    DurationCase{"Milliseconds", nanoseconds(1'234'500), "1.2345ms"},
                    DurationCase{"MillisecondsFull", nanoseconds(999'999'999), "999.999999ms"},
                    DurationCase{"Second", seconds(1), "1s"},
                    DurationCase{"Seconds", milliseconds(2500), "2.5s"},
                    DurationCase{"SecondsFull", nanoseconds(1'000'000'001), "1.000000001s"},
                    DurationCase{"Minute", minutes(1), "1m0s"},
                    DurationCase{"MinuteAndSeconds", milliseconds(62'500), "1m2.5s"},
                    DurationCase{"HourAndSeconds", seconds(3605), "1h0m5s"},
                    DurationCase{"ManyHours", hours(100), "100h0m0s"},
                    DurationCase{"Negative", -milliseconds(1500), "-1.5s"},
                    DurationCase{"Longest", nanoseconds(std::numeric_limits<int64_t>::max()),
                                 "2562047h47m16.854775807s"},
                    DurationCase{"MostNegative", nanoseconds(std::numeric_limits<int64_t>::min()),
                                 "-2562047h47m16.854775808s"}),
    [](const auto& info) { return info.param.name; });

TEST(MiddlewareWriteJSON, SetsTypeStatusAndWritesTheBody) {
  RecordingWriter w;
  SetHeader(w.headers, "Content-Type", "text/plain");
  testing::internal::CaptureStderr();
  WriteJSON(w, 201,
            JsonMap{{"success", [](JsonText& j) { AppendBool(j, true); }},
                    {"data", [](JsonText& j) { AppendString(j, "a&b"); }}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w.status, 201);
  EXPECT_EQ(w.headers.fields.size(), 1u);
  EXPECT_EQ(HeaderOr(w.headers, "Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"data\":\"a\\u0026b\",\"success\":true}\n");
}

struct EncodeFailureCase {
  std::string name;
  double value;
  std::string logged;
};
void PrintTo(const EncodeFailureCase& c, std::ostream* os) { *os << c.name; }

class MiddlewareWriteJSONFailure : public testing::TestWithParam<EncodeFailureCase> {};

// Encoding fails before anything is sent, so the requested 200 can still become a 500, and no part
// of the broken body shows up in front of the error object.
TEST_P(MiddlewareWriteJSONFailure, AnswersA500AndLogsTheValue) {
  RecordingWriter w;
  double value = GetParam().value;
  testing::internal::CaptureStderr();
  WriteJSON(w, 200,
            JsonMap{{"data", [value](JsonText& j) { AppendReal(j, value); }},
                    {"success", [](JsonText& j) { AppendBool(j, true); }}});
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(HeaderOr(w.headers, "Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"error\":\"failed to encode response\"}\n");
  EXPECT_EQ(LoggedMessage(log), "error encoding JSON response: " + GetParam().logged + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MiddlewareWriteJSONFailure,
    testing::Values(EncodeFailureCase{"PlusInf", std::numeric_limits<double>::infinity(),
                                      "json: unsupported value: +Inf"},
                    EncodeFailureCase{"MinusInf", -std::numeric_limits<double>::infinity(),
                                      "json: unsupported value: -Inf"},
                    EncodeFailureCase{"NaN", std::nan(""), "json: unsupported value: NaN"}),
    [](const auto& info) { return info.param.name; });

// By the time a write fails the body has already been encoded, so no error object takes its place;
// the writer's own error text ends up in the log line.
TEST(MiddlewareWriteJSON, LogsAFailedWrite) {
  BrokenWriter w;
  testing::internal::CaptureStderr();
  WriteJSON(w, 200, [](JsonText& j) { AppendInt(j, 1); });
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.body, "1\n");
  EXPECT_EQ(LoggedMessage(log), "error encoding JSON response: write tcp: broken pipe\n");
}

// Records how a body arrives: the length announced and the size of each piece.
class PieceWriter : public RecordingWriter {
 public:
  std::optional<std::string> BeginBody(std::optional<std::uint64_t> size) override {
    announced = size;
    return std::nullopt;
  }
  std::optional<std::string> WritePiece(std::string_view piece) override {
    pieces.push_back(piece.size());
    return RecordingWriter::WritePiece(piece);
  }

  // Two levels: the outer one is empty while BeginBody has not been called, the inner one when it
  // was called without a length.
  std::optional<std::optional<std::uint64_t>> announced;
  std::vector<std::size_t> pieces;
};

TEST(MiddlewareWriteJSON, WritesALongListInPiecesOfItsAnnouncedLength) {
  // Each "<" is escaped to six bytes, so an item takes 242 bytes with its quotes and the whole
  // body 4,860,002 with commas, brackets and line feed.
  std::vector<std::string> items(20'000, std::string(40, '<'));
  auto list = [&items](JsonText& j) {
    j.out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) j.out.push_back(',');
      AppendString(j, items[i]);
      FlushIfFull(j, kBodyPiece);
    }
    j.out.push_back(']');
  };
  PieceWriter w;
  WriteJSON(w, 200, list);

  EXPECT_EQ(w.body, EncodeJson(list).text);
  ASSERT_TRUE(w.announced && *w.announced);
  EXPECT_EQ(**w.announced, w.body.size());
  ASSERT_GT(w.pieces.size(), 2u);
  // The encoder offers a flush after each item, and an item with its comma is 243 bytes, so the
  // overshoot of a piece stays well under 1024.
  for (std::size_t piece : w.pieces) EXPECT_LT(piece, kBodyPiece + 1024);
}

// A long body of a few MB (a vehicle's statistics) is built once and sent from the pieces
// kept meanwhile; a longer one is built once too, into a spool file it is sent from.
TEST(MiddlewareWriteJSON, BuildsALongBodyOnceKeptOrSpooled) {
  for (const auto& [items, builds] : {std::pair{20'000, 1}, std::pair{150'000, 1}}) {
    int built = 0;
    auto list = [&built, count = items](JsonText& j) {
      ++built;
      j.out.push_back('[');
      for (int i = 0; i < count; ++i) {
        if (i > 0) j.out.push_back(',');
        AppendString(j, "2024-05-01T10:00:00Z <" + std::to_string(i));
        FlushIfFull(j, kBodyPiece);
      }
      j.out.push_back(']');
    };
    PieceWriter w;
    WriteJSON(w, 200, list);
    // Has to come before EncodeJson below, which runs the same encoder again and raises `built` to
    // 2.
    EXPECT_EQ(built, builds) << items;

    const std::string want = EncodeJson(list).text;
    EXPECT_EQ(w.body, want) << items;
    ASSERT_TRUE(w.announced && *w.announced);
    EXPECT_EQ(**w.announced, want.size());
    EXPECT_GT(w.pieces.size(), 2u);
  }
}

// Calls `then` when the first piece of a body arrives, before taking it.
class NestingWriter : public PieceWriter {
 public:
  explicit NestingWriter(std::function<void()> then) : then_(std::move(then)) {}
  std::optional<std::string> WritePiece(std::string_view piece) override {
    // Exchanging empties the member before the call, so later pieces find nothing to run and the
    // callback fires once per writer.
    if (then_) std::exchange(then_, nullptr)();
    return PieceWriter::WritePiece(piece);
  }

 private:
  std::function<void()> then_;
};

// Bodies kept while they are sent share one budget: with bodies of 3.5 MB held by readers
// that have not taken them, a further one goes to a spool file, and arrives the same; once
// they are sent, a body is kept again. Each is built once.
TEST(MiddlewareWriteJSON, KeepsLongBodiesOnlyWithinASharedBudget) {
  // Makes an encoder that counts its runs in the caller's variable; it holds a reference, so that
  // variable has to outlive the encoder.
  auto body = [](int& built) {
    return [&built](JsonText& j) {
      ++built;
      j.out.push_back('[');
      for (int i = 0; i < 35'000; ++i) {
        if (i > 0) j.out.push_back(',');
        AppendString(j, std::string(98, 'x'));
        FlushIfFull(j, kBodyPiece);
      }
      j.out.push_back(']');
    };
  };
  constexpr int kBodies = 12;
  std::vector<int> builds(kBodies, 0);
  // The lambda calls itself through this std::function. A call starts the next reply when its own
  // first piece arrives, so once n = 11 is reached twelve bodies of 3.5 MB are under way at once,
  // about 42 MB; they then finish from 11 back to 0.
  std::function<void(int)> send_from = [&](int n) {
    NestingWriter w([&] {
      if (n + 1 < kBodies) send_from(n + 1);
    });
    WriteJSON(w, 200, body(builds[n]));
    // 35,000 items of 100 bytes with quotes, 34,999 commas, two brackets and a line feed make
    // 3,535,002.
    EXPECT_EQ(w.body.size(), 3'535'002u) << n;
  };
  send_from(0);
  EXPECT_EQ(builds, std::vector<int>(kBodies, 1));

  int built = 0;
  PieceWriter w;
  WriteJSON(w, 200, body(built));
  EXPECT_EQ(built, 1);
}

TEST(MiddlewareWriteJSON, SendsAShortBodyWhole) {
  PieceWriter w;
  WriteJSON(w, 200, [](JsonText& j) { AppendString(j, std::string(1000, 'x')); });
  // An empty `announced` means BeginBody was not called: the 1000 letters, two quotes and a line
  // feed, 1003 bytes, go out without being cut in pieces.
  EXPECT_FALSE(w.announced);
  EXPECT_TRUE(w.pieces.empty());
  EXPECT_EQ(w.body.size(), 1003u);
}

// The body goes through the file whole before anything is sent, and leaves it as WriteJSON
// would have sent it; a file that cannot take it is answered like a body that cannot be
// built. Either way `built` runs once, before the reply.
TEST(MiddlewareWriteJSONThroughFile, SendsTheWholeBodyOnlyOnceItIsBuilt) {
  auto list = [](JsonText& j) {
    j.out.push_back('[');
    for (int i = 0; i < 20'000; ++i) {
      if (i > 0) j.out.push_back(',');
      AppendString(j, std::to_string(i) + " <");
      FlushIfFull(j, kBodyPiece);
    }
    j.out.push_back(']');
  };
  auto spool = base::OpenScratchFile(::testing::TempDir());
  ASSERT_TRUE(spool) << spool.error().message;
  PieceWriter w;
  int built = 0;
  WriteJSONThroughFile(w, 200, list, spool->get(), [&] {
    ++built;
    // A status still unset here shows that the reply had not begun when the callback ran.
    EXPECT_FALSE(w.status);
  });
  EXPECT_EQ(built, 1);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(HeaderOr(w.headers, "Content-Type"), "application/json");
  EXPECT_EQ(w.body, EncodeJson(list).text);
  ASSERT_TRUE(w.announced && *w.announced);
  EXPECT_EQ(**w.announced, w.body.size());

  // A descriptor opened for reading refuses a write with EBADF, which is the "Bad file descriptor"
  // expected in the log below.
  base::OwnedFile read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  RecordingWriter refused;
  testing::internal::CaptureStderr();
  WriteJSONThroughFile(refused, 200, list, read_only.get(), [&] { ++built; });
  const std::string log = testing::internal::GetCapturedStderr();
  // The count goes from 1 to 2: the callback also runs when the file refused the body.
  EXPECT_EQ(built, 2);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "{\"error\":\"failed to encode response\"}\n");
  EXPECT_EQ(LoggedMessage(log), "error encoding JSON response: spool: Bad file descriptor\n");
}

TEST(MiddlewareWriteError, WritesTheEscapedMessageAndNeverLogs) {
  BrokenWriter w;
  SetHeader(w.headers, "content-type", "text/html");
  testing::internal::CaptureStderr();
  WriteError(w, 400, "invalid \"id\" <1>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.headers.fields.size(), 1u);
  EXPECT_EQ(HeaderOr(w.headers, "Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"error\":\"invalid \\\"id\\\" \\u003c1\\u003e\"}\n");
}

// Three fields remain: the origin is kept, the content type replaced and nosniff added.
TEST(MiddlewareNotFound, WritesThePlainTextReplyKeepingOtherHeaders) {
  RecordingWriter w;
  SetHeader(w.headers, "Access-Control-Allow-Origin", "*");
  SetHeader(w.headers, "Content-Type", "application/json");
  WriteNotFound(w);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  EXPECT_EQ(w.headers.fields.size(), 3u);
  EXPECT_EQ(HeaderOr(w.headers, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(HeaderOr(w.headers, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(HeaderOr(w.headers, "X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace middleware
