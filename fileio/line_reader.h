// The line reader over a handle's buffered stream (fileio/stream.h): the
// next line by F_READLN's rules as a view into the buffer, and the search
// for the 0 bytes and Ctrl-Z that end a line's text. Internal to fileio/.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "fileio/stream.h"

namespace tombrix::fileio::detail {

// Where the first 0 byte or Ctrl-Z at or after `next` stands (`end` when
// there is none); or, when there is none in the `reach` bytes from `next`,
// a place at least that far on. The search goes on from where an earlier
// one stopped short.
std::size_t next_special(Stream& s, std::size_t reach = std::numeric_limits<std::size_t>::max());

// The next line by F_READLN's rules, as a view into the buffer (see
// Files::read_line). Reads only when the unread bytes do not hold the whole
// line, as a byte-by-byte reader would have to.
std::string_view read_line_at(Stream& s, bool& failed, bool& whole_crlf);

}  // namespace tombrix::fileio::detail
