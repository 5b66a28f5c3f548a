// The main procedure and the notices and question it shows before compiling.
//
// Statement line numbers. The break dialogue names the running procedure and
// the statement being carried out. Each procedure numbers its statements in
// steps of ten, in the order they run, so a number identifies one statement
// of that procedure:
//
//   TOMBRIX   10 binding the words      20 banner           30 count test
//             40 deriving HELPFILE      50 upper-casing     60 text file test
//             70 same-file guard        80 help file test   90 clearing
//            100 CONVERT               110 completion      120 overflow note
//            130 line-end note         140 program end
//   SHOW_SYN  10 the usage lines        20 program end
//   NO_TEXT   10 the notice             20 program end
//   OVERWRIT  10 X and Y                20 the question     30 YESNO
//             40 clearing               50 the refusal      60 program end
//   YESNO     10 the blank              20 first key wait   30 loop top
//             40 the answer test        50 next key wait    60 result
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/frontend.h"
#include "util/ascii.h"

namespace tombrix::frontend {
namespace {

constexpr std::string_view kTitle = "Tombrix Utility (Version 1.0)";
constexpr std::string_view kNotice = "Compiles a help text file into an indexed help file";

constexpr std::array<std::string_view, 15> kUsage = {
    "",
    "The TOMBRIX program requires at least one command line parameter !",
    "",
    "    SYNTAX:     tombrix <textfile.ext> [<helpfile.ext>]",
    "",
    "    EXAMPLES:   tombrix helpfile.txt helpfile.hlp",
    "                tombrix helpfile.txt",
    "",
    "At least one file name, the help text file, must be present on the command",
    "line. This includes the extension as shown in the example. An optional",
    "second command line parameter, the destination help file, can be given.",
    "If the second parameter is not present, TOMBRIX will use the main part of",
    "the text file name and append a \".HLP\" to it.",
    "",
    "",
};

constexpr std::string_view kMissingText = "The file &textfile must be present in the current directory !";
constexpr std::string_view kMissingHint = "Check your entry above and make corrections if necessary";
constexpr std::string_view kSameFile = "The help file must not be the text file &textfile !";
constexpr std::string_view kExists = "The file &helpfile already exists !";
constexpr std::string_view kQuestion = "Do you want to overwrite it? (Y/N) ";
constexpr std::string_view kRefused = "Procedure ended at user's request ...";
constexpr std::string_view kCompleted = "&helpfile has been created from &textfile ...";

}  // namespace

std::string derive_help_name(std::string_view textfile) {
  // The first "." anywhere counts, also one in a directory part; without
  // one the main part is empty.
  std::size_t dot = textfile.find('.');
  std::string name(dot == std::string_view::npos ? std::string_view{} : textfile.substr(0, dot));
  name += ".HLP";
  return name;
}

void TOMBRIX(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
             const std::vector<std::string>& words) {
  console::ProcGuard proc(con, "TOMBRIX");

  proc.line(10);
  // A name with no word for it stays unset: with one word HELPFILE is set
  // below before anything reads it, with none the count test ends first.
  std::string textfile = words.size() >= 1 ? words[0] : std::string();
  std::string helpfile = words.size() >= 2 ? words[1] : std::string();

  proc.line(20);
  con.CON_LINE(kTitle);
  con.CON_LINE(kNotice);
  con.CON_LINE("");

  proc.line(30);
  if (words.empty() || words.size() > 2) SHOW_SYN(con);

  proc.line(40);
  if (words.size() == 1) helpfile = derive_help_name(textfile);

  proc.line(50);
  textfile = util::ascii_upper(textfile);
  helpfile = util::ascii_upper(helpfile);
  con.vars().set("TEXTFILE", textfile);
  con.vars().set("HELPFILE", helpfile);

  proc.line(60);
  if (!fileio::file_exists(textfile)) NO_TEXT(con);

  proc.line(70);
  // Compiling a file onto itself would empty the text file before it is
  // read, so the case is refused before any question is asked.
  if (fileio::same_file(textfile, helpfile)) {
    con.CON_LINE(con.MSG_EXPAND(kSameFile));
    con.PROG_END();
  }

  proc.line(80);
  if (fileio::file_exists(helpfile)) OVERWRIT(con);

  proc.line(90);
  con.CON_CLS();

  proc.line(100);
  compiler::Result result = compiler::CONVERT(con, files, workspace, textfile, helpfile);

  proc.line(110);
  con.CON_LINE("");
  con.CON_LINE("");
  con.CON_LINE(con.MSG_EXPAND(kCompleted));

  proc.line(120);
  if (result.table_overflow) con.CON_LINE(con.MSG_EXPAND(compiler::kOverflowWarning));

  proc.line(130);
  if (result.lone_lf) con.CON_LINE(con.MSG_EXPAND(compiler::kLoneLfWarning));

  proc.line(140);
  con.PROG_END();
}

void SHOW_SYN(console::Console& con) {
  console::ProcGuard proc(con, "SHOW_SYN");
  proc.line(10);
  for (std::string_view line : kUsage) con.CON_LINE(line);
  proc.line(20);
  con.PROG_END();
}

void NO_TEXT(console::Console& con) {
  console::ProcGuard proc(con, "NO_TEXT");
  proc.line(10);
  con.CON_LINE(con.MSG_EXPAND(kMissingText));
  con.CON_LINE(kMissingHint);
  proc.line(20);
  con.PROG_END();
}

void OVERWRIT(console::Console& con) {
  console::ProcGuard proc(con, "OVERWRIT");

  proc.line(10);
  int x = con.CON_ROW();
  int y = con.CON_COL();
  // From the last row the two question lines scroll the screen so that they
  // stand on rows 23 and 24; the clearing must start at row 23 to catch both.
  if (x == console::kRows - 1) x = console::kRows - 2;

  proc.line(20);
  con.CON_LINE(con.MSG_EXPAND(kExists));
  con.CON_LINE(kQuestion);

  proc.line(30);
  bool ans = YESNO(con);

  proc.line(40);
  con.CON_CLRBOX(x, y, x + 2, console::kCols - 1);
  con.CON_CLREOL(x, y);

  if (!ans) {
    proc.line(50);
    con.CON_LINE(kRefused);
    proc.line(60);
    con.PROG_END();
  }
}

bool YESNO(console::Console& con) {
  console::ProcGuard proc(con, "YESNO");

  proc.line(10);
  con.CON_SAY(con.CON_ROW(), con.CON_COL(), " ");

  proc.line(20);
  con.KEY_WAIT(0);

  char answer = 0;
  for (;;) {
    proc.line(30);
    con.KEY_POLL();
    proc.line(40);
    // Whatever took the key counts (a key wait, the key that ends a pause or
    // answers the break dialogue), and only its low eight bits: a key code
    // of 256 or more reads as the letter with those bits (Alt+2 is "y").
    answer = static_cast<char>(static_cast<std::uint16_t>(con.KEY_LAST()) & 0xFF);
    if (answer == 'Y' || answer == 'y' || answer == 'N' || answer == 'n') break;
    proc.line(50);
    con.KEY_WAIT(0);
  }

  proc.line(60);
  return answer == 'Y' || answer == 'y';
}

}  // namespace tombrix::frontend
