// The tombrix-dump program: the command line handed to the subcommands,
// which write to standard output and report on standard error.
#include <iostream>
#include <string>
#include <vector>

#include "dump/dump.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = tombrix::dump::Main(args, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout && status == tombrix::dump::kOk) {
    std::cerr << tombrix::dump::kProgram << ": cannot write to standard output\n";
    status = tombrix::dump::kBad;
  }
  return status;
}
