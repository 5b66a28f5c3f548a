// Shared pieces of the CONVERT tests: a console on fakes that keeps every
// screen state it showed and marks the pauses, and a run of CONVERT on a
// given help text.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "console/console.h"
#include "fileio/fileio.h"
#include "frontend/convert.h"
#include "tests/compiler/compiler_test_util.h"
#include "tests/support/fakes.h"
#include "tests/support/faulty_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

// The compiler's outcomes and limits, beside CONVERT.
using namespace tombrix::compiler;

// Scripted keys that note where in the display's history each timed wait
// (the pause after a help block) began.
class PauseMarkingKeys : public console::KeySource {
 public:
  PauseMarkingKeys(ScriptedKeys& script, MirrorDisplay& display)
      : script_(script), display_(display) {}
  std::optional<console::KeyPress> next(int timeout_ms) override {
    if (timeout_ms > 0) pauses.push_back(display_.shown.size());
    return script_.next(timeout_ms);
  }
  bool ended() const override { return script_.ended(); }
  bool holds_pending() const override { return script_.holds_pending(); }

  std::vector<std::size_t> pauses;

 private:
  ScriptedKeys& script_;
  MirrorDisplay& display_;
};

// A console on fakes for CONVERT, with TEXTFILE and HELPFILE in a scratch
// directory and the file layer on a system that fails on request, its
// buffers of `buffer_bytes`. The screen starts cleared, as the main
// procedure leaves it.
struct ConvertConsole {
  std::size_t buffer_bytes;
  ScratchDir dir;
  MirrorDisplay display;
  FakeClock clock;
  ScriptedKeys keys{clock};
  PauseMarkingKeys marking{keys, display};
  FaultySystem system;
  fileio::Files files{system, buffer_bytes};
  console::Console con{display, marking, clock};
  std::string textfile = dir.file("HELP.TXT");
  std::string helpfile = dir.file("HELP.HLP");

  explicit ConvertConsole(std::size_t buffer = fileio::kBufferBytes) : buffer_bytes(buffer) {
    con.CON_CLS();
    display.shown.clear();
  }

  struct Run {
    bool ended = false;  // the program was ended inside CONVERT
    int status = 0;      // its exit status then
    std::string diagnostic;
    compiler::Outcome result;
    std::optional<std::string> help;  // the help file afterwards, if it exists
    std::vector<std::string> hidden;  // hidden files left in the directory
  };

  // Writes `text` as the help text file (unless null) and runs CONVERT.
  Run Convert(const std::optional<std::string>& text) {
    if (text) write_bytes(textfile, *text);
    con.vars().set("TEXTFILE", textfile);
    con.vars().set("HELPFILE", helpfile);
    Run run;
    try {
      run.result = frontend::CONVERT(con, files, textfile, helpfile);
    } catch (const console::ProgramEnd& end) {
      // A failure, or the break dialogue ended by the user.
      EXPECT_TRUE(end.status == kStatusError || end.status == kStatusStopped) << end.status;
      run.ended = true;
      run.status = end.status;
      run.diagnostic = end.diagnostic;
    }
    files.close_all();  // what the run's owner does where it catches the program end
    run.help = ReadBytes(helpfile);
    run.hidden = HiddenEntries(dir.path());
    return run;
  }

  // Row text without trailing blanks.
  std::string row(int r) { return trimmed(con.screen().row_text(r)); }
  // The screen from (row, col) on, row after row, without trailing blanks:
  // a console line that ran over the end of its row.
  std::string text_at(int r, int c) {
    std::string s;
    for (int i = r; i < console::kRows; ++i) s += con.screen().row_text(i);
    s.erase(0, static_cast<std::size_t>(c));
    return trimmed(s);
  }
  // The same for a state the display showed.
  static std::string row_of(const MirrorDisplay::Shown& shown, int r) {
    return trimmed(shown.rows[static_cast<std::size_t>(r)]);
  }
};

}  // namespace tombrix::test
