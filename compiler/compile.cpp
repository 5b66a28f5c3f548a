// The compile run: the help text file in two passes, the help file with its
// placeholder table, the copied text area and the real lookup table.
//
// The run knows only the file functions and a Progress observer; what it
// reads in bulk it takes through the scanners of bulk_scan.h. CONVERT
// (frontend/convert.cpp) puts the console behind that observer;
// compile_quietly uses the silent observer and hands the failure back.

#include "compiler/compile.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/bulk_scan.h"
#include "compiler/fields.h"
#include "compiler/help_format.h"
#include "compiler/help_text.h"
#include "compiler/progress.h"
#include "compiler/tables.h"
#include "util/diagnostic.h"
#include "util/hex.h"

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

// A lone LF is not a line end: a line that holds one was written with
// another system's line ends.
bool holds_lf(std::string_view line) { return line.find('\n') != std::string_view::npos; }

// The placeholder table: 4 blanks per help block, written in bounded pieces
// so a file of many header lines needs no table-sized string. With no help
// block the write of an empty text puts one 0 byte at offset 0.
bool write_placeholder(Files& files, Handle help, std::int64_t blocks) {
  if (blocks == 0) return files.F_WRITE(help, std::string_view{}) >= 0;
  constexpr std::int64_t kPiece = 16384;
  // Only as many blanks as the first piece needs: a small text's 64 KiB of
  // them would be most of the pages its whole run touches.
  const std::string blanks(static_cast<std::size_t>(std::min(blocks, kPiece)) * kEntryBytes, kPlaceholderByte);
  for (std::int64_t left = blocks; left > 0; left -= kPiece) {
    std::size_t bytes = static_cast<std::size_t>(std::min(left, kPiece)) * kEntryBytes;
    if (files.F_WRITE(help, std::string_view(blanks).substr(0, bytes)) < 0) return false;
  }
  return true;
}

class CompileRun {
 public:
  CompileRun(Files& files, Workspace::Tables& tables, Progress& progress, OpenHandles& handles, Reading reading,
             Steps steps, Strictness strictness)
      : files_(files),
        tables_(tables),
        progress_(progress),
        handles_(handles),
        bulk_(reading == Reading::kBulk),
        steps_(steps),
        strict_(strictness == Strictness::kStrict) {}

  // The steps in order; each one that fails has recorded why in out_.
  Outcome go(std::string_view textfile, std::string_view helpfile) {
    if (!open_files(textfile, helpfile) || !find_first_header() || !count_blocks() || !start_help_file() ||
        !copy_first_header()) {
      return out_;
    }
    for (std::int64_t block = 1; block <= block_count_; ++block) {
      if (!copy_block(block)) return out_;
    }
    if (!write_table()) return out_;
    place_findings();
    // A strict run leaves the help file unfinished, so the program end
    // removes it and an old one stays.
    if (strict_ && findings_arose()) {
      fail(Failure::kStrict, stmt::kPutInPlace);
      return out_;
    }
    put_in_place();
    return out_;
  }

 private:
  // The text file for reading, the help file's replacement for reading and
  // writing.
  bool open_files(std::string_view textfile, std::string_view helpfile) {
    errno = 0;
    handles_.text = files_.F_OPEN(textfile, 0);
    if (handles_.text < 0) return fail(Failure::kOpenTextFile, stmt::kOpenText);
    text_ = handles_.text;
    // Both passes need positions: a text file without them (a pipe) could
    // only be read once.
    if (files_.F_TELL(text_) < 0) return fail(Failure::kReadTextFile, stmt::kOpenText);
    // The names may meet only now that the text file is open (a name under
    // /proc/self/fd): the help file must never replace the text it is made of.
    if (files_.is_file(text_, helpfile)) return fail(Failure::kSameFile, stmt::kSameFile);
    // The help file is written under a temporary name and takes the place
    // of HELPFILE only when complete; until then an old one stays as it was.
    errno = 0;
    handles_.replacement = files_.begin_replacement(helpfile);
    if (!handles_.replacement) return fail(Failure::kCreateHelpFile, stmt::kCreateHelp);
    errno = 0;
    handles_.help = files_.F_OPEN(*handles_.replacement, 2);
    if (handles_.help < 0) return fail(Failure::kOpenHelpFile, stmt::kOpenHelp);
    help_ = handles_.help;
    return true;
  }

  // First pass: the first block header line. Its position is taken before
  // each line is read, so the second pass starts exactly where it began,
  // however that line ended.
  bool find_first_header() {
    for (;;) {
      progress_.poll(stmt::kFindLoop);
      if (files_.F_EOF(text_)) {
        fail(Failure::kNoHeaderLine, stmt::kNoHeader);
        place_first_lf();
        return false;
      }
      start_of_text_ = files_.F_TELL(text_);
      const std::string_view line = files_.read_line(text_);
      if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kFindRead);
      if (holds_lf(line) && !out_.lone_lf) {
        out_.lone_lf = true;
        first_lf_ = start_of_text_ + static_cast<std::int64_t>(line.find('\n'));
      }
      if (start_of_text_ == 0 && line.starts_with(kByteOrderMark)) out_.byte_order_mark = true;
      if (is_header(line)) break;
    }
    progress_.scanning(stmt::kScanning);
    return true;
  }

  // Every block header line after the first begins a help block or is the
  // end marker: their count is the number of help blocks. The first pass
  // reads every line of the file, so it alone looks for lone LFs; the
  // second pass reads the same lines again.
  bool count_blocks() {
    Planner planner{tables_.plan};
    for (;;) {
      progress_.poll(stmt::kCountLoop);
      if (files_.F_EOF(text_)) break;
      const std::int64_t at = files_.F_TELL(text_);
      if (bulk_) {
        const std::size_t run = count_run(this_pass(files_.peek(text_), steps_.scan_step), at, planner);
        if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kCountRead);
        if (run > 0) {
          files_.skip(text_, run);
          continue;
        }
      }
      bool as_it_stands = false;
      const std::string_view line = files_.read_line(text_, &as_it_stands);
      if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kCountRead);
      if (holds_lf(line) && !planner.lone_lf) {
        planner.lone_lf = true;
        planner.first_lf = at + static_cast<std::int64_t>(line.find('\n'));
      }
      if (is_header(line)) {
        planner.header(at);
      } else {
        planner.text(as_it_stands);
      }
    }
    block_count_ = planner.headers;
    if (planner.lone_lf && !out_.lone_lf) {
      out_.lone_lf = true;
      first_lf_ = planner.first_lf;
    }
    out_.blocks = block_count_;
    // Placed once, here, so that every ending after the first pass can
    // point at it; the second pass seeks back to its start by itself.
    place_first_lf();
    return true;
  }

  // The placeholder table, the per-block tables, the display's frame.
  bool start_help_file() {
    if (!write_placeholder(files_, help_, block_count_)) return fail(Failure::kWriteHelpFile, stmt::kPlaceholder);
    tables_.create(block_count_);
    progress_.count_found(block_count_);
    return true;
  }

  // Second pass, from the first block header line, which may stand
  // anywhere in the file: the position goes back whole.
  bool copy_first_header() {
    if (!files_.seek_to(text_, start_of_text_)) return fail(Failure::kReadTextFile, stmt::kSeekText);
    this_line_ = files_.F_READLN(text_);
    if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kFirstRead);
    progress_.block_started(1, block_number(this_line_));
    if (block_count_ >= 1) check_number(1, this_line_);
    if (files_.F_WRITELN(help_, this_line_) < 0) return fail(Failure::kWriteHelpFile, stmt::kFirstHeader);
    if (!store(tables_.help_beg, 1, files_.F_TELL(help_), stmt::kFirstStart)) return false;
    std::int64_t first_start = 0;
    if (!fetch(tables_.help_beg, 1, first_start, stmt::kFirstStart)) return false;
    progress_.start_known(first_start);
    return true;
  }

  // Help block `block`: its text lines, its figures, the pause, and the
  // header line after it.
  bool copy_block(std::int64_t block) {
    block_ = block;
    progress_.poll(stmt::kBlockLoop);
    bool has_text_lines = false;
    if (!copy_text_lines(block, has_text_lines)) return false;

    // The text ends before the CR LF of its last line. A block without
    // text lines ends where it starts, right after its header's CR LF,
    // and has length 0.
    std::int64_t end = files_.F_TELL(help_) - (has_text_lines ? 2 : 0);
    if (!store(tables_.help_end, block, end, stmt::kEnd)) return false;
    progress_.end_known(end);

    std::int64_t kept_end = 0;
    std::int64_t kept_start = 0;
    if (!fetch(tables_.help_end, block, kept_end, stmt::kLength) ||
        !fetch(tables_.help_beg, block, kept_start, stmt::kLength) ||
        !store(tables_.help_len, block, kept_end - kept_start, stmt::kLength)) {
      return false;
    }
    const std::int64_t length = kept_end - kept_start;
    progress_.size_known(length);
    if ((!fits_sixteen_bits(kept_start) || !fits_sixteen_bits(length)) && !out_.table_overflow) {
      out_.table_overflow = true;
      out_.overflow_block = block;
      out_.overflow_start = kept_start;
      out_.overflow_length = length;
    }

    if (!store(tables_.help_off, block, hex_digits(kept_start), stmt::kOffText) ||
        !store(tables_.text_len, block, hex_digits(length), stmt::kLenText)) {
      return false;
    }

    progress_.pause(stmt::kPause);

    if (is_end_marker(this_line_)) {
      if (files_.F_WRITELN(help_, this_line_) < 0) return fail(Failure::kWriteHelpFile, stmt::kWriteMarker);
      return true;
    }
    const std::int64_t next_block = block + 1;
    if (files_.F_WRITELN(help_, this_line_) < 0) return fail(Failure::kWriteHelpFile, stmt::kWriteHeader);
    if (!store(tables_.help_beg, next_block, files_.F_TELL(help_), stmt::kNextStart)) return false;
    progress_.block_started(next_block, block_number(this_line_));
    if (next_block <= block_count_) check_number(next_block, this_line_);
    std::int64_t next_start = 0;
    if (!fetch(tables_.help_beg, next_block, next_start, stmt::kShowStart)) return false;
    progress_.start_known(next_start);
    return true;
  }

  // The text lines of help block `block` to the help file, up to the header
  // line after them, which is left in this_line_. `has_text_lines` tells
  // whether there were any.
  bool copy_text_lines(std::int64_t block, bool& has_text_lines) {
    // A block whose lines all go out as they stand is copied whole,
    // without a look at its lines, a piece per loop pass so the break key
    // is still seen.
    const BlockPlan* whole = nullptr;
    if (bulk_ && block <= kMaxBlocks && tables_.plan[static_cast<std::size_t>(block - 1)].copy_whole) {
      whole = &tables_.plan[static_cast<std::size_t>(block - 1)];
    }
    // The line after a block copied whole, its header line as planned,
    // is read as a line, without a look at the rest of the buffer.
    bool line_next = false;
    for (;;) {
      progress_.poll(stmt::kCopyLoop);
      if (files_.F_EOF(text_)) return true;
      if (whole != nullptr) {
        const std::int64_t left = whole->text_end - files_.F_TELL(text_);
        if (left > 0) {
          const std::int64_t piece = std::min(left, steps_.copy_piece);
          const Files::Copied copied = files_.copy_to(text_, help_, piece);
          if (copied.write_failed) return fail(Failure::kWriteHelpFile, stmt::kWriteText);
          if (copied.read_failed) return fail(Failure::kReadTextFile, stmt::kCopyRead);
          if (copied.bytes > 0) has_text_lines = true;
          // The file is not what the first pass read: on line by line.
          if (copied.bytes < piece) whole = nullptr;
          continue;
        }
        whole = nullptr;
        line_next = true;
      }
      if (bulk_ && !line_next) {
        const Files::Window window = this_pass(files_.peek(text_), steps_.scan_step);
        if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kCopyRead);
        const CopyRun run = copyable_run(window);
        if (run.bytes > 0) {
          has_text_lines = true;
          // All of it or a failure: a short write is a full disk.
          if (files_.F_WRITE(help_, window.bytes.substr(0, run.bytes)) != static_cast<std::int64_t>(run.bytes)) {
            return fail(Failure::kWriteHelpFile, stmt::kWriteText);
          }
          this_line_.assign(run.last_line);
          files_.skip(text_, run.bytes);
          continue;
        }
      }
      line_next = false;
      this_line_.assign(files_.read_line(text_));
      if (files_.read_failed(text_)) return fail(Failure::kReadTextFile, stmt::kCopyRead);
      if (is_header(this_line_)) return true;
      has_text_lines = true;
      if (this_line_.empty()) {
        if (files_.F_WRITE(help_, "\r\n") < 0) return fail(Failure::kWriteHelpFile, stmt::kWriteEmpty);
      } else if (files_.F_WRITELN(help_, this_line_) < 0) {
        return fail(Failure::kWriteHelpFile, stmt::kWriteText);
      }
    }
  }

  // The lookup table, each 16-bit field low byte first, from the kept
  // four-digit texts: digits 3-4 are the low byte, digits 1-2 the high.
  // It goes over the placeholder table.
  bool write_table() {
    std::string& lookup = lookup_;
    lookup.reserve(static_cast<std::size_t>(std::min<std::int64_t>(block_count_, kMaxBlocks)) * kEntryBytes);
    for (std::int64_t block = 1; block <= block_count_; ++block) {
      progress_.poll(stmt::kLookupLoop);
      HexText start_digits{};
      HexText length_digits{};
      if (!fetch(tables_.help_off, block, start_digits, stmt::kLookupEntry) ||
          !fetch(tables_.text_len, block, length_digits, stmt::kLookupEntry)) {
        return false;
      }
      for (const HexText* hex : {&start_digits, &length_digits}) {
        lookup.push_back(byte(std::string_view(hex->data() + 2, 2)));
        lookup.push_back(byte(std::string_view(hex->data(), 2)));
      }
    }
    if (!files_.F_SEEK(help_, 0, 0)) return fail(Failure::kWriteHelpFile, stmt::kSeekHelp);
    if (files_.F_WRITE(help_, lookup) < 0) return fail(Failure::kWriteHelpFile, stmt::kWriteTable);
    return true;
  }

  // Both files closed, the finished help file in place of HELPFILE.
  bool put_in_place() {
    files_.F_CLOSE(text_);
    handles_.text = -1;
    // Buffered bytes reach the disk here: a failure now is a failed write.
    const bool closed = files_.F_CLOSE(help_);
    handles_.help = -1;
    if (!closed) return fail(Failure::kWriteHelpFile, stmt::kCloseHelp);
    const std::string replacement = *handles_.replacement;
    handles_.replacement.reset();
    // Should the help file be copied into the old one in place, it begins
    // with the in-place head until every other byte is there, so a crash
    // on the way leaves a file that reads as old, new or incomplete.
    std::string head(in_place_head_bytes(block_count_) - 1, kPlaceholderByte);
    head += kTextAreaStart;
    if (!files_.commit_replacement(replacement, head)) {
      return fail(Failure::kWriteHelpFile, stmt::kPutInPlace);
    }
    return true;
  }

  // Records the failure met at statement `line`; gives false.
  bool fail(Failure failure, int line) {
    out_.failure = failure;
    out_.line = line;
    // The system's reason, for the failures of a file operation only.
    const bool of_the_system = failure == Failure::kOpenTextFile || failure == Failure::kCreateHelpFile ||
                               failure == Failure::kOpenHelpFile || failure == Failure::kReadTextFile ||
                               failure == Failure::kWriteHelpFile;
    out_.error = of_the_system ? errno : 0;
    return false;
  }

  // A strict run's look at the header line of block `block`: a block
  // number that is none, differs from the block's place (blocks 1 to 999,
  // as three characters hold no more), or was met before among them.
  void check_number(std::int64_t block, std::string_view header) {
    if (!strict_) return;
    auto add = [&](NumberFinding::Kind kind, double number, std::int64_t first_block) {
      if (out_.number_findings.size() == kKeptNumberFindings) {
        ++out_.more_number_findings;
        return;
      }
      out_.number_findings.push_back({kind, block, number, 0, first_block, 0});
    };
    if (!has_block_number(header)) {
      add(NumberFinding::kNoNumber, 0, 0);
      return;
    }
    const double number = block_number(header);
    if (block > 999) return;
    // A number met before is said as such: it is out of place too.
    if (number >= 1 && number <= 999 && number == std::floor(number)) {
      std::int64_t& first = first_with_number_[static_cast<std::size_t>(number)];
      if (first != 0) {
        add(NumberFinding::kTwice, number, first);
        return;
      }
      first = block;
    }
    if (number != static_cast<double>(block)) add(NumberFinding::kOutOfPlace, number, 0);
  }

  bool findings_arose() const {
    return out_.table_overflow || out_.lone_lf || out_.byte_order_mark || !out_.number_findings.empty();
  }

  // Where block `block`'s header line begins in the text: the first one
  // where the first pass found it, block k's after the first where it
  // planned block k - 1 to end. -1 past the planned blocks.
  std::int64_t header_offset(std::int64_t block) const {
    if (block == 1) return start_of_text_;
    if (block < 2 || block > kMaxBlocks + 1) return -1;
    return tables_.plan[static_cast<std::size_t>(block - 2)].text_end;
  }

  // The lines of the text (1 + the LF bytes before) at the ascending
  // offsets given, by one read from the start; 0 for one not reached.
  std::vector<std::int64_t> lines_at(const std::vector<std::int64_t>& offsets) {
    std::vector<std::int64_t> lines(offsets.size(), 0);
    if (offsets.empty() || handles_.text < 0 || !files_.seek_to(handles_.text, 0)) return lines;
    std::int64_t at = 0;
    std::int64_t lfs = 0;
    std::size_t next = 0;
    while (next < offsets.size()) {
      while (next < offsets.size() && offsets[next] <= at) {
        if (offsets[next] == at) lines[next] = 1 + lfs;
        ++next;
      }
      if (next == offsets.size()) break;
      const Files::Window w = files_.peek(handles_.text);
      if (w.bytes.empty()) break;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::int64_t>(offsets[next] - at, static_cast<std::int64_t>(w.bytes.size())));
      lfs += std::count(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n), '\n');
      if (!files_.skip(handles_.text, n)) break;
      at += static_cast<std::int64_t>(n);
    }
    return lines;
  }

  // The line of the first LF that a line read holds: where the text
  // shows a line ending in LF alone.
  void place_first_lf() {
    if (!out_.lone_lf || first_lf_ < 0) return;
    out_.lone_lf_line = lines_at({first_lf_})[0];
  }

  // The header lines of the findings that name one, found in one read.
  void place_findings() {
    if (!out_.table_overflow && out_.number_findings.empty()) return;
    struct Wanted {
      std::int64_t offset;
      std::int64_t* line;
    };
    std::vector<Wanted> wanted;
    auto want = [&](std::int64_t block, std::int64_t* line) {
      const std::int64_t offset = header_offset(block);
      if (offset >= 0) wanted.push_back({offset, line});
    };
    if (out_.table_overflow) want(out_.overflow_block, &out_.overflow_line);
    for (NumberFinding& f : out_.number_findings) {
      want(f.block, &f.line);
      if (f.kind == NumberFinding::kTwice) want(f.first_block, &f.first_line);
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.offset < b.offset; });
    std::vector<std::int64_t> offsets;
    for (const Wanted& w : wanted) offsets.push_back(w.offset);
    const std::vector<std::int64_t> lines = lines_at(offsets);
    for (std::size_t i = 0; i < wanted.size(); ++i) *wanted[i].line = lines[i];
  }

  // The text file's line of the header line behind a fatal error met at
  // statement `line` in the block being copied: the header line that ended
  // it when the next block's start cannot be kept, else the one that began
  // it. Block k's header line after the first is where the first pass
  // planned block k - 1 to end.
  std::int64_t faulty_header_line(int line) {
    const std::int64_t header = line == stmt::kNextStart ? block_ + 1 : block_;
    if (header < 2 || header > kMaxBlocks + 1 || handles_.text < 0) return 0;
    const std::int64_t offset = tables_.plan[static_cast<std::size_t>(header - 2)].text_end;
    if (!files_.seek_to(handles_.text, 0)) return 0;
    std::int64_t at = 0;
    std::int64_t lfs = 0;
    while (at < offset) {
      const Files::Window w = files_.peek(handles_.text);
      if (w.bytes.empty()) return 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(offset - at, static_cast<std::int64_t>(w.bytes.size())));
      lfs += std::count(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n), '\n');
      if (!files_.skip(handles_.text, n)) return 0;
      at += static_cast<std::int64_t>(n);
    }
    return 1 + lfs;
  }

  // Table access; a fault records the fatal error and gives false.
  template <typename T>
  bool check(TableStatus status, const BlockTable<T>& table, int line) {
    if (status == TableStatus::kOk) return true;
    if (status == TableStatus::kSubscriptRange) {
      fail(Failure::kSubscriptRange, line);
    } else {
      fail(Failure::kUndefinedIdentifier, line);
      out_.name = std::string(table.name());
    }
    out_.text_line = faulty_header_line(line);
    // A strict run's findings so far are said at their lines too.
    if (strict_) place_findings();
    return false;
  }
  template <typename T>
  bool store(BlockTable<T>& table, std::int64_t index, const T& value, int line) {
    return check(table.store(index, value), table, line);
  }
  template <typename T>
  bool fetch(const BlockTable<T>& table, std::int64_t index, T& value, int line) {
    return check(table.fetch(index, value), table, line);
  }

  static HexText hex_digits(std::int64_t value) {
    const std::string digits = four_digit_hex(value);
    return {digits[0], digits[1], digits[2], digits[3]};
  }
  static char byte(std::string_view two_digits) { return static_cast<char>(util::HEX2DEC(two_digits)); }

  Files& files_;
  Workspace::Tables& tables_;
  Progress& progress_;
  OpenHandles& handles_;
  const bool bulk_;
  const Steps steps_;
  const bool strict_;
  // Of block numbers 1 to 999, the first block whose header line has it.
  std::vector<std::int64_t> first_with_number_ = std::vector<std::int64_t>(1000, 0);
  Handle text_ = -1;
  Handle help_ = -1;
  std::int64_t start_of_text_ = 0;
  std::int64_t first_lf_ = -1;  // where the first LF that a line read holds stands  // where the first block header line begins
  std::int64_t block_count_ = 0;
  std::int64_t block_ = 0;  // the help block being copied
  std::string this_line_;   // the line read last
  std::string lookup_;      // the lookup table, once built
  Outcome out_;
};

}  // namespace

std::string diagnostic(const Outcome& out, std::string_view textfile, std::string_view helpfile) {
  std::string file(textfile);
  std::string message;
  bool about_help = false;
  switch (out.failure) {
    case Failure::kOpenTextFile:
      message = "cannot open the text file";
      break;
    case Failure::kSameFile:
      message = "the help file would replace the text file itself";
      break;
    case Failure::kCreateHelpFile:
      about_help = true;
      message = "cannot create the help file";
      break;
    case Failure::kOpenHelpFile:
      about_help = true;
      message = "cannot open the new help file";
      break;
    case Failure::kNoHeaderLine:
      message = std::string(kNoHeaderLineFound);
      break;
    case Failure::kReadTextFile:
      message = "read error";
      break;
    case Failure::kWriteHelpFile:
      about_help = true;
      message = "write error";
      break;
    case Failure::kSubscriptRange:
      message = std::string(out.blocks > kMaxBlocks && out.line == stmt::kNextStart ? kTooManyBlocks
                                                                                   : kLastHeaderNotEndMarker);
      break;
    case Failure::kUndefinedIdentifier:
      message = std::string(kEndMarkerTooEarly);
      break;
    case Failure::kStrict:
      // The findings say it all; warnings.h's finding_lines ends with the
      // line about the help file.
      return {};
    case Failure::kNone:
      break;
  }
  if (about_help) file = std::string(helpfile);
  if (out.error != 0) message.append(": ").append(std::strerror(out.error));
  if (out.text_line > 0) {
    return util::line_diagnostic(file, static_cast<std::uint64_t>(out.text_line), 0, util::Severity::kError, message);
  }
  return util::file_diagnostic(kProgram, file, message);
}

Workspace::Workspace() : tables_(std::make_unique<Tables>()) {}
Workspace::~Workspace() = default;

Outcome compile(fileio::Files& files, std::string_view textfile, std::string_view helpfile, Workspace& workspace,
                Progress& progress, OpenHandles& handles, Reading reading, Steps steps, Strictness strictness) {
  return CompileRun(files, workspace.tables(), progress, handles, reading, steps, strictness).go(textfile, helpfile);
}

Outcome compile_quietly(fileio::Files& files, std::string_view textfile, std::string_view helpfile,
                       Workspace& workspace, Reading reading, Steps steps, Strictness strictness) {
  SilentProgress silent;
  OpenHandles handles;
  Outcome out = compile(files, textfile, helpfile, workspace, silent, handles, reading, steps, strictness);
  // What the program end would do after a failure: close what is open, so
  // buffered bytes reach the file exactly as they would there.
  if (handles.text >= 0) files.F_CLOSE(handles.text);
  if (handles.help >= 0) files.F_CLOSE(handles.help);
  if (handles.replacement) files.discard_replacement(*handles.replacement);
  return out;
}

}  // namespace tombrix::compiler
