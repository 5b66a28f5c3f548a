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
  for (Planted kind : kEveryPlanted) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDir dir;
    const std::string text = dir.file("help.txt");
    write_bytes(text, kExampleText);
    plant(dir.path() / ".tombrix-view.HLP", kind);
    plant(dir.path() / ".Tombrix-View.hlp", kind);
    view::Document doc;
    std::string why;
    EXPECT_TRUE(view::load(text, doc, why)) << why;
    EXPECT_TRUE(doc.compiled);
    ASSERT_EQ(doc.blocks.size(), 2U);
    EXPECT_EQ(doc.blocks[1].header, "/02 Keys");
  }
}

}  // namespace

}  // namespace tombrix::test
