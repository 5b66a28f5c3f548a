// Shared pieces of the tombrix-dump tests: the command line run in-process,
// with what it wrote to each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "tests/reader/reader_test_util.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::dump::test {

using reader::test::Bytes;
using reader::test::Compiled;
using reader::test::CompileText;
using reader::test::kWorkedExample;
using reader::test::kWorkedExampleText;
using reader::test::Lines;
using testing::ScratchDir;
using testing::write_bytes;

struct Ran {
  int status;
  std::string out;
  std::string err;
};

inline Ran Dump(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tombrix::dump::test
