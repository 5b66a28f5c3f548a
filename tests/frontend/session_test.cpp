// The run's owner: the console on the backend, the program end caught, the
// files left open closed and the backend left, each once; the memory check.
#include "frontend/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "tests/support/fakes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

struct Owner {
  RecordingDisplay display;
  FakeClock clock;
  ScriptedKeys keys{clock};
  FakeBackend* backend = nullptr;
  std::unique_ptr<Session> session;

  explicit Owner(int start_row = 0, int start_col = 0) {
    auto fake = std::make_unique<FakeBackend>(display, keys, clock, start_row, start_col);
    backend = fake.get();
    session = std::make_unique<Session>(std::move(fake));
  }
  std::string row(int r) const { return trimmed(session->con().screen().row_text(r)); }
};

TEST(Session, ConsoleStartsAtTheBackendsCursorAndGivesItTheScreen) {
  Owner owner(7, 12);
  EXPECT_EQ(owner.session->con().CON_ROW(), 7);
  EXPECT_EQ(owner.session->con().CON_COL(), 12);
  EXPECT_EQ(owner.backend->attached, &owner.session->con().screen());
  EXPECT_EQ(owner.backend->leaves, 0);
}

// However the program ends, the files it left open are closed (their
// buffered bytes reach the disk) and the backend is left, once each.
TEST(Session, ClosesTheFilesLeftOpenAndLeavesTheBackendOnceOnEveryEnding) {
  for (bool by_program_end : {true, false}) {
    SCOPED_TRACE(by_program_end ? "program end" : "main returned");
    const ScratchDir dir("tombrix-session");
    const std::string name = dir.file("OUT.HLP");
    Owner owner;
    fileio::Handle handle = -1;
    Program program;
    program.main = [&](console::Console& con, fileio::Files& files) {
      handle = files.F_CREATE(name);
      ASSERT_GE(handle, 0);
      ASSERT_EQ(files.F_WRITE(handle, "written"), 7);
      if (by_program_end) con.PROG_END();
    };
    EXPECT_EQ(owner.session->run(program), 0);
    EXPECT_EQ(read_bytes(name), "written");
    EXPECT_FALSE(owner.session->files().F_CLOSE(handle));  // closed already
    EXPECT_EQ(owner.backend->leaves, 1);
    owner.session->end();
    EXPECT_EQ(owner.backend->leaves, 1);
  }
}

TEST(Session, WithoutMemoryShowsNotEnoughMemoryAndEndsWithStatusOne) {
  for (bool by_exception : {false, true}) {
    SCOPED_TRACE(by_exception ? "std::bad_alloc" : "false");
    Owner owner(3, 5);
    bool ran = false;
    Program program;
    program.obtain_memory = [by_exception]() -> bool {
      if (by_exception) throw std::bad_alloc();
      return false;
    };
    program.main = [&ran](console::Console&, fileio::Files&) { ran = true; };
    EXPECT_EQ(owner.session->run(program), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(owner.row(3), "     Not enough memory");
    EXPECT_EQ(owner.session->con().CON_ROW(), 4);
    EXPECT_EQ(owner.session->con().CON_COL(), 0);
    EXPECT_EQ(owner.display.events.back(), "show 4,0");
    EXPECT_EQ(owner.backend->leaves, 1);
  }
}

}  // namespace
}  // namespace tombrix::test
