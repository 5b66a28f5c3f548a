// The compile run: the help text file in two passes, the help file with its
// placeholder table, the copied text area and the real lookup table.
//
// The run knows only the file functions and a Progress observer. CONVERT
// (convert.cpp) puts the console behind that observer; CompileQuietly uses
// the silent observer and hands the failure back.

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

using fileio::kLinePiece;
// What a loop pass copies of a block copied whole.
constexpr std::int64_t kCopyPiece = 128 * 1024;
// What a loop pass looks at of the read buffer, whatever its size, so that
// the break key is still noticed within a few milliseconds when every line
// is an odd one read slowly.
constexpr std::size_t kPassBytes = 64 * 1024;

// The part of the read buffer one loop pass looks at.
fileio::Files::Window ThisPass(fileio::Files::Window w) {
  if (w.bytes.size() > kPassBytes) w.bytes = w.bytes.substr(0, kPassBytes);
  w.clean = std::min(w.clean, w.bytes.size());
  return w;
}

// Runs of lines taken straight from the text file's read buffer. A line
// qualifies when the line reader would read it whole from the bytes at hand:
// its CR and the byte after it are in the window, its text is shorter than
// the reader's 512-byte piece and holds no 0 byte and no Ctrl-Z (the window
// has none before `clean`). Anything else ends the run, and the next line
// goes through the line reader, so every seam (a line across a buffer load,
// a long line, a lone CR, a 0 byte, a Ctrl-Z) has the line reader's result.
//
// The bytes from `p` up to `limit`, none when `p` stands at or past it. A
// line start can lie past the window's clean bytes: a CR right before a 0
// byte or a Ctrl-Z takes that byte with it as its line end, so the next
// line begins one byte beyond them.
std::size_t Room(const char* p, const char* limit) { return p < limit ? static_cast<std::size_t>(limit - p) : 0; }

// The CR that ends the whole line starting at `p`, or nullptr.
const char* LineEnd(const char* p, const char* end, const char* clean_end) {
  const std::size_t reach = std::min(static_cast<std::size_t>(end - p), kLinePiece);
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', reach));
  if (cr == nullptr || cr >= clean_end || cr + 1 >= end) return nullptr;
  return cr;
}

// The first pass over a run: its header lines are counted, a line that
// holds an LF is noticed, and the plan of each help block is made.
struct Planner {
  BlockPlan* plan;
  std::int64_t headers = 0;  // counted so far: the help blocks
  bool copy_whole = true;    // so far for the block being read
  bool lone_lf = false;

  // A header line that begins at `at` ends the block before it.
  void Header(std::int64_t at) {
    ++headers;
    if (headers <= kMaxBlocks) plan[static_cast<std::size_t>(headers - 1)] = {at, copy_whole};
    copy_whole = true;
  }
  // A text line; `as_it_stands` when it goes out exactly as read.
  void Text(bool as_it_stands) {
    if (!as_it_stands) copy_whole = false;
  }
};

// Runs of ordinary lines found 16 bytes at a time, in chunks of 256 bytes
// (vector types of GCC and Clang, compiled to the processor's vector
// instructions where it has them). A chunk is accepted when every CR in it
// is followed by an LF, every LF in it and in the byte after it follows a
// CR, and it holds at least one CR. In a run of accepted chunks that starts
// at a line start not on an LF, every line is then ordinary text: it ends
// with CR LF, holds no other CR and no LF, and is shorter than 512 bytes
// (two line ends are never more than 511 bytes apart). Header lines are
// the lines that begin with "/" after such a CR LF.
using Bytes16 = signed char __attribute__((vector_size(16)));
constexpr std::size_t kScanChunk = 256;

bool AnySet(Bytes16 v) {
  std::uint64_t words[2];
  std::memcpy(words, &v, sizeof words);
  return (words[0] | words[1]) != 0;
}

struct ChunkLook {
  bool accepted = false;
  bool headers = false;  // a "/" right after one of its CR LF
};

// The chunk at q; reads the two bytes after it too.
ChunkLook LookAtChunk(const char* q) {
  Bytes16 unpaired{};
  Bytes16 headers{};
  Bytes16 any_cr{};
  for (std::size_t i = 0; i < kScanChunk; i += sizeof(Bytes16)) {
    Bytes16 here;
    Bytes16 next;
    Bytes16 after_next;
    std::memcpy(&here, q + i, sizeof here);
    std::memcpy(&next, q + i + 1, sizeof next);
    std::memcpy(&after_next, q + i + 2, sizeof after_next);
    const Bytes16 cr = here == '\r';
    unpaired |= cr ^ (next == '\n');
    headers |= cr & (after_next == '/');
    any_cr |= cr;
  }
  return {!AnySet(unpaired) && AnySet(any_cr), AnySet(headers)};
}

// The header lines that begin after a CR at [from, to), `run` standing at
// `at` in the file.
void HeadersAfter(const char* from, const char* to, const char* run, std::int64_t at, Planner& planner) {
  for (const char* j = from; j < to; ++j) {
    if (*j == '\r' && j[2] == '/') planner.Header(at + (j + 2 - run));
  }
}

// The run of ordinary lines from the line start p, which stands at `at`,
// counted a chunk at a time. Returns where it ends, a line start (p when
// there is none), and sets `slow_until` to the end of the chunk that
// stopped it, which the caller reads line by line before looking again.
const char* OrdinaryLines(const char* p, const char* end, const char* clean_end, std::int64_t at, Planner& planner,
                          const char*& slow_until) {
  const char* q = p;
  // The last accepted chunk with header lines in it: only once the run's
  // end is known can a header line right at the end be told from one
  // inside it.
  const char* pending = nullptr;
  if (*p != '\n') {
    while (Room(q, clean_end) >= kScanChunk && Room(q, end) >= kScanChunk + 2) {
      const ChunkLook look = LookAtChunk(q);
      if (!look.accepted) break;
      if (q == p && *p == '/') planner.Header(at);
      // The chunk just accepted has a line end, so every header line in
      // the one before begins inside the run.
      if (pending != nullptr) HeadersAfter(pending, pending + kScanChunk, p, at, planner);
      pending = look.headers ? q : nullptr;
      q += kScanChunk;
    }
  }
  slow_until = q + kScanChunk;
  if (q == p) return p;
  // The last chunk's CR LF is the last line end at or before q.
  const char* lf = q;
  while (*lf != '\n') --lf;
  const char* run_end = lf + 1;
  if (pending != nullptr) HeadersAfter(pending, run_end - 2, p, at, planner);
  return run_end;
}

// The lines of the window that qualify, from its start, which stands at
// `at` in the file. Returns the bytes they take.
std::size_t CountRun(const fileio::Files::Window& w, std::int64_t at, Planner& planner) {
  const char* const base = w.bytes.data();
  const char* const end = base + w.bytes.size();
  const char* const clean_end = base + w.clean;
  const char* p = base;
  const char* slow_until = base;
  while (p < end) {
    if (p >= slow_until) {
      const char* q = OrdinaryLines(p, end, clean_end, at + (p - base), planner, slow_until);
      if (q != p) {
        p = q;
        continue;
      }
    }
    const char* cr = LineEnd(p, end, clean_end);
    if (cr == nullptr) break;
    if (*p == '/') {
      planner.Header(at + (p - base));
    } else {
      planner.Text(cr[1] == '\n');
    }
    if (std::memchr(p, '\n', static_cast<std::size_t>(cr - p)) != nullptr) planner.lone_lf = true;
    p = cr + 2;
  }
  return static_cast<std::size_t>(p - base);
}

// The second pass: the text lines that go to the help file exactly as they
// stand, ended by CR LF (F_WRITELN of the text, or F_WRITE of CR LF for an
// empty line, writes the same bytes), up to the next header line.
struct CopyRun {
  std::size_t bytes = 0;
  std::string_view last_line;  // its last line's text
};

CopyRun CopyableRun(const fileio::Files::Window& w) {
  CopyRun run;
  const char* const base = w.bytes.data();
  const char* const end = base + w.bytes.size();
  const char* const clean_end = base + w.clean;
  const char* p = base;
  while (p < end && *p != '/') {
    const char* cr = LineEnd(p, end, clean_end);
    if (cr == nullptr || cr[1] != '\n') break;
    run.last_line = std::string_view(p, static_cast<std::size_t>(cr - p));
    p = cr + 2;
  }
  run.bytes = static_cast<std::size_t>(p - base);
  return run;
}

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
  CompileRun(Files& files, Workspace::Tables& tables, Progress& progress, OpenHandles& handles, Reading reading)
      : files_(files), tables_(tables), progress_(progress), handles_(handles), bulk_(reading == Reading::kBulk) {}

  Outcome Go(std::string_view textfile, std::string_view helpfile) {
    const std::string_view crlf = "\r\n";

    errno = 0;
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
    errno = 0;
    handles_.replacement = files_.begin_replacement(helpfile);
    if (!handles_.replacement) return Fail(Failure::kCreateHelpFile, stmt::kCreateHelp);
    errno = 0;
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
      const std::string_view line = files_.read_line(text);
      if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kFindRead);
      if (HoldsLf(line)) out_.lone_lf = true;
      if (IsHeader(line)) break;
    }
    progress_.Scanning(stmt::kScanning);

    // Every block header line after the first begins a help block or is the
    // end marker: their count is the number of help blocks. The first pass
    // reads every line of the file, so it alone looks for lone LFs; the
    // second pass reads the same lines again.
    Planner planner{tables_.plan.get()};
    for (;;) {
      progress_.Poll(stmt::kCountLoop);
      if (files_.F_EOF(text)) break;
      const std::int64_t at = files_.F_TELL(text);
      if (bulk_) {
        const std::size_t run = CountRun(ThisPass(files_.peek(text)), at, planner);
        if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kCountRead);
        if (run > 0) {
          files_.skip(text, run);
          continue;
        }
      }
      bool as_it_stands = false;
      const std::string_view line = files_.read_line(text, &as_it_stands);
      if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kCountRead);
      if (HoldsLf(line)) planner.lone_lf = true;
      if (IsHeader(line)) {
        planner.Header(at);
      } else {
        planner.Text(as_it_stands);
      }
    }
    const std::int64_t block_count = planner.headers;
    if (planner.lone_lf) out_.lone_lf = true;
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
      block_ = block;
      progress_.Poll(stmt::kBlockLoop);
      bool has_text_lines = false;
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
        progress_.Poll(stmt::kCopyLoop);
        if (files_.F_EOF(text)) break;
        if (whole != nullptr) {
          const std::int64_t left = whole->text_end - files_.F_TELL(text);
          if (left > 0) {
            const std::int64_t piece = std::min(left, kCopyPiece);
            const Files::Copied copied = files_.copy_to(text, help, piece);
            if (copied.write_failed) return Fail(Failure::kWriteHelpFile, stmt::kWriteText);
            if (copied.read_failed) return Fail(Failure::kReadTextFile, stmt::kCopyRead);
            if (copied.bytes > 0) has_text_lines = true;
            // The file is not what the first pass read: on line by line.
            if (copied.bytes < piece) whole = nullptr;
            continue;
          }
          whole = nullptr;
          line_next = true;
        }
        if (bulk_ && !line_next) {
          const Files::Window window = ThisPass(files_.peek(text));
          if (files_.read_failed(text)) return Fail(Failure::kReadTextFile, stmt::kCopyRead);
          const CopyRun run = CopyableRun(window);
          if (run.bytes > 0) {
            has_text_lines = true;
            // All of it or a failure: a short write is a full disk.
            if (files_.F_WRITE(help, window.bytes.substr(0, run.bytes)) != static_cast<std::int64_t>(run.bytes)) {
              return Fail(Failure::kWriteHelpFile, stmt::kWriteText);
            }
            this_line.assign(run.last_line);
            files_.skip(text, run.bytes);
            continue;
          }
        }
        line_next = false;
        this_line.assign(files_.read_line(text));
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
    // Should the help file be copied into the old one in place, its table
    // stands as the placeholder until every other byte is there, so a
    // crash on the way leaves a file that reads as incomplete.
    lookup.assign(lookup.size(), kPlaceholderByte);
    if (!files_.commit_replacement(replacement, lookup)) return Fail(Failure::kWriteHelpFile, stmt::kPutInPlace);
    return out_;
  }

 private:
  Outcome Fail(Failure failure, int line) {
    out_.failure = failure;
    out_.line = line;
    out_.error = errno;
    return out_;
  }

  // The text file's line of the header line behind a fatal error met at
  // statement `line` in the block being copied: the header line that ended
  // it when the next block's start cannot be kept, else the one that began
  // it. Block k's header line after the first is where the first pass
  // planned block k - 1 to end.
  std::int64_t FaultyHeaderLine(int line) {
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
  bool Check(TableStatus status, const BlockTable<T>& table, int line) {
    if (status == TableStatus::kOk) return true;
    if (status == TableStatus::kSubscriptRange) {
      Fail(Failure::kSubscriptRange, line);
    } else {
      Fail(Failure::kUndefinedIdentifier, line);
      out_.name = std::string(table.name());
    }
    out_.error = 0;
    out_.text_line = FaultyHeaderLine(line);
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
  const bool bulk_;
  std::int64_t block_ = 0;  // the help block being copied
  Outcome out_;
};

}  // namespace

std::string Diagnostic(const Outcome& out, std::string_view textfile, std::string_view helpfile) {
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
    case Failure::kNone:
      break;
  }
  if (about_help) file = std::string(helpfile);
  if (out.error != 0) message.append(": ").append(std::strerror(out.error));
  if (out.text_line > 0) file.append(":").append(std::to_string(out.text_line));
  return file + ": " + message;
}

Workspace::Workspace() : tables_(std::make_unique<Tables>()) {}
Workspace::~Workspace() = default;

Outcome Compile(fileio::Files& files, std::string_view textfile, std::string_view helpfile, Workspace& workspace,
                Progress& progress, OpenHandles& handles, Reading reading) {
  return CompileRun(files, workspace.tables(), progress, handles, reading).Go(textfile, helpfile);
}

Outcome CompileQuietly(fileio::Files& files, std::string_view textfile, std::string_view helpfile,
                       Workspace& workspace, Reading reading) {
  SilentProgress silent;
  OpenHandles handles;
  Outcome out = Compile(files, textfile, helpfile, workspace, silent, handles, reading);
  // What the program end would do after a failure: close what is open, so
  // buffered bytes reach the file exactly as they would there.
  if (handles.text >= 0) files.F_CLOSE(handles.text);
  if (handles.help >= 0) files.F_CLOSE(handles.help);
  if (handles.replacement) files.discard_replacement(*handles.replacement);
  return out;
}

}  // namespace tombrix::compiler
