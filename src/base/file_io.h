// The loops around read(2) and write(2) that go on after interruptions and short counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base {

// Owns one open file descriptor and closes it when it goes.
class OwnedFile {
 public:
  explicit OwnedFile(int fd = -1) : fd_(fd) {}
  OwnedFile(OwnedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFile& operator=(OwnedFile&&) = delete;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile();
  int get() const { return fd_; }

 private:
  int fd_;
};

// An empty file of no name in directory `dir`, open for reading and writing, readable by
// nobody else, and gone with its descriptor (O_TMPFILE, or where the file system has none
// a file made and unlinked at once). The failure's text when the directory cannot hold one.
Result<OwnedFile> OpenScratchFile(const std::string& dir);

// Writes all of `bytes` to `fd`; false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Takes one piece read from a file; the failure text when it cannot.
using PieceSink = std::function<std::optional<std::string>(std::string_view piece)>;

// Reads the next `size` bytes of `fd` in pieces of at most `piece_size` bytes, handing
// each to `take` as it arrives, so that no more than one piece is ever held. The failure
// text when a read fails, when the file ends early ("file shrank"), or when `take` fails.
std::optional<std::string> ReadInPieces(int fd, std::uint64_t size, std::size_t piece_size,
                                        const PieceSink& take);

}  // namespace base
