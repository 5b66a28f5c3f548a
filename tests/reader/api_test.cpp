// The reader's interface as an application meets it: the version at compile
// time and at run time, the text of each status, the layout of the public
// structs that the shared library's soname stands for, one handle read
// from several threads through calls that take it const, and the C++
// layer's first names, still there for the code written against them.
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

// Code written against the C++ layer's first names compiles (with a
// deprecation warning, silenced here) and gets what the names of today
// give, failures included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(ReaderInterface, TheFirstNamesOfTheCxxLayerForwardToTheirSnakeCaseNames) {
  const std::string bytes = Compiled(Lines({"/01 One", "first", "/02 Two", "/00"}));
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  write_bytes(path, bytes);
  HelpFile by_path = HelpFile::Open(path);
  HelpFile in_memory = HelpFile::OpenMemory(bytes);
  ASSERT_TRUE(by_path.ok()) << by_path.error().message;
  ASSERT_TRUE(in_memory.ok()) << in_memory.error().message;
  HelpFile now = HelpFile::open(path);
  ASSERT_EQ(by_path.blocks(), 2u);
  EXPECT_EQ(in_memory.blocks(), by_path.blocks());
  EXPECT_STREQ(HelpFile::Version(), HelpFile::version());
  EXPECT_STREQ(HelpFile::StatusText(TOMBRIX_HELP_E_FORMAT), HelpFile::status_text(TOMBRIX_HELP_E_FORMAT));
  for (HelpFile* old : {&by_path, &in_memory}) {
    // Blocks 1 to 3 and header lines 1 to 4: the last of each is past the end.
    for (std::size_t k = 1; k <= 4; ++k) {
      SCOPED_TRACE(k);
      HelpFile::Block old_block{};
      HelpFile::Block new_block{};
      std::string old_text = "x";
      std::string new_text = "x";
      std::uint64_t old_offset = 0, old_length = 0, new_offset = 0, new_length = 0;
      std::string old_line = "x";
      std::string new_line = "x";
      if (k <= 3) {
        EXPECT_EQ(old->GetBlock(k, old_block), now.block_info(k, new_block));
        EXPECT_EQ(old->error().status, now.error().status);
        EXPECT_EQ(std::memcmp(&old_block, &new_block, sizeof old_block), 0);
        EXPECT_EQ(old->Text(k, old_text), now.text(k, new_text));
        EXPECT_EQ(old->error().status, now.error().status);
        EXPECT_EQ(old_text, new_text);
      }
      EXPECT_EQ(old->HeaderPlace(k, old_offset, old_length), now.header_info(k, new_offset, new_length));
      EXPECT_EQ(old->error().status, now.error().status);
      EXPECT_EQ(old_offset, new_offset);
      EXPECT_EQ(old_length, new_length);
      EXPECT_EQ(old->Header(k, old_line), now.header(k, new_line));
      EXPECT_EQ(old->error().status, now.error().status);
      EXPECT_EQ(old_line, new_line);
    }
    std::string text;
    ASSERT_TRUE(old->Text(1, text));
    EXPECT_EQ(text, "first");
    EXPECT_FALSE(old->Text(3, text));
    EXPECT_EQ(old->error().status, TOMBRIX_HELP_E_ARGUMENT);
  }
}
#pragma GCC diagnostic pop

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
