// tombrix-view's entry: the program in view.h, its plain output flushed
// and checked.
#include <unistd.h>

#include <iostream>

#include "terminal/terminal.h"
#include "view/view.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal signals give the
  // terminal back first (in raw mode Ctrl+C and Ctrl+\ are keys, so SIGINT
  // and SIGQUIT come only from kill); a closed pipe is a failed write.
  tombrix::terminal::end_by_signals(nullptr, tombrix::terminal::Interrupts::kEnd);
  int status = tombrix::view::run(argc, argv, std::cout, std::cerr, STDOUT_FILENO);
  std::cout.flush();
  if (!std::cout && status == tombrix::kStatusOk) {
    std::cerr << tombrix::view::kProgram << ": cannot write to standard output\n";
    status = tombrix::kStatusError;
  }
  return status;
}
