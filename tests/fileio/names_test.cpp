// Name resolution, the existence test and the same-file test on a scratch
// directory with mixed-case names, a directory, a fifo and symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "tests/support/file_system.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

// Works inside the scratch directory, so relative names are tested as the
// program meets them.
class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory holds names that differ only in case and a name that is
    // not valid UTF-8.
    if (!names_differ_by_case(dir_.path())) GTEST_SKIP() << "file names ignore case here";
    if (!names_take_any_byte(dir_.path())) GTEST_SKIP() << "file names must be UTF-8 here";
    for (const char* f : {"Help.txt", "help.TXT", "exact.txt", "EXACT.TXT", ".hidden", "Docs/Readme.TXT",
                          "Docs/Inner/Deep.Txt", "back\\slash.txt", "\xC4.txt", "lower.txt", "LOWER.TXT",
                          "case/only.txt", "Case/.keep", "Dir2", "dir2/x.txt"}) {
      std::filesystem::create_directories((dir_.path() / f).parent_path());
      write_bytes(dir_.file(f), f);
    }
    std::filesystem::create_directory(dir_.path() / "subdir.hlp");
    ASSERT_EQ(mkfifo((dir_.file("Pipe.fifo")).c_str(), 0600), 0);
    std::filesystem::create_symlink("nowhere.txt", dir_.path() / "Dangling.txt");
    std::filesystem::create_symlink("Help.txt", dir_.path() / "Link.txt");
    std::filesystem::create_symlink("Docs", dir_.path() / "DocLink");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  ScratchDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(NamesTest, ResolveTable) {
  using namespace std::string_literals;
  const std::string abs = dir_.path().string();
  struct Case {
    std::string name;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      // An exact match wins; otherwise the first match in byte order.
      {"help.TXT", "help.TXT"},
      {"HELP.TXT", "Help.txt"},
      {"help.txt", "Help.txt"},
      {"exact.txt", "exact.txt"},
      {"EXACT.TXT", "EXACT.TXT"},
      {"Exact.Txt", "EXACT.TXT"},
      // As typed first, then upper-cased.
      {"lower.txt", "lower.txt"},
      {"LOWER.TXT", "LOWER.TXT"},
      {"Lower.Txt", "LOWER.TXT"},
      // A choice after which the rest is not found is taken back: "Case"
      // comes first, but only "case" holds the file; "Dir2" is no directory.
      {"CASE/ONLY.TXT", "case/only.txt"},
      {"Case/only.txt", "case/only.txt"},
      {"case/ONLY.TXT", "case/only.txt"},
      {"DIR2/X.TXT", "dir2/x.txt"},
      // Found nowhere: the first directory that exists takes the new name.
      {"CASE/NEW.HLP", "Case/NEW.HLP"},
      {"case/new.hlp", "case/new.hlp"},
      {".HIDDEN", ".hidden"},
      // Component by component, directories and links included.
      {"DOCS/README.TXT", "Docs/Readme.TXT"},
      {"docs/inner/DEEP.TXT", "Docs/Inner/Deep.Txt"},
      {"DOCLINK/README.TXT", "DocLink/Readme.TXT"},
      {"DANGLING.TXT", "Dangling.txt"},
      {"SUBDIR.HLP", "subdir.hlp"},
      // A missing last component is kept as written, in the resolved directory.
      {"DOCS/NEW.HLP", "Docs/NEW.HLP"},
      {"HELP.HLP", "HELP.HLP"},
      // Once a directory is missing, everything after it stays as written.
      {"NOPE/README.TXT", "NOPE/README.TXT"},
      {"HELP.TXT/README.TXT", "Help.txt/README.TXT"},
      // Separators, "." and ".." are kept as they are.
      {"./DOCS//README.TXT", "./Docs//Readme.TXT"},
      {"DOCS/", "Docs/"},
      {"DOCS/../HELP.TXT", "Docs/../Help.txt"},
      {abs + "/DOCS/README.TXT", abs + "/Docs/Readme.TXT"},
      // A backslash is an ordinary character.
      {"BACK\\SLASH.TXT", "back\\slash.txt"},
      {"DOCS\\README.TXT", "DOCS\\README.TXT"},
      // Only A-Z fold; other bytes must match as they are.
      {"\xC4.TXT", "\xC4.txt"},
      {"\xE4.TXT", "\xE4.TXT"},
      // The name ends at its first 0 byte.
      {"HELP.TXT\0DOCS"s, "Help.txt"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_name(c.name), c.resolved);
  }
}

TEST_F(NamesTest, ExistenceTable) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"HELP.TXT", true},
      {"help.txt", true},
      {"DOCS/README.TXT", true},
      {"DOCS/INNER/DEEP.TXT", true},
      {"Case/only.txt", true},
      {"CASE/ONLY.TXT", true},
      {"CASE/NEW.HLP", false},
      {".HIDDEN", true},  // dot-files are seen
      {"LINK.TXT", true},  // a link to a regular file counts
      {"DOCLINK/README.TXT", true},
      {"DOCS", false},  // directories, fifos and dangling links do not
      {"DOCS/", false},
      {"SUBDIR.HLP", false},
      {"PIPE.FIFO", false},
      {"DANGLING.TXT", false},
      {"MISSING.TXT", false},
      {"NOPE/HELP.TXT", false},
      {"/dev/null", false},
      {"", false},
      {" \t\r\n", false},
      // Leading blanks, tabs, CR and LF are skipped; trailing ones are not.
      {" \t\r\nHELP.TXT", true},
      {"HELP.TXT ", false},
      {"HELP.TXT\0MISSING"s, true},
      // Wildcards within the last component's directory.
      {"*", true},
      {"H*.TXT", true},
      {"h?lp.txt", true},
      {"HELP.T?T", true},
      {"HELP.T?", false},  // "?" stands for exactly one character
      {"*.HLP", false},    // only a directory matches
      {"PIPE.*", false},
      {"DANG*", false},
      {"LIN?.*", true},
      {".H*", true},
      {"*HIDDEN", true},
      {"DOCS/*", true},
      {"DOCS/R*E.TXT", true},
      {"DOCS/R?DME.TXT", false},
      {"DOCS/INNER/*.*", true},
      {"NOPE/*", false},
      {"D?CS/README.TXT", false},  // wildcards only in the last component
      {"**.t*t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_exists(c.name), c.exists);
  }
}

TEST_F(NamesTest, SameFile) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : std::vector<Case>{{"HELP.TXT", "help.txt", true},
                                         {"HELP.TXT", "LINK.TXT", true},
                                         {"./HELP.TXT", "DOCS/../HELP.TXT", true},
                                         {"DOCS/README.TXT", "DOCLINK/readme.txt", true},
                                         {"HELP.TXT", "help.TXT", false},
                                         {"HELP.TXT", "HELP.HLP", false},
                                         {"MISSING.HLP", "MISSING.HLP", false}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
  }
}

TEST_F(NamesTest, OpenAndCreateResolveNames) {
  Files files;
  Handle h = files.F_OPEN("DOCS/README.TXT", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.F_READLN(h), "Docs/Readme.TXT");
  EXPECT_TRUE(files.F_CLOSE(h));

  // A new file gets the name as written, in the resolved directory.
  h = files.F_CREATE("DOCS/OUT.HLP");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(files.F_CLOSE(h));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / "Docs" / "OUT.HLP"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "DOCS"));

  // An existing file is found whatever the case, and cut.
  h = files.F_CREATE("EXACT.txt");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(files.F_CLOSE(h));
  EXPECT_EQ(read_bytes(dir_.file("EXACT.TXT")), "");
  EXPECT_EQ(read_bytes(dir_.file("exact.txt")), "exact.txt");

  // A fifo without a writer neither blocks the open nor the first read.
  h = files.F_OPEN("PIPE.FIFO", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.F_READLN(h), "");
  EXPECT_EQ(files.F_TELL(h), -1);
  EXPECT_FALSE(files.F_SEEK(h, 0));
  EXPECT_FALSE(files.F_EOF(h));
  EXPECT_TRUE(files.F_CLOSE(h));
  // Opening it for writing without a reader fails instead of waiting.
  EXPECT_EQ(files.F_OPEN("PIPE.FIFO", 1), -1);
}

}  // namespace
}  // namespace tombrix::test
