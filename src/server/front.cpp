#include "server/front.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "middleware/chain.h"
#include "server/http_date.h"

namespace server {
namespace {

// The kinds of file the front end is made of, by extension, with their Content-Type.
// Nothing else below frontend/ is served: not its README, nor a stray backup or editor
// file; a new kind of asset needs its line here.
constexpr std::pair<std::string_view, std::string_view> kServedTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
};

std::optional<std::string_view> ServedType(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = file_name.substr(dot + 1);
  for (const auto& [known, type] : kServedTypes) {
    if (base::EqualsIgnoringAsciiCase(extension, known)) return type;
  }
  return std::nullopt;
}

}  // namespace

void simpleMux::HandleFunc(std::string method, std::string pattern, middleware::Handler handler) {
  routes.push_back(route{std::move(method), std::move(pattern), std::move(handler)});
}

void simpleMux::addHandler(middleware::Handler h) { api = std::move(h); }

void simpleMux::ServeHTTP(middleware::ResponseWriter& w, const middleware::Request& r) const {
  for (const route& candidate : routes) {
    if (candidate.method == r.method && matchPattern(candidate.pattern, r.path)) {
      candidate.handler(w, r);
      return;
    }
  }
  if (api) {
    api(w, r);
    return;
  }
  middleware::WriteNotFound(w);
}

bool matchPattern(std::string_view pattern, std::string_view path) {
  if (path == pattern) return true;
  if (pattern.empty() || pattern.back() != '*') return false;
  pattern.remove_suffix(1);
  return path.substr(0, pattern.size()) == pattern;
}

std::string_view staticRest(std::string_view path) {
  return path.starts_with(kStaticPrefix) ? path.substr(kStaticPrefix.size()) : std::string_view();
}

middleware::Handler handleStaticPrefix(middleware::Handler h) {
  return [h = std::move(h)](middleware::ResponseWriter& w, const middleware::Request& r) {
    if (!staticRest(r.path).empty()) {
      h(w, r);
      return;
    }
    middleware::WriteNotFound(w);
  };
}

void staticHandler(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::string_view rest = staticRest(r.path);
  std::optional<std::string> relative = resolveBelowRoot(rest);
  if (rest.empty() || !relative) {
    middleware::WriteNotFound(w);
    return;
  }
  std::string file(kFrontendDir);
  if (!relative->empty()) file += "/" + *relative;
  middleware::Headers extra;
  // The service worker may control the whole app, not only the pages below /static/.
  if (*relative == "sw.js") middleware::SetHeader(extra, "Service-Worker-Allowed", "/");
  serveFile(w, r, file, extra);
}

void rootHandler(middleware::ResponseWriter& w, const middleware::Request& r) {
  serveFile(w, r, std::string(kIndexFile));
}

std::optional<std::string> resolveBelowRoot(std::string_view rest) {
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> segments;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string resolved;
  for (std::string_view segment : segments) {
    if (!resolved.empty()) resolved.push_back('/');
    resolved.append(segment);
  }
  return resolved;
}

namespace {

// Owns one open file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class OpenOutcome { kOpened, kNotFound, kForbidden, kFailed };

// Opens `path` for reading and reads its status. O_NONBLOCK keeps a FIFO in the
// directory from blocking the open; it changes nothing for regular files.
OpenOutcome Open(const std::string& path, FileDescriptor& fd, struct stat& info) {
  fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP) {
      return OpenOutcome::kNotFound;
    }
    if (errno == EACCES || errno == EPERM) return OpenOutcome::kForbidden;
    return OpenOutcome::kFailed;
  }
  if (::fstat(fd.get(), &info) != 0) return OpenOutcome::kFailed;
  return OpenOutcome::kOpened;
}

// Whether the open file `opened`, reached at `path`, lies inside the front-end directory
// once every symbolic link is resolved: `frontend` itself may be a link, but no link
// below it may lead out. The file found at the resolved path must be the one that is
// open, so that a link swapped in between cannot slip through.
bool InsideFrontend(const std::string& path, const struct stat& opened) {
  char root[PATH_MAX];
  char resolved[PATH_MAX];
  if (::realpath(std::string(kFrontendDir).c_str(), root) == nullptr ||
      ::realpath(path.c_str(), resolved) == nullptr) {
    return false;
  }
  std::string_view root_text(root), file(resolved);
  if (root_text == "/") root_text = "";
  if (file.size() <= root_text.size() + 1 || !file.starts_with(root_text) ||
      file[root_text.size()] != '/') {
    return false;
  }
  // What a link leads to must be a file the front end serves as well.
  if (!isServedPath(file.substr(root_text.size() + 1))) return false;
  struct stat found {};
  return ::stat(resolved, &found) == 0 && found.st_dev == opened.st_dev &&
         found.st_ino == opened.st_ino;
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the client's copy, dated by If-Modified-Since, is as new as `modified`. An
// unreadable date is no condition.
bool NotModifiedSince(const middleware::Request& r, std::time_t modified) {
  const std::string* since = middleware::GetHeader(r.headers, "If-Modified-Since");
  if (since == nullptr || r.method != "GET") return false;
  std::optional<std::time_t> date = ParseHttpDate(*since);
  return date && *date >= modified;
}

}  // namespace

void serveFile(middleware::ResponseWriter& w, const middleware::Request& r, const std::string& file,
               const middleware::Headers& extra) {
  std::string path = file;
  FileDescriptor fd;
  struct stat info {};
  OpenOutcome outcome = Open(path, fd, info);
  if (outcome == OpenOutcome::kOpened && S_ISDIR(info.st_mode)) {
    path += "/index.html";
    outcome = Open(path, fd, info);
  }
  switch (outcome) {
    case OpenOutcome::kOpened:
      break;
    case OpenOutcome::kNotFound:
      middleware::WriteNotFound(w);
      return;
    case OpenOutcome::kForbidden:
      middleware::WritePlainError(w, 403, "403 Forbidden");
      return;
    case OpenOutcome::kFailed:
      middleware::WritePlainError(w, 500, "500 Internal Server Error");
      return;
  }
  // Directories without an index, FIFOs, devices and sockets are not served, nor are
  // dotfiles and kinds of file the app does not use, nor anything a link leads to outside
  // the front end.
  if (!S_ISREG(info.st_mode) || !isServedPath(path) || !InsideFrontend(path, info)) {
    middleware::WriteNotFound(w);
    return;
  }
  // Browsers ask again on every use (no-cache) and an unchanged file costs no body;
  // the fields below hold for 200 and 304 alike.
  middleware::Headers& headers = w.Header();
  middleware::SetHeader(headers, "Cache-Control", "no-cache");
  middleware::SetHeader(headers, "Last-Modified", FormatHttpDate(info.st_mtim.tv_sec));
  middleware::SetHeader(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy));
  middleware::SetHeader(headers, "X-Content-Type-Options", "nosniff");
  for (const middleware::HeaderField& field : extra.fields) {
    middleware::SetHeader(headers, field.name, field.value);
  }
  if (NotModifiedSince(r, info.st_mtim.tv_sec)) {
    w.WriteHeader(304);
    return;
  }
  middleware::SetHeader(headers, "Content-Type", std::string(contentTypeFor(BaseName(path))));
  w.WriteHeader(200);
  w.WriteFile(fd.get(), static_cast<std::uint64_t>(info.st_size));
}

std::string_view contentTypeFor(std::string_view file_name) {
  std::optional<std::string_view> type = ServedType(file_name);
  return type ? *type : "application/octet-stream";
}

bool isServedPath(std::string_view path) {
  std::string_view name = path;
  while (true) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment.front() == '.') return false;
    if (slash == std::string_view::npos) {
      name = segment;
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return ServedType(name).has_value();
}

}  // namespace server
