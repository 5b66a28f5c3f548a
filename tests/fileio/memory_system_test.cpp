// The in-memory file system beside the real one: files it creates live in
// memory only, real files are read but never changed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "fileio/memory_system.h"
#include "fileio/fileio.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

TEST(MemorySystem, CreatedFilesLiveInMemoryAndRealOnesStayAsTheyWere) {
  ScratchDir dir;
  const std::string real = dir.file("REAL.TXT");
  write_bytes(real, "real bytes");
  MemorySystem memory;
  {
    fileio::Files files(memory);
    const fileio::Handle made = files.F_CREATE(dir.file("NEW.HLP"));
    ASSERT_GE(made, 0);
    EXPECT_EQ(files.F_WRITE(made, "abc"), 3);
    EXPECT_TRUE(files.F_SEEK(made, 1, 0));
    EXPECT_EQ(files.F_WRITE(made, "Z"), 1);
    EXPECT_TRUE(files.F_CLOSE(made));
    const fileio::Handle back = files.F_OPEN(dir.file("NEW.HLP"), 0);
    EXPECT_EQ(files.F_READLN(back), "aZc");
    // The real file reads, but does not open for writing or get cut.
    const fileio::Handle in = files.F_OPEN(real, 0);
    EXPECT_EQ(files.F_READLN(in), "real bytes");
    EXPECT_EQ(files.F_OPEN(real, 2), -1);
  }
  EXPECT_EQ(memory.file(dir.file("NEW.HLP")), std::optional<std::string>("aZc"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("NEW.HLP")));
  EXPECT_EQ(read_bytes(real), "real bytes");

  // Below the file layer: nothing real is renamed, removed, cut or written.
  errno = 0;
  EXPECT_EQ(memory.rename(real.c_str(), dir.file("MOVED").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(memory.unlink(real.c_str()), -1);
  const int fd = memory.open(real.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(memory.pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(memory.ftruncate(fd, 0), -1);
  EXPECT_EQ(memory.close(fd), 0);
  EXPECT_EQ(memory.open(real.c_str(), O_WRONLY | O_TRUNC, 0), -1);
  EXPECT_EQ(read_bytes(real), "real bytes");
  // A memory file moves within memory.
  EXPECT_EQ(memory.rename(dir.file("NEW.HLP").c_str(), dir.file("OTHER.HLP").c_str()), 0);
  EXPECT_EQ(memory.files().size(), 1u);
  EXPECT_EQ(memory.file(dir.file("OTHER.HLP")), std::optional<std::string>("aZc"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("OTHER.HLP")));
}

// A replacement in memory, of a new file and of one made in memory before,
// while another process (here another open of the same file) holds the
// lock of /dev/null, whose descriptors the memory files borrow: the memory
// files' locks are their own, so the replacement is made and committed.
TEST(MemorySystem, ReplacementsInMemoryIgnoreLocksOnDevNull) {
  ScratchDir dir;
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  MemorySystem memory;
  for (const char* name : {"NEW.HLP", "NEW.HLP"}) {
    SCOPED_TRACE(name);
    fileio::Files files(memory);
    const std::optional<std::string> temp = files.begin_replacement(dir.file(name));
    ASSERT_TRUE(temp.has_value());
    const fileio::Handle h = files.F_OPEN(*temp, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.F_WRITE(h, "new"), 3);
    EXPECT_TRUE(files.F_CLOSE(h));
    EXPECT_TRUE(files.commit_replacement(*temp));
    EXPECT_EQ(memory.file(dir.file(name)), "new");
  }
  ::close(other);
  EXPECT_FALSE(std::filesystem::exists(dir.file("NEW.HLP")));
}

}  // namespace
}  // namespace tombrix::test
