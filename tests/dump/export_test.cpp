// tombrix-dump html, text and markdown in-process: each block's title and
// text where its form puts them, escaped so that nothing in a help file
// breaks out of it; a help text exported as its help file is; a file that
// is neither, or an output that cannot be written, named with status 1 and
// no output file left.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compiler/help_text.h"
#include "dump/export.h"
#include "tests/dump/dump_test_util.h"
#include "tests/dump/export_test_util.h"

namespace tombrix::test {

using namespace tombrix::dump;

namespace {

std::string Title(const ExportBlock& b, std::size_t k) {
  const std::string title = to_utf8(compiler::header_title(b.header));
  return std::to_string(k) + (title.empty() ? "" : " " + title);
}

class ExportTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    write_bytes(path, bytes);
    return path;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::vector<ExportBlock> blocks_ = HostileBlocks();
  ScratchDir dir_;
};

TEST_F(ExportTest, HtmlHoldsEveryBlockAsTextAndNoMarkupOfTheFile) {
  const std::string file = File("HOSTILE.HLP", HelpFileOf(blocks_));
  const Ran r = Dump({"html", file});
  ASSERT_EQ(r.status, kStatusOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(r.out.find("<title>HOSTILE.HLP</title>"), std::string::npos);
  for (std::size_t k = 1; k <= blocks_.size(); ++k) {
    SCOPED_TRACE(k);
    const ExportBlock& b = blocks_[k - 1];
    const std::string id = "block-" + std::to_string(k);
    EXPECT_NE(r.out.find("<li><a href=\"#" + id + "\">"), std::string::npos);
    // The line end after <pre> is the tag's: the text follows it whole.
    EXPECT_NE(r.out.find("<section id=\"" + id + "\">\n<h2>" + html_escaped(Title(b, k)) + "</h2>\n<pre>\n" +
                         html_escaped(to_utf8(b.text)) + "</pre>\n<p><a href=\"#contents\">back to contents</a></p>"),
              std::string::npos);
  }
  // Nothing is fetched from elsewhere: no link, source, import or address.
  for (const char* outside : {"<link", "src=", "url(", "@import", "http:", "https:", "//"}) {
    EXPECT_EQ(r.out.find(outside), std::string::npos) << outside;
  }
  // The file's markup is text: no script, comment or bold of its own.
  for (const char* markup : {"<script", "<!--", "<b>"}) EXPECT_EQ(r.out.find(markup), std::string::npos) << markup;
  // Every glyph of the bytes, by way of the reader's table.
  EXPECT_NE(r.out.find("\u263A\u263B\u2665"), std::string::npos);
  EXPECT_NE(r.out.find("\u2554\u2550\u2550"), std::string::npos);

  EXPECT_NE(Dump({"html", "--title", "A <b>&", file}).out.find("<title>A &lt;b&gt;&amp;</title>"), std::string::npos);
}

TEST_F(ExportTest, TextKeepsTheBlocksApartByFormFeeds) {
  const std::string file = File("HOSTILE.HLP", HelpFileOf(blocks_));
  const Ran r = Dump({"text", file});
  ASSERT_EQ(r.status, kStatusOk) << r.err;
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t ff = r.out.find("\f\n", from);
    parts.push_back(r.out.substr(from, ff == std::string::npos ? ff : ff - from));
    if (ff == std::string::npos) break;
    from = ff + 2;
  }
  ASSERT_EQ(parts.size(), blocks_.size());
  for (std::size_t k = 1; k <= blocks_.size(); ++k) {
    const ExportBlock& b = blocks_[k - 1];
    std::string heading = std::to_string(k);
    const std::string title = to_utf8(compiler::header_title(b.header));
    if (!title.empty()) heading += "  " + title;
    const std::size_t width = static_cast<std::size_t>(
        std::count_if(heading.begin(), heading.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    EXPECT_EQ(parts[k - 1], heading + "\n" + std::string(width, '=') + "\n\n" + to_utf8(b.text) + "\n\n") << k;
  }
}

TEST_F(ExportTest, MarkdownFencesOutlastTheTextAndTitlesStayText) {
  const std::string file = File("HOSTILE.HLP", HelpFileOf(blocks_));
  const Ran r = Dump({"markdown", "--title", "Help *now*", file});
  ASSERT_EQ(r.status, kStatusOk) << r.err;
  EXPECT_EQ(r.out.rfind("# Help \\*now\\*\n", 0), 0u) << r.out.substr(0, 40);
  EXPECT_NE(r.out.find("## 3 \\# heading \\*star\\* \\_under\\_ \\<b\\> \\[a\\]\\(b\\) \\`tick\\`\n"), std::string::npos);
  const std::size_t longest[] = {1, 0, 4, 0, 0};
  for (std::size_t k = 1; k <= blocks_.size(); ++k) {
    const std::string fence = markdown_fence(longest[k - 1]);
    EXPECT_EQ(fence, std::string(std::max<std::size_t>(3, longest[k - 1] + 1), '`'));
    EXPECT_NE(r.out.find("<a id=\"block-" + std::to_string(k) + "\"></a>\n\n## " + markdown_escaped(Title(blocks_[k - 1], k)) +
                         "\n\n" + fence + "\n" + to_utf8(blocks_[k - 1].text) +
                         (blocks_[k - 1].text.empty() ? "" : "\n") + fence + "\n"),
              std::string::npos)
        << k;
    EXPECT_NE(r.out.find("- [" + markdown_escaped(Title(blocks_[k - 1], k)) + "](#block-" + std::to_string(k) + ")\n"),
              std::string::npos);
  }
}

// Random texts of every length and mix of bytes, so that each kind of byte
// falls at each place of the eight-byte steps: each export holds each
// text as the reader's conversion and the escape give it.
TEST_F(ExportTest, RandomTextsAsTheReferenceConvertsThem) {
  std::mt19937 random(29);
  // Bytes a text area can hold; CR only before LF, no "/" after it.
  std::vector<char> bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != 0x0D && b != 0x1A) bytes.push_back(static_cast<char>(b));
  }
  std::vector<ExportBlock> blocks;
  for (int k = 1; k <= 60; ++k) {
    std::string text;
    const std::size_t length = random() % 300;
    // Mostly plain text with some of everything else, or anything.
    const bool mostly_plain = k % 2 == 0;
    while (text.size() < length) {
      const unsigned pick = random() % 100;
      if (pick < 5) {
        text += "\r\n";
      } else if (mostly_plain && pick < 90) {
        text += static_cast<char>('a' + random() % 26);
      } else {
        text += bytes[random() % bytes.size()];
      }
      if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\r\n/") == 0) text.back() = 'x';
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text += 'x';
    blocks.push_back({"/" + std::to_string(k) + " Block", text});
  }
  const std::string file = File("RANDOM.HLP", HelpFileOf(blocks));
  const std::string html = Dump({"html", file}).out;
  const std::string text = Dump({"text", file}).out;
  const std::string markdown = Dump({"markdown", file}).out;
  for (std::size_t k = 1; k <= blocks.size(); ++k) {
    const std::string utf8 = to_utf8(blocks[k - 1].text);
    EXPECT_NE(html.find("<pre>\n" + html_escaped(utf8) + "</pre>"), std::string::npos) << k;
    EXPECT_NE(text.find("=\n\n" + utf8 + "\n\n"), std::string::npos) << k;
    EXPECT_NE(markdown.find("\n" + utf8 + (utf8.empty() ? "" : "\n") + "```"), std::string::npos) << k;
  }
}

TEST(ExportPieces, Escapes) {
  EXPECT_EQ(html_escaped("a<b>&\"c\" \xE2\x94\x80"), "a&lt;b&gt;&amp;\"c\" \xE2\x94\x80");
  EXPECT_EQ(markdown_escaped("# a_b*c <d> 1. [e](f) `g` \\ ok"),
            "\\# a\\_b\\*c \\<d\\> 1\\. \\[e\\]\\(f\\) \\`g\\` \\\\ ok");
  // Bytes that are no UTF-8 (a file's name, a title given) become U+FFFD.
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},           {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},                 {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.utf8) << c.bytes;
}

// A help text is told from a help file as the viewer tells them, compiled
// in memory: each export of it is the export of the help file it compiles
// to, and nothing is written beside it.
TEST_F(ExportTest, AHelpTextExportsAsItsHelpFile) {
  const std::string text = Lines({"Comment", "/01 First", "one", "", "two", "/2 Second", "\xC9\xCD\xBB", "/00"});
  const std::string txt = File("HELP.TXT", text);
  const std::string hlp = File("HELP.HLP", Compiled(text));
  const std::vector<std::string> before = Entries();
  for (const char* form : {"html", "text", "markdown"}) {
    const std::vector<std::string> title = std::string(form) == "text" ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{"--title", "T"};
    std::vector<std::string> of_text = {form, txt};
    std::vector<std::string> of_help = {form, hlp};
    of_text.insert(of_text.end(), title.begin(), title.end());
    of_help.insert(of_help.end(), title.begin(), title.end());
    const Ran a = Dump(of_text);
    const Ran b = Dump(of_help);
    EXPECT_EQ(a.status, kStatusOk) << a.err;
    EXPECT_EQ(a.out, b.out) << form;
    EXPECT_NE(a.out.find("Second"), std::string::npos) << form;
  }
  EXPECT_EQ(Entries(), before);
}

// With --utf8 the input is a UTF-8 help text with LF line ends, exported
// as the help file of its conversion; a character without a glyph is an
// error at its place, and no output is made (--translit: a close form).
TEST_F(ExportTest, AUtf8TextExportsAsItsConversion) {
  const std::string utf8 = File("UTF8.TXT", "/01 Caf\u00E9 \u2554\u2550\u2557\n\u263A x\n/00\n");
  const std::string hlp =
      File("CP437.HLP", Compiled(Lines({"/01 Caf\x82 \xC9\xCD\xBB", "\x01 x", "/00"})));
  for (const char* form : {"html", "markdown"}) {
    const Ran a = Dump({form, "--utf8", "--title", "T", utf8});
    EXPECT_EQ(a.status, kStatusOk) << a.err;
    EXPECT_EQ(a.out, Dump({form, "--title", "T", hlp}).out) << form;
  }
  EXPECT_EQ(Dump({"text", "--utf8", utf8}).out, Dump({"text", hlp}).out);

  const std::string copyright = File("COPY.TXT", "/01 A\n\u00A9 2026\n/00\n");
  const std::string out = dir_.file("OUT.HTML");
  const Ran refused = Dump({"html", "--utf8", "-o", out, copyright});
  EXPECT_EQ(refused.status, kStatusError);
  EXPECT_NE(refused.err.find(copyright + ":2:1: error: "), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  const Ran close = Dump({"text", "--translit", copyright});
  EXPECT_EQ(close.status, kStatusOk) << close.err;
  EXPECT_NE(close.out.find("(c) 2026"), std::string::npos) << close.out;
  EXPECT_NE(close.err.find(copyright + ":2:1: warning: "), std::string::npos) << close.err;
}

TEST_F(ExportTest, AFileThatIsNeitherIsNamedAndNoOutputIsLeft) {
  const std::string missing = dir_.file("NONE.TXT");
  const std::string directory = dir_.file("DIR.TXT");
  const std::string fifo = dir_.file("FIFO.TXT");
  std::filesystem::create_directory(directory);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad_help = File("BAD.HLP", "not a help file\r\n");
  const std::string bad_text = File("BAD.TXT", "no header line here\r\n");
  const std::string empty = File("EMPTY.TXT", "");
  // A huge file, made sparse: refused from its end, nothing read before.
  const std::string huge = File("HUGE.HLP", "");
  std::filesystem::resize_file(huge, 5ull << 30);
  // A text past the limit of what is compiled into memory: refused unread.
  const std::string huge_text = File("HUGE.TXT", "");
  std::filesystem::resize_file(huge_text, 5ull << 30);
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {missing, "cannot open: No such file or directory"},
      {directory, "not a regular file"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {bad_help, "offset 1: the text area does not describe itself"},
      {bad_text, "not a help file ("},
      {bad_text, "and does not compile: "},
      {empty, "not a help file ("},
      {huge, "offset 5368709120: the file does not end with CR LF"},
      {huge_text, "too big to compile in memory: 5368709120 bytes (the limit is 67108864)"},
  };
  const std::string out = dir_.file("OUT.HTML");
  const std::string kept = dir_.file("KEPT.HTML");
  write_bytes(kept, "the old page");
  for (const auto& c : cases) {
    for (const char* form : {"html", "text", "markdown"}) {
      for (const std::string& target : {out, kept}) {
        SCOPED_TRACE(c.file + " " + form);
        const Ran r = Dump({form, "-o", target, c.file});
        EXPECT_EQ(r.status, kStatusError);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tombrix-dump: " + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_EQ(read_bytes(kept), "the old page");
    }
  }
  // Nothing but what the test made: no temporary file either.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"BAD.HLP", "BAD.TXT", "DIR.TXT", "EMPTY.TXT", "FIFO.TXT",
                                                 "HUGE.HLP", "HUGE.TXT", "KEPT.HTML"}));
}

TEST_F(ExportTest, TheOutputFileIsWrittenWholeOrNotAtAll) {
  const std::string file = File("HOSTILE.HLP", HelpFileOf(blocks_));
  const std::string page = Dump({"html", file}).out;
  const std::string out = dir_.file("PAGE.HTML");
  write_bytes(out, "old");
  const Ran r = Dump({"html", file, "--output", out});
  EXPECT_EQ(r.status, kStatusOk) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_bytes(out), page);

  // An output that cannot be: named, status 1, nothing made.
  const std::string fifo = dir_.file("FIFO.HTML");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing_dir = dir_.file("NO/PAGE.HTML");
  const struct {
    std::string target;
    std::string why;
  } refused[] = {
      {fifo, "not a regular file"},
      {"/dev/full", "not a regular file"},
      {missing_dir, "No such file or directory"},
      {dir_.path().string(), "not a regular file"},
  };
  for (const auto& r : refused) {
    const Ran bad = Dump({"html", "-o", r.target, file});
    EXPECT_EQ(bad.status, kStatusError) << r.target;
    EXPECT_EQ(bad.err, "tombrix-dump: " + r.target + ": cannot be written: " + r.why + "\n");
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FIFO.HTML", "HOSTILE.HLP", "PAGE.HTML"}));
}

}  // namespace
}  // namespace tombrix::test
