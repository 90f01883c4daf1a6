// The checks that keep other sites out, whether anyone is signed in or not: the Host
// check against DNS rebinding, and the refusal of requests that a browser sends on behalf
// of a page of another origin. Both sit in front of CORS, so that a refused request is
// neither answered with the CORS headers nor written to the access log (it gets a line
// of its own).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "middleware/http.h"

namespace middleware {

// The settings' names, as the refusals and their log lines name them.
inline constexpr std::string_view kAllowedHostsSetting = "VELUMO_ALLOWED_HOSTS";
inline constexpr std::string_view kAllowedOriginsSetting = "VELUMO_ALLOWED_ORIGINS";

// An origin as "scheme://host[:port]" names it: scheme and host in lower case, and the
// port explicit or the scheme's default (0 for a scheme without one).
struct Origin {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  bool operator==(const Origin&) const = default;
};

// Who may reach the server besides IP literals and "localhost": read once at start-up.
struct SiteRules {
  std::vector<std::string> host_names;    // this machine's name, with and without ".local"
  std::vector<std::string> listed_hosts;  // kAllowedHostsSetting, in lower case
  std::vector<Origin> listed_origins;     // kAllowedOriginsSetting
};

// The rules from the machine's host name and the two settings' texts (comma-separated;
// blanks around an entry and empty entries are ignored). Fails, naming the setting and
// the entry, on a host entry that is not a bare name (a port, a slash, a blank inside) and
// on an origin entry that is not "scheme://host[:port]" (a trailing "/" is allowed).
base::Result<SiteRules> ReadSiteRules(std::string_view machine_name, std::string_view hosts,
                                      std::string_view origins);

// Whether a Host field's value names this server: an IPv4 literal or a bracketed IPv6
// literal, "localhost", one of the machine's names or a listed name, each with or without
// a port (a name also with one trailing dot).
bool IsAllowedHost(const SiteRules& rules, std::string_view host);

// Whether a browser sent the request for a page of another origin that is not listed:
// `Sec-Fetch-Site` "cross-site" or "same-site" (another port or another name of the same
// site: still another origin), or, where that field is missing or unknown, an `Origin`
// that is "null" or names another host or port than `Host`. "same-origin", "none" (the
// user's own navigation) and requests with neither field (curl, scripts) pass.
bool IsRefusedCrossSite(const SiteRules& rules, const Request& r);

// 421 {"error":"host not allowed; list it in VELUMO_ALLOWED_HOSTS"} for a request whose
// Host is not allowed (a request without Host passes), with one log line; else `next`.
Handler CheckHost(SiteRules rules, Handler next);

// CheckHost, then 403 {"error":"cross-site request refused"} with one log line for a
// request that IsRefusedCrossSite; else `next`.
Handler GuardSite(SiteRules rules, Handler next);

}  // namespace middleware
