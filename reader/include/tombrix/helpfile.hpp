// A thin C++ layer over tombrix/helpfile.h: a movable owner of the handle,
// texts as std::string, failures as values (a false result and error()).
// It needs C++17 (std::string_view); the C header serves older C++ too.
// The calls that fetch a block or a header line record their failure in
// the object, so they are not const: one object serves one thread at a
// time (separate objects are independent, as the C handles are).
// tombrix::to_utf8, after the class, shows a text as UTF-8.
//
// The methods are named in snake_case, block_info and header_info after
// the C calls they wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tombrix/helpfile.h"

namespace tombrix {

class HelpFile {
 public:
  using Block = tombrix_help_block;
  using Error = tombrix_help_error;

  // Opens the file (or bytes that outlive the object); ok() tells whether
  // it opened, error() why not.
  static HelpFile open(const std::string& path) {
    HelpFile f;
    tombrix_help_open(path.c_str(), &f.help_, &f.error_);
    return f;
  }
  // A descriptor open for reading: the object keeps its own copy (dup).
  static HelpFile open_fd(int fd) {
    HelpFile f;
    tombrix_help_open_fd(fd, &f.help_, &f.error_);
    return f;
  }
  static HelpFile open_memory(std::string_view bytes) {
    HelpFile f;
    tombrix_help_open_memory(bytes.data(), bytes.size(), &f.help_, &f.error_);
    return f;
  }

  HelpFile(HelpFile&& other) noexcept : help_(std::exchange(other.help_, nullptr)), error_(other.error_) {}
  HelpFile& operator=(HelpFile&& other) noexcept {
    std::swap(help_, other.help_);
    error_ = other.error_;
    return *this;
  }
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;
  ~HelpFile() { tombrix_help_close(help_); }

  bool ok() const { return help_ != nullptr; }
  // The last failure: of the open, or of the last call that returned false.
  const Error& error() const { return error_; }

  std::size_t blocks() const { return tombrix_help_count(help_); }
  std::uint64_t size() const { return tombrix_help_size(help_); }
  std::uint64_t text_area() const { return tombrix_help_text_area(help_); }
  std::size_t wrapped() const { return tombrix_help_wrapped(help_); }

  // What a status means ("not a help file"); the library's own text.
  static const char* status_text(tombrix_help_status status) { return tombrix_help_status_text(status); }
  // The version of the library linked at run time; TOMBRIX_HELP_VERSION is
  // the one compiled against.
  static const char* version() { return tombrix_help_version(); }

  // Block k (1 to blocks()): where it lies, and its text.
  bool block_info(std::size_t k, Block& block) { return tombrix_help_block_info(help_, k, &block, &error_) == 0; }
  bool text(std::size_t k, std::string& out) {
    Block block{};
    if (!block_info(k, block)) return false;
    return fill(out, block.length, [&](char* buf, std::size_t n) {
      return tombrix_help_read_block(help_, k, buf, n, nullptr, &error_);
    });
  }
  // Header line k (1 to blocks() + 1): where it lies, and its bytes.
  bool header_info(std::size_t k, std::uint64_t& offset, std::uint64_t& length) {
    return tombrix_help_header_info(help_, k, &offset, &length, &error_) == 0;
  }
  bool header(std::size_t k, std::string& out) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!header_info(k, offset, length)) return false;
    return fill(out, length, [&](char* buf, std::size_t n) {
      return tombrix_help_read_header(help_, k, buf, n, nullptr, &error_);
    });
  }

 private:
  HelpFile() : error_{} {}

  template <typename Read>
  static bool fill(std::string& out, std::uint64_t length, Read read) {
    out.assign(static_cast<std::size_t>(length), '\0');
    if (read(out.data(), out.size()) != 0) {
      out.clear();
      return false;
    }
    return true;
  }

  tombrix_help* help_ = nullptr;
  Error error_;
};

// Code page 437 text (a block's text or a header line) as UTF-8, as the
// viewer shows it: each CR LF as one LF, every other byte as its glyph's
// character (tombrix_help_to_utf8).
inline std::string to_utf8(std::string_view cp437) {
  std::string out(tombrix_help_to_utf8(cp437.data(), cp437.size(), nullptr, 0), '\0');
  // The NUL goes where std::string keeps its own.
  tombrix_help_to_utf8(cp437.data(), cp437.size(), out.data(), out.size() + 1);
  return out;
}

}  // namespace tombrix
