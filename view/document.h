// What tombrix-view shows: the blocks of a help file, read through the
// reader library, from a help file on disk or from a help text compiled in
// memory by the compiler's core (nothing is written anywhere).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_text.h"
#include "view/lines.h"

namespace tombrix::view {

struct Block {
  std::string header;  // its header line, as stored
  std::string title;   // the header line's title (compiler::header_title)
  std::size_t length = 0;
  // The block's text cut at each CR LF; none for a block without text.
  Lines lines;
};

struct Document {
  std::vector<Block> blocks;
  bool compiled = false;  // made from a help text
};

// The block text's lines: cut at each CR LF (other bytes, a lone CR or LF
// among them, belong to the line); no line for an empty text.
Lines split_lines(std::string text);

// The blocks of the help file held in `bytes`; false with the reader's
// message in `why` when they are no help file.
bool read_help_file(std::string_view bytes, Document& doc, std::string& why);

// The largest file tombrix-view loads, help file or help text: the tools'
// limit of 64 MiB. Its memory stays within three times the file's size.
inline constexpr long long kMaxLoadBytes = compiler::kMaxInMemoryBytes;

// Loads FILE: a help file as it is, anything else that is no help file as a
// help text, compiled in memory. A name ending in ".hlp" (any case) is
// taken as a help file only. Only a regular file of at most kMaxLoadBytes
// is read. False with the reason in `why` ("cannot open: No such file or
// directory", "does not compile: ...", "too big to load: 70000000 bytes (the
// limit is 67108864)", "not enough memory to load
// it"); `doc` is then as it was.
//
// With `utf8` a help text is UTF-8, compiled as tombrix --utf8 compiles it;
// one with a character that cannot be converted does not compile, the
// first such place in `why` ("cannot be converted: 3:7: ...") and every
// place, as diagnostics a line each, in `findings` when given.
struct LoadOptions {
  const compiler::Utf8Options* utf8 = nullptr;
  std::string* findings = nullptr;
};
bool load(const std::string& path, Document& doc, std::string& why, const LoadOptions& options = {});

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
