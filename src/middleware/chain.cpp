#include "middleware/chain.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"

namespace middleware {
namespace {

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
