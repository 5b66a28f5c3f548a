// Shared pieces of the reader tests: help files compiled by the real
// compiler, and the reader's view of some bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/compiler/compiler_test_util.h"
#include "tombrix/helpfile.hpp"

namespace tombrix::test {

// The worked example of the format document: its help text and the 60-byte
// help file it compiles to.
inline const std::string kWorkedExampleText =
    "Comment line\r\n/01 Intro\r\nHello\r\n\r\nWorld\r\n/02 Keys\r\nPress F1\r\n/00\r\n";
inline const std::string kWorkedExample = Bytes({0x13, 0x00, 0x0E, 0x00, 0x2D, 0x00, 0x08, 0x00}) +
                                          "/01 Intro\r\nHello\r\n\r\nWorld\r\n/02 Keys\r\nPress F1\r\n/00\r\n";

// Lines joined with CR LF after each.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& line : lines) s += line + "\r\n";
  return s;
}

// The help file the compiler writes for `text`; fails the test if it does
// not compile.
inline std::string Compiled(const std::string& text) {
  QuietRun run = CompileText(text);
  EXPECT_EQ(run.outcome.failure, compiler::Failure::kNone);
  EXPECT_TRUE(run.help.has_value());
  return run.help.value_or("");
}

// Everything the reader tells about a help file, for comparisons.
struct View {
  std::vector<std::string> headers;  // 1 to n + 1
  std::vector<std::string> texts;    // 1 to n
  std::vector<HelpFile::Block> blocks;
};

inline View Read(HelpFile& f) {
  View v;
  for (std::size_t k = 1; k <= f.blocks() + 1; ++k) {
    std::string line;
    EXPECT_TRUE(f.header(k, line)) << f.error().message;
    v.headers.push_back(line);
  }
  for (std::size_t k = 1; k <= f.blocks(); ++k) {
    std::string text;
    HelpFile::Block block{};
    EXPECT_TRUE(f.text(k, text)) << f.error().message;
    EXPECT_TRUE(f.block_info(k, block)) << f.error().message;
    v.texts.push_back(text);
    v.blocks.push_back(block);
  }
  return v;
}

}  // namespace tombrix::test
