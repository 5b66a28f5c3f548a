// The tombrix-dump program: the command line handed to the subcommands,
// which write to standard output and report on standard error.
#include <iostream>

#include "dump/dump.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return tombrix::dump::run_program(argc, argv, std::cout, std::cerr);
}
