// Reading the request target of a request line into a path and a raw query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

struct RequestTarget {
  std::string path;       // percent-decoded, without the query
  std::string raw_query;  // the text after the first "?", undecoded
};

// Reads the three target forms a server meets:
//   origin form   "/p?q"              path "/p" (decoded), query "q"
//   asterisk form "*"                 path "*"
//   absolute form "http://host/p?q"   path from the first "/" after "://" ("/" when none)
// A "+" stays "+" and "%2F" becomes "/". Nothing for any other form and for a "%" that
// is not followed by two hexadecimal digits.
std::optional<RequestTarget> ParseRequestTarget(std::string_view target);

}  // namespace server
