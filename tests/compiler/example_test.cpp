// The bundled example help text compiles into a consistent help file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/compile.h"
#include "compiler/help_format.h"
#include "tests/compiler/compiler_test_util.h"

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

// ctest names the source tree; run by hand, the test finds it from here.
std::string ExamplePath() {
  const char* root = std::getenv("TOMBRIX_SOURCE_DIR");
  if (root != nullptr) return std::string(root) + "/examples/help.txt";
  return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples/help.txt").string();
}

TEST(ExampleTest, CompilesWithEveryBlockFound) {
  const std::optional<std::string> text = ReadBytes(ExamplePath());
  ASSERT_TRUE(text.has_value()) << ExamplePath();
  QuietRun run = CompileText(*text);
  ASSERT_EQ(run.outcome.failure, Failure::kNone);
  EXPECT_FALSE(run.outcome.table_overflow);
  constexpr int kBlocks = 27;
  EXPECT_EQ(run.outcome.blocks, kBlocks);
  ASSERT_TRUE(run.help.has_value());
  const std::string& help = *run.help;

  // The text area starts with the first header line; the author's comments
  // are gone.
  EXPECT_EQ(help.substr(4 * kBlocks, 22), "/01 Getting started\r\nC");
  EXPECT_EQ(help.find("Rules for authors"), std::string::npos);
  EXPECT_EQ(help.substr(help.size() - 5), "/00\r\n");

  // Each block's text is preceded by its header line and followed by the
  // next one; block 19 has no text.
  for (int k = 1; k <= kBlocks; ++k) {
    SCOPED_TRACE(k);
    LookupEntry e = read_entry(help, static_cast<std::size_t>(k));
    ASSERT_LE(e.start + e.length + 2u, help.size());
    // The header line ends with the CR LF right before the start.
    ASSERT_GE(e.start, 4 * kBlocks + 5);
    ASSERT_EQ(help.substr(e.start - 2, 2), "\r\n");
    const std::size_t line_end = help.rfind("\r\n", e.start - 3);
    const std::size_t header = k == 1 ? 4 * kBlocks : line_end + 2;
    std::string number = std::to_string(k);
    if (number.size() < 2) number.insert(number.begin(), '0');
    EXPECT_EQ(help.substr(header, 3), "/" + number);
    if (k == 19) {
      // No text: it starts and ends right where the next header line begins.
      EXPECT_EQ(e.length, 0);
      EXPECT_EQ(help.substr(e.start, 3), "/20");
    } else {
      EXPECT_EQ(help.substr(e.start + e.length, 3), "\r\n/");
      EXPECT_GT(e.length, 0);
      EXPECT_EQ(help.substr(e.start, e.length).find("\r\n/"), std::string::npos);
    }
  }
  EXPECT_NE(help.find("  /R      open it for reading only\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tombrix::test
