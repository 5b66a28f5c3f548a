// The compiler's fast scanners on windows of bytes built from strings: what
// each takes of a window, where it stops for the line reader, and what the
// first pass's planner learns from it.
#include "compiler/bulk_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

using Window = fileio::Files::Window;

const std::string kNul(1, '\0');

// A window on `bytes`, clean up to `clean` (all of it when not given).
Window WindowOn(const std::string& bytes, std::optional<std::size_t> clean = std::nullopt) {
  return Window{bytes, clean.value_or(bytes.size()), true};
}

// `count` ordinary lines of 70 bytes with their CR LF, the letter telling
// them apart.
std::string OrdinaryText(int count) {
  std::string t;
  for (int i = 0; i < count; ++i) t += std::string(68, static_cast<char>('a' + i % 26)) + "\r\n";
  return t;
}

TEST(BulkScanTest, ThisPassTakesAtMostOnePassOfTheWindow) {
  const std::string big(kPassBytes + 100, 'x');
  const Window cut = this_pass(WindowOn(big));
  EXPECT_EQ(cut.bytes.size(), kPassBytes);
  EXPECT_EQ(cut.clean, kPassBytes);
  EXPECT_EQ(cut.bytes.data(), big.data());
  const Window partly_clean = this_pass(WindowOn(big, 10));
  EXPECT_EQ(partly_clean.clean, 10u);
  const std::string small = "ab\r\n";
  const Window whole = this_pass(WindowOn(small, 3));
  EXPECT_EQ(whole.bytes, small);
  EXPECT_EQ(whole.clean, 3u);
}

TEST(BulkScanTest, RoomIsNoneAtOrPastTheLimit) {
  const char bytes[8] = {};
  EXPECT_EQ(room(bytes, bytes + 8), 8u);
  EXPECT_EQ(room(bytes + 8, bytes + 8), 0u);
  EXPECT_EQ(room(bytes + 8, bytes + 5), 0u);
}

TEST(BulkScanTest, LineEndOnlyForAWholeLineTheReaderWouldTakeAsIs) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t clean;
    std::optional<std::size_t> cr;  // where the CR stands, or none
  };
  const std::vector<Case> cases = {
      {"crlf line", "abc\r\nx", 6, 3},
      {"empty line", "\r\n", 2, 0},
      {"lone cr: the byte after it is its line end too", "ab\rcd", 5, 2},
      {"no cr", "abcdef", 6, std::nullopt},
      {"cr as the window's last byte", "abc\r", 4, std::nullopt},
      {"cr past the clean bytes", "abc\r\n", 3, std::nullopt},
      {"cr as the last clean byte", "abc\r\n", 4, 3},
      {"511 bytes of text", std::string(511, 'x') + "\r\n", 513, 511},
      {"512 bytes of text: a piece", std::string(512, 'x') + "\r\n", 514, std::nullopt},
      {"first of two lines", "a\r\nb\r\n", 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* base = c.bytes.data();
    const char* cr = line_end(base, base + c.bytes.size(), base + c.clean);
    if (c.cr) {
      ASSERT_NE(cr, nullptr);
      EXPECT_EQ(static_cast<std::size_t>(cr - base), *c.cr);
    } else {
      EXPECT_EQ(cr, nullptr);
    }
  }
}

TEST(BulkScanTest, look_at_chunk) {
  // Each chunk is 256 bytes followed by the two bytes after it.
  const std::string lines = OrdinaryText(4).substr(0, kScanChunk);  // ends inside a line
  struct Case {
    const char* what;
    std::string chunk;  // kScanChunk + 2 bytes
    bool accepted;
    bool headers;
  };
  auto with = [&](std::size_t at, const std::string& bytes) {
    std::string c = lines + "xx";
    c.replace(at, bytes.size(), bytes);
    return c;
  };
  const std::vector<Case> cases = {
      {"ordinary lines", lines + "xx", true, false},
      {"no cr at all", std::string(kScanChunk + 2, 'x'), false, false},
      {"a header line after a cr lf", with(70, "/0"), true, true},
      {"a cr before something else", with(68, "\rx"), false, false},
      {"an lf after no cr", with(10, "\n"), false, false},
      {"an lf in the byte after the chunk", with(kScanChunk, "\n"), false, false},
      {"a cr lf across the chunk's end", with(kScanChunk - 1, "\r\n"), true, false},
      {"a header line right after the chunk", with(kScanChunk - 2, "\r\n/"), true, true},
      {"a cr as the chunk's last byte, no lf after it", with(kScanChunk - 1, "\rx"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.chunk.size(), kScanChunk + 2);
    const ChunkLook look = look_at_chunk(c.chunk.data());
    EXPECT_EQ(look.accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(look.headers, c.headers);
    }
  }
}

// A window's bytes, how many of them are clean (all when not given), and
// how many of them a scanner takes.
struct WindowCase {
  const char* what;
  std::string bytes;
  std::optional<std::size_t> clean;
  std::size_t taken;
};

// A planner with its plan, as the compile run's tables hold it.
struct PlannerOn {
  std::vector<BlockPlan> plan = std::vector<BlockPlan>(kMaxBlocks);
  Planner planner{plan.data()};

  std::vector<std::int64_t> HeaderStarts() const {
    std::vector<std::int64_t> at;
    for (std::int64_t k = 0; k < planner.headers && k < kMaxBlocks; ++k) at.push_back(plan[k].text_end);
    return at;
  }
};

TEST(BulkScanTest, PlannerKeepsWhereEachBlockEndsAndWhetherItGoesOutAsItStands) {
  PlannerOn p;
  p.planner.text(true);
  p.planner.header(100);
  p.planner.text(true);
  p.planner.text(false);
  p.planner.text(true);
  p.planner.header(200);
  p.planner.header(300);
  ASSERT_EQ(p.planner.headers, 3);
  EXPECT_EQ(p.plan[0].text_end, 100);
  EXPECT_TRUE(p.plan[0].copy_whole);
  EXPECT_EQ(p.plan[1].text_end, 200);
  EXPECT_FALSE(p.plan[1].copy_whole);
  EXPECT_EQ(p.plan[2].text_end, 300);
  EXPECT_TRUE(p.plan[2].copy_whole);
  // Past the tables' size the header lines are still counted.
  for (int i = 0; i < kMaxBlocks; ++i) p.planner.header(400 + i);
  EXPECT_EQ(p.planner.headers, kMaxBlocks + 3);
  EXPECT_EQ(p.plan[kMaxBlocks - 1].text_end, 400 + kMaxBlocks - 4);
}

TEST(BulkScanTest, HeadersAfterCountsTheLinesThatBeginWithASlashAfterACr) {
  const std::string run = "ab\r\n/01\r\ncd\r\n/02 x\r\n/\r\n";
  PlannerOn p;
  // The CRs at 2, 7, 11, 18 and 21: header lines begin at 4, 13 and 20
  // (the last one's "/" is looked at past `to`).
  headers_after(run.data(), run.data() + 19, run.data(), 1000, p.planner);
  EXPECT_EQ(p.HeaderStarts(), (std::vector<std::int64_t>{1004, 1013, 1020}));
}

TEST(BulkScanTest, OrdinaryLinesTakesWholeChunksUpToTheirLastLineEnd) {
  const std::string text = OrdinaryText(20) + "odd\rline\r\n" + OrdinaryText(20);
  const char* base = text.data();
  const char* end = base + text.size();
  PlannerOn p;
  const char* slow_until = nullptr;
  const char* run_end = ordinary_lines(base, end, end, 0, p.planner, slow_until);
  // Chunks of 256 bytes are accepted up to the one holding the lone CR at
  // 1403: five chunks, whose last line end is the one at 1260.
  EXPECT_EQ(run_end - base, 1260);
  EXPECT_EQ(slow_until - base, 5 * 256 + 256);
  EXPECT_EQ(p.planner.headers, 0);

  // Too short a run for a chunk, or a run starting on an LF: nothing taken.
  const std::string short_run = OrdinaryText(2);
  const char* none = ordinary_lines(short_run.data(), short_run.data() + short_run.size(),
                                   short_run.data() + short_run.size(), 0, p.planner, slow_until);
  EXPECT_EQ(none, short_run.data());
  EXPECT_EQ(slow_until, short_run.data() + kScanChunk);
  const std::string lf_first = "\n" + OrdinaryText(20);
  EXPECT_EQ(ordinary_lines(lf_first.data(), lf_first.data() + lf_first.size(), lf_first.data() + lf_first.size(), 0,
                          p.planner, slow_until),
            lf_first.data());
}

TEST(BulkScanTest, OrdinaryLinesCountsTheHeaderLinesInsideTheRun) {
  // A header line every seventh line, one of them first: the run's header
  // lines are all counted, the one standing right at its end too, once
  // the run's end shows it begins inside.
  std::string text;
  std::vector<std::int64_t> headers;
  for (int i = 0; i < 40; ++i) {
    if (i % 7 == 0) {
      headers.push_back(static_cast<std::int64_t>(text.size()));
      text += "/05 Title\r\n";
    } else {
      text += OrdinaryText(1);
    }
  }
  PlannerOn p;
  const char* slow_until = nullptr;
  const char* base = text.data();
  const char* run_end = ordinary_lines(base, base + text.size(), base + text.size(), 500, p.planner, slow_until);
  const std::int64_t taken = run_end - base;
  ASSERT_GT(taken, 2000);
  std::vector<std::int64_t> inside;
  for (std::int64_t h : headers) {
    if (h < taken) inside.push_back(500 + h);
  }
  EXPECT_EQ(p.HeaderStarts(), inside);
}

TEST(BulkScanTest, CountRunStopsWhereTheLineReaderMustTakeOver) {
  struct Case : WindowCase {
    std::vector<std::int64_t> headers;  // where they begin, from 1000
    std::vector<bool> copy_whole;       // of the blocks they end
    bool lone_lf;
  };
  const std::string kZ(1, '\x1a');
  const std::vector<Case> cases = {
      {{"short lines and header lines", "a\r\n/01\r\n\r\nb\r\n/00\r\n", {}, 18}, {1003, 1013}, {true, true}, false},
      {{"a lone cr: taken, but not as it stands", "a\rb\r\n/02\r\n", {}, 10}, {1005}, {false}, false},
      {{"a lone lf in a line", "a\nb\r\n/02\r\n", {}, 10}, {1005}, {true}, true},
      {{"a line without its line end", "a\r\nbc", {}, 3}, {}, {}, false},
      {{"a cr as the last byte", "a\r\nb\r", {}, 3}, {}, {}, false},
      {{"a 0 byte: the clean bytes end", "a\r\nb" + kNul + "c\r\n", 4, 3}, {}, {}, false},
      {{"a ctrl-z: the clean bytes end", "a\r\nb" + kZ + "c\r\n", 4, 3}, {}, {}, false},
      {{"a cr taking the 0 byte after it, then a line past the clean bytes", "a\r" + kNul + "b\r\n", 2, 3},
       {},
       {},
       false},
      {{"a line of a 512-byte piece", std::string(512, 'x') + "\r\n", {}, 0}, {}, {}, false},
      {{"nothing", "", {}, 0}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlannerOn p;
    EXPECT_EQ(count_run(WindowOn(c.bytes, c.clean), 1000, p.planner), c.taken);
    EXPECT_EQ(p.HeaderStarts(), c.headers);
    for (std::size_t k = 0; k < c.copy_whole.size() && k < p.plan.size(); ++k) {
      EXPECT_EQ(p.plan[k].copy_whole, c.copy_whole[k]) << "block " << k + 1;
    }
    EXPECT_EQ(p.planner.lone_lf, c.lone_lf);
  }
}

TEST(BulkScanTest, CountRunTakesChunksAndSingleLinesAlike) {
  // Runs long enough for the chunk scan, broken by lines that only the
  // single-line path takes (a lone CR) and by header lines; the window ends
  // inside a line. Every header line is counted where it begins, in order.
  std::string text = "/01 A\r\n";
  std::vector<std::int64_t> headers = {0};
  for (int part = 0; part < 6; ++part) {
    text += OrdinaryText(30 + part);
    if (part % 2 == 0) text += "lone\rcr\r\n";
    headers.push_back(static_cast<std::int64_t>(text.size()));
    text += "/0" + std::to_string(part + 2) + " Part\r\n";
  }
  const std::size_t whole = text.size();
  text += "unfinished";
  PlannerOn p;
  EXPECT_EQ(count_run(WindowOn(text), 0, p.planner), whole);
  EXPECT_EQ(p.HeaderStarts(), headers);
  // Blocks 1, 3 and 5 hold a lone CR; the others go out as they stand.
  for (std::size_t k = 0; k + 1 < headers.size(); ++k) {
    EXPECT_EQ(p.plan[k + 1].copy_whole, k % 2 == 1) << "block " << k + 1;
  }
}

TEST(BulkScanTest, CopyableRunTakesTheLinesThatGoOutAsTheyStand) {
  struct Case : WindowCase {
    std::string last_line;
  };
  const std::vector<Case> cases = {
      {{"lines up to a header line", "ab\r\ncd\r\n/01\r\nef\r\n", {}, 8}, "cd"},
      {{"empty lines", "\r\n\r\nx", {}, 4}, ""},
      {{"a header line first", "/02\r\nab\r\n", {}, 0}, ""},
      {{"a lone cr ends the run", "ab\r\ncd\ref\r\n", {}, 4}, "ab"},
      {{"a line without the byte after its cr", "ab\r\ncd\r", {}, 4}, "ab"},
      {{"the clean bytes end in a line", "ab\r\ncd" + kNul + "\r\n", 6, 4}, "ab"},
      {{"a line of a 512-byte piece", "ab\r\n" + std::string(512, 'x') + "\r\n", {}, 4}, "ab"},
      {{"a 511-byte line", std::string(511, 'x') + "\r\n", {}, 513}, std::string(511, 'x')},
      {{"a lone lf goes out as it stands", "a\nb\r\n/03\r\n", {}, 5}, "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CopyRun run = copyable_run(WindowOn(c.bytes, c.clean));
    EXPECT_EQ(run.bytes, c.taken);
    if (c.taken > 0) {
      EXPECT_EQ(run.last_line, c.last_line);
    }
  }
}

}  // namespace
}  // namespace tombrix::test
