// The main procedure and the notices and question it shows before compiling.
//
// Statement line numbers. The break dialogue names the running procedure and
// the statement being carried out. Each procedure numbers its statements in
// steps of ten, in the order they run, so a number identifies one statement
// of that procedure; each procedure names its numbers at its top.
#include "frontend/frontend.h"

#include <errno.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/convert.h"
#include "util/ascii.h"
#include "util/diagnostic.h"
#include "util/path.h"
#include "util/version.h"

namespace tombrix::frontend {
namespace {

constexpr std::string_view kTitle = "Tombrix Utility (Version " TOMBRIX_VERSION ")";
constexpr std::string_view kNotice = "Compiles a help text file into an indexed help file";

constexpr std::string_view kMissingText = "The file &textfile must be present in the current directory !";
constexpr std::string_view kMissingHint = "Check your entry above and make corrections if necessary";
constexpr std::string_view kExists = "The file &helpfile already exists !";
constexpr std::string_view kQuestion = "Do you want to overwrite it? (Y/N) ";
constexpr std::string_view kRefused = "Procedure ended at user's request ...";
constexpr std::string_view kCompleted = "&helpfile has been created from &textfile ...";

}  // namespace

std::string derive_help_name(std::string_view textfile) {
  // The first "." of the last part counts: "./help.txt" and "../sub/help.txt"
  // keep their directories. Without one the main part is empty.
  const std::string_view last = util::last_part(textfile);
  const std::size_t dot = last.find('.');
  std::string name(util::directory_part(textfile));
  name += util::ascii_upper(dot == std::string_view::npos ? std::string_view{} : last.substr(0, dot));
  name += ".HLP";
  return name;
}

std::string why_not_a_file(std::string_view name) {
  const std::string path = fileio::resolve_name(name);
  struct stat st;
  if (path.empty()) return std::strerror(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return "not a regular file";
}

void TOMBRIX(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
             const std::vector<std::string>& words, RunMode mode) {
  // The statement numbers, as the status line shows them.
  enum Statement : int { kBindWords = 10, kBanner = 20, kCountTest = 30, kDeriveHelpFile = 40, kUpperCase = 50,
                         kTextFileTest = 60, kSameFileGuard = 70, kHelpFileTest = 80, kClear = 90, kConvert = 100,
                         kCompletion = 110, kFindings = 120, kProgramEnd = 140 };
  console::ProcGuard proc(con, "TOMBRIX");

  proc.line(kBindWords);
  // A name with no word for it stays unset: with one word HELPFILE is set
  // below before anything reads it, with none the count test ends first.
  std::string textfile = words.size() >= 1 ? words[0] : std::string();
  std::string helpfile = words.size() >= 2 ? words[1] : std::string();

  proc.line(kBanner);
  con.CON_LINE(kTitle);
  con.CON_LINE(kNotice);
  con.CON_LINE("");

  proc.line(kCountTest);
  if (words.empty() || words.size() > 2) SHOW_SYN(con);

  proc.line(kDeriveHelpFile);
  if (words.size() == 1) helpfile = derive_help_name(textfile);
  // A help file named on the command line is exactly that name, so a make
  // target "help.hlp" is made as "help.hlp" beside a "HELP.HLP", which is
  // neither replaced nor asked about; a derived name (upper-cased) still
  // finds the help file in any case.
  const fileio::Naming help_naming = words.size() == 2 ? fileio::Naming::kExact : fileio::Naming::kAnyCase;
  if (help_naming == fileio::Naming::kExact) files.take_exactly(helpfile);

  proc.line(kUpperCase);
  // The messages show the names upper-cased; the text file is found by its
  // name as typed first (fileio::resolve_name), so a name typed in the case
  // it has on disk always finds that very file.
  con.vars().set("TEXTFILE", util::ascii_upper(textfile));
  con.vars().set("HELPFILE", util::ascii_upper(helpfile));

  proc.line(kTextFileTest);
  if (!fileio::file_exists(textfile)) NO_TEXT(con, util::file_diagnostic(compiler::kProgram, textfile, why_not_a_file(textfile)));

  proc.line(kSameFileGuard);
  // Compiling a file onto itself would replace the text file with its own
  // help file, so the case is refused before any question is asked.
  if (fileio::same_file(textfile, helpfile, fileio::real_system(), help_naming)) {
    con.CON_LINE(con.MSG_EXPAND(compiler::kSameFileMessage));
    compiler::Outcome same;
    same.failure = compiler::Failure::kSameFile;
    con.PROG_END(kStatusError, compiler::diagnostic(same, textfile, helpfile));
  }

  proc.line(kHelpFileTest);
  // A batch run replaces an existing help file without asking.
  if (!mode.batch && fileio::file_exists(helpfile, fileio::real_system(), help_naming)) OVERWRIT(con);

  proc.line(kClear);
  con.CON_CLS();

  proc.line(kConvert);
  const compiler::Strictness strictness = mode.strict ? compiler::Strictness::kStrict : compiler::Strictness::kLenient;
  compiler::Outcome result = CONVERT(con, files, workspace, textfile, helpfile, strictness);
  // Read converted from UTF-8, the text's line ends are CR LF as read: no
  // LF warning applies.
  if (mode.utf8) result.lone_lf = false;

  proc.line(kCompletion);
  con.CON_LINE("");
  con.CON_LINE("");
  con.CON_LINE(con.MSG_EXPAND(kCompleted));

  proc.line(kFindings);
  show_findings(con, result, textfile, strictness);

  proc.line(kProgramEnd);
  // The warnings once more, for a run whose console nobody sees.
  con.PROG_END(kStatusOk, compiler::finding_lines(result, textfile, helpfile, strictness));
}

void SHOW_SYN(console::Console& con) {
  // The statement numbers, as the status line shows them.
  enum Statement : int { kUsageLines = 10, kProgramEnd = 20 };
  console::ProcGuard proc(con, "SHOW_SYN");
  proc.line(kUsageLines);
  for (std::string_view line : kUsage) con.CON_LINE(line);
  proc.line(kProgramEnd);
  con.PROG_END(kStatusUsage,
               util::program_diagnostic(compiler::kProgram,
                                        "one or two file names expected, the text file and the help file; see "
                                        "tombrix --help"));
}

void NO_TEXT(console::Console& con, std::string diagnostic) {
  // The statement numbers, as the status line shows them.
  enum Statement : int { kNoticeLines = 10, kProgramEnd = 20 };
  console::ProcGuard proc(con, "NO_TEXT");
  proc.line(kNoticeLines);
  con.CON_LINE(con.MSG_EXPAND(kMissingText));
  con.CON_LINE(kMissingHint);
  proc.line(kProgramEnd);
  con.PROG_END(kStatusError, std::move(diagnostic));
}

void OVERWRIT(console::Console& con) {
  // The statement numbers, as the status line shows them.
  enum Statement : int { kCursorKept = 10, kQuestionLines = 20, kAnswer = 30, kClear = 40, kRefusal = 50,
                         kProgramEnd = 60 };
  console::ProcGuard proc(con, "OVERWRIT");

  proc.line(kCursorKept);
  int row = con.CON_ROW();
  const int col = con.CON_COL();
  // From the last row the two question lines scroll the screen so that they
  // stand on rows 23 and 24; the clearing must start at row 23 to catch both.
  if (row == console::kRows - 1) row = console::kRows - 2;

  proc.line(kQuestionLines);
  con.CON_LINE(con.MSG_EXPAND(kExists));
  con.CON_LINE(kQuestion);

  proc.line(kAnswer);
  const bool yes = YESNO(con);

  proc.line(kClear);
  con.CON_CLRBOX(row, col, row + 2, console::kCols - 1);
  con.CON_CLREOL(row, col);

  if (!yes) {
    proc.line(kRefusal);
    con.CON_LINE(kRefused);
    proc.line(kProgramEnd);
    con.PROG_END(kStatusStopped);
  }
}

bool YESNO(console::Console& con) {
  // The statement numbers, as the status line shows them.
  enum Statement : int { kBlank = 10, kFirstKeyWait = 20, kLoopTop = 30, kAnswerTest = 40, kNextKeyWait = 50,
                         kResult = 60 };
  console::ProcGuard proc(con, "YESNO");

  proc.line(kBlank);
  con.CON_SAY(con.CON_ROW(), con.CON_COL(), " ");

  proc.line(kFirstKeyWait);
  con.KEY_WAIT(0);

  char answer = 0;
  for (;;) {
    proc.line(kLoopTop);
    con.KEY_POLL();
    proc.line(kAnswerTest);
    // Whatever took the key counts (a key wait, the key that ends a pause or
    // answers the break dialogue), and only its low eight bits: a key code
    // of 256 or more reads as the letter with those bits (Alt+2 is "y").
    answer = static_cast<char>(static_cast<std::uint16_t>(con.KEY_LAST()) & 0xFF);
    if (answer == 'Y' || answer == 'y' || answer == 'N' || answer == 'n') break;
    proc.line(kNextKeyWait);
    con.KEY_WAIT(0);
  }

  proc.line(kResult);
  return answer == 'Y' || answer == 'y';
}

}  // namespace tombrix::frontend
