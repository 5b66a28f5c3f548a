// The line reader (fileio/line_reader.h).
#include "fileio/line_reader.h"

#include <algorithm>
#include <cstring>

namespace tombrix::fileio::detail {
namespace {

// How far on a search for 0 bytes and Ctrl-Z goes at least, so that lines
// read one by one share a search.
constexpr std::size_t kSpecialStretch = 8 * kLinePiece;

}  // namespace

std::size_t next_special(Stream& s, std::size_t reach) {
  const std::size_t want = std::min(s.end - s.next, reach);
  const bool known = s.special_known && s.clean_from <= s.next && s.next <= s.special;
  if (known && (s.special - s.next >= want || s.special == s.end || s.buf[s.special] == 0 ||
                s.buf[s.special] == kCtrlZ)) {
    return s.special;
  }
  const std::size_t from = known ? s.special : s.next;
  const std::size_t n = std::min(s.end - from, std::max(want - (from - s.next), kSpecialStretch));
  const char* p = s.buf.get() + from;
  const char* nul = static_cast<const char*>(std::memchr(p, 0, n));
  const std::size_t before = nul ? static_cast<std::size_t>(nul - p) : n;
  const char* ctrl_z = static_cast<const char*>(std::memchr(p, kCtrlZ, before));
  if (!known) s.clean_from = s.next;
  s.special_known = true;
  s.special = from + (ctrl_z ? static_cast<std::size_t>(ctrl_z - p) : before);
  return s.special;
}


std::string_view read_line_at(Stream& s, bool& failed, bool& whole_crlf) {
  failed = false;
  whole_crlf = false;
  for (;;) {
    const std::size_t avail = read_ahead(s);
    const char* p = s.buf ? s.buf.get() + s.next : nullptr;
    const std::size_t n = std::min(avail, kLinePiece);
    const char* cr = n > 0 ? static_cast<const char*>(std::memchr(p, kCR, n)) : nullptr;
    std::size_t len = cr ? static_cast<std::size_t>(cr - p) : n;
    // A Ctrl-Z or 0 byte can stand only where the buffer's search found
    // one; the line reaches no further than its 512-byte piece.
    const std::size_t special = avail > 0 ? next_special(s, kLinePiece) - s.next : 0;
    bool cut_nul = false;
    if (special < len) {
      if (p[special] == kCtrlZ) {
        consume(s, special + 1);
        return {p, special};
      }
      // A 0 byte ends the text, not the line; a Ctrl-Z may still follow it.
      const char* ctrl_z = static_cast<const char*>(std::memchr(p + special, kCtrlZ, len - special));
      if (ctrl_z != nullptr) {
        consume(s, static_cast<std::size_t>(ctrl_z - p) + 1);
        return {p, special};
      }
      cut_nul = true;
    }
    const std::size_t text = cut_nul ? special : len;
    if (cr != nullptr && len + 1 < avail) {
      whole_crlf = !cut_nul && cr[1] == '\n';
      consume(s, len + 2);  // the CR and the byte after it, whatever it is
      return {p, text};
    }
    if (cr == nullptr && n == kLinePiece) {
      consume(s, kLinePiece);
      return {p, text};
    }
    // The line goes on past the unread bytes, or its CR is the last of them.
    const ssize_t r = read_more(s);
    if (r < 0) {
      // What was read of the line is gone; the position stays behind it.
      consume(s, read_ahead(s));
      failed = true;
      return {};
    }
    if (r == 0) {
      // The end of the file ends the line, after a CR that ends the file.
      p = s.buf.get() + s.next;
      consume(s, avail);
      return {p, text};
    }
  }
}

}  // namespace tombrix::fileio::detail
