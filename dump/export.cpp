// html, text and markdown: every block of a help file, or of a help text
// compiled in memory, in a form to publish. A help file is read a block at
// a time, and each block in pieces, so memory stays the same whatever the
// file's size; the output goes to standard output or, with -o, to a
// temporary file put in the output's place only when complete.
#include "dump/export.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compile.h"
#include "compiler/help_text.h"
#include "dump/dump.h"
#include "fileio/fileio.h"
#include "terminal/terminal.h"
#include "tombrix/helpfile.hpp"
#include "util/path.h"

namespace tombrix::dump {

namespace {

// How much of a block is converted at a time.
constexpr std::size_t kPiece = 64 * 1024;

// The blocks to export: a help file read through its descriptor, or the
// help file a help text compiles to, in memory.
class Source {
 public:
  // False, with the message on `err`, when `file` is neither; with
  // `utf8`, `file` is a UTF-8 help text, its findings on `err`.
  bool open(const std::string& file, const compiler::Utf8Options* utf8, std::ostream& err) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      complain(err, file, std::string("cannot open: ") + std::strerror(errno));
      return false;
    }
    fd_ = fd;
    std::string not_help;
    if (utf8 == nullptr) {
      help_.emplace(HelpFile::open_fd(fd));
      if (help_->ok()) return true;
      const HelpFile::Error failure = help_->error();
      help_.reset();
      // Not a regular file, unreadable, or named as a help file: the
      // reader's message stands.
      if (failure.status == TOMBRIX_HELP_E_SYSTEM || util::named_as_help_file(file)) {
        complain(err, file, failure.message);
        return false;
      }
      not_help = std::string("not a help file (") + failure.message + "), and ";
    } else {
      struct stat regular {};
      if (::fstat(fd, &regular) != 0 || !S_ISREG(regular.st_mode)) {
        complain(err, file, "not a regular file");
        return false;
      }
    }
    // A text is compiled into memory: past the limit it is refused unread.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > compiler::kMaxInMemoryBytes) {
      complain(err, file,
               not_help + "too big to compile in memory: " + std::to_string(st.st_size) + " bytes (the limit is " +
                   std::to_string(compiler::kMaxInMemoryBytes) + ")");
      return false;
    }
    compiler::Utf8FindingList findings;
    const compiler::Outcome compiled = compiler::compile_in_memory(file, memory_, utf8, &findings);
    err << findings.diagnostics(kProgram, file);
    if (findings.errors > 0) {
      complain(err, file, "cannot be compiled: its characters cannot all be converted to code page 437");
      return false;
    }
    if (compiled.failure != compiler::Failure::kNone) {
      complain(err, file,
               not_help + (compiled.failure == compiler::Failure::kWriteHelpFile
                               ? std::string("cannot be compiled: its help file does not fit in memory")
                               : compiler::failure_text(compiled)));
      return false;
    }
    help_.emplace(HelpFile::open_memory(memory_));
    if (!help_->ok()) {
      complain(err, file, help_->error().message);
      return false;
    }
    in_memory_ = true;
    return true;
  }
  ~Source() {
    help_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  HelpFile& help() { return *help_; }

  // `n` bytes at `offset` of the file into `out`.
  bool read(std::uint64_t offset, std::size_t n, std::string& out, std::string& why) {
    if (in_memory_) {
      if (offset > memory_.size() || n > memory_.size() - offset) {
        why = "the help file changed while it was read";
        return false;
      }
      out.assign(memory_, static_cast<std::size_t>(offset), n);
      return true;
    }
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = std::string("read error: ") + std::strerror(errno);
        return false;
      }
      if (got == 0) {
        why = "offset " + std::to_string(offset + done) + ": the file is shorter than when it was opened";
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::string memory_;
  bool in_memory_ = false;
  std::optional<HelpFile> help_;
};

// The -o file's temporary file, where the handler of the ending signals
// finds it: a run ended by a signal (Ctrl+C, kill, a hang-up) removes it
// and leaves the -o file as it was.
char g_temp_name[PATH_MAX + 1];
volatile std::sig_atomic_t g_temp_exists = 0;

void remove_temp_file() {
  if (g_temp_exists) ::unlink(g_temp_name);
}

class TempFileRemoval final : public fileio::TempFileWatch {
 public:
  void hold() override { terminal::hold_ending_signals(true); }
  void release() override { terminal::hold_ending_signals(false); }
  void created(std::string_view path) override {
    if (path.size() > PATH_MAX) return;
    std::memcpy(g_temp_name, path.data(), path.size());
    g_temp_name[path.size()] = 0;
    g_temp_exists = 1;
  }
  void gone() override { g_temp_exists = 0; }
};

// Where the export goes: standard output, or a replacement of the -o file
// that takes its place at commit() and is removed otherwise.
class Sink {
 public:
  explicit Sink(std::ostream& out) : out_(out) {}

  bool open_file(const std::string& path, std::string& why) {
    terminal::end_by_signals(&remove_temp_file, terminal::Interrupts::kEnd);
    files_ = std::make_unique<fileio::Files>();
    files_->set_watch(&removal_);
    errno = 0;
    temp_ = files_->begin_replacement(path);
    if (!temp_) {
      // errno 0: the name leads to something other than a regular file.
      why = std::string("cannot be written: ") + (errno != 0 ? std::strerror(errno) : "not a regular file");
      return false;
    }
    handle_ = files_->F_OPEN(*temp_);
    if (handle_ < 0) {
      why = std::string("cannot be written: ") + std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    return true;
  }

  void put(std::string_view s) {
    buffer_ += s;
    if (buffer_.size() >= kPiece) flush();
  }

  // Everything out, and the -o file in its place; false with the reason.
  bool commit(std::string& why) {
    flush();
    // A failed write to standard output is the program's to report.
    if (!files_) return true;
    const bool closed = files_->F_CLOSE(handle_);
    handle_ = -1;
    if (failed_ || !closed || !files_->commit_replacement(*temp_)) {
      why = std::string("cannot be written: ") + std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    temp_.reset();
    return true;
  }

  // The replacement, when not committed, goes with the Files object.
  ~Sink() {
    if (files_ && temp_) {
      if (handle_ >= 0) files_->F_CLOSE(handle_);
      files_->discard_replacement(*temp_);
    }
  }

 private:
  void flush() {
    if (buffer_.empty()) return;
    if (!files_) {
      out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    } else if (!failed_ && files_->F_WRITE(handle_, buffer_) != static_cast<std::int64_t>(buffer_.size())) {
      failed_ = true;
    }
    buffer_.clear();
  }

  std::ostream& out_;
  TempFileRemoval removal_;  // outlives files_, which tells it
  std::unique_ptr<fileio::Files> files_;
  std::optional<std::string> temp_;
  fileio::Handle handle_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

// The glyphs of code page 437 as UTF-8, once, and as HTML text (the
// three characters markup needs escaped as entities), each in 8 bytes
// with its length, so it is copied as one word; which bytes stand for
// themselves in each.
struct Glyphs {
  struct Text {
    char bytes[8];
    std::size_t length;
  };
  Text utf8[256];
  Text html[256];
  bool plain[2][256] = {};
  Glyphs() {
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::string glyph = to_utf8(std::string_view(&byte, 1));
      const std::string escaped = b == '&' ? "&amp;" : b == '<' ? "&lt;" : b == '>' ? "&gt;" : glyph;
      utf8[b] = make(glyph);
      html[b] = make(escaped);
      plain[0][b] = b >= 0x20 && b < 0x7F;
      plain[1][b] = plain[0][b] && escaped == glyph;
    }
  }
  static Text make(const std::string& s) {
    Text t{};
    std::memcpy(t.bytes, s.data(), s.size());
    t.length = s.size();
    return t;
  }
};

// How many of the 8 bytes at `p`, from the first, are printable ASCII
// (20h to 7Eh) and, for HTML, none of & < >: tests on the whole word, the
// top bit of each byte that fails set; the lowest such bit is exact (the
// borrows of these tests run only upwards from a byte that fails).
std::size_t plain_prefix(const char* p, bool html) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  const auto zero = [](std::uint64_t y) { return (y - kOnes) & ~y & kHigh; };
  std::uint64_t bad = x & kHigh;           // 80h and up
  bad |= (x - 0x20 * kOnes) & ~x & kHigh;  // below 20h
  bad |= zero(x ^ (0x7F * kOnes));         // 7Fh
  if (html) bad |= zero(x ^ ('&' * kOnes)) | zero(x ^ ('<' * kOnes)) | zero(x ^ ('>' * kOnes));
  if (bad == 0) return 8;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<std::size_t>(__builtin_ctzll(bad)) / 8;
#else
  return 0;  // the bytes one by one
#endif
}

// The most bytes one byte of code page 437 becomes: "&amp;" (a glyph's
// UTF-8 is at most 3); and the 8 of the last one's copy.
constexpr std::size_t kMostPerByte = 5;
constexpr std::size_t kSlack = 8;

// Writes code page 437 `bytes` at `out`, which has room for kMostPerByte
// bytes for each and kSlack more, as UTF-8 (for HTML when `html`): each CR LF as LF, every
// other byte its glyph. Returns the end of what it wrote. Bytes that stand
// for themselves are copied eight at a time.
char* put_glyphs_at(char* out, std::string_view bytes, bool html) {
  static const Glyphs glyphs;
  const bool* plain = glyphs.plain[html ? 1 : 0];
  const Glyphs::Text* text = html ? glyphs.html : glyphs.utf8;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8) {
      // Copied whole; only the plain ones count.
      std::memcpy(out, p, 8);
      const std::size_t n = plain_prefix(p, html);
      out += n;
      p += n;
      if (n == 8) continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (plain[c]) {
      *out++ = static_cast<char>(c);
      ++p;
    } else if (c == '\r' && p + 1 < end && p[1] == '\n') {
      *out++ = '\n';
      p += 2;
    } else {
      std::memcpy(out, text[c].bytes, sizeof text[c].bytes);
      out += text[c].length;
      ++p;
    }
  }
  return out;
}

// Reads block k's text in pieces, each given to `piece` as code page 437
// bytes (a CR at a piece's end waits for the next piece, so that a CR LF
// stays in one).
template <typename Piece>
bool each_piece(Source& source, const HelpFile::Block& block, std::string& why, Piece piece) {
  std::string bytes;
  std::string carried;
  for (std::uint64_t at = 0; at < block.length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, block.length - at));
    if (!source.read(block.start + at, n, bytes, why)) return false;
    at += n;
    bytes.insert(0, carried);
    carried.clear();
    if (at < block.length && !bytes.empty() && bytes.back() == '\r') {
      carried = "\r";
      bytes.pop_back();
    }
    piece(bytes);
  }
  return true;
}

// The longest run of backticks in block k's text.
bool longest_backticks(Source& source, const HelpFile::Block& block, std::size_t& longest, std::string& why) {
  std::size_t run = 0;
  longest = 0;
  return each_piece(source, block, why, [&](const std::string& bytes) {
    for (char c : bytes) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  });
}

// The page's look: the viewer's (the terminal's grey on black, titles in
// reverse video, the block a link leads to marked black on yellow), a light
// variant where the reader asks for one, and a line height and font under
// which the box-drawing characters meet. Nothing is fetched.
constexpr std::string_view kStyle =
    ":root{color-scheme:dark light;--fg:#aaaaaa;--bg:#000000;--link:#55ffff;--mark:#ffff55}\n"
    "@media (prefers-color-scheme:light){:root{--fg:#000000;--bg:#ffffff;--link:#0000aa;--mark:#ffff55}}\n"
    "body{margin:0;padding:1em;background:var(--bg);color:var(--fg);"
    "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Noto Sans Mono\",Menlo,Consolas,monospace;"
    "font-size:16px;line-height:1.25}\n"
    "h1,h2{font-size:1em;font-weight:bold;margin:1.5em 0 .5em}\n"
    "h2{background:var(--fg);color:var(--bg);padding:0 1ch}\n"
    "section:target h2{background:var(--mark);color:#000000}\n"
    "a{color:var(--link)}\n"
    "h2 a{color:inherit}\n"
    "pre{font-family:inherit;font-size:1em;line-height:1;margin:0;padding:.25em 0;overflow-x:auto;overflow-y:hidden}\n"
    "ol{padding-left:5ch}\n";

struct Writer {
  Writer(Source& s, Sink& k, std::string page_title) : source(s), sink(k), title(std::move(page_title)) {}

  Source& source;
  Sink& sink;
  std::string title;  // the page's, as UTF-8
  std::string why;

  // Every block's title as UTF-8 ("" when its header line has none), read
  // once: the contents and the blocks both show them. At most 4096 header
  // lines, whatever the file's size.
  std::vector<std::string> titles;
  bool read_titles() {
    std::string header;
    for (std::size_t k = 1; k <= source.help().blocks(); ++k) {
      if (!source.help().header(k, header)) {
        why = source.help().error().message;
        return false;
      }
      titles.push_back(to_utf8(compiler::header_title(header)));
    }
    return true;
  }
  bool block_title(std::size_t k, std::string& out) {
    if (titles.empty() && !read_titles()) return false;
    out = titles[k - 1];
    return true;
  }

  // Room for a piece's glyphs, kept from piece to piece.
  std::unique_ptr<char[]> converted = std::make_unique<char[]>(kPiece * kMostPerByte + kSlack);
  void put_glyphs(std::string_view bytes, bool html) {
    const char* end = put_glyphs_at(converted.get(), bytes, html);
    sink.put(std::string_view(converted.get(), static_cast<std::size_t>(end - converted.get())));
  }

  bool block_info(std::size_t k, HelpFile::Block& block) {
    if (source.help().block_info(k, block)) return true;
    why = source.help().error().message;
    return false;
  }

  bool html() {
    const std::size_t n = source.help().blocks();
    const std::string page_title = html_escaped(title);
    sink.put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    sink.put(page_title);
    sink.put("</title>\n<style>\n");
    sink.put(kStyle);
    sink.put("</style>\n</head>\n<body>\n<h1>");
    sink.put(page_title);
    sink.put("</h1>\n<nav id=\"contents\">\n");
    std::string t;
    if (n == 0) {
      sink.put("<p>No blocks.</p>\n");
    } else {
      sink.put("<ol>\n");
      for (std::size_t k = 1; k <= n; ++k) {
        if (!block_title(k, t)) return false;
        const std::string id = std::to_string(k);
        sink.put("<li><a href=\"#block-" + id + "\">" + (t.empty() ? "Block " + id : html_escaped(t)) +
                 "</a></li>\n");
      }
      sink.put("</ol>\n");
    }
    sink.put("</nav>\n");
    for (std::size_t k = 1; k <= n; ++k) {
      HelpFile::Block block{};
      if (!block_title(k, t) || !block_info(k, block)) return false;
      const std::string id = std::to_string(k);
      sink.put("<section id=\"block-" + id + "\">\n<h2>" + id + (t.empty() ? "" : " " + html_escaped(t)) +
               "</h2>\n<pre>\n");
      // The line end after <pre> is the tag's own: a text that begins with
      // an empty line keeps it.
      if (!each_piece(source, block, why, [&](const std::string& bytes) { put_glyphs(bytes, true); })) return false;
      sink.put("</pre>\n<p><a href=\"#contents\">back to contents</a></p>\n</section>\n");
    }
    sink.put("</body>\n</html>\n");
    return true;
  }

  // Blocks apart by a line holding a form feed, which no block's text can
  // hold (its control bytes show as their glyphs); each one's number and
  // title underlined.
  bool text() {
    const std::size_t n = source.help().blocks();
    std::string t;
    for (std::size_t k = 1; k <= n; ++k) {
      HelpFile::Block block{};
      if (!block_title(k, t) || !block_info(k, block)) return false;
      if (k > 1) sink.put("\f\n");
      const std::string heading = std::to_string(k) + (t.empty() ? "" : "  " + t);
      sink.put(heading + "\n" + std::string(characters(heading), '=') + "\n\n");
      if (!each_piece(source, block, why, [&](const std::string& bytes) { put_glyphs(bytes, false); })) return false;
      sink.put("\n\n");
    }
    return true;
  }

  bool markdown() {
    const std::size_t n = source.help().blocks();
    std::string t;
    sink.put("# " + markdown_escaped(title) + "\n\n<a id=\"contents\"></a>\n\n");
    for (std::size_t k = 1; k <= n; ++k) {
      if (!block_title(k, t)) return false;
      const std::string id = std::to_string(k);
      sink.put("- [" + id + (t.empty() ? "" : " " + markdown_escaped(t)) + "](#block-" + id + ")\n");
    }
    for (std::size_t k = 1; k <= n; ++k) {
      HelpFile::Block block{};
      std::size_t longest = 0;
      if (!block_title(k, t) || !block_info(k, block) || !longest_backticks(source, block, longest, why)) {
        return false;
      }
      const std::string id = std::to_string(k);
      const std::string fence = markdown_fence(longest);
      sink.put("\n<a id=\"block-" + id + "\"></a>\n\n## " + id + (t.empty() ? "" : " " + markdown_escaped(t)) +
               "\n\n" + fence + "\n");
      if (!each_piece(source, block, why, [&](const std::string& bytes) { put_glyphs(bytes, false); })) return false;
      // An empty text is a code block without lines.
      sink.put((block.length > 0 ? "\n" : "") + fence + "\n\n[back to contents](#contents)\n");
    }
    return true;
  }

  // Characters (not bytes) of UTF-8 text.
  static std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }
};

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t j = 1; ok && j < len; ++j) ok = (s[i + j] & 0xC0) == 0x80;
    // No overlong three- or four-byte forms, no surrogates, nothing past U+10FFFF.
    if (ok && len == 3) ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
    if (ok && len == 4) ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

std::string html_escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : valid_utf8(utf8)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string markdown_escaped(std::string_view utf8) {
  std::string out;
  for (char c : valid_utf8(utf8)) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u >= 0x21 && u <= 0x7E && !alnum) out += '\\';
    out += c;
  }
  return out;
}

std::string markdown_fence(std::size_t longest_run) {
  return std::string(std::max<std::size_t>(3, longest_run + 1), '`');
}

int export_file(const std::string& file, const ExportOptions& options, std::ostream& out, std::ostream& err) {
  Source source;
  if (!source.open(file, options.utf8, err)) return kStatusError;
  Sink sink(out);
  std::string why;
  if (!options.output.empty() && !sink.open_file(options.output, why)) {
    complain(err, options.output, why);
    return kStatusError;
  }
  Writer writer(source, sink, valid_utf8(options.title_given ? options.title : std::string(util::last_part(file))));
  const bool written = options.form == ExportForm::kHtml   ? writer.html()
                       : options.form == ExportForm::kText ? writer.text()
                                                           : writer.markdown();
  if (!written) {
    complain(err, file, writer.why);
    return kStatusError;
  }
  if (!sink.commit(why)) {
    complain(err, options.output, why);
    return kStatusError;
  }
  return kStatusOk;
}

}  // namespace tombrix::dump
