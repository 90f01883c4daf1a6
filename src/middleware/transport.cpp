#include "middleware/transport.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"

namespace middleware {
namespace {

constexpr std::string_view kEncodeFailure = "error encoding JSON response: ";

// Where spool files go: the working directory, the store's, on disk rather than in memory.
constexpr const char* kSpoolDirectory = ".";

// Runs `encode` into `json`, null when there is nothing to encode.
void Encode(JsonText& json, const JsonEncoder& encode) {
  if (encode) {
    encode(json);
  } else {
    AppendNull(json);
  }
}

void LogFailure(std::string_view prefix, const std::optional<std::string>& failure) {
  if (failure) base::LogLine(std::string(prefix) + *failure);
}

// The bytes of all bodies kept at once: without it a hundred clients that ask for pages of
// 3 MB and read nothing would make the server hold 300 MB of text. And the bytes of all
// spool files at once, so that many clients that read nothing cannot fill the disk either.
std::atomic<std::uint64_t> kept_in_process{0};
std::atomic<std::uint64_t> spooled_in_process{0};

// What one body has taken of a shared budget, handed back when it goes.
class Share {
 public:
  Share(std::atomic<std::uint64_t>& in_use, std::uint64_t budget)
      : in_use_(in_use), budget_(budget) {}
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { GiveBack(); }

  // Takes `bytes` more, unless the budget would be exceeded.
  bool Take(std::uint64_t bytes) {
    std::uint64_t now = in_use_.load(std::memory_order_relaxed);
    do {
      if (now + bytes > budget_) return false;
    } while (!in_use_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    taken_ += bytes;
    return true;
  }
  void GiveBack() {
    in_use_.fetch_sub(taken_, std::memory_order_relaxed);
    taken_ = 0;
  }

 private:
  std::atomic<std::uint64_t>& in_use_;
  std::uint64_t budget_;
  std::uint64_t taken_ = 0;
};

// A body kept in memory, with its share of the budget, until it has been sent.
struct KeptBody {
  std::vector<std::string> pieces;
  Share share{kept_in_process, kKeptBudget};
};

// A spool file with its share of the budget, until its body has been sent.
struct SpoolFile {
  explicit SpoolFile(base::OwnedFile opened) : file(std::move(opened)) {}
  base::OwnedFile file;
  Share share{spooled_in_process, kSpoolBudget};

  // Writes `piece` at the end, within the budget.
  bool Append(std::string_view piece) {
    return share.Take(piece.size()) && base::WriteAll(file.get(), piece);
  }
  int get() const { return file.get(); }
};

// A spool file in kSpoolDirectory; nothing when none can be made.
std::shared_ptr<SpoolFile> OpenSpool() {
  auto opened = base::OpenScratchFile(kSpoolDirectory);
  if (!opened) return nullptr;
  return std::make_shared<SpoolFile>(std::move(*opened));
}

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

// Writes a body kept in pieces.
std::optional<std::string> WriteKeptPieces(ResponseWriter& w, const KeptBody& kept,
                                           std::uint64_t size) {
  if (auto failure = w.BeginBody(size)) return failure;
  for (const std::string& piece : kept.pieces) {
    if (auto failure = w.WritePiece(piece)) return failure;
  }
  return std::nullopt;
}

// Sends the `size` bytes of `spool`, rewound, after the endpoint has returned; the file
// goes with the reply.
// A failure is logged after `failure_prefix`, or not at all when it is empty.
template <class File>
void SendSpoolAfterReturn(ResponseWriter& w, std::shared_ptr<File> spool, std::uint64_t size,
                          std::string_view failure_prefix) {
  w.SendAfterReturn([spool = std::move(spool), size, failure_prefix](ResponseWriter& out) {
    std::optional<std::string> failure = out.WriteFile(spool->get(), size);
    if (!failure_prefix.empty()) LogFailure(failure_prefix, failure);
  });
}

// Where the pieces of a long body go while it is built: kept in memory while it stays
// within kKeptBody and the shared budget, then into a spool file (the kept pieces first).
// With no spool to be had, nothing more is kept and the body is built again as it is sent.
class BodyPieces {
 public:
  enum class Place { kKept, kSpool, kNowhere };

  void Take(std::string_view piece) {
    measured_ += piece.size();
    if (place_ == Place::kKept && measured_ <= kKeptBody && kept_->share.Take(piece.size())) {
      kept_->pieces.emplace_back(piece);
      return;
    }
    if (place_ == Place::kKept) MoveToSpool();
    if (place_ == Place::kSpool && !spool_->Append(piece)) place_ = Place::kNowhere;
  }

  std::uint64_t measured() const { return measured_; }
  Place place() const { return place_; }
  std::shared_ptr<KeptBody> kept() const { return kept_; }
  // The spool rewound for reading; nothing when it cannot be.
  std::shared_ptr<SpoolFile> Rewound() const {
    if (place_ != Place::kSpool || ::lseek(spool_->get(), 0, SEEK_SET) != 0) return nullptr;
    return spool_;
  }

 private:
  void MoveToSpool() {
    place_ = Place::kNowhere;
    spool_ = OpenSpool();
    if (spool_) {
      place_ = Place::kSpool;
      for (const std::string& kept : kept_->pieces) {
        if (place_ == Place::kSpool && !spool_->Append(kept)) place_ = Place::kNowhere;
      }
    }
    kept_ = std::make_shared<KeptBody>();
  }

  std::uint64_t measured_ = 0;
  Place place_ = Place::kKept;
  std::shared_ptr<KeptBody> kept_ = std::make_shared<KeptBody>();
  std::shared_ptr<SpoolFile> spool_;
};

}  // namespace

void WriteJSON(ResponseWriter& w, int status, const JsonEncoder& data) {
  // The body is built before anything goes out, so a value that cannot be written turns
  // into a proper 500 reply rather than a bare status with an empty body. A short body is
  // sent in one piece at once; a long one is kept or spooled in the pieces it was built in
  // and sent once the endpoint has let go of what it was built from.
  JsonText json;
  BodyPieces pieces;
  json.sink = [&pieces](std::string_view piece) { pieces.Take(piece); };
  Encode(json, data);
  if (json.error) {
    base::LogLine(std::string(kEncodeFailure) + *json.error);
    WriteError(w, 500, "failed to encode response");
    return;
  }
  json.out.push_back('\n');
  SetHeader(w.Header(), "Content-Type", "application/json");
  w.WriteHeader(status);
  if (pieces.measured() == 0) return LogFailure(kEncodeFailure, w.Write(json.out));
  const std::uint64_t size = pieces.measured() + json.out.size();
  pieces.Take(json.out);
  if (pieces.place() == BodyPieces::Place::kKept) {
    w.SendAfterReturn([kept = pieces.kept(), size](ResponseWriter& out) {
      LogFailure(kEncodeFailure, WriteKeptPieces(out, *kept, size));
    });
  } else if (auto spool = pieces.Rewound()) {
    SendSpoolAfterReturn(w, std::move(spool), size, kEncodeFailure);
  } else {
    LogFailure(kEncodeFailure, WriteInPieces(w, data, size));
  }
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
  // The reply keeps its own descriptor of the file, which the caller may close.
  const int kept = json.error || spool_failure ? -1 : ::dup(spool);
  if (!json.error && !spool_failure && kept < 0) {
    spool_failure = "spool: " + std::system_category().message(errno);
  }
  if (json.error || spool_failure) {
    base::LogLine(std::string(kEncodeFailure) + json.error.value_or(*spool_failure));
    WriteError(w, 500, "failed to encode response");
    return;
  }
  SetHeader(w.Header(), "Content-Type", "application/json");
  w.WriteHeader(status);
  SendSpoolAfterReturn(w, std::make_shared<base::OwnedFile>(kept), size, kEncodeFailure);
}

void WriteBody(ResponseWriter& w, std::string_view body) {
  if (body.size() > kBodyPiece) {
    auto spool = OpenSpool();
    if (spool && spool->Append(body) && ::lseek(spool->get(), 0, SEEK_SET) == 0) {
      return SendSpoolAfterReturn(w, std::move(spool), body.size(), "");
    }
  }
  (void)w.Write(body);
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

}  // namespace middleware
