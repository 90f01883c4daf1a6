/*
 * Finds and sets header fields and path parameters by linear scan, and gives reply writers their
 * default ways of sending a body. WriteFile runs BeginBody, then WritePiece for each piece, which
 * falls back to Write, so a writer that overrides neither still receives files.
 */
#include "middleware/http.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/file_io.h"
#include "base/text.h"

namespace middleware {

// A match keeps its stored spelling: setting "etag" over "ETag" changes only the value.
void SetHeader(Headers& headers, std::string_view name, std::string value) {
  auto& fields = headers.fields;
  auto first = std::find_if(fields.begin(), fields.end(), [&](const HeaderField& f) {
    return base::EqualsIgnoringAsciiCase(f.name, name);
  });
  if (first == fields.end()) {
    fields.push_back(HeaderField{std::string(name), std::move(value)});
    return;
  }
  // The field keeps the place where it was first set; later copies of it go.
  first->value = std::move(value);
  fields.erase(std::remove_if(std::next(first), fields.end(),
                              [&](const HeaderField& f) {
                                return base::EqualsIgnoringAsciiCase(f.name, name);
                              }),
               fields.end());
}

std::optional<std::string> ResponseWriter::BeginBody(std::optional<std::uint64_t> /*size*/) {
  return std::nullopt;
}

std::optional<std::string> ResponseWriter::WritePiece(std::string_view piece) {
  return Write(piece);
}

std::optional<std::string> ResponseWriter::WriteFile(int fd, std::uint64_t size) {
  // A failed start returns before anything is read from `fd`.
  if (auto failure = BeginBody(size)) return failure;
  return base::ReadInPieces(fd, size, kBodyPiece,
                            [this](std::string_view piece) { return WritePiece(piece); });
}

void ResponseWriter::SendAfterReturn(std::function<void(ResponseWriter&)> body) {
  const std::function<void(ResponseWriter&)> send = std::move(body);
  send(*this);
}

// Scans from the back, so entries id=1, id=2 give "2"; an absent name and an empty value look
// alike.
std::string_view PathValue(const PathParams& params, std::string_view name) {
  for (auto it = params.entries.rbegin(); it != params.entries.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return {};
}

// The pointer leads into `headers`: a later SetHeader may overwrite the value or, by growing the
// vector, leave it dangling.
const std::string* GetHeader(const Headers& headers, std::string_view name) {
  for (const HeaderField& field : headers.fields) {
    if (base::EqualsIgnoringAsciiCase(field.name, name)) return &field.value;
  }
  return nullptr;
}

}  // namespace middleware
