// The front dispatcher: the browser front end's two routes, with the API as fallback.
// Free of any socket library, so that it tests with a recording writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "middleware/http.h"

namespace server {

// The directory the front end is served from, relative to the working directory.
inline constexpr std::string_view kFrontendDir = "frontend";
// The file served at "/".
inline constexpr std::string_view kIndexFile = "frontend/index.html";
// The URL prefix of the front end's files (8 bytes), and the front route that takes it.
inline constexpr std::string_view kStaticPrefix = "/static/";
inline constexpr std::string_view kStaticPattern = "/static/*";
static_assert(kStaticPattern.substr(0, kStaticPrefix.size()) == kStaticPrefix);

// One route of the front dispatcher; `method` is compared byte for byte.
struct route {
  std::string method;
  std::string pattern;
  middleware::Handler handler;
};

// Routes are tried in the order of registration; a request that none matches goes to
// `api`, or gets the plain-text 404 reply while no API is attached. Written only while
// the server is built, read-only while it serves, so it needs no lock.
struct simpleMux {
  std::vector<route> routes;
  middleware::Handler api;  // optional: empty until addHandler

  // Appends one route, without validation.
  void HandleFunc(std::string method, std::string pattern, middleware::Handler handler);
  // Attaches the fallback handler, replacing any earlier one.
  void addHandler(middleware::Handler h);
  void ServeHTTP(middleware::ResponseWriter& w, const middleware::Request& r) const;
};

// True when `path` equals `pattern`, or when `pattern` ends in "*" and `path` begins with
// the rest of it. A "*" anywhere else is an ordinary byte.
bool matchPattern(std::string_view pattern, std::string_view path);

// The part of `path` after "/static/"; empty when `path` does not begin with it. The one
// place that knows the prefix's form.
std::string_view staticRest(std::string_view path);

// Passes a request on to `h` only when its path is longer than "/static/" and begins
// with it; every other request gets the plain-text 404 reply.
middleware::Handler handleStaticPrefix(middleware::Handler h);

// Serves the path after "/static/" from the front-end directory (404 for any other path).
void staticHandler(middleware::ResponseWriter& w, const middleware::Request& r);

// Serves "frontend/index.html".
void rootHandler(middleware::ResponseWriter& w, const middleware::Request& r);

// The relative path `rest` resolved as if rooted at a directory: empty and "." segments
// dropped, ".." removing the segment before it and never climbing above the root.
// The result has no leading "/" and is empty for the root itself. Nothing when `rest`
// holds a NUL byte. A backslash is an ordinary byte.
std::optional<std::string> resolveBelowRoot(std::string_view rest);

// Serves the file `file` (a directory: its index.html): 404 when missing or not a
// regular file, 403 when access is denied, 500 when it cannot be read otherwise. A
// served file carries the front end's reply fields (caching, content security), and
// `extra` besides; a GET whose If-Modified-Since is not older than the file gets 304.
void serveFile(middleware::ResponseWriter& w, const middleware::Request& r, const std::string& file,
               const middleware::Headers& extra = {});

// The Content-Security-Policy of the front end's files: its own scripts, styles and the
// API only; no inline code, no plugins, no framing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
    "form-action 'self'";

// The Content-Type for a file name, by its extension (application/octet-stream for a kind
// the front end does not serve).
std::string_view contentTypeFor(std::string_view file_name);

// Whether the relative path `path` names a file the front end serves: no segment empty or
// starting with "." (no dotfiles, nothing inside a dot directory), and the last one with
// the extension of a kind of file the app is made of (html, css, js, mjs, json,
// webmanifest, svg, png, ico). Markdown and the like are not served.
bool isServedPath(std::string_view path);

}  // namespace server
