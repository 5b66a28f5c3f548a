// The real binary ended in the middle of a compile over an existing help
// file, by signals on a terminal and without one; a standard output that
// fails; names found as typed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

namespace {

namespace fs = std::filesystem;

// A help text of `blocks` blocks with one text line each.
std::string BlocksText(int blocks) {
  std::string t;
  for (int b = 1; b <= blocks; ++b) {
    t += "/" + std::string(b < 10 ? "0" : "") + std::to_string(b) + " Block\r\ntext " + std::to_string(b) + "\r\n";
  }
  return t + "/00\r\n";
}

class NothingLostTest : public ::testing::Test, protected ScratchFiles {
 protected:
  NothingLostTest() : ScratchFiles("tombrix-lost") {}
  std::vector<std::string> entries() const { return entry_names(dir_); }
  // `sig` sent on a terminal while the help file is being written over an
  // old one that the user agreed to replace, once the screen shows
  // `progress`: the run ends by that signal, the terminal is restored, the
  // old file is intact and no temporary file is left.
  void signal_during_the_compile_on_a_terminal(int sig, const std::string& progress) {
    put("help.txt", BlocksText(6));
    put("HELP.HLP", "old help file");
    PtyOptions opt;
    opt.binary = TOMBRIX_BINARY;
    opt.args = {"help.txt"};
    opt.cwd = dir_.string();
    PtySession s(opt);
    ASSERT_TRUE(s.wait_for_text("Do you want to overwrite it? (Y/N)")) << dump_screen(s);
    s.send("y");
    ASSERT_TRUE(s.wait_for_text(progress)) << dump_screen(s);
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), sig);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_EQ(bytes("HELP.HLP"), "old help file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"HELP.HLP", "help.txt"}));
  }
  // `sh -c script` with "$0" the binary and no controlling terminal.
  DetachedResult run(const std::string& script) {
    return run_without_terminal("/bin/sh", {"-c", script, TOMBRIX_BINARY}, std::nullopt, dir_.string());
  }
  // The last non-empty line of a printed screen.
  static std::string last_line(const std::string& out) {
    std::istringstream in(out);
    std::string last;
    for (std::string line; std::getline(in, line);) {
      line = trimmed(line);
      if (!line.empty()) last = line;
    }
    return last;
  }
};

// A help text whose compile takes a while without any pause: one block of
// 32 MiB without a line end, read as lines of 512 bytes.
std::string LongText() {
  return "/01 Long\r\n" + std::string(32u << 20, 'x') + "\r\n/00\r\n";
}

// The keys that hold a run in the middle of its compile: "y" answers the
// overwrite question, 15 more fill the type-ahead buffer to its 16 keys, so
// the break key (Alt+C) behind them stays in standard input until the
// compile has made room and looks again: that is after the question, once
// the temporary file is there. The break dialogue then waits for an answer
// that never comes. printf's format.
const std::string kHoldingKeys = "yxxxxxxxxxxxxxxx\\033c";

// A script that starts a run with no terminal over the old help file OUT
// and holds it in the middle of its compile (kHoldingKeys). The keys go
// through the fifo "keys", which the script keeps open; the run's screen
// goes to "log", where the dialogue shows before the wait. $p is the run's
// process id.
const std::string kHeldRun = "mkfifo keys; \"$0\" in OUT <keys >log & p=$!; exec 3>keys; printf '" +
                             kHoldingKeys + "' >&3; "
                             "until grep -q 'Continue?' log 2>/dev/null; do sleep 0.01; done; ";

// The same with no terminal, the run held in its break dialogue while the
// temporary file is being written: the handler removes it.
TEST_F(NothingLostTest, SignalDuringTheCompileWithoutATerminal) {
  put("in", LongText());
  for (const char* sig : {"TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    put("OUT", "old help file");
    const DetachedResult r =
        run(kHeldRun + "kill -" + sig + " $p; wait $p; echo \"status $?\" >&2; exec 3>&-; rm keys log");
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.stderr_text.find("status " + std::to_string(128 + (sig[0] == 'T' ? SIGTERM : SIGHUP))),
              std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(bytes("OUT"), "old help file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in"}));
  }
}

// Every other signal whose default action ends a process, one by one, on a
// terminal and without one: the terminal comes back as it was, the old help
// file stays, no temporary file is left, and the process ends by that very
// signal. Core dumps are turned off so none lands beside the files.
struct EndingSignal {
  const char* name;
  int number;
};

void PrintTo(const EndingSignal& sig, std::ostream* out) { *out << "SIG" << sig.name; }

std::vector<EndingSignal> OtherEndingSignals() {
  std::vector<EndingSignal> v = {{"USR1", SIGUSR1},     {"USR2", SIGUSR2}, {"ALRM", SIGALRM},
                                 {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"TRAP", SIGTRAP},
                                 {"SYS", SIGSYS},       {"XCPU", SIGXCPU}};
#ifdef SIGIO
  v.push_back({"IO", SIGIO});
#endif
#ifdef SIGPWR
  v.push_back({"PWR", SIGPWR});
#endif
#ifdef SIGSTKFLT
  v.push_back({"STKFLT", SIGSTKFLT});
#endif
#ifdef SIGRTMIN
  v.push_back({"RTMIN", SIGRTMIN});
  v.push_back({"RTMAX", SIGRTMAX});
#endif
  return v;
}

class EndingSignalTest : public NothingLostTest, public ::testing::WithParamInterface<EndingSignal> {
 protected:
  void SetUp() override {
    struct rlimit none {};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
  }
};

TEST_P(EndingSignalTest, OnATerminal) {
  signal_during_the_compile_on_a_terminal(GetParam().number, "Reading Block :   1");
}

TEST_P(EndingSignalTest, WithoutATerminal) {
  const int sig = GetParam().number;
  put("in", LongText());
  put("OUT", "old help file");
  const DetachedResult r = run(kHeldRun + "kill -" + std::to_string(sig) +
                                        " $p; wait $p; echo \"status $?\" >&2; exec 3>&-; rm keys log");
  ASSERT_FALSE(r.timed_out);
  // The shell may name the signal on a line of its own first.
  EXPECT_TRUE(r.stderr_text.ends_with("status " + std::to_string(128 + sig) + "\n")) << r.stderr_text;
  EXPECT_EQ(bytes("OUT"), "old help file");
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(OtherEndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

// SIGTERM, SIGHUP and the fatal signals while the help file is being
// written over an old one that the user agreed to replace, one test each:
// the terminal is restored, the old file is intact and no temporary file is
// left.
std::vector<EndingSignal> NamedEndingSignals() {
  return {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"ABRT", SIGABRT}, {"SEGV", SIGSEGV},
          {"BUS", SIGBUS},   {"FPE", SIGFPE}, {"ILL", SIGILL}};
}

class NamedSignalTest : public EndingSignalTest {};

TEST_P(NamedSignalTest, DuringTheCompileOnATerminal) {
  signal_during_the_compile_on_a_terminal(GetParam().number, "Reading Block :   2");
}

INSTANTIATE_TEST_SUITE_P(Signals, NamedSignalTest, ::testing::ValuesIn(NamedEndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

// A signal the program was started with ignored, as `nohup` does with
// SIGHUP, stays ignored: the run, held in the middle of its compile while
// the signal comes, goes on ("y" to the break dialogue) to a complete help
// file. The answer is typed once the signal is no longer pending (where
// /proc tells), so a handler the run should not have would already have
// acted.
TEST_F(NothingLostTest, SignalIgnoredFromTheStartStaysIgnored) {
  put("in", LongText());
  const DetachedResult whole = run("\"$0\" in whole.hlp </dev/null >/dev/null");
  ASSERT_EQ(whole.exit_code, 0);
  const std::string delivered =
      "until ! grep -qs '^\\(SigPnd\\|ShdPnd\\):.*[1-9a-f]' /proc/$p/status; do sleep 0.01; done; ";
  for (const char* sig : {"HUP", "USR1"}) {
    SCOPED_TRACE(sig);
    put("OUT", "old help file");
    const DetachedResult r = run(std::string("trap '' ") + sig + "; " + kHeldRun + "kill -" + sig +
                                          " $p; " + delivered + "printf y >&3; wait $p; echo \"status $?\" >&2; "
                                          "exec 3>&-; rm keys log");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.stderr_text, "status 0\n");
    EXPECT_EQ(bytes("OUT"), bytes("whole.hlp"));
  }
}

// A file size limit (ulimit -f) below the help file's size: the write that
// meets it fails (EFBIG) instead of the limit's signal ending the program,
// and the run ends with the write error on the screen, the old help file
// kept and no temporary file left.
TEST_F(NothingLostTest, FileSizeLimitIsAWriteError) {
  std::string text = "/01 Large\r\n";
  for (int i = 0; i < 600; ++i) text += std::string(78, 'a' + i % 26) + "\r\n";
  put("in", text + "/00\r\n");
  put("OUT", "old help file");
  // 64 blocks of 512 bytes (dash's unit; 1024 in bash): far below the
  // help file's 48 KB either way.
  const DetachedResult r = run("ulimit -f 64 && yes | \"$0\" in OUT; echo \"status $?\" >&2");
  ASSERT_FALSE(r.timed_out);
  // The write error's own line, then the status: 1, not the signal's.
  EXPECT_EQ(r.stderr_text, "tombrix: OUT: write error: " + std::string(std::strerror(EFBIG)) + "\nstatus 1\n");
  EXPECT_EQ(last_line(r.stdout_text), "Error writing to OUT, process incomplete ...") << r.stdout_text;
  EXPECT_EQ(bytes("OUT"), "old help file");
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in"}));
}

// A script that starts a run with no terminal and no old help file and
// stops it (SIGSTOP) once its temporary file is there: no question is asked
// that keys could hold it at. "held" goes to standard error when the stop
// came while the temporary file was still there, before the run could
// finish.
const std::string kStoppedRun =
    "mkfifo keys; \"$0\" in OUT <keys >log & p=$!; exec 3>keys; "
    "until ls -a | grep -qi '^\\.out\\..*\\.tmp$' || ! kill -0 $p 2>/dev/null; do :; done; "
    "kill -STOP $p 2>/dev/null; ls -a | grep -qi '^\\.out\\..*\\.tmp$' && echo held >&2; ";

// SIGKILL, which no program can answer, at the start of the run and in the
// middle of the compile, with and without an old help file: the help file
// is the old one or absent, and at most the temporary file is left beside
// it (always, when the run was held in the middle of the compile).
TEST_F(NothingLostTest, KillNineLeavesOnlyTheTemporaryFile) {
  put("in", LongText());
  for (bool old : {true, false}) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(std::string(old ? "old help file, " : "no help file, ") + (held ? "held" : "at once"));
      DetachedResult r;
      // A stop that came too late (the run had already finished) is tried
      // again; the keys hold a run over an old help file at once.
      for (int attempt = 0; attempt < 5; ++attempt) {
        for (const std::string& name : entries()) {
          if (name != "in") fs::remove(dir_ / name);
        }
        if (old) put("OUT", "old help file");
        const std::string start = !held ? std::string("mkfifo keys; \"$0\" in OUT <keys >log & p=$!; exec 3>keys; ")
                                  : old ? kHeldRun
                                        : kStoppedRun;
        r = run(start + "kill -9 $p; wait $p; echo \"status $?\" >&2; exec 3>&-; rm keys log");
        if (!held || old || r.stderr_text.starts_with("held\n")) break;
      }
      if (held && !old) {
        ASSERT_TRUE(r.stderr_text.starts_with("held\n")) << "no stop landed in the compile: " << r.stderr_text;
      }
      ASSERT_FALSE(r.timed_out);
      EXPECT_NE(r.stderr_text.find("status " + std::to_string(128 + SIGKILL)), std::string::npos) << r.stderr_text;
      if (old) {
        EXPECT_EQ(bytes("OUT"), "old help file");
      } else {
        EXPECT_FALSE(fs::exists(dir_ / "OUT"));
        EXPECT_FALSE(fs::exists(dir_ / "out"));
      }
      std::vector<std::string> left;
      for (const std::string& name : entries()) {
        if (name != "in" && name != "OUT") left.push_back(name);
      }
      ASSERT_LE(left.size(), 1u);
      if (held) {
        ASSERT_EQ(left.size(), 1u);
      }
      if (!left.empty()) {
        EXPECT_TRUE(left[0].starts_with(".OUT.")) << left[0];
        EXPECT_TRUE(left[0].ends_with(".tmp")) << left[0];
      }
    }
  }
}

// The temporary file a SIGKILL left behind is removed by the next run on
// the same help file, while the temporary file of a run still going on at
// that moment is left alone and that run ends well.
TEST_F(NothingLostTest, NextRunRemovesWhatAKilledRunLeftButNotALiveRunsFile) {
  put("in", LongText());
  put("OUT", "old help file");
  // Two runs held in their break dialogues as kHeldRun holds one, each
  // through its own fifo and log, the first one's temporary file written
  // before the second starts; the second is killed there. Then a quick run
  // on the same help file, with the hidden names listed before and after
  // it, and the first run let go on.
  const std::string held =
      "mkfifo k1 k2; \"$0\" in OUT <k1 >log1 & live=$!; exec 3>k1; printf '" + kHoldingKeys + "' >&3; "
      "until grep -q 'Continue?' log1 2>/dev/null; do sleep 0.01; done; "
      "\"$0\" in OUT <k2 >log2 & killed=$!; exec 4>k2; printf '" + kHoldingKeys + "' >&4; "
      "until grep -q 'Continue?' log2 2>/dev/null; do sleep 0.01; done; "
      "kill -9 $killed; wait $killed; exec 4>&-; ";
  const DetachedResult r = run(
      "\"$0\" in whole </dev/null >/dev/null; " + held +
      "ls -a | grep '^\\.OUT\\.' >&2; echo --- >&2; "
      "yes | \"$0\" in OUT >/dev/null; echo \"quick $?\" >&2; "
      "ls -a | grep '^\\.OUT\\.' >&2; printf y >&3; wait $live; echo \"live $?\" >&2; "
      "exec 3>&-; rm k1 k2 log1 log2");
  ASSERT_FALSE(r.timed_out);
  std::istringstream lines(r.stderr_text);
  std::vector<std::string> before, after;
  bool quick_ran = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "---") {
      quick_ran = true;
    } else if (line.starts_with(".OUT.")) {
      (quick_ran ? after : before).push_back(line);
    }
  }
  // The live run's and the killed run's; afterwards the live run's alone.
  ASSERT_EQ(before.size(), 2u) << r.stderr_text;
  ASSERT_EQ(after.size(), 1u) << r.stderr_text;
  EXPECT_NE(std::find(before.begin(), before.end(), after[0]), before.end()) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("quick 0\n"), std::string::npos) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("live 0\n"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in", "whole"}));
  EXPECT_EQ(bytes("OUT"), bytes("whole"));
}

// Two runs on one old help file at once, each with its own text: both end
// with status 0 and the help file is one of the two complete help files.
TEST_F(NothingLostTest, TwoRunsAtOnceLeaveOneCompleteHelpFile) {
  // Long enough for the two compiles to overlap.
  put("a", LongText());
  put("b", "/01 Short\r\nshort\r\n" + LongText());
  // Each alone first, for the help files they make.
  const DetachedResult alone = run("yes | \"$0\" a A.HLP && yes | \"$0\" b B.HLP");
  ASSERT_EQ(alone.exit_code, 0);
  const std::string help_a = bytes("A.HLP");
  const std::string help_b = bytes("B.HLP");
  ASSERT_NE(help_a, help_b);
  put("OUT", "old help file");
  // "y" answers the question; the two long compiles overlap.
  const DetachedResult r = run(
      "printf y | \"$0\" a OUT >/dev/null & a=$!; printf y | \"$0\" b OUT >/dev/null & b=$!; "
      "wait $a; echo \"first $?\" >&2; wait $b; echo \"second $?\" >&2");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.stderr_text, "first 0\nsecond 0\n");
  const std::string out = bytes("OUT");
  EXPECT_TRUE(out == help_a || out == help_b) << out;
  EXPECT_EQ(entries(), (std::vector<std::string>{"A.HLP", "B.HLP", "OUT", "a", "b"}));
}

// With no terminal a standard output that is closed, a pipe nobody reads or
// a full device never kills the program: the final screen is given up,
// quietly but for a full device, which one line on standard error names,
// and the status is 0, the help file complete. `yes | tombrix in
// out | true` among them, over an old help file.
TEST_F(NothingLostTest, FailingStandardOutputWithoutATerminal) {
  put("in", kExampleText);
  struct Case {
    const char* input;  // what feeds the keys
    const char* output;
    bool old;           // an old help file to overwrite ("y" answers)
  };
  std::vector<Case> cases = {{"</dev/null", ">&-", false}, {"</dev/null", "| :", false},
                             {"</dev/null", "| true", false}, {"yes |", "| true", true}, {"yes |", ">&-", true}};
  if (::access("/dev/full", W_OK) == 0) {
    cases.push_back({"</dev/null", ">/dev/full", false});
    cases.push_back({"yes |", ">/dev/full", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " ... " + c.output);
    fs::remove(dir_ / "OUT");
    if (c.old) put("OUT", "old help file");
    // The reader of the pipe may be gone before the question is printed.
    const std::string prog = c.input[0] == '<' ? "\"$0\" in OUT " + std::string(c.input)
                                               : std::string(c.input) + " \"$0\" in OUT";
    const DetachedResult r = run("( " + prog + "; echo \"status $?\" >&2 ) " + c.output);
    ASSERT_FALSE(r.timed_out);
    // Nothing but the status where nobody takes the screen; a full device
    // is said once, and the status stays that of the help file.
    const std::string said = std::string(c.output) == ">/dev/full"
                                 ? "tombrix: standard output: the screen could not be written: No space left on device\n"
                                 : "";
    EXPECT_EQ(r.stderr_text, said + "status 0\n");
    EXPECT_EQ(bytes("OUT"), kExampleHelp);
  }
}

// A user who may write the help file's directory but not the help file
// itself (root's file in the user's own directory) is refused: the old
// file stays root's and as it was, and nothing is left beside it. Run as
// nobody by setpriv, so only as root.
TEST_F(NothingLostTest, AUserWhoMayNotWriteTheHelpFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the help file to root and run as nobody";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux) to run as nobody";
  put("in", kExampleText);
  put("OUT", "root's help file");
  ASSERT_EQ(::chmod((dir_ / "OUT").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  const DetachedResult r =
      run("yes | /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" in OUT");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(last_line(r.stdout_text), "File creation error (OUT), unable to continue ...") << r.stdout_text;
  EXPECT_EQ(bytes("OUT"), "root's help file");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "OUT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in"}));
}

// A help file name that leads to no regular file, as /dev/stdout (here a
// pipe) or a fifo with no reader, is refused before anything is written,
// and nothing waits.
TEST_F(NothingLostTest, HelpFileThatIsNoRegularFileIsRefused) {
  put("in", kExampleText);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* name : {"/dev/stdout", "fifo"}) {
    SCOPED_TRACE(name);
    const DetachedResult r = run(std::string("\"$0\" in ") + name + " </dev/null");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, "tombrix: " + std::string(name) + ": cannot create the help file\n");
    EXPECT_EQ(last_line(r.stdout_text), "File creation error (" + std::string(name[0] == '/' ? "/DEV/STDOUT" : "FIFO") +
                                            "), unable to continue ...");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "in"}));
}

// Names are found as typed first, then upper-cased, then in any case, with
// a choice that leads nowhere taken back; the messages show them
// upper-cased.
TEST_F(NothingLostTest, NamesAreFoundAsTyped) {
  put("help.txt", kExampleText);
  put("HELP.TXT", "/01 Other\r\nwrong file\r\n/00\r\n");
  fs::create_directory(dir_ / "Docs");
  fs::create_directory(dir_ / "docs");
  put("docs/help.txt", kExampleText);
  struct Case {
    std::string args;
    std::string help;  // where the help file is written
    std::string last;  // the last line shown
  };
  const std::vector<Case> cases = {
      {"help.txt", "HELP.HLP", "HELP.HLP has been created from HELP.TXT ..."},
      {"docs/help.txt", "docs/HELP.HLP", "DOCS/HELP.HLP has been created from DOCS/HELP.TXT ..."},
      // The text file only in docs/; the new help file's name, found
      // nowhere, goes to the first directory that stands for DOCS.
      {"DOCS/HELP.TXT", "Docs/HELP.HLP", "DOCS/HELP.HLP has been created from DOCS/HELP.TXT ..."},
      // A help file named is created under that very name.
      {"Docs/help.txt out.hlp", "out.hlp", "OUT.HLP has been created from DOCS/HELP.TXT ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    for (const char* old : {"HELP.HLP", "out.hlp", "docs/HELP.HLP", "Docs/HELP.HLP"}) fs::remove(dir_ / old);
    const DetachedResult r = run("\"$0\" " + c.args + " </dev/null");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(last_line(r.stdout_text), c.last);
    EXPECT_EQ(bytes(c.help), kExampleHelp);
  }
  EXPECT_FALSE(fs::exists(dir_ / "Docs" / "help.txt"));
}

// `tombrix victim.txt /proc/self/fd/N`: whichever descriptor the text file
// gets, the help file never replaces it.
TEST_F(NothingLostTest, HelpFileNamedByADescriptorNeverReplacesTheText) {
  if (::access("/proc/self/fd", F_OK) != 0) GTEST_SKIP() << "no /proc/self/fd";
  put("victim.txt", kExampleText);
  for (int fd = 3; fd <= 8; ++fd) {
    SCOPED_TRACE(fd);
    const DetachedResult r = run("yes | \"$0\" victim.txt /proc/self/fd/" + std::to_string(fd));
    ASSERT_FALSE(r.timed_out);
    // Refused (the same file, or a name that cannot be created) with its
    // line on standard error, or compiled into whatever else the
    // descriptor leads to.
    ASSERT_TRUE(r.exit_code.has_value());
    if (*r.exit_code == 1) {
      EXPECT_TRUE(r.stderr_text.starts_with("tombrix: victim.txt: ") ||
                  r.stderr_text.starts_with("tombrix: /proc/self/fd/"))
          << r.stderr_text;
    } else {
      EXPECT_EQ(r.exit_code, 0);
    }
    EXPECT_EQ(bytes("victim.txt"), kExampleText);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"victim.txt"});
}

}  // namespace
}  // namespace tombrix::test
