#include "terminal/line_log.h"

#include <algorithm>

#include <errno.h>
#include <unistd.h>

#include "terminal/cp437.h"
#include "util/write_all.h"

namespace tombrix::terminal {
namespace {

bool blank_code(std::uint8_t c) { return c == ' ' || c == 0; }

}  // namespace

// The row's codes taken once, not cell by cell: a run's end converts every
// row of the screen, most of them blank.
std::size_t LineLog::row_end(int row, std::string& codes) const {
  codes = screen_->row_text(row);
  std::size_t end = codes.size();
  while (end > 0 && blank_code(static_cast<std::uint8_t>(codes[end - 1]))) --end;
  return end;
}

std::string LineLog::row_text(int row) const {
  std::string codes;
  const std::size_t end = row_end(row, codes);
  std::string out;
  out.reserve(end);
  for (std::size_t c = 0; c < end; ++c) out += cp437_utf8(static_cast<std::uint8_t>(codes[c]));
  return out;
}

void LineLog::scroll_up() {
  std::rotate(printed_.begin(), printed_.begin() + 1, printed_.end());
  printed_.back().clear();
}

std::string LineLog::take_rows(int last) {
  if (screen_ == nullptr) return {};
  std::array<std::string, console::kRows> now;
  for (int r = 0; r < console::kRows; ++r) now[static_cast<std::size_t>(r)] = row_text(r);
  // The run begins at the first row that changed and is not blank: rows
  // left blank there (a cleared screen) say nothing.
  int first = 0;
  while (first <= last && (now[static_cast<std::size_t>(first)].empty() ||
                           now[static_cast<std::size_t>(first)] == printed_[static_cast<std::size_t>(first)])) {
    // Skipped rows are recorded too, so a row that went blank and then shows its old text again
    // counts as changed.
    printed_[static_cast<std::size_t>(first)] = now[static_cast<std::size_t>(first)];
    ++first;
  }
  std::string out;
  // With row 2 the first changed and last = 5, rows 2 to 5 all go out, unchanged ones included.
  for (int r = first; r <= last; ++r) {
    out += now[static_cast<std::size_t>(r)];
    out += crlf_ ? "\r\n" : "\n";
    printed_[static_cast<std::size_t>(r)] = now[static_cast<std::size_t>(r)];
  }
  return out;
}

void LineLog::write(const std::string& bytes) {
  if (given_up_ || bytes.empty()) return;
  const std::size_t done = util::write_all(bytes.data(), bytes.size(), [this](const char* data, std::size_t size,
                                                                              std::size_t) {
    return ::write(fd_, data, size);
  });
  if (done == bytes.size()) return;
  given_up_ = true;
  // errno is still the failed write's here; a call added before this line could overwrite it.
  if (errno != EPIPE && errno != EBADF) write_error_ = errno;
}

void LineLog::awaiting_key(int row, int) { write(take_rows(row)); }

void LineLog::finish() {
  if (screen_ == nullptr) return;
  int last = console::kRows - 1;
  std::string codes;
  while (last >= 0 && row_end(last, codes) == 0) --last;
  write(take_rows(last));
}

}  // namespace tombrix::terminal
