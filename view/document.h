// What tombrix-view shows: the blocks of a help file, read through the
// reader library, from a help file on disk or from a help text compiled in
// memory by the compiler's core (nothing is written anywhere).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::view {

struct Block {
  std::string header;  // its header line, as stored
  std::string title;   // the header line's title (compiler::header_title)
  std::size_t length = 0;
  // The block's text cut at each CR LF; none for a block without text.
  std::vector<std::string> lines;
};

struct Document {
  std::vector<Block> blocks;
  bool compiled = false;  // made from a help text
};

// The block text's lines: cut at each CR LF (other bytes, a lone CR or LF
// among them, belong to the line); no line for an empty text.
std::vector<std::string> split_lines(std::string_view text);

// The blocks of the help file held in `bytes`; false with the reader's
// message in `why` when they are no help file.
bool read_help_file(std::string_view bytes, Document& doc, std::string& why);

// Loads FILE: a help file as it is, anything else that is no help file as a
// help text, compiled in memory. A name ending in ".hlp" (any case) is
// taken as a help file only. False with the reason in `why` ("cannot open:
// No such file or directory", "does not compile: ...").
bool load(const std::string& path, Document& doc, std::string& why);

// What a look at the file tells of its contents without reading it: its
// identity, size and times. Two equal fingerprints mean the file has not
// been written or replaced in between.
struct Fingerprint {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};
Fingerprint take_fingerprint(const std::string& path);

}  // namespace tombrix::view
