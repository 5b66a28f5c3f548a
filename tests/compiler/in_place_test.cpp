// A help file copied into an old one in place (the old file has a second
// link), ended at every point of the copy: by a process end right before
// each system call of the compile in turn, and by each call failing in
// turn. Whatever the old and the new block counts, the reader finds the
// file it leaves the old help file, the new one or incomplete, never
// anything else.
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compiler/compile.h"
#include "tests/compiler/compiler_test_util.h"
#include "tombrix/helpfile.h"

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

// A help text of `blocks` blocks of `lines` lines each, every line naming
// `tag` (no block at all: the end marker alone).
std::string Text(int blocks, int lines, char tag) {
  std::string t;
  for (int b = 1; b <= blocks; ++b) {
    t += "/" + std::to_string(b) + " " + std::string(3, tag) + "\r\n";
    for (int i = 0; i < lines; ++i) t += std::string(10 + (i * 7 + b) % 50, tag) + "\r\n";
  }
  return t + "/00\r\n";
}

// What the reader makes of `bytes`: "old", "new", "incomplete", or what
// else it found.
std::string ReadAs(const std::string& bytes, const std::string& old_help, const std::string& new_help) {
  tombrix_help* help = nullptr;
  tombrix_help_error error{};
  const tombrix_help_status status = tombrix_help_open_memory(bytes.data(), bytes.size(), &help, &error);
  if (status == TOMBRIX_HELP_OK) tombrix_help_close(help);
  if (status == TOMBRIX_HELP_E_INCOMPLETE) return "incomplete";
  if (status != TOMBRIX_HELP_OK) return std::string("an error: ") + error.message;
  if (bytes == old_help) return "old";
  if (bytes == new_help) return "new";
  return "a help file that is neither";
}

struct Counts {
  int old_blocks;
  int new_blocks;
  int lines;  // per block, of the new text (the old has 3)
};

class InPlaceCopyEndsTest : public ::testing::TestWithParam<Counts> {
 protected:
  void SetUp() override {
    write_bytes(dir_.file("NEW.TXT"), Text(GetParam().new_blocks, GetParam().lines, 'n'));
    old_help_ = *CompileText(Text(GetParam().old_blocks, 3, 'o')).help;
    new_help_ = *CompileText(Text(GetParam().new_blocks, GetParam().lines, 'n')).help;
  }

  // The old help file with a second link, so that the compile copies into
  // it in place.
  void PutOldHelp() {
    write_bytes(dir_.file("OUT.HLP"), old_help_);
    std::filesystem::remove(dir_.file("LINK.HLP"));
    ASSERT_EQ(::link(dir_.file("OUT.HLP").c_str(), dir_.file("LINK.HLP").c_str()), 0);
  }

  Outcome Compile(FaultySystem& system) {
    fileio::Files files(system, kFaultBuffer);
    Workspace workspace;
    return compile_quietly(files, dir_.file("NEW.TXT"), dir_.file("OUT.HLP"), workspace);
  }

  std::string Left() { return ReadAs(read_bytes(dir_.file("OUT.HLP")), old_help_, new_help_); }

  ScratchDir dir_;
  std::string old_help_;
  std::string new_help_;
};

TEST_P(InPlaceCopyEndsTest, EveryEndReadsAsOldNewOrIncomplete) {
  // A process end right before each call: the file as the calls before it
  // left it.
  PutOldHelp();
  FaultySystem clean;
  int points = 0;
  int incomplete = 0;
  clean.before_each([&](Call call) {
    const std::string as = Left();
    ++points;
    incomplete += as == "incomplete";
    EXPECT_TRUE(as == "old" || as == "new" || as == "incomplete")
        << "before " << kCallNames[static_cast<std::size_t>(call)] << " #" << clean.calls(call) + 1 << ": " << as;
  });
  ASSERT_EQ(Compile(clean).failure, Failure::kNone);
  clean.before_each(nullptr);
  EXPECT_EQ(Left(), "new");
  EXPECT_EQ(read_bytes(dir_.file("LINK.HLP")), new_help_);
  // The copy went through the incomplete file: the walk saw the copy.
  EXPECT_GT(incomplete, 0);

  // Each call of the clean run failing in turn.
  for (std::size_t k = 0; k < static_cast<std::size_t>(Call::kCount); ++k) {
    const Call call = static_cast<Call>(k);
    for (int nth = 1; nth <= clean.calls(call); ++nth) {
      SCOPED_TRACE(std::string(kCallNames[k]) + " #" + std::to_string(nth) + " failing");
      PutOldHelp();
      FaultySystem system;
      system.fail(call, nth, EIO);
      const Outcome out = Compile(system);
      const std::string as = Left();
      // The last sync failing leaves the new bytes written, not known to be
      // on the disk: a failed run, and a file that reads as new.
      EXPECT_TRUE(as == "old" || as == "new" || as == "incomplete") << as;
      if (out.failure == Failure::kNone) {
        EXPECT_EQ(as, "new");
      }
      // What a failed removal leaves stays out of the next run's way.
      for (const std::string& name : HiddenEntries(dir_.path())) std::filesystem::remove(dir_.path() / name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockCounts, InPlaceCopyEndsTest,
                         ::testing::Values(Counts{2, 2, 4}, Counts{2, 1, 2}, Counts{1, 2, 2}, Counts{5, 1, 1},
                                           Counts{1, 40, 3}, Counts{0, 2, 2}, Counts{2, 0, 0}),
                         [](const ::testing::TestParamInfo<Counts>& info) {
                           return "From" + std::to_string(info.param.old_blocks) + "To" +
                                  std::to_string(info.param.new_blocks) + "Blocks";
                         });

}  // namespace
}  // namespace tombrix::test
