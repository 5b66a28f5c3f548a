// The exports as their readers take them: each HTML page valid to tidy and
// opened by headless Chromium (its DOM holds every block's title and text,
// a contents link scrolls to its block, screenshots at a desktop's and a
// phone's size show the box drawing joined and the contents), a hostile
// help file's page running none of its text as script, its Markdown read
// by cmark into one heading and one code block per block; and two exports
// to one file at once. Each tool missing is a skip that names it (the
// test group of scripts/deps.sh installs them). Then the program ended by a
// signal in the middle of an export.
#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compiler/help_text.h"
#include "dump/export.h"
#include "tests/dump/dump_test_util.h"
#include "tests/dump/export_test_util.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

using namespace std::chrono_literals;

namespace {

// The program's path when PATH has it.
std::optional<std::string> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= dirs.size();) {
    std::size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(from, colon - from) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return std::nullopt;
}

#define REQUIRE_TOOL(var, name)                                                            \
  const std::optional<std::string> var = on_path(name);                                    \
  if (!var) GTEST_SKIP() << name << " is not installed (sh scripts/deps.sh test installs it)"

// The text of a DOM's serialization with its entities read back.
std::string unescaped(std::string s) {
  const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\u00A0"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [entity, text] : entities) {
      if (s.compare(i, entity.size(), entity) == 0) {
        out += text;
        i += entity.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// An RGB picture read from a PNG file.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
  }
  unsigned long at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (static_cast<unsigned long>(p[0]) << 16) | (p[1] << 8) | p[2];
  }
  // Far from the background: drawn.
  bool ink(int x, int y, unsigned long background) const {
    int distance = 0;
    for (int shift : {16, 8, 0}) {
      distance += std::abs(static_cast<int>((at(x, y) >> shift) & 0xFF) - static_cast<int>((background >> shift) & 0xFF));
    }
    return distance > 200;
  }
  // The longest unbroken run of drawn pixels along a row (or a column)
  // whose length lies within [low, high]; 0 when none does.
  int run_within(bool rows, int low, int high, unsigned long background) const {
    int best = 0;
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    for (int l = 0; l < lines; ++l) {
      int run = 0;
      for (int i = 0; i <= length; ++i) {
        if (i < length && (rows ? ink(i, l, background) : ink(l, i, background))) {
          ++run;
          continue;
        }
        if (run >= low && run <= high) best = std::max(best, run);
        run = 0;
      }
    }
    return best;
  }
  int count(unsigned long colour) const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) n += at(x, y) == colour;
    }
    return n;
  }
};

class BrowserTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    write_bytes(path, bytes);
    return path;
  }
  // tombrix-dump FORM -o OUT INPUT, which must succeed; OUT's path.
  std::string Export(const std::string& form, const std::string& input, const std::string& out) {
    const std::string path = dir_.file(out);
    const DetachedResult r = run_without_terminal(TOMBRIX_DUMP, {form, "-o", path, input});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return path;
  }
  // Chromium on `url` with `extra` flags, headless, offline, in a profile
  // of its own; its standard output.
  std::string Chromium(const std::string& chromium, const std::vector<std::string>& extra, const std::string& url) {
    const std::string profile = dir_.file("profile-" + std::to_string(++runs_));
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile};
    // Its sandbox refuses to start as root.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    const DetachedResult r = run_without_terminal(chromium, args, std::nullopt, {}, {}, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r.stdout_text;
  }
  static std::string Url(const std::string& path) { return "file://" + path; }

  ScratchDir dir_;
  int runs_ = 0;
};

// The block texts and titles of the help file `bytes`.
std::vector<ExportBlock> BlocksOf(const std::string& bytes) {
  HelpFile help = HelpFile::open_memory(bytes);
  std::vector<ExportBlock> blocks;
  for (std::size_t k = 1; help.ok() && k <= help.blocks(); ++k) {
    ExportBlock b;
    help.header(k, b.header);
    help.text(k, b.text);
    blocks.push_back(b);
  }
  return blocks;
}

std::string Heading(const ExportBlock& b, std::size_t k) {
  const std::string title = to_utf8(compiler::header_title(b.header));
  return std::to_string(k) + (title.empty() ? "" : " " + title);
}

// The DOM holds block k's heading and text, and its contents link.
void ExpectBlocksInDom(const std::string& dom, const std::vector<ExportBlock>& blocks) {
  for (std::size_t k = 1; k <= blocks.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string id = "block-" + std::to_string(k);
    EXPECT_NE(dom.find("<a href=\"#" + id + "\">"), std::string::npos);
    const std::size_t section = dom.find("<section id=\"" + id + "\">");
    ASSERT_NE(section, std::string::npos);
    const std::size_t h2 = dom.find("<h2>", section);
    const std::size_t h2_end = dom.find("</h2>", h2);
    EXPECT_EQ(unescaped(dom.substr(h2 + 4, h2_end - h2 - 4)), Heading(blocks[k - 1], k));
    const std::size_t pre = dom.find("<pre>", h2_end);
    const std::size_t pre_end = dom.find("</pre>", pre);
    EXPECT_EQ(unescaped(dom.substr(pre + 5, pre_end - pre - 5)), to_utf8(blocks[k - 1].text));
  }
}

TEST_F(BrowserTest, EveryPageIsValidHtml) {
  REQUIRE_TOOL(tidy, "tidy");
  const std::string example = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const std::string pages[] = {
      Export("html", example, "example.html"),
      Export("html", File("HOSTILE.HLP", HelpFileOf(HostileBlocks())), "hostile.html"),
      Export("html", File("EMPTY.HLP", Compiled(Lines({"/00"}))), "empty.html"),
  };
  for (const std::string& page : pages) {
    // -e: errors and warnings only; status 0 when there is none.
    const DetachedResult r = run_without_terminal(*tidy, {"-q", "-e", page});
    EXPECT_EQ(r.exit_code, 0) << page << ":\n" << r.stderr_text << r.stdout_text;
  }
}

TEST_F(BrowserTest, TheDomHoldsEveryBlockOfTheExample) {
  REQUIRE_TOOL(chromium, "chromium");
  const std::string example = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const std::string page = Export("html", example, "example.html");
  const std::string dom = Chromium(*chromium, {"--dump-dom"}, Url(page));
  const std::vector<ExportBlock> blocks = BlocksOf(Compiled(read_bytes(example)));
  ASSERT_GT(blocks.size(), 20u);
  ExpectBlocksInDom(dom, blocks);
}

// A page of the test's own, with a script, follows the exported page's
// contents links in a frame and reports where the block then stands.
TEST_F(BrowserTest, AContentsLinkScrollsToItsBlock) {
  REQUIRE_TOOL(chromium, "chromium");
  const std::string example = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  Export("html", example, "example.html");
  const std::string harness = File("follow.html", R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>follow</title></head><body>
<iframe id="page" src="example.html" style="width:1024px;height:768px"></iframe><pre id="result">not loaded</pre>
<script>
document.getElementById('page').addEventListener('load', function () {
  var doc = this.contentDocument, out = [];
  [14, 3, 20].forEach(function (k) {
    var block = doc.getElementById('block-' + k);
    var before = Math.round(block.getBoundingClientRect().top);
    doc.querySelectorAll('nav a')[k - 1].click();
    out.push(k + ':' + before + '>' + Math.round(block.getBoundingClientRect().top));
  });
  document.getElementById('result').textContent = out.join(' ');
});
</script></body></html>)");
  const std::string dom =
      Chromium(*chromium, {"--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom"}, Url(harness));
  const std::size_t at = dom.find("<pre id=\"result\">");
  ASSERT_NE(at, std::string::npos) << dom;
  const std::string result = unescaped(dom.substr(at + 17, dom.find("</pre>", at) - at - 17));
  // Each block was out of view before its link was followed and stands at
  // the top after.
  int k = 0;
  int before = 0;
  int after = 0;
  int consumed = 0;
  int seen = 0;
  for (const char* p = result.c_str(); std::sscanf(p, "%d:%d>%d%n", &k, &before, &after, &consumed) == 3; p += consumed) {
    ++seen;
    EXPECT_NE(before, 0) << result;
    EXPECT_EQ(after, 0) << "block " << k << ": " << result;
  }
  EXPECT_EQ(seen, 3) << result;
}

// Screenshots: the box drawing drawn as unbroken lines (a row as long as
// the box is wide, a column as tall as its rows, which a line height
// taller than the glyphs would break), the background and the contents'
// link colour of the scheme asked for.
TEST_F(BrowserTest, ScreenshotsShowTheBoxJoinedAndTheContents) {
  REQUIRE_TOOL(chromium, "chromium");
  const std::string text = Lines({"/01 Box", Box(40, 6), "/02 Keys", "F1 help", "/03 About", "about", "/00"});
  const std::string page = Export("html", File("BOX.TXT", text), "box.html");
  const struct {
    std::string size;
    std::string scheme;
    unsigned long background;
    unsigned long link;
    bool whole_width;  // the box's width fits the page
  } shots[] = {
      {"1024,768", "--force-dark-mode", 0x000000, 0x55FFFF, true},
      {"390,844", "--blink-settings=preferredColorScheme=1", 0xFFFFFF, 0x0000AA, false},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.size);
    const std::string png = dir_.file("shot-" + s.size + ".png");
    Chromium(*chromium, {s.scheme, "--hide-scrollbars", "--window-size=" + s.size, "--screenshot=" + png}, Url(page));
    Picture picture;
    ASSERT_TRUE(picture.read(png));
    EXPECT_EQ(std::to_string(picture.width) + "," + std::to_string(picture.height), s.size);
    EXPECT_EQ(picture.at(2, 2), s.background);
    // The box's 8 rows at 16 pixels each: one unbroken column.
    EXPECT_GE(picture.run_within(false, 110, 160, s.background), 110);
    // 42 cells of about 9.6 pixels: one unbroken row, shorter than the
    // titles' bars; a phone shows its start, the rest scrolls.
    if (s.whole_width) {
      EXPECT_GT(picture.run_within(true, 370, 430, s.background), 0);
    }
    EXPECT_GT(picture.count(s.link), 50);
  }
}

TEST_F(BrowserTest, AHostileHelpFileRunsNoScriptAndKeepsItsBlocks) {
  REQUIRE_TOOL(chromium, "chromium");
  const std::vector<ExportBlock> blocks = HostileBlocks();
  const std::string file = File("HOSTILE.HLP", HelpFileOf(blocks));
  const std::string page = Export("html", file, "hostile.html");
  const std::string dom = Chromium(*chromium, {"--virtual-time-budget=2000", "--dump-dom"}, Url(page));
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("data-ran"), std::string::npos);
  ExpectBlocksInDom(dom, blocks);
}

TEST_F(BrowserTest, AHostileHelpFilesMarkdownIsOneHeadingAndCodeBlockPerBlock) {
  REQUIRE_TOOL(cmark, "cmark");
  const std::vector<ExportBlock> blocks = HostileBlocks();
  const std::string markdown = Export("markdown", File("HOSTILE.HLP", HelpFileOf(blocks)), "hostile.md");
  const DetachedResult r = run_without_terminal(*cmark, {markdown});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const std::string& html = r.stdout_text;
  std::size_t headings = 0;
  for (std::size_t at = html.find("<h2>"); at != std::string::npos; at = html.find("<h2>", at + 1)) ++headings;
  EXPECT_EQ(headings, blocks.size()) << html;
  std::size_t at = 0;
  for (std::size_t k = 1; k <= blocks.size(); ++k) {
    SCOPED_TRACE(k);
    at = html.find("<h2>", at);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = html.find("</h2>", at);
    EXPECT_EQ(unescaped(html.substr(at + 4, end - at - 4)), Heading(blocks[k - 1], k));
    const std::size_t code = html.find("<pre><code>", end);
    ASSERT_NE(code, std::string::npos);
    const std::size_t code_end = html.find("</code></pre>", code);
    const std::string text = to_utf8(blocks[k - 1].text);
    EXPECT_EQ(unescaped(html.substr(code + 11, code_end - code - 11)), text.empty() ? "" : text + "\n");
    at = code_end;
  }
}

// The exports as programs, apart from any browser.
using ExportProgramTest = BrowserTest;

// An ending signal in the middle of an export to a file ends the program
// by that signal, removes the temporary file and leaves the file as it
// was. The export of 4000 blocks lasts long enough to be caught with its
// temporary file there; a run that ends first is tried again.
TEST_F(ExportProgramTest, AnEndingSignalLeavesTheFileAsItWas) {
  std::vector<std::string> lines;
  for (int b = 1; b <= 4000; ++b) {
    lines.push_back("/" + std::to_string(b % 99 + 1) + " Block " + std::to_string(b));
    for (int l = 0; l < 50; ++l) lines.push_back("Line " + std::to_string(l) + " of the block, \xC4\xC4\xC4\xC4 & <more>");
  }
  lines.push_back("/00");
  const std::string file = File("BIG.HLP", Compiled(Lines(lines)));
  const std::string out = dir_.file("page.html");
  const auto hidden = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().filename().string().front() == '.') return true;
    }
    return false;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      write_bytes(out, "the old page");
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(TOMBRIX_DUMP, TOMBRIX_DUMP, "html", "-o", out.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      bool ended = false;
      while (!hidden()) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          ended = true;
          break;
        }
        std::this_thread::sleep_for(200us);
      }
      if (ended) continue;  // done before the signal could come
      caught = true;
      ::kill(pid, sig);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(read_bytes(out), "the old page");
      EXPECT_FALSE(hidden());
    }
    EXPECT_TRUE(caught);
  }
}

// Two exports to one file at once: each puts a whole page there.
TEST_F(ExportProgramTest, TwoExportsToOneFileAtOnce) {
  const std::string file = File("HOSTILE.HLP", HelpFileOf(HostileBlocks()));
  const std::string out = dir_.file("page.html");
  const std::string page = Dump({"html", file}).out;
  for (int round = 0; round < 5; ++round) {
    DetachedResult a;
    DetachedResult b;
    std::thread other([&] { b = run_without_terminal(TOMBRIX_DUMP, {"html", "-o", out, file}); });
    a = run_without_terminal(TOMBRIX_DUMP, {"html", "-o", out, file});
    other.join();
    EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
    EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    EXPECT_EQ(read_bytes(out), page);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HOSTILE.HLP", "page.html"}));
}

}  // namespace
}  // namespace tombrix::test
