// The line reader over a handle's buffered stream (fileio/stream.h): the
// next line by F_READLN's rules as a view into the buffer, the search for
// the 0 bytes and Ctrl-Z that end a line's text, and the handle functions
// that read lines and windows of bytes through them (F_READLN, read_line,
// peek, skip). Its helpers stay inside this file, so that a line costs no
// call between files.
#include <algorithm>
#include <limits>
#include <string_view>
#include <cstring>
#include <string>

#include "compiler/help_format.h"
#include "fileio/files_impl.h"
#include "fileio/stream.h"

namespace tombrix::fileio {
namespace {

using namespace detail;
using compiler::kCR;
using compiler::kCtrlZ;
using compiler::kLinePiece;

// How far on a search for 0 bytes and Ctrl-Z goes at least, so that lines
// read one by one share a search.
constexpr std::size_t kSpecialStretch = 8 * kLinePiece;

// Where the first 0 byte or Ctrl-Z at or after `next` stands (`end` when
// there is none); or, when there is none in the `reach` bytes from `next`,
// a place at least that far on. The search goes on from where an earlier
// one stopped short.
std::size_t next_special(Stream& s, std::size_t reach = std::numeric_limits<std::size_t>::max()) {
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


// The next line by F_READLN's rules, as a view into the buffer (see
// Files::read_line). Reads only when the unread bytes do not hold the whole
// line, as a byte-by-byte reader would have to.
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

}  // namespace

std::string Files::F_READLN(Handle handle) { return std::string(read_line(handle)); }

std::string_view Files::read_line(Handle handle, bool* whole_crlf) {
  bool crlf = false;
  std::string_view line;
  Stream* s = impl_->find(handle);
  if (s != nullptr && impl_->ready_to_read(*s)) {
    bool failed = false;
    line = read_line_at(*s, failed, crlf);
    if (failed) s->read_failed = true;
  }
  if (whole_crlf != nullptr) *whole_crlf = crlf;
  return line;
}

Files::Window Files::peek(Handle handle) {
  Stream* s = impl_->find(handle);
  if (s == nullptr || !impl_->ready_to_read(*s)) return {{}, 0, false};
  if (!has_read_ahead(*s) && read_more(*s) < 0) {
    s->read_failed = true;
    return {{}, 0, false};
  }
  const std::size_t avail = read_ahead(*s);
  if (avail == 0) return {{}, 0, true};
  return {{s->buf.get() + s->next, avail}, next_special(*s) - s->next, true};
}

bool Files::skip(Handle handle, std::size_t count) {
  Stream* s = impl_->find(handle);
  if (s == nullptr || count > read_ahead(*s)) return false;
  consume(*s, count);
  return true;
}

}  // namespace tombrix::fileio
