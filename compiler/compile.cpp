// The compile run: the help text file in two passes, the help file with its
// placeholder table, the copied text area and the real lookup table.
//
// The run knows only the file functions and a Progress observer. CONVERT
// (convert.cpp) puts the console behind that observer; CompileQuietly uses
// the silent observer and hands the failure back.

#include <algorithm>
#include <string>
#include <string_view>

#include "compiler/compile.h"
#include "compiler/fields.h"
#include "compiler/help_format.h"
#include "compiler/progress.h"
#include "compiler/tables.h"

namespace tombrix::compiler {

namespace {

using fileio::Files;
using fileio::Handle;

// Statement line numbers of CONVERT, as the status line shows them in the
// break dialogue and the fatal error reports. 108 and 123 are the two that
// users meet in fatal error reports; the rest number the statements in
// order around them.
namespace stmt {
constexpr int kOpenText = 12;
constexpr int kSameFile = 13;  // the text file is the help file's target
constexpr int kCreateHelp = 15;
constexpr int kOpenHelp = 20;
constexpr int kFindLoop = 24;  // top of the search for the first block header line
constexpr int kFindRead = 25;
constexpr int kNoHeader = 26;
constexpr int kScanning = 37;
constexpr int kCountLoop = 41;  // top of the first pass
constexpr int kCountRead = 42;
constexpr int kPlaceholder = 49;
constexpr int kSeekText = 63;     // back to the first block header line
constexpr int kFirstRead = 64;    // the first block header line read again
constexpr int kFirstHeader = 66;  // the first block header line written
constexpr int kFirstStart = 67;   // the first block's start kept in HELP_BEG
constexpr int kBlockLoop = 71;    // top of the loop over the help blocks
constexpr int kCopyLoop = 95;     // top of the copy of one block's text lines
constexpr int kCopyRead = 96;
constexpr int kWriteEmpty = 100;  // an empty text line written
constexpr int kWriteText = 102;   // a text line written
constexpr int kEnd = 105;         // the block's end kept in HELP_END
constexpr int kLength = 108;      // its length, HELP_END less HELP_BEG, kept in HELP_LEN
constexpr int kOffText = 111;     // the start as four hex digits, kept in HELP_OFF
constexpr int kLenText = 112;     // the length as four hex digits, kept in TEXT_LEN
constexpr int kPause = 114;       // the half-second pause
constexpr int kWriteMarker = 117;
constexpr int kWriteHeader = 121;
constexpr int kNextStart = 123;  // the next block's start kept in HELP_BEG
constexpr int kShowStart = 126;
constexpr int kLookupLoop = 132;
constexpr int kLookupEntry = 133;
constexpr int kSeekHelp = 140;
constexpr int kWriteTable = 141;
constexpr int kCloseHelp = 144;
constexpr int kPutInPlace = 145;  // the finished help file replaces the old one
}  // namespace stmt

// A line begins with "/" by its first character alone; an empty line never
// does.
bool IsHeader(std::string_view line) { return !line.empty() && line.front() == '/'; }
// The end marker: the first three characters "/00".
bool IsEndMarker(std::string_view line) { return line.substr(0, 3) == "/00"; }

// A lone LF is not a line end: a line that holds one was written with
// another system's line ends.
bool HoldsLf(std::string_view line) { return line.find('\n') != std::string_view::npos; }

// The placeholder table: 4 blanks per help block, written in bounded pieces
// so a file of many header lines needs no table-sized string. With no help
// block the write of an empty text puts one 0 byte at offset 0.
bool WritePlaceholder(Files& files, Handle help, std::int64_t blocks) {
  if (blocks == 0) return files.F_WRITE(help, std::string_view{}) >= 0;
  constexpr std::int64_t kPiece = 16384;
  const std::string blanks(static_cast<std::size_t>(kPiece) * kEntryBytes, kPlaceholderByte);
  for (std::int64_t left = blocks; left > 0; left -= kPiece) {
    std::size_t bytes = static_cast<std::size_t>(std::min(left, kPiece)) * kEntryBytes;
    if (files.F_WRITE(help, std::string_view(blanks).substr(0, bytes)) < 0) return false;
  }
  return true;
}

class CompileRun {
 public:
  CompileRun(Files& files, Workspace::Tables& tables, Progress& progress, OpenHandles& handles)
      : files_(files), tables_(tables), progress_(progress), handles_(handles) {}

  Outcome Go(std::string_view textfile, std::string_view helpfile) {
    const std::string_view crlf = "\r\n";

    handles_.text = files_.F_OPEN(textfile, 0);
    if (handles_.text < 0) return Fail(Failure::kOpenTextFile, stmt::kOpenText);
    const Handle text = handles_.text;
    // Both passes need positions: a text file without them (a pipe) could
    // only be read once.
    if (files_.F_TELL(text) < 0) return Fail(Failure::kReadTextFile, stmt::kOpenText);
    // The names may meet only now that the text file is open (a name under
    // /proc/self/fd): the help file must never replace the text it is made of.
    if (files_.is_file(text, helpfile)) return Fail(Failure::kSameFile, stmt::kSameFile);
    // The help file is written under a temporary name and takes the place
    // of HELPFILE only when complete; until then an old one stays as it was.
    handles_.replacement = files_.begin_replacement(helpfile);
    if (!handles_.replacement) return Fail(Failure::kCreateHelpFile, stmt::kCreateHelp);
    handles_.help = files_.F_OPEN(*handles_.replacement, 2);
    if (handles_.help < 0) return Fail(Failure::kOpenHelpFile, stmt::kOpenHelp);
    const Handle help = handles_.help;

    // First pass: the first block header line. Its position is taken before
    // each line is read, so the second pass starts exactly where it began,
    // however that line ended.
    std::string this_line;
    std::int64_t start_of_text = 0;
    for (;;) {
      progress_.Poll(stmt::kFindLoop);
      if (files_.F_EOF(text)) return Fail(Failure::kNoHeaderLine, stmt::kNoHeader);
      start_of_text = files_.F_TELL(text);
      this_line = files_.F_READLN(text);
      if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kFindRead);
      if (HoldsLf(this_line)) out_.lone_lf = true;
      if (IsHeader(this_line)) break;
    }
    progress_.Scanning(stmt::kScanning);

    // Every block header line after the first begins a help block or is the
    // end marker: their count is the number of help blocks. The first pass
    // reads every line of the file, so it alone looks for lone LFs; the
    // second pass reads the same lines again.
    std::int64_t block_count = 0;
    for (;;) {
      progress_.Poll(stmt::kCountLoop);
      if (files_.F_EOF(text)) break;
      this_line = files_.F_READLN(text);
      if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kCountRead);
      if (HoldsLf(this_line)) out_.lone_lf = true;
      if (IsHeader(this_line)) ++block_count;
    }
    out_.blocks = block_count;

    if (!WritePlaceholder(files_, help, block_count)) return Fail(Failure::kWriteHelpFile, stmt::kPlaceholder);
    tables_.Create(block_count);
    progress_.CountFound(block_count);

    // Second pass, from the first block header line.
    // It may stand anywhere in the file: the position goes back whole.
    if (!files_.seek_to(text, start_of_text)) return Fail(Failure::kReadTextFile, stmt::kSeekText);
    this_line = files_.F_READLN(text);
    if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kFirstRead);
    progress_.BlockStarted(1, BlockNumber(this_line));
    if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kFirstHeader);
    if (!Store(tables_.help_beg, 1, files_.F_TELL(help), stmt::kFirstStart)) return out_;
    std::int64_t first_start = 0;
    if (!Fetch(tables_.help_beg, 1, first_start, stmt::kFirstStart)) return out_;
    progress_.StartKnown(first_start);

    for (std::int64_t block = 1; block <= block_count; ++block) {
      progress_.Poll(stmt::kBlockLoop);
      bool has_text_lines = false;
      for (;;) {
        progress_.Poll(stmt::kCopyLoop);
        if (files_.F_EOF(text)) break;
        this_line = files_.F_READLN(text);
        if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kCopyRead);
        if (IsHeader(this_line)) break;
        has_text_lines = true;
        if (this_line.empty()) {
          if (files_.F_WRITE(help, crlf) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteEmpty);
        } else if (files_.F_WRITELN(help, this_line) < 0) {
          return Fail(Failure::kWriteHelpFile, stmt::kWriteText);
        }
      }

      // The text ends before the CR LF of its last line. A block without
      // text lines ends where it starts, right after its header's CR LF,
      // and has length 0.
      std::int64_t end = files_.F_TELL(help) - (has_text_lines ? 2 : 0);
      if (!Store(tables_.help_end, block, end, stmt::kEnd)) return out_;
      progress_.EndKnown(end);

      std::int64_t kept_end = 0;
      std::int64_t kept_start = 0;
      if (!Fetch(tables_.help_end, block, kept_end, stmt::kLength) ||
          !Fetch(tables_.help_beg, block, kept_start, stmt::kLength) ||
          !Store(tables_.help_len, block, kept_end - kept_start, stmt::kLength)) {
        return out_;
      }
      const std::int64_t length = kept_end - kept_start;
      progress_.SizeKnown(length);
      if (!FitsSixteenBits(kept_start) || !FitsSixteenBits(length)) out_.table_overflow = true;

      if (!Store(tables_.help_off, block, Hex(kept_start), stmt::kOffText) ||
          !Store(tables_.text_len, block, Hex(length), stmt::kLenText)) {
        return out_;
      }

      progress_.Pause(stmt::kPause);

      if (IsEndMarker(this_line)) {
        if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteMarker);
      } else {
        const std::int64_t next_block = block + 1;
        if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteHeader);
        if (!Store(tables_.help_beg, next_block, files_.F_TELL(help), stmt::kNextStart)) return out_;
        progress_.BlockStarted(next_block, BlockNumber(this_line));
        std::int64_t next_start = 0;
        if (!Fetch(tables_.help_beg, next_block, next_start, stmt::kShowStart)) return out_;
        progress_.StartKnown(next_start);
      }
    }

    // The lookup table, each 16-bit field low byte first, from the kept
    // four-digit texts: digits 3-4 are the low byte, digits 1-2 the high.
    std::string lookup;
    lookup.reserve(static_cast<std::size_t>(std::min<std::int64_t>(block_count, kMaxBlocks)) * kEntryBytes);
    for (std::int64_t block = 1; block <= block_count; ++block) {
      progress_.Poll(stmt::kLookupLoop);
      HexText start_digits{};
      HexText length_digits{};
      if (!Fetch(tables_.help_off, block, start_digits, stmt::kLookupEntry) ||
          !Fetch(tables_.text_len, block, length_digits, stmt::kLookupEntry)) {
        return out_;
      }
      for (const HexText* hex : {&start_digits, &length_digits}) {
        lookup.push_back(Byte(std::string_view(hex->data() + 2, 2)));
        lookup.push_back(Byte(std::string_view(hex->data(), 2)));
      }
    }
    if (!files_.F_SEEK(help, 0, 0)) return Fail(Failure::kWriteHelpFile, stmt::kSeekHelp);
    if (files_.F_WRITE(help, lookup) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteTable);

    files_.F_CLOSE(text);
    handles_.text = -1;
    // Buffered bytes reach the disk here: a failure now is a failed write.
    const bool closed = files_.F_CLOSE(help);
    handles_.help = -1;
    if (!closed) return Fail(Failure::kWriteHelpFile, stmt::kCloseHelp);
    const std::string replacement = *handles_.replacement;
    handles_.replacement.reset();
    if (!files_.commit_replacement(replacement)) return Fail(Failure::kWriteHelpFile, stmt::kPutInPlace);
    return out_;
  }

 private:
  Outcome Fail(Failure failure, int line) {
    out_.failure = failure;
    out_.line = line;
    return out_;
  }

  // Table access; a fault records the fatal error and gives false.
  template <typename T>
  bool Check(TableStatus status, const BlockTable<T>& table, int line) {
    if (status == TableStatus::kOk) return true;
    if (status == TableStatus::kSubscriptRange) {
      Fail(Failure::kSubscriptRange, line);
    } else {
      Fail(Failure::kUndefinedIdentifier, line);
      out_.name = std::string(table.name());
    }
    return false;
  }
  template <typename T>
  bool Store(BlockTable<T>& table, std::int64_t index, const T& value, int line) {
    return Check(table.Store(index, value), table, line);
  }
  template <typename T>
  bool Fetch(const BlockTable<T>& table, std::int64_t index, T& value, int line) {
    return Check(table.Fetch(index, value), table, line);
  }

  static HexText Hex(std::int64_t value) {
    const std::string digits = FourDigitHex(value);
    return {digits[0], digits[1], digits[2], digits[3]};
  }
  static char Byte(std::string_view two_digits) { return static_cast<char>(fileio::HEX2DEC(two_digits)); }

  Files& files_;
  Workspace::Tables& tables_;
  Progress& progress_;
  OpenHandles& handles_;
  Outcome out_;
};

}  // namespace

Workspace::Workspace() : tables_(std::make_unique<Tables>()) {}
Workspace::~Workspace() = default;

Outcome Compile(fileio::Files& files, std::string_view textfile, std::string_view helpfile, Workspace& workspace,
                Progress& progress, OpenHandles& handles) {
  return CompileRun(files, workspace.tables(), progress, handles).Go(textfile, helpfile);
}

Outcome CompileQuietly(fileio::Files& files, std::string_view textfile, std::string_view helpfile,
                       Workspace& workspace) {
  SilentProgress silent;
  OpenHandles handles;
  Outcome out = Compile(files, textfile, helpfile, workspace, silent, handles);
  // What the program end would do after a failure: close what is open, so
  // buffered bytes reach the file exactly as they would there.
  if (handles.text >= 0) files.F_CLOSE(handles.text);
  if (handles.help >= 0) files.F_CLOSE(handles.help);
  if (handles.replacement) files.discard_replacement(*handles.replacement);
  return out;
}

}  // namespace tombrix::compiler
