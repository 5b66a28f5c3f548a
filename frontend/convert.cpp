// CONVERT: the compile run with the console's progress display behind its
// Progress observer, and a failure turned into its message and the program
// end.
#include "frontend/convert.h"

#include "compiler/utf8_text.h"

#include <errno.h>

#include <string>
#include <string_view>

#include "compiler/fields.h"
#include "compiler/progress.h"
#include "util/diagnostic.h"

namespace tombrix::frontend {

namespace {

using compiler::Failure;
using compiler::number_field;
using compiler::position_field;

// The last line of a strict run that met findings (a message template).
constexpr std::string_view kStrictRefusal = "&helpfile is not written: --strict makes these findings errors ...";

// The progress display on the console, at its fixed rows and columns.
class ConsoleProgress final : public compiler::Progress {
 public:
  // Both references are only borrowed, so the console and the guard must outlive the observer;
  // CONVERT declares the guard first for that reason.
  ConsoleProgress(console::Console& con, console::ProcGuard& guard) : con_(con), guard_(guard) {}

  void poll(int line) override {
    // The statement number is set before the keys are polled, since the break dialogue names the
    // statement being carried out and a key may bring it up.
    guard_.line(line);
    con_.KEY_POLL();
  }
  void scanning(int line) override {
    guard_.line(line);
    con_.CON_LINE("Scanning the textfile ...");
  }
  void count_found(std::int64_t count) override {
    con_.CON_SAY(1, 0, "Number of help blocks found: " + number_field(count, 3));
    // Each of these four labels is 16 characters long, so the figures written later start at
    // column 16, right behind them.
    con_.CON_SAY(3, 0, "Reading Block : ");
    con_.CON_SAY(4, 0, "Starting Posit: ");
    con_.CON_SAY(5, 0, "Ending Posit  : ");
    con_.CON_SAY(6, 0, "Block Size    : ");
  }
  void block_started(std::int64_t block, double number) override {
    // Clears the last block's start, end and size. When block 2 starts, rows 4 to 6 still hold
    // block 1's figures, which would otherwise stand beside the new block number until each is
    // replaced. For block 1 there is nothing to clear.
    if (block > 1) con_.CON_CLRBOX(4, 16, 6, 36);
    con_.CON_SAY(3, 16, number_field(number, 3));
  }
  void start_known(std::int64_t start) override { con_.CON_SAY(4, 16, position_field(start)); }
  void end_known(std::int64_t end) override { con_.CON_SAY(5, 16, position_field(end)); }
  void size_known(std::int64_t size) override { con_.CON_SAY(6, 16, position_field(size)); }
  // Half a second or until a key; a key that ends the pause is dropped.
  void pause(int line) override {
    guard_.line(line);
    con_.KEY_WAIT(0.5);
  }

 private:
  console::Console& con_;
  console::ProcGuard& guard_;
};

}  // namespace

compiler::Outcome CONVERT(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
                          std::string_view textfile, std::string_view helpfile, compiler::Strictness strictness) {
  console::ProcGuard guard(con, "CONVERT");
  ConsoleProgress progress(con, guard);
  compiler::OpenHandles handles;
  compiler::Outcome out = compiler::compile(files, textfile, helpfile, workspace, progress, handles,
                                            compiler::Reading::kBulk, {}, strictness);
  // A text with LF line ends written in a UTF-8 editor: the warning says
  // that --utf8 compiles it as it is.
  if (out.lone_lf) out.reads_as_utf8 = compiler::reads_as_utf8(fileio::resolve_name(textfile));
  if (out.failure == Failure::kNone) return out;

  report_failure(con, out, textfile, helpfile, strictness);
}

void show_findings(console::Console& con, const compiler::Outcome& out, std::string_view textfile,
                   compiler::Strictness strictness) {
  con.vars().set("FIXNAME", util::shell_word(textfile));
  for (const std::string& line : compiler::console_lines(out, strictness)) con.CON_LINE(con.MSG_EXPAND(line));
}

void report_failure(console::Console& con, const compiler::Outcome& out, std::string_view textfile,
                   std::string_view helpfile, compiler::Strictness strictness) {
  // The program end closes the files and removes the unfinished help file.
  con.set_line(out.line);
  // What standard error gets: the findings, then the failure.
  std::string lines = compiler::finding_lines(out, textfile, helpfile, strictness);
  const std::string failure = compiler::diagnostic(out, textfile, helpfile);
  if (!lines.empty() && !failure.empty()) lines += '\n';
  lines += failure;
  switch (out.failure) {
    case Failure::kOpenTextFile:
      con.CON_LINE(con.MSG_EXPAND("File opening (&textfile) error, processing incomplete ..."));
      break;
    case Failure::kCreateHelpFile:
      con.CON_LINE(con.MSG_EXPAND("File creation error (&helpfile), unable to continue ..."));
      break;
    case Failure::kOpenHelpFile:
      con.CON_LINE(con.MSG_EXPAND("File opening (&helpfile) error, processing incomplete ..."));
      break;
    case Failure::kNoHeaderLine:
      con.CON_LINE("Please check your text file to ensure that at least one line");
      con.CON_LINE("starts with a \"/nn\" and that the last line starts with \"/00\"");
      con.CON_LINE("Process ended incomplete ...");
      show_findings(con, out, textfile, strictness);
      break;
    case Failure::kStrict:
      // Where the completion message would stand, below every figure shown.
      con.CON_LINE("");
      con.CON_LINE("");
      show_findings(con, out, textfile, strictness);
      con.CON_LINE(con.MSG_EXPAND(kStrictRefusal));
      break;
    case Failure::kSameFile:
      con.CON_LINE(con.MSG_EXPAND(compiler::kSameFileMessage));
      break;
    case Failure::kReadTextFile:
      if (out.error == EILSEQ) {
        // A UTF-8 text with characters that cannot be converted: they are
        // reported at their places once the run has ended.
        con.CON_LINE("");
        con.CON_LINE("");
        con.CON_LINE(con.MSG_EXPAND("&textfile holds characters code page 437 cannot take, process incomplete ..."));
        con.PROG_END(kStatusError);
      }
      [[fallthrough]];
    case Failure::kWriteHelpFile:
      // Where the completion message would stand, below every figure shown.
      con.CON_LINE("");
      con.CON_LINE("");
      con.CON_LINE(con.MSG_EXPAND(out.failure == Failure::kReadTextFile
                                      ? "Error reading &textfile, process incomplete ..."
                                      : "Error writing to &helpfile, process incomplete ..."));
      break;
    case Failure::kSubscriptRange:
      con.ERR_REPORT(console::kSubscriptRange, {}, lines);
    case Failure::kUndefinedIdentifier:
      con.ERR_REPORT(console::kUndefinedIdentifier, out.name, lines);
    case Failure::kNone:
      break;
  }
  con.PROG_END(kStatusError, lines);
}

compiler::Outcome CONVERT(console::Console& con, fileio::Files& files, std::string_view textfile,
                          std::string_view helpfile) {
  compiler::Workspace workspace;
  return CONVERT(con, files, workspace, textfile, helpfile);
}

}  // namespace tombrix::frontend
