// Message templates: references filled in from the program-wide variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/templates.h"

namespace tombrix::test {

using namespace tombrix::console;

namespace {

// The label is shown only when a check fails; tmpl goes in and expected is compared byte for byte.
struct Case {
  const char* what;
  std::string tmpl;
  std::string expected;
};

TEST(MsgExpand, Table) {
  Variables vars;
  vars.set("TEXTFILE", "HELP.TXT");
  vars.set("helpfile", "HELP.HLP");
  vars.set("EMPTY", "");
  // The value itself contains references, to show that inserted text is left as it is.
  vars.set("SELF", "X&helpfile.&TEXTFILE");
  vars.set("_U", "under");
  vars.set("ABCDEFGHIJ", "ten");
  // The name is read as far as letters, digits and _ go, and only then cut to 10 characters:
  // "&abcdefghijklmn" finds ABCDEFGHIJ, yet all 14 letters are replaced. "&textfile_2" therefore
  // isn't TEXTFILE followed by "_2" but an unknown name, which stays. The strings with zero bytes
  // give their length, since they would otherwise end at the first one.
  const std::vector<Case> cases = {
      {"the missing-file notice", "The file &textfile must be present in the current directory !",
       "The file HELP.TXT must be present in the current directory !"},
      {"capitals name the same variable", "&TEXTFILE &TextFile", "HELP.TXT HELP.TXT"},
      {"completion message", "&helpfile has been created from &textfile ...",
       "HELP.HLP has been created from HELP.TXT ..."},
      {"a dot right after the name goes with it", "&textfile.", "HELP.TXT"},
      {"only one dot goes", "(&textfile..)", "(HELP.TXT.)"},
      {"& at the end stays", "end &", "end &"},
      {"& before a blank stays", "a & b", "a & b"},
      {"& before a digit stays", "&1textfile", "&1textfile"},
      {"& before & stays, the next one is a reference", "&&textfile", "&HELP.TXT"},
      {"names may begin with _", "[&_u]", "[under]"},
      {"digits and _ belong to the name", "&textfile_2 &textfile2", "&textfile_2 &textfile2"},
      {"a long name is looked up by its first 10 characters", "&abcdefghijklmn!", "ten!"},
      {"and is replaced whole with its dot", "&ABCDEFGHIJK.x", "tenx"},
      {"an empty value removes the reference", "The file &empty must", "The file  must"},
      {"an unknown name stays with its dot", "&nosuch. &textfile", "&nosuch. HELP.TXT"},
      {"inserted text is not searched again", "<&self>", "<X&helpfile.&TEXTFILE>"},
      {"every byte counts", std::string("\0&textfile\0", 11), std::string("\0HELP.TXT\0", 10)},
      {"empty template", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MSG_EXPAND(c.tmpl, vars), c.expected);
  }
}

TEST(Variables, NamesAreUpperCasedAndCutToTen) {
  Variables vars;
  // A name never set yields no value, which differs from an empty one: MSG_EXPAND keeps the first
  // reference and removes the second.
  EXPECT_FALSE(vars.lookup("TEXTFILE"));
  vars.set("averylongname", "v");
  EXPECT_EQ(vars.lookup("AVERYLONGN"), "v");
  // Nine characters make a different name: a stored name is matched whole, not by its beginning.
  EXPECT_FALSE(vars.lookup("AVERYLONG"));
  // Cut to ten characters this is AVERYLONGN again, so it replaces the value "v" rather than
  // adding a second variable.
  vars.set("AVERYLONGNAME_TOO", "w");  // the same first ten characters
  EXPECT_EQ(vars.lookup("AVERYLONGN"), "w");
}

}  // namespace
}  // namespace tombrix::test
