// The help text's line constants and the help file's binary layout, shared
// by the file layer's line reader, the help text's rules, the writer
// (CONVERT) and the tests and the fuzz target that read its lookup entries
// back. It includes no header of the project, so any layer may take it.
// Programs that show or inspect help files (tombrix-dump, applications) use
// the reader library instead (reader/, tombrix/helpfile.h), which works the
// block count out from the text area. docs/help-file-format.md describes
// both formats in prose.
//
//   offset 0      n lookup entries of 4 bytes, entry k (from 1) at 4*(k-1):
//                   start  (2 bytes, low byte first): offset of block k's text
//                   length (2 bytes, low byte first): bytes of block k's text
//   offset 4*n    the text area: the first block header line and CR LF, then
//                 for each block its text lines with CR LF and the header line
//                 that follows it with CR LF (the end marker line last).
//
// With no help block (a single header line) the table is replaced by one
// byte of value 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tombrix::compiler {

// How a help text's lines are read (by the file layer's F_READLN and the
// help text's rules alike): a line ends at a CR (the byte after it is taken
// with it) or at a Ctrl-Z, which ends the text, and a line longer than
// kLinePiece bytes is read as pieces of that many.
inline constexpr std::size_t kLinePiece = 512;
inline constexpr char kCR = 13;
inline constexpr char kLF = 10;
inline constexpr char kCtrlZ = 26;

inline constexpr std::size_t kEntryBytes = 4;
// The placeholder table is made of blanks until the real table overwrites it.
inline constexpr char kPlaceholderByte = ' ';

// What a help file copied into an old one in place begins with until every
// other byte of it is there (in_place_head_bytes of them): a placeholder
// table of 4 x n blanks (of one entry with no help block) and the "/" that
// begins a text area. The reader
// takes a file beginning so for incomplete whatever follows, so this head
// written over any old file, of any block count, makes it read as
// incomplete at once.
inline constexpr std::size_t in_place_head_bytes(std::int64_t blocks) {
  return static_cast<std::size_t>(blocks > 0 ? blocks : 1) * kEntryBytes + 1;
}
inline constexpr char kTextAreaStart = '/';

struct LookupEntry {
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  friend bool operator==(const LookupEntry&, const LookupEntry&) = default;
};

// Entry k (1-based) of a help file's bytes. REQUIRES: the file holds at
// least 4*k bytes.
inline LookupEntry read_entry(std::string_view help_file, std::size_t k) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(help_file[i])); };
  std::size_t at = (k - 1) * kEntryBytes;
  return {static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8),
          static_cast<std::uint16_t>(byte(at + 2) | byte(at + 3) << 8)};
}

}  // namespace tombrix::compiler
