// Another program holding the terminal while a run starts on it: a script
// for /bin/sh in a PtySession that takes its terminal's lock (flock(1) on
// the terminal's device, where a run that has the terminal holds it),
// makes the file "held" once it has it, then runs `command` (with "$0" and
// the rest as the script's arguments give them); the lock goes, and
// "held" with it, once the test makes the file "release" in the working
// directory.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tombrix::test {

// How a wait for the terminal ends: the holder gives it back (0), or the
// waiting run gets the signal, typed (Ctrl+C) or sent.
struct WaitEnding {
  const char* how;
  int sig;
};
inline const WaitEnding kWaitEndings[] = {{"given back", 0}, {"Ctrl+C", SIGINT}, {"kill -QUIT", SIGQUIT},
                                          {"kill -TERM", SIGTERM}};

// The end of the line a run that waits writes on standard error, after
// "PROGRAM: DEVICE".
inline constexpr char kWaitingLineEnd[] =
    ": waiting for the terminal, which another program holds (Ctrl+C ends the wait if the terminal is in line "
    "mode)\n";

inline std::string WhileTheTerminalIsHeld(const std::string& command) {
  // The terminal's name looked up first: a command run in the background
  // reads /dev/null. The holder in a session of its own, so that the
  // terminal's Ctrl+C never reaches it.
  return "t=$(tty); setsid flock \"$t\" sh -c ': >held; while [ ! -e release ]; do sleep 0.02; done; rm -f held release' & "
         "while [ ! -e held ]; do sleep 0.01; done; exec " +
         command;
}

// Gives the lock back and waits (at most 10 s) until the holder has gone.
inline bool ReleaseTheTerminal(const std::filesystem::path& dir) {
  { std::ofstream(dir / "release").put('\n'); }
  for (int i = 0; i < 1000 && std::filesystem::exists(dir / "held"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !std::filesystem::exists(dir / "held");
}

}  // namespace tombrix::test
