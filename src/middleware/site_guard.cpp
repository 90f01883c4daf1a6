#include "middleware/site_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "middleware/chain.h"

namespace middleware {
namespace {

constexpr std::string_view kHostRefused = "host not allowed; list it in VELUMO_ALLOWED_HOSTS";
static_assert(kHostRefused.ends_with(kAllowedHostsSetting));
constexpr std::string_view kCrossSiteRefused = "cross-site request refused";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), base::LowerAscii);
  return out;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         base::EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// A host and its port as a Host field or an origin writes them: "name", "name:8080",
// "1.2.3.4:80", "[::1]:8080". The host is without its brackets; the port may be empty.
struct Authority {
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
};

std::optional<Authority> SplitAuthority(std::string_view text) {
  Authority out;
  std::string_view after;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = text.substr(1, close - 1);
    out.bracketed = true;
    after = text.substr(close + 1);
  } else {
    const size_t colon = text.find(':');
    out.host = text.substr(0, colon);
    if (colon != std::string_view::npos) after = text.substr(colon);
  }
  if (!after.empty()) {
    if (after.front() != ':') return std::nullopt;
    out.port = after.substr(1);
  }
  if (out.host.empty() || !std::all_of(out.port.begin(), out.port.end(), base::IsAsciiDigit)) {
    return std::nullopt;
  }
  return out;
}

// The port's number; `fallback` for an empty port text, nothing beyond 65535.
std::optional<unsigned> PortNumber(std::string_view digits, unsigned fallback) {
  if (digits.empty()) return fallback;
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return value;
}

unsigned DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

bool IsIpLiteral(int family, std::string_view text) {
  const std::string terminated(text);
  in6_addr address{};  // large enough for either family
  return inet_pton(family, terminated.c_str(), &address) == 1;
}

bool IsSchemeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || base::IsAsciiDigit(c) || c == '+' ||
         c == '-' || c == '.';
}

// "scheme://host[:port]" and nothing more, as browsers send it in `Origin`.
std::optional<Origin> ParseOrigin(std::string_view text) {
  const size_t separator = text.find("://");
  if (separator == 0 || separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeByte)) return std::nullopt;
  const std::string_view rest = text.substr(separator + 3);
  if (rest.find_first_of("/?#@ \t") != std::string_view::npos) return std::nullopt;
  const std::optional<Authority> authority = SplitAuthority(rest);
  if (!authority) return std::nullopt;
  Origin origin{Lower(scheme), Lower(authority->host), 0};
  const std::optional<unsigned> port = PortNumber(authority->port, DefaultPort(origin.scheme));
  if (!port) return std::nullopt;
  origin.port = *port;
  return origin;
}

// Whether `origin` is the server as the request's Host names it. The server itself speaks
// plain HTTP, but behind a proxy with TLS the page is https: either scheme counts, and a
// Host without a port stands for the origin scheme's default port.
bool IsOwnOrigin(const Origin& origin, const std::string* host_field) {
  if (host_field == nullptr || DefaultPort(origin.scheme) == 0) return false;
  const std::optional<Authority> host = SplitAuthority(*host_field);
  if (!host || Lower(host->host) != origin.host) return false;
  return PortNumber(host->port, DefaultPort(origin.scheme)) == origin.port;
}

// A name's one trailing dot (the fully qualified form of the same name) dropped.
std::string_view WithoutTrailingDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

std::vector<std::string_view> ListEntries(std::string_view text) {
  std::vector<std::string_view> entries;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    entries.push_back(entry);
  }
  return entries;
}

// A value from the request as the log shows it: printable ASCII other than `"` and `%`
// as it is, every other byte as a percent escape, so that the line stays one line and
// reads back exactly; at most kLoggedValueLimit bytes of it, then kCutMark.
constexpr size_t kLoggedValueLimit = 256;
constexpr std::string_view kCutMark = "[cut]";

void AppendLogText(std::string& out, std::string_view value) {
  for (char c : value.substr(0, kLoggedValueLimit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f && c != '"' && c != '%') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(base::HexDigitOf(byte >> 4, base::HexCase::kUpper));
      out.push_back(base::HexDigitOf(byte, base::HexCase::kUpper));
    }
  }
  if (value.size() > kLoggedValueLimit) out.append(kCutMark);
}

// (Built by appending: GCC 12 warns falsely about "literal" + std::string.)
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  AppendLogText(out, value);
  out.push_back('"');
  return out;
}

// "[GET] /api/backup refused 421: <why>", one line per refused request.
void LogRefusal(const Request& r, int status, std::string_view why) {
  std::string line = "[";
  AppendLogText(line, r.method);
  line.append("] ");
  AppendLogText(line, r.path);
  line.append(" refused ").append(std::to_string(status)).append(": ").append(why);
  base::LogLine(line);
}

// The field's text for the log: quoted, or "-" when the request has none.
std::string FieldForLog(const Request& r, std::string_view name) {
  const std::string* value = GetHeader(r.headers, name);
  return std::string(name) + " " + (value != nullptr ? Quoted(*value) : "-");
}

}  // namespace

base::Result<SiteRules> ReadSiteRules(std::string_view machine_name, std::string_view hosts,
                                      std::string_view origins) {
  SiteRules rules;
  std::string_view base_name = WithoutTrailingDot(machine_name);
  if (EndsWithIgnoringCase(base_name, ".local")) base_name.remove_suffix(6);
  if (!base_name.empty()) {
    rules.host_names = {Lower(base_name), Lower(base_name) + ".local"};
  }
  for (std::string_view entry : ListEntries(hosts)) {
    if (entry.find_first_of(":/[]@ \t") != std::string_view::npos) {
      return base::Error{std::string(kAllowedHostsSetting) + ": " + Quoted(entry) +
                         " is not a host name (no port, no scheme)"};
    }
    rules.listed_hosts.push_back(Lower(WithoutTrailingDot(entry)));
  }
  for (std::string_view entry : ListEntries(origins)) {
    std::string_view text = entry;
    if (text.ends_with('/')) text.remove_suffix(1);
    std::optional<Origin> origin = ParseOrigin(text);
    if (!origin) {
      return base::Error{std::string(kAllowedOriginsSetting) + ": " + Quoted(entry) +
                         " is not an origin (scheme://host[:port])"};
    }
    rules.listed_origins.push_back(std::move(*origin));
  }
  return rules;
}

bool IsAllowedHost(const SiteRules& rules, std::string_view host) {
  const std::optional<Authority> authority = SplitAuthority(host);
  if (!authority) return false;
  if (authority->bracketed) return IsIpLiteral(AF_INET6, authority->host);
  if (IsIpLiteral(AF_INET, authority->host)) return true;
  const std::string name = Lower(WithoutTrailingDot(authority->host));
  const auto named = [&name](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return name == "localhost" || named(rules.host_names) || named(rules.listed_hosts);
}

bool IsRefusedCrossSite(const SiteRules& rules, const Request& r) {
  const std::string* origin_field = GetHeader(r.headers, "Origin");
  const std::optional<Origin> origin =
      origin_field != nullptr ? ParseOrigin(*origin_field) : std::nullopt;
  const auto listed = [&] {
    return origin && std::find(rules.listed_origins.begin(), rules.listed_origins.end(), *origin) !=
                         rules.listed_origins.end();
  };
  // The browser's own verdict, where it gives one, decides: it also holds behind a proxy
  // that passes another Host on.
  if (const std::string* site = GetHeader(r.headers, "Sec-Fetch-Site")) {
    if (*site == "same-origin" || *site == "none") return false;
    if (*site == "cross-site" || *site == "same-site") return !listed();
  }
  if (origin_field == nullptr) return false;
  if (origin && IsOwnOrigin(*origin, GetHeader(r.headers, "Host"))) return false;
  return !listed();
}

Handler CheckHost(SiteRules rules, Handler next) {
  return [rules = std::move(rules), next = std::move(next)](ResponseWriter& w, const Request& r) {
    const std::string* host = GetHeader(r.headers, "Host");
    if (host != nullptr && !IsAllowedHost(rules, *host)) {
      LogRefusal(r, 421,
                 std::string("Host ") + Quoted(*host) + " is not allowed (" +
                     std::string(kAllowedHostsSetting) + ")");
      WriteError(w, 421, kHostRefused);
      return;
    }
    next(w, r);
  };
}

Handler GuardSite(SiteRules rules, Handler next) {
  Handler cross_site = [rules, next = std::move(next)](ResponseWriter& w, const Request& r) {
    if (IsRefusedCrossSite(rules, r)) {
      LogRefusal(r, 403,
                 std::string("cross-site request, ") + FieldForLog(r, "Sec-Fetch-Site") + ", " +
                     FieldForLog(r, "Origin") + " (" + std::string(kAllowedOriginsSetting) + ")");
      WriteError(w, 403, kCrossSiteRefused);
      return;
    }
    next(w, r);
  };
  return CheckHost(std::move(rules), std::move(cross_site));
}

}  // namespace middleware
