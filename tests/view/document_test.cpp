// What tombrix-view loads: a help text compiled in memory, whatever its
// folder holds beside it.
#include "view/document.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

namespace {

TEST(Document, AHelpTextLoadsWhateverTheFolderHoldsBesideIt) {
  for_each_planted(kExampleText, {".tombrix-view.HLP", ".Tombrix-View.hlp"},
                   [](const std::string& text, const std::filesystem::path&) {
                     view::Document doc;
                     std::string why;
                     EXPECT_TRUE(view::load(text, doc, why)) << why;
                     EXPECT_TRUE(doc.compiled);
                     ASSERT_EQ(doc.blocks.size(), 2U);
                     EXPECT_EQ(doc.blocks[1].header, "/02 Keys");
                   });
}

}  // namespace

}  // namespace tombrix::test
