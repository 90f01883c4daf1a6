/*
 * Makes temporary files that vanish with their descriptor, and moves bytes over plain descriptors.
 * OpenScratchFile hands its descriptor to an OwnedFile, while WriteAll and ReadInPieces only
 * borrow one, work from its current offset and leave it open. Reading back what was just written
 * therefore needs a seek in between.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace base {

OwnedFile::~OwnedFile() {
  // A moved-from object holds -1, so each descriptor is closed once.
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnedFile> OpenScratchFile(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) return OwnedFile(fd);
  // Not every file system has nameless files: a named one, unlinked before anyone needs it.
  std::string name = dir + "/.scratch-XXXXXX";
  // mkostemp fills in the X's in place; the unlink needs that changed name.
  fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return Error{"scratch file in " + dir + ": " + std::system_category().message(errno)};
  ::unlink(name.c_str());
  return OwnedFile(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ReadInPieces(int fd, std::uint64_t size, std::size_t piece_size,
                                        const PieceSink& take) {
  // `piece_size` must not be 0: an empty buffer would read nothing and report "file shrank".
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, piece_size)), '\0');
  while (size > 0) {
    const ssize_t n = ::read(fd, piece.data(),
                             static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? std::system_category().message(errno) : std::string("file shrank");
    // The view holds only until the next read reuses the buffer.
    if (auto failure = take(std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
      return failure;
    }
    size -= static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace base
