// The subcommands that read help files: list, show, source, header, check.
#include "dump/dump.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/help_text.h"
#include "fileio/fileio.h"
#include "tombrix/helpfile.hpp"
#include "util/ascii.h"
#include "util/diagnostic.h"

namespace tombrix::dump {

void complain(std::ostream& err, const std::string& file, const std::string& message) {
  err << util::file_diagnostic(kProgram, file, message) << '\n';
}

namespace {

// Whether the help file opened; says why not.
bool opened(const std::string& file, const HelpFile& help, std::ostream& err) {
  if (!help.ok()) complain(err, file, help.error().message);
  return help.ok();
}

// A JSON string; bytes 128 to 255 as the code points of the same numbers,
// so the bytes can be had back exactly.
std::string json_string(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      s += "\\u00";
      s += digits[c >> 4];
      s += digits[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

struct Row {
  HelpFile::Block block;
  std::string header;
};

bool read_rows(const std::string& file, HelpFile& help, std::vector<Row>& rows, std::string& end_marker,
              std::ostream& err) {
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    Row row{};
    if (!help.block_info(k, row.block) || !help.header(k, row.header)) {
      complain(err, file, help.error().message);
      return false;
    }
    rows.push_back(row);
  }
  if (!help.header(help.blocks() + 1, end_marker)) {
    complain(err, file, help.error().message);
    return false;
  }
  return true;
}

// A number with "*" after it when it does not fit its 16-bit entry field.
std::string figure(std::uint64_t value) { return std::to_string(value) + (value > 0xFFFF ? "*" : ""); }

std::string pad(const std::string& s, std::size_t width) {
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& bytes, std::string& why) {
  // stdio rather than a stream iterator: a read error (EISDIR, EIO) is then
  // a value, where the iterator throws it.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
  if (std::ferror(f.get())) {
    why = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int list(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
  HelpFile help = HelpFile::open(file);
  if (!opened(file, help, err)) return kStatusError;
  std::vector<Row> rows;
  std::string end_marker;
  if (!read_rows(file, help, rows, end_marker, err)) return kStatusError;

  if (json) {
    out << "{\n  \"file\": " << json_string(file) << ",\n  \"size\": " << help.size()
        << ",\n  \"text_area\": " << help.text_area() << ",\n  \"blocks\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const HelpFile::Block& b = rows[i].block;
      out << (i ? "," : "") << "\n    {\"number\": " << i + 1 << ", \"start\": " << b.start
          << ", \"length\": " << b.length << ", \"header\": " << json_string(rows[i].header)
          << ", \"wrapped\": " << (b.wrapped ? "true" : "false") << "}";
    }
    out << (rows.empty() ? "" : "\n  ") << "],\n  \"end_marker\": " << json_string(end_marker) << "\n}\n";
    return kStatusOk;
  }

  std::size_t number_width = 5;
  std::size_t start_width = 5;
  std::size_t length_width = 6;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    number_width = std::max(number_width, std::to_string(i + 1).size());
    start_width = std::max(start_width, figure(rows[i].block.start).size());
    length_width = std::max(length_width, figure(rows[i].block.length).size());
  }
  out << pad("block", number_width) << "  " << pad("start", start_width) << "  " << pad("length", length_width)
      << "  header line\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << pad(std::to_string(i + 1), number_width) << "  " << pad(figure(rows[i].block.start), start_width) << "  "
        << pad(figure(rows[i].block.length), length_width) << "  " << util::escaped(rows[i].header) << '\n';
  }
  if (help.wrapped() > 0) out << "* past what its 16-bit lookup field holds; the entry keeps the low 16 bits\n";
  return kStatusOk;
}

int show(const std::string& file, std::size_t block, std::ostream& out, std::ostream& err) {
  HelpFile help = HelpFile::open(file);
  if (!opened(file, help, err)) return kStatusError;
  std::string text;
  if (!help.text(block, text)) {
    complain(err, file, help.error().status == TOMBRIX_HELP_E_ARGUMENT
                            ? "no block " + std::to_string(block) + ": the file has " +
                                  std::to_string(help.blocks()) + " blocks"
                            : std::string(help.error().message));
    return kStatusError;
  }
  out << text;
  return kStatusOk;
}

std::string source_text(const std::vector<std::string>& headers, const std::vector<std::string>& bodies) {
  // Each line with what makes the line reader read it back as that line.
  std::string text;
  auto line = [&](std::string_view l) {
    text += l;
    text += compiler::line_end_for(l);
  };
  for (std::size_t k = 0; k < headers.size(); ++k) {
    line(headers[k]);
    if (k >= bodies.size()) continue;
    // The body is the block's lines, each with its CR LF.
    std::string_view body = bodies[k];
    while (!body.empty()) {
      const std::size_t end = body.find("\r\n");
      line(body.substr(0, end));
      body.remove_prefix(end + 2);
    }
  }
  return text;
}

namespace {

// Why the line at `offset` of the help file cannot be written into a help
// text that compiles back to it (empty when it can): the compiler would
// read it as other lines. (A 00h, a CR or a Ctrl-Z in a line would too;
// the reader refuses those help files before this.)
std::string unwritable(std::string_view line, std::uint64_t offset) {
  if (line.size() <= compiler::kLinePiece) return {};
  return "offset " + std::to_string(offset) + ": a line of " + std::to_string(line.size()) +
         " bytes, which the compiler would read as pieces of " + std::to_string(compiler::kLinePiece) +
         ", so no help text compiles back to this help file; nothing is written";
}

// The lines of a help text as UTF-8 with LF line ends, every byte its
// glyph's character; a line of a whole piece keeps no line end, as in the
// text itself.
std::string as_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    compiler::append_glyphs(out, text.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 2);
  }
  return out;
}

}  // namespace

int source(const std::string& file, bool utf8, std::ostream& out, std::ostream& err) {
  HelpFile help = HelpFile::open(file);
  if (!opened(file, help, err)) return kStatusError;
  std::vector<std::string> headers;
  std::vector<std::string> bodies;
  for (std::size_t k = 1; k <= help.blocks() + 1; ++k) {
    std::string header;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    if (!help.header(k, header) || !help.header_info(k, start, length)) {
      complain(err, file, help.error().message);
      return kStatusError;
    }
    if (const std::string why = unwritable(header, start); !why.empty()) {
      complain(err, file, why);
      return kStatusError;
    }
    headers.push_back(header);
  }
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    HelpFile::Block block{};
    std::string text;
    std::uint64_t next = 0;
    std::uint64_t next_length = 0;
    if (!help.block_info(k, block) || !help.text(k, text) || !help.header_info(k + 1, next, next_length)) {
      complain(err, file, help.error().message);
      return kStatusError;
    }
    // Text lines end with CR LF; a block without any ends where it starts,
    // and the next header line begins right there.
    bodies.push_back(next != block.start ? text + "\r\n" : "");
    std::string_view rest = bodies.back();
    for (std::uint64_t at = block.start; !rest.empty();) {
      const std::size_t end = rest.find("\r\n");
      if (const std::string why = unwritable(rest.substr(0, end), at); !why.empty()) {
        complain(err, file, why);
        return kStatusError;
      }
      at += end + 2;
      rest.remove_prefix(end + 2);
    }
  }
  const std::string text = source_text(headers, bodies);
  if (utf8) {
    out << as_utf8(text);
  } else {
    out << text;
  }
  return kStatusOk;
}

std::vector<std::string> constant_names(const std::vector<std::string>& header_lines, const std::string& prefix,
                                       const std::vector<std::string>& taken) {
  std::set<std::string> used(taken.begin(), taken.end());
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= header_lines.size(); ++k) {
    const std::string& line = header_lines[k - 1];
    std::string name;
    bool gap = false;
    for (const char c : compiler::header_title(line)) {
      if (util::ascii_is_letter(c) || (c >= '0' && c <= '9')) {
        if (gap && !name.empty()) name += '_';
        name += util::ascii_upper(c);
        gap = false;
      } else {
        gap = true;
      }
    }
    std::string base = prefix + (name.empty() ? std::to_string(k) : name);
    std::string unique = base;
    for (int n = 2; used.count(unique) != 0; ++n) unique = base + "_" + std::to_string(n);
    used.insert(unique);
    names.push_back(unique);
  }
  return names;
}

int header(const std::string& file, const std::string& prefix, std::ostream& out, std::ostream& err) {
  HelpFile help = HelpFile::open(file);
  if (!opened(file, help, err)) return kStatusError;
  std::vector<std::string> titles;
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    std::string header;
    if (!help.header(k, header)) {
      complain(err, file, help.error().message);
      return kStatusError;
    }
    titles.push_back(header);
  }
  const std::string guard = prefix + "BLOCKS_H";
  const std::string count = prefix + "BLOCK_COUNT";
  const std::vector<std::string> names = constant_names(titles, prefix, {guard, count});
  // The name goes into a comment: keep it from closing the comment early.
  // (Built forward, not by insert(): GCC 12 misreads that as an overlap.)
  std::string shown;
  for (std::size_t i = 0; i < file.size(); ++i) {
    shown += file[i];
    if (file[i] == '*' && i + 1 < file.size() && file[i + 1] == '/') shown += ' ';
  }
  out << "/* Block numbers of the help file " << util::escaped(shown) << ", written by " << kProgram << ". */\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n\n";
  for (std::size_t k = 1; k <= names.size(); ++k) out << "#define " << names[k - 1] << ' ' << k << '\n';
  out << (names.empty() ? "" : "\n") << "#define " << count << ' ' << help.blocks() << "\n\n#endif\n";
  return kStatusOk;
}

}  // namespace tombrix::dump
