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
constexpr int kCreateHelp = 15;
constexpr int kOpenHelp = 20;
constexpr int kFindLoop = 24;  // top of the search for the first block header line
constexpr int kNoHeader = 26;
constexpr int kScanning = 37;
constexpr int kCountLoop = 41;  // top of the first pass
constexpr int kPlaceholder = 49;
constexpr int kFirstHeader = 66;  // F_WRITELN of the first block header line
constexpr int kFirstStart = 67;   // HELP_BEG[1] = F_TELL(HAND2)
constexpr int kBlockLoop = 71;    // FOR X = 1 TO CNTR
constexpr int kCopyLoop = 95;     // top of the copy of one block's text lines
constexpr int kWriteEmpty = 100;  // F_WRITE(HAND2, CRLF)
constexpr int kWriteText = 102;   // F_WRITELN(HAND2, THIS_LINE)
constexpr int kEnd = 105;         // HELP_END[X] = ...
constexpr int kLength = 108;      // HELP_LEN[X] = HELP_END[X] - HELP_BEG[X]
constexpr int kOffText = 111;     // HELP_OFF[X] = ...
constexpr int kLenText = 112;     // TEXT_LEN[X] = ...
constexpr int kPause = 114;       // KEY_WAIT(0.5)
constexpr int kWriteMarker = 117;
constexpr int kWriteHeader = 121;
constexpr int kNextStart = 123;  // HELP_BEG[Y] = F_TELL(HAND2)
constexpr int kShowStart = 126;
constexpr int kLookupLoop = 132;
constexpr int kLookupEntry = 133;
constexpr int kSeekHelp = 140;
constexpr int kWriteTable = 141;
constexpr int kCloseHelp = 144;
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
      : files_(files), t_(tables), progress_(progress), handles_(handles) {}

  Outcome Go(std::string_view textfile, std::string_view helpfile) {
    const std::string_view crlf = "\r\n";

    handles_.text = files_.F_OPEN(textfile, 0);
    if (handles_.text < 0) return Fail(Failure::kOpenTextFile, stmt::kOpenText);
    Handle created = files_.F_CREATE(helpfile);
    if (created < 0) return Fail(Failure::kCreateHelpFile, stmt::kCreateHelp);
    // The create handle has done its work (the file exists and is empty);
    // everything goes through the read-write handle opened next.
    files_.F_CLOSE(created);
    handles_.help = files_.F_OPEN(helpfile, 2);
    if (handles_.help < 0) return Fail(Failure::kOpenHelpFile, stmt::kOpenHelp);
    const Handle in = handles_.text;
    const Handle help = handles_.help;

    // First pass: the first block header line. Its position is taken before
    // each line is read, so the second pass starts exactly where it began,
    // however that line ended.
    std::string this_line;
    std::int64_t txt_strt = 0;
    for (;;) {
      progress_.Poll(stmt::kFindLoop);
      if (files_.F_EOF(in)) return Fail(Failure::kNoHeaderLine, stmt::kNoHeader);
      txt_strt = files_.F_TELL(in);
      this_line = files_.F_READLN(in);
      if (HoldsLf(this_line)) out_.lone_lf = true;
      if (IsHeader(this_line)) break;
    }
    progress_.Scanning(stmt::kScanning);

    // Every block header line after the first begins a help block or is the
    // end marker: their count is the number of help blocks. The first pass
    // reads every line of the file, so it alone looks for lone LFs; the
    // second pass reads the same lines again.
    std::int64_t cntr = 0;
    for (;;) {
      progress_.Poll(stmt::kCountLoop);
      if (files_.F_EOF(in)) break;
      this_line = files_.F_READLN(in);
      if (HoldsLf(this_line)) out_.lone_lf = true;
      if (IsHeader(this_line)) ++cntr;
    }
    out_.blocks = cntr;

    if (!WritePlaceholder(files_, help, cntr)) return Fail(Failure::kWriteHelpFile, stmt::kPlaceholder);
    t_.Create(cntr);
    progress_.CountFound(cntr);

    // Second pass, from the first block header line.
    files_.F_SEEK(in, static_cast<fileio::Number>(txt_strt), 0);
    this_line = files_.F_READLN(in);
    progress_.BlockStarted(1, BlockNumber(this_line));
    if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kFirstHeader);
    if (!Store(t_.help_beg, 1, files_.F_TELL(help), stmt::kFirstStart)) return out_;
    std::int64_t beg_1 = 0;
    if (!Fetch(t_.help_beg, 1, beg_1, stmt::kFirstStart)) return out_;
    progress_.StartKnown(beg_1);

    for (std::int64_t x = 1; x <= cntr; ++x) {
      progress_.Poll(stmt::kBlockLoop);
      bool has_text_lines = false;
      for (;;) {
        progress_.Poll(stmt::kCopyLoop);
        if (files_.F_EOF(in)) break;
        this_line = files_.F_READLN(in);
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
      if (!Store(t_.help_end, x, end, stmt::kEnd)) return out_;
      progress_.EndKnown(end);

      std::int64_t end_x = 0;
      std::int64_t beg_x = 0;
      if (!Fetch(t_.help_end, x, end_x, stmt::kLength) || !Fetch(t_.help_beg, x, beg_x, stmt::kLength) ||
          !Store(t_.help_len, x, end_x - beg_x, stmt::kLength)) {
        return out_;
      }
      const std::int64_t len_x = end_x - beg_x;
      progress_.SizeKnown(len_x);
      if (!FitsSixteenBits(beg_x) || !FitsSixteenBits(len_x)) out_.table_overflow = true;

      if (!Store(t_.help_off, x, Hex(beg_x), stmt::kOffText) || !Store(t_.text_len, x, Hex(len_x), stmt::kLenText)) {
        return out_;
      }

      progress_.Pause(stmt::kPause);

      if (IsEndMarker(this_line)) {
        if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteMarker);
      } else {
        const std::int64_t y = x + 1;
        if (files_.F_WRITELN(help, this_line) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteHeader);
        if (!Store(t_.help_beg, y, files_.F_TELL(help), stmt::kNextStart)) return out_;
        progress_.BlockStarted(y, BlockNumber(this_line));
        std::int64_t beg_y = 0;
        if (!Fetch(t_.help_beg, y, beg_y, stmt::kShowStart)) return out_;
        progress_.StartKnown(beg_y);
      }
    }

    // The lookup table, each 16-bit field low byte first, from the kept
    // four-digit texts: digits 3-4 are the low byte, digits 1-2 the high.
    std::string lookup;
    lookup.reserve(static_cast<std::size_t>(std::min<std::int64_t>(cntr, kMaxBlocks)) * kEntryBytes);
    for (std::int64_t x = 1; x <= cntr; ++x) {
      progress_.Poll(stmt::kLookupLoop);
      HexText off{};
      HexText len{};
      if (!Fetch(t_.help_off, x, off, stmt::kLookupEntry) || !Fetch(t_.text_len, x, len, stmt::kLookupEntry)) {
        return out_;
      }
      for (const HexText* hex : {&off, &len}) {
        lookup.push_back(Byte(std::string_view(hex->data() + 2, 2)));
        lookup.push_back(Byte(std::string_view(hex->data(), 2)));
      }
    }
    if (!files_.F_SEEK(help, 0, 0)) return Fail(Failure::kWriteHelpFile, stmt::kSeekHelp);
    if (files_.F_WRITE(help, lookup) < 0) return Fail(Failure::kWriteHelpFile, stmt::kWriteTable);

    files_.F_CLOSE(in);
    handles_.text = -1;
    // Buffered bytes reach the file here: a failure now is a failed write.
    const bool closed = files_.F_CLOSE(help);
    handles_.help = -1;
    if (!closed) return Fail(Failure::kWriteHelpFile, stmt::kCloseHelp);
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
  Workspace::Tables& t_;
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
  return out;
}

}  // namespace tombrix::compiler
