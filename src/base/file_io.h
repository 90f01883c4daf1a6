// The loops around read(2) and write(2) that go on after interruptions and short counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {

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
