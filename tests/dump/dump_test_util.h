// Shared pieces of the tombrix-dump tests: the command line run in-process,
// with what it wrote to each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "tests/reader/reader_test_util.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

inline Ran Dump(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = dump::run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tombrix::test
