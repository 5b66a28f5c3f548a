// The compile into memory: the help file the compile run writes for a text,
// whatever the text's folder holds beside it, with nothing made on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "tests/support/file_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

namespace {

TEST(CompileInMemory, WhatTheTextsFolderHoldsPlaysNoPart) {
  // Names a help file made beside the text could meet: the ones the tools
  // once used, the help file's own default name, in either case.
  const std::vector<std::string> names = {".tombrix-view.HLP", ".TOMBRIX-VIEW.hlp", ".tombrix-dump-check.HLP",
                                          ".tombrix-dump-check.hlp", "HELP.HLP", "help.hlp"};
  for_each_planted(kExampleText, names, [](const std::string& text, const std::filesystem::path& dir) {
    const std::vector<std::string> before = entry_names(dir);
    std::string help;
    const compiler::Outcome compiled = compiler::compile_in_memory(text, help);
    EXPECT_EQ(compiled.failure, compiler::Failure::kNone);
    EXPECT_EQ(compiled.blocks, 2);
    EXPECT_EQ(help, kExampleHelp);
    EXPECT_EQ(entry_names(dir), before);
  });
}

TEST(CompileInMemory, FailuresComeBackAsTheCompileRunMeetsThem) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string text;  // none: no file
    compiler::Failure failure;
  };
  const std::vector<Case> cases = {
      {"missing", "", compiler::Failure::kOpenTextFile},
      {"no header line", "text\r\n", compiler::Failure::kNoHeaderLine},
      {"no end marker", "/01\r\na\r\n/02\r\n", compiler::Failure::kSubscriptRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = dir.file(std::string(c.name) + ".txt");
    if (!c.text.empty()) write_bytes(text, c.text);
    std::string help = "untouched";
    EXPECT_EQ(compiler::compile_in_memory(text, help).failure, c.failure);
    EXPECT_EQ(help, "untouched");
  }
  EXPECT_EQ(entry_names(dir.path()).size(), 2U);
}

}  // namespace

}  // namespace tombrix::test
