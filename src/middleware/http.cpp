#include "middleware/http.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace middleware {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

}  // namespace

void SetHeader(Headers& headers, std::string_view name, std::string value) {
  auto& fields = headers.fields;
  auto first = std::find_if(fields.begin(), fields.end(),
                            [&](const HeaderField& f) { return SameName(f.name, name); });
  if (first == fields.end()) {
    fields.push_back(HeaderField{std::string(name), std::move(value)});
    return;
  }
  // The field keeps the place where it was first set; later copies of it go.
  first->value = std::move(value);
  fields.erase(std::remove_if(std::next(first), fields.end(),
                              [&](const HeaderField& f) { return SameName(f.name, name); }),
               fields.end());
}

std::optional<std::string> ResponseWriter::WriteFile(int fd, std::uint64_t size) {
  std::string piece(std::min<std::uint64_t>(size, 64 * 1024), '\0');
  std::string body;
  while (size > 0) {
    ssize_t n = ::read(fd, piece.data(), std::min<std::uint64_t>(size, piece.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string(n < 0 ? std::strerror(errno) : "file shrank");
    body.append(piece, 0, static_cast<size_t>(n));
    size -= static_cast<std::uint64_t>(n);
  }
  return Write(body);
}

const std::string* GetHeader(const Headers& headers, std::string_view name) {
  for (const HeaderField& field : headers.fields) {
    if (SameName(field.name, name)) return &field.value;
  }
  return nullptr;
}

}  // namespace middleware
