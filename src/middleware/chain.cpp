#include "middleware/chain.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"

namespace middleware {
namespace {

constexpr std::string_view kEncodeFailure = "error encoding JSON response: ";

// "YYYY-MM-DDTHH:MM:SS" in local time, without fraction or zone.
const std::string& CompletionText(std::time_t when) {
  thread_local base::SecondText completed;
  return base::TextOfSecond(completed, when,
                            [](std::time_t t) { return base::LocalTimeText(t, '-', 'T'); });
}

// Duration text is built backwards from the unit, at the end of a fixed buffer.
struct BackwardText {
  char buffer[40];
  size_t start = sizeof buffer;

  void Prepend(std::string_view text) {
    start -= text.size();
    text.copy(buffer + start, text.size());
  }
  void PrependInteger(uint64_t value) {
    do {
      buffer[--start] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
  }
  // The last `precision` digits of `value` after a point, trailing zeros (and a bare
  // point) left out; returns the whole units that remain.
  uint64_t PrependFraction(uint64_t value, int precision) {
    bool significant = false;
    for (int i = 0; i < precision; ++i) {
      int digit = static_cast<int>(value % 10);
      significant = significant || digit != 0;
      if (significant) buffer[--start] = static_cast<char>('0' + digit);
      value /= 10;
    }
    if (significant) buffer[--start] = '.';
    return value;
  }
  std::string Text() const { return std::string(buffer + start, sizeof buffer - start); }
};

// Appends `text` with every control character written as a percent escape ("\n" as
// %0A, DEL as %7F), so that a decoded path can neither end its log line nor forge the
// next one.
void AppendLogText(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out.push_back('%');
      out.push_back(base::HexDigitOf(byte >> 4, base::HexCase::kUpper));
      out.push_back(base::HexDigitOf(byte, base::HexCase::kUpper));
    } else {
      out.push_back(c);
    }
  }
}

// The access log shows at most this much of a path, so that long paths cannot fill the
// disk with log; a longer one is cut (at a character boundary) and ends in kCutMark.
constexpr std::size_t kLoggedPathLimit = 1024;
constexpr std::string_view kCutMark = "[cut]";

void AppendLoggedPath(std::string& out, std::string_view path) {
  if (path.size() <= kLoggedPathLimit) return AppendLogText(out, path);
  // No character is split; a run of stray continuation bytes is cut anyway.
  AppendLogText(out, path.substr(0, base::Utf8CutPoint(path, kLoggedPathLimit, 3)));
  out.append(kCutMark);
}

}  // namespace

RouteHandler WithDB(db::Pool& pool, Endpoint endpoint) {
  return [&pool, endpoint = std::move(endpoint)](ResponseWriter& w, const Request& r,
                                                 const PathParams& params) {
    endpoint(w, r, pool, params);
  };
}

Handler CORS(Handler next) {
  return [next = std::move(next)](ResponseWriter& w, const Request& r) {
    Headers& headers = w.Header();
    SetHeader(headers, "Access-Control-Allow-Origin", "*");
    SetHeader(headers, "Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    SetHeader(headers, "Access-Control-Allow-Headers", "Content-Type, Authorization");
    SetHeader(headers, "Access-Control-Max-Age", "86400");
    // A preflight is answered here: never routed, never in the access log.
    if (r.method == "OPTIONS") {
      w.WriteHeader(200);
      return;
    }
    next(w, r);
  };
}

Handler Logging(Handler next) {
  return [next = std::move(next)](ResponseWriter& w, const Request& r) {
    auto start = std::chrono::steady_clock::now();
    statusResponseWriter recorder(w);
    next(recorder, r);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The same clock as the log's own prefix: time() may trail system_clock by a tick,
    // which across a second's edge would put the completion after the prefix.
    const std::string& completed = CompletionText(std::time(nullptr));
    std::string line = "[";
    AppendLogText(line, r.method);
    line += "] ";
    AppendLoggedPath(line, r.path);
    line += " " + completed + " " + std::to_string(recorder.statusCode) + " " +
            DurationText(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
    base::LogLine(line);
  };
}

namespace {

// Runs `encode` into `json`, null when there is nothing to encode.
void Encode(JsonText& json, const JsonEncoder& encode) {
  if (encode) {
    encode(json);
  } else {
    AppendNull(json);
  }
}

// A long body of up to this many bytes is kept, piece by piece, while it is built and
// measured, and sent from there: a vehicle's statistics (about 3 MB for 20,000 entries) is
// built once. A longer one (a large listing) is built a second time as it is sent, so that
// its text is never held whole.
constexpr std::uint64_t kKeptBody = std::uint64_t{4} * 1024 * 1024;

// The bytes of all bodies kept at once, across every connection. Without it a hundred
// clients that ask for pages of 3 MB and read nothing would make the server hold 300 MB of
// text; a body that finds the budget spent is built again as it is sent, as a longer one
// is, and only its page is held.
constexpr std::uint64_t kKeptBudget = std::uint64_t{32} * 1024 * 1024;
std::atomic<std::uint64_t> kept_in_process{0};

// What one body has taken of the shared budget, handed back when it goes.
class KeptShare {
 public:
  KeptShare() = default;
  KeptShare(const KeptShare&) = delete;
  KeptShare& operator=(const KeptShare&) = delete;
  ~KeptShare() { GiveBack(); }

  // Takes `bytes` more, unless the budget would be exceeded.
  bool Take(std::uint64_t bytes) {
    std::uint64_t now = kept_in_process.load(std::memory_order_relaxed);
    do {
      if (now + bytes > kKeptBudget) return false;
    } while (!kept_in_process.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    taken_ += bytes;
    return true;
  }
  void GiveBack() {
    kept_in_process.fetch_sub(taken_, std::memory_order_relaxed);
    taken_ = 0;
  }

 private:
  std::uint64_t taken_ = 0;
};

// Writes the body of a reply too long to hold whole: the same text built again, handed to
// the writer piece by piece after its announced length. The first failure to write is
// returned; building goes on (the encoder cannot be stopped) but nothing more is sent.
std::optional<std::string> WriteInPieces(ResponseWriter& w, const JsonEncoder& data,
                                         std::uint64_t size) {
  if (auto failure = w.BeginBody(size)) return failure;
  std::optional<std::string> failure;
  JsonText json;
  json.sink = [&](std::string_view piece) {
    if (!failure) failure = w.WritePiece(piece);
  };
  Encode(json, data);
  json.out.push_back('\n');
  if (!failure) failure = w.WritePiece(json.out);
  return failure;
}

// Writes a body whose pieces were kept while it was built, `last` after them.
std::optional<std::string> WriteKeptPieces(ResponseWriter& w, const std::vector<std::string>& kept,
                                           const std::string& last, std::uint64_t size) {
  if (auto failure = w.BeginBody(size)) return failure;
  for (const std::string& piece : kept) {
    if (auto failure = w.WritePiece(piece)) return failure;
  }
  return w.WritePiece(last);
}

}  // namespace

void WriteJSON(ResponseWriter& w, int status, const JsonEncoder& data) {
  // The body is built before anything goes out, so a value that cannot be written turns
  // into a proper 500 reply rather than a bare status with an empty body. A short body is
  // kept and sent in one piece; a long one in the pieces it was built in, kept up to
  // kKeptBody while the shared budget lasts and otherwise built again as it is sent.
  JsonText json;
  std::uint64_t measured = 0;
  std::vector<std::string> kept;
  KeptShare share;
  bool keeping = true;
  json.sink = [&](std::string_view piece) {
    measured += piece.size();
    if (!keeping) return;
    if (measured <= kKeptBody && share.Take(piece.size())) {
      kept.emplace_back(piece);
      return;
    }
    keeping = false;
    std::vector<std::string>().swap(kept);
    share.GiveBack();
  };
  Encode(json, data);
  if (json.error) {
    base::LogLine(std::string(kEncodeFailure) + *json.error);
    WriteError(w, 500, "failed to encode response");
    return;
  }
  json.out.push_back('\n');
  SetHeader(w.Header(), "Content-Type", "application/json");
  w.WriteHeader(status);
  const std::uint64_t size = measured + json.out.size();
  std::optional<std::string> failure;
  if (measured == 0) {
    failure = w.Write(json.out);
  } else if (keeping) {
    failure = WriteKeptPieces(w, kept, json.out, size);
  } else {
    failure = WriteInPieces(w, data, size);
  }
  if (failure) base::LogLine(std::string(kEncodeFailure) + *failure);
}

void WriteJSONThroughFile(ResponseWriter& w, int status, const JsonEncoder& data, int spool,
                          const std::function<void()>& built) {
  JsonText json;
  std::uint64_t size = 0;
  std::optional<std::string> spool_failure;
  json.sink = [&](std::string_view piece) {
    if (spool_failure) return;
    if (!base::WriteAll(spool, piece)) {
      spool_failure = "spool: " + std::system_category().message(errno);
    }
    size += piece.size();
  };
  Encode(json, data);
  json.out.push_back('\n');
  json.sink(json.out);
  built();
  if (!json.error && !spool_failure && ::lseek(spool, 0, SEEK_SET) != 0) {
    spool_failure = "spool: " + std::system_category().message(errno);
  }
  if (json.error || spool_failure) {
    base::LogLine(std::string(kEncodeFailure) + json.error.value_or(*spool_failure));
    WriteError(w, 500, "failed to encode response");
    return;
  }
  SetHeader(w.Header(), "Content-Type", "application/json");
  w.WriteHeader(status);
  if (auto failure = w.WriteFile(spool, size)) {
    base::LogLine(std::string(kEncodeFailure) + *failure);
  }
}

void WriteJSON(ResponseWriter& w, int status, const JsonMap& data) {
  WriteJSON(w, status, JsonEncoder([&data](JsonText& json) { AppendMap(json, data); }));
}

void WriteError(ResponseWriter& w, int status, std::string_view message) {
  JsonText json;
  JsonObject object = BeginObject(json);
  AppendKey(object, "error");
  AppendString(json, message);
  EndObject(object);
  json.out.push_back('\n');
  SetHeader(w.Header(), "Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(json.out);  // a client that went away is not worth a log line here
}

void WritePlainError(ResponseWriter& w, int status, std::string_view message) {
  SetHeader(w.Header(), "Content-Type", "text/plain; charset=utf-8");
  SetHeader(w.Header(), "X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(message);
  body.push_back('\n');
  (void)w.Write(body);
}

void WriteNotFound(ResponseWriter& w) { WritePlainError(w, 404, "404 page not found"); }

std::string DurationText(std::chrono::nanoseconds elapsed) {
  int64_t count = elapsed.count();
  bool negative = count < 0;
  // Unsigned negation keeps the most negative count representable.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  constexpr uint64_t kMicrosecond = 1000;
  constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
  constexpr uint64_t kSecond = 1000 * kMillisecond;

  if (u == 0) return "0s";
  BackwardText text;
  if (u < kSecond) {
    if (u < kMicrosecond) {
      text.Prepend("ns");
      text.PrependInteger(u);
    } else if (u < kMillisecond) {
      text.Prepend("\xC2\xB5s");  // micro sign U+00B5
      text.PrependInteger(text.PrependFraction(u, 3));
    } else {
      text.Prepend("ms");
      text.PrependInteger(text.PrependFraction(u, 6));
    }
  } else {
    text.Prepend("s");
    uint64_t seconds = text.PrependFraction(u, 9);
    text.PrependInteger(seconds % 60);
    uint64_t minutes = seconds / 60;
    if (minutes > 0) {
      text.Prepend("m");
      text.PrependInteger(minutes % 60);
      uint64_t hours = minutes / 60;
      if (hours > 0) {
        text.Prepend("h");
        text.PrependInteger(hours);
      }
    }
  }
  if (negative) text.Prepend("-");
  return text.Text();
}

}  // namespace middleware
