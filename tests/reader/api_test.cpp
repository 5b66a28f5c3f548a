// The reader's interface as an application meets it: the version at compile
// time and at run time, the text of each status, the layout of the public
// structs that the shared library's soname stands for, one handle read
// from several threads through calls that take it const.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reader/reader_test_util.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

namespace {

TEST(ReaderInterface, VersionAtCompileTimeIsTheLinkedOne) {
  EXPECT_STREQ(tombrix_help_version(), TOMBRIX_HELP_VERSION);
  EXPECT_STREQ(HelpFile::version(), TOMBRIX_HELP_VERSION);
  EXPECT_EQ(std::string(TOMBRIX_HELP_VERSION),
            std::to_string(TOMBRIX_HELP_VERSION_MAJOR) + "." + std::to_string(TOMBRIX_HELP_VERSION_MINOR));
  // The build writes the macros from the project's version.
  EXPECT_STREQ(TOMBRIX_HELP_VERSION, TOMBRIX_PROJECT_VERSION);
}

TEST(ReaderInterface, EveryStatusHasItsOwnText) {
  const tombrix_help_status statuses[] = {
      TOMBRIX_HELP_OK,         TOMBRIX_HELP_E_ARGUMENT,   TOMBRIX_HELP_E_SYSTEM, TOMBRIX_HELP_E_MEMORY,
      TOMBRIX_HELP_E_FORMAT,   TOMBRIX_HELP_E_INCOMPLETE, TOMBRIX_HELP_E_TABLE,  TOMBRIX_HELP_E_CHANGED,
  };
  const std::string unknown = tombrix_help_status_text(static_cast<tombrix_help_status>(-1));
  EXPECT_EQ(unknown, "unknown status");
  EXPECT_EQ(std::string(tombrix_help_status_text(static_cast<tombrix_help_status>(1000))), unknown);
  std::set<std::string> texts;
  for (tombrix_help_status status : statuses) {
    SCOPED_TRACE(status);
    const char* text = tombrix_help_status_text(status);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text), unknown);
    EXPECT_STREQ(HelpFile::status_text(status), text);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(statuses));
  EXPECT_STREQ(tombrix_help_status_text(TOMBRIX_HELP_E_FORMAT), "not a help file");
  EXPECT_STREQ(tombrix_help_status_text(TOMBRIX_HELP_E_MEMORY), "out of memory");

  // A failure names its status the same way whether or not a record was
  // given.
  HelpFile bad = HelpFile::open_memory("junk\r\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_STREQ(HelpFile::status_text(bad.error().status), "not a help file");
}

// What libtombrix-help.so.1 promises applications built against it: the
// numbers of the statuses and the place and size of every field. A change
// here is a new major version.
TEST(ReaderInterface, StatusNumbersAndStructLayoutAreTheSonamesAbi) {
  const struct {
    tombrix_help_status status;
    int number;
  } numbers[] = {
      {TOMBRIX_HELP_OK, 0},          {TOMBRIX_HELP_E_ARGUMENT, 1},   {TOMBRIX_HELP_E_SYSTEM, 2},
      {TOMBRIX_HELP_E_MEMORY, 3},    {TOMBRIX_HELP_E_FORMAT, 4},     {TOMBRIX_HELP_E_INCOMPLETE, 5},
      {TOMBRIX_HELP_E_TABLE, 6},     {TOMBRIX_HELP_E_CHANGED, 7},
  };
  for (const auto& n : numbers) EXPECT_EQ(static_cast<int>(n.status), n.number);
  EXPECT_EQ(TOMBRIX_HELP_VERSION_MAJOR, 1);

  EXPECT_EQ(sizeof(tombrix_help_status), sizeof(int));
  EXPECT_EQ(offsetof(tombrix_help_error, status), 0u);
  EXPECT_EQ(offsetof(tombrix_help_error, sys_errno), 4u);
  EXPECT_EQ(offsetof(tombrix_help_error, offset), 8u);
  EXPECT_EQ(offsetof(tombrix_help_error, message), 16u);
  EXPECT_EQ(sizeof(tombrix_help_error{}.message), 256u);
  EXPECT_EQ(sizeof(tombrix_help_error), 272u);

  EXPECT_EQ(offsetof(tombrix_help_block, start), 0u);
  EXPECT_EQ(offsetof(tombrix_help_block, length), 8u);
  EXPECT_EQ(offsetof(tombrix_help_block, entry_start), 16u);
  EXPECT_EQ(offsetof(tombrix_help_block, entry_length), 18u);
  EXPECT_EQ(offsetof(tombrix_help_block, wrapped), 20u);
  EXPECT_EQ(offsetof(tombrix_help_block, header_offset), 24u);
  EXPECT_EQ(offsetof(tombrix_help_block, header_length), 32u);
  EXPECT_EQ(sizeof(tombrix_help_block), 40u);
}

// Block k's header line and text through the calls that take a const
// handle.
std::string HeaderAndText(const tombrix_help* help, std::size_t k) {
  tombrix_help_block block{};
  tombrix_help_error error{};
  if (tombrix_help_block_info(help, k, &block, &error) != TOMBRIX_HELP_OK) return error.message;
  std::string header(block.header_length, '\0');
  std::string text(block.length, '\0');
  std::size_t length = 0;
  if (tombrix_help_read_header(help, k, header.data(), header.size(), &length, &error) != TOMBRIX_HELP_OK ||
      tombrix_help_read_block(help, k, text.data(), text.size(), &length, &error) != TOMBRIX_HELP_OK) {
    return error.message;
  }
  return header + "|" + text;
}

TEST(ReaderInterface, OneHandleReadFromSeveralThreadsAtOnce) {
  // Enough blocks that the threads' reads interleave.
  std::vector<std::string> lines;
  for (int k = 1; k <= 200; ++k) {
    lines.push_back("/" + std::to_string(k) + " Block");
    lines.push_back(std::string(static_cast<std::size_t>(k % 37), static_cast<char>('a' + k % 26)));
  }
  lines.push_back("/00");
  const std::string bytes = Compiled(Lines(lines));
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  write_bytes(path, bytes);
  tombrix_help* help = nullptr;
  tombrix_help_error error{};
  ASSERT_EQ(tombrix_help_open(path.c_str(), &help, &error), TOMBRIX_HELP_OK) << error.message;
  const tombrix_help* shared = help;
  const std::size_t blocks = tombrix_help_count(shared);
  ASSERT_EQ(blocks, 200u);
  std::vector<std::string> expected;
  for (std::size_t k = 1; k <= blocks; ++k) expected.push_back(HeaderAndText(shared, k));
  EXPECT_EQ(expected[2], "/3 Block|ddd");

  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> seen(kThreads);
  // Each thread goes over every block in its own order (steps prime to
  // the count), several times.
  constexpr std::size_t kSteps[kThreads] = {1, 3, 7, 9};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::string>& wrong = seen[static_cast<std::size_t>(t)];
      for (std::size_t round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < blocks; ++i) {
          const std::size_t k = 1 + (i * kSteps[t] + round) % blocks;
          if (HeaderAndText(shared, k) != expected[k - 1]) wrong.push_back(std::to_string(k));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], std::vector<std::string>{}) << t;
  tombrix_help_close(help);
}

}  // namespace
}  // namespace tombrix::test
