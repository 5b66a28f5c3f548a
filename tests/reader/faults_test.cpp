// The reader when the system lets it down, through the table of its calls:
// each allocation of an open failed in turn (out of memory, nothing kept),
// each read of an open and of a block failed in turn (a read error at the
// offset of that read, with the system's text), and reads that the system
// interrupts or cuts short, which must change nothing.
#include <errno.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "reader/helpfile_calls.h"
#include "tests/reader/reader_test_util.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

namespace {

// What the replaced calls do and count. One test at a time uses them.
struct Faults {
  int mallocs = 0;      // allocations asked for
  int fail_malloc = 0;  // the one to refuse, from 1; 0 for none
  long live = 0;        // allocated and not freed
  int preads = 0;       // reads made, without the interrupted ones
  int fail_pread = 0;   // the one to fail, from 1; 0 for none
  int pread_errno = EIO;
  std::uint64_t failed_at = 0;  // where the failed read was to begin
  std::size_t most = 0;         // the most bytes one read gives; 0 for all asked
  bool interrupt = false;       // every other read is interrupted first
  bool interrupted = false;
};

Faults* active = nullptr;

void* FaultyMalloc(std::size_t n) {
  if (++active->mallocs == active->fail_malloc) return nullptr;
  void* p = tombrix_help_system_calls.malloc(n);
  if (p != nullptr) ++active->live;
  return p;
}

void FaultyFree(void* p) {
  if (p != nullptr) --active->live;
  tombrix_help_system_calls.free(p);
}

ssize_t FaultyPread(int fd, void* buffer, std::size_t n, off_t at) {
  if (active->interrupt) {
    active->interrupted = !active->interrupted;
    if (active->interrupted) {
      errno = EINTR;
      return -1;
    }
  }
  if (++active->preads == active->fail_pread) {
    active->failed_at = static_cast<std::uint64_t>(at);
    errno = active->pread_errno;
    return -1;
  }
  if (active->most > 0 && n > active->most) n = active->most;
  return tombrix_help_system_calls.pread(fd, buffer, n, at);
}

const tombrix_help_calls kFaultyCalls = {FaultyPread, FaultyMalloc, FaultyFree};

// The reader makes its calls through `faults` while this lives.
class Using {
 public:
  explicit Using(Faults& faults) {
    active = &faults;
    tombrix_help_use_calls(&kFaultyCalls);
  }
  ~Using() {
    tombrix_help_use_calls(nullptr);
    active = nullptr;
  }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;
};

// Help files to open: the worked example, one without blocks, and one of
// several 64 KiB pieces, so the backward pass reads more than once.
struct Sample {
  const char* name;
  std::string bytes;
};

std::vector<Sample> Samples() {
  std::vector<std::string> lines;
  for (int k = 1; k <= 3; ++k) {
    lines.push_back("/0" + std::to_string(k) + " Part");
    for (int i = 0; i < 500; ++i) lines.push_back(std::string(98, static_cast<char>('a' + (k + i) % 26)));
  }
  lines.push_back("/00");
  return {
      {"worked example", kWorkedExample},
      {"no block", Compiled(Lines({"/00"}))},
      {"past 128 KiB", Compiled(Lines(lines))},
  };
}

// Runs `test` on each sample, written to a file at `path`.
void ForEachSample(const std::function<void(const Sample& sample, const std::string& path)>& test) {
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    write_bytes(path, sample.bytes);
    test(sample, path);
  }
}

std::string ReadError(int e) { return std::string("read error: ") + std::strerror(e); }

// The call a sweep fails in turn.
enum class Kind { kMalloc, kPread };
int& Made(Faults& faults, Kind kind) { return kind == Kind::kMalloc ? faults.mallocs : faults.preads; }
int& ToFail(Faults& faults, Kind kind) { return kind == Kind::kMalloc ? faults.fail_malloc : faults.fail_pread; }

// Opens once with nothing failing to count the calls of `kind` (at least
// `at_least`), then once for each of them with that one failing: the open
// fails as `check` expects and leaves nothing allocated.
void FailEachInTurn(Kind kind, int at_least, const std::function<HelpFile()>& open,
                    const std::function<void(const HelpFile&, const Faults&)>& check) {
  Faults clean;
  {
    Using using_calls(clean);
    HelpFile f = open();
    ASSERT_TRUE(f.ok()) << f.error().message;
  }
  EXPECT_EQ(clean.live, 0);
  const int calls = Made(clean, kind);
  ASSERT_GE(calls, at_least);
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    Faults faults;
    ToFail(faults, kind) = n;
    {
      Using using_calls(faults);
      HelpFile f = open();
      EXPECT_FALSE(f.ok());
      EXPECT_EQ(f.blocks(), 0u);
      check(f, faults);
    }
    EXPECT_EQ(faults.live, 0) << "an allocation outlived the failed open";
  }
}

TEST(ReaderFaults, EachAllocationOfAnOpenRefusedInTurn) {
  ForEachSample([](const Sample& sample, const std::string& path) {
    const std::string& bytes = sample.bytes;
    const struct {
      const char* name;
      std::function<HelpFile()> open;
    } openers[] = {
        {"by name", [&] { return HelpFile::open(path); }},
        {"in memory", [&] { return HelpFile::open_memory(bytes); }},
    };
    for (const auto& opener : openers) {
      SCOPED_TRACE(opener.name);
      // The handle, the pass's chunk and its header lines, the header lines
      // kept, and the lookup table when there is one.
      FailEachInTurn(Kind::kMalloc, 4, opener.open, [](const HelpFile& f, const Faults&) {
        EXPECT_EQ(f.error().status, TOMBRIX_HELP_E_MEMORY);
        EXPECT_EQ(f.error().offset, 0u);
        EXPECT_STREQ(f.error().message, "offset 0: out of memory");
      });
    }
  });
}

TEST(ReaderFaults, EachReadOfAnOpenFailedInTurn) {
  ForEachSample([](const Sample& sample, const std::string& path) {
    const std::size_t size = sample.bytes.size();
    // The look for a placeholder table, the file's last two bytes, the
    // backward pass and the lookup table.
    FailEachInTurn(Kind::kPread, 2, [&] { return HelpFile::open(path); }, [&](const HelpFile& f, const Faults& faults) {
      EXPECT_EQ(f.error().status, TOMBRIX_HELP_E_SYSTEM);
      EXPECT_EQ(f.error().sys_errno, EIO);
      EXPECT_EQ(f.error().offset, faults.failed_at);
      EXPECT_LT(f.error().offset, size);
      EXPECT_EQ(std::string(f.error().message), "offset " + std::to_string(faults.failed_at) + ": " + ReadError(EIO));
    });
  });
}

TEST(ReaderFaults, AFailedBlockReadLeavesTheHandleUsable) {
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  write_bytes(path, kWorkedExample);
  Faults faults;
  Using using_calls(faults);
  HelpFile f = HelpFile::open(path);
  ASSERT_TRUE(f.ok()) << f.error().message;
  // Block 1's text starts at 19, header line 2 at 35.
  const struct {
    const char* name;
    int error;
    bool (*read)(HelpFile& f, std::string& out);
    std::uint64_t offset;
    std::string bytes;
  } cases[] = {
      {"block 1", EIO, [](HelpFile& h, std::string& out) { return h.text(1, out); }, 19, "Hello\r\n\r\nWorld"},
      {"header line 2", ESTALE, [](HelpFile& h, std::string& out) { return h.header(2, out); }, 35, "/02 Keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults.fail_pread = faults.preads + 1;
    faults.pread_errno = c.error;
    std::string out = "left over";
    EXPECT_FALSE(c.read(f, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(f.error().status, TOMBRIX_HELP_E_SYSTEM);
    EXPECT_EQ(f.error().sys_errno, c.error);
    EXPECT_EQ(f.error().offset, c.offset);
    EXPECT_EQ(std::string(f.error().message), "offset " + std::to_string(c.offset) + ": " + ReadError(c.error));
    // The next read, which the system serves, succeeds.
    EXPECT_TRUE(c.read(f, out)) << f.error().message;
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(ReaderFaults, InterruptedAndShortReadsChangeNothing) {
  ForEachSample([](const Sample& sample, const std::string& path) {
    HelpFile whole = HelpFile::open_memory(sample.bytes);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    const View expected = Read(whole);
    for (std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE("at most " + std::to_string(most) + " bytes a read");
      Faults faults;
      faults.interrupt = true;
      faults.most = most;
      Using using_calls(faults);
      HelpFile f = HelpFile::open(path);
      ASSERT_TRUE(f.ok()) << f.error().message;
      EXPECT_EQ(f.blocks(), whole.blocks());
      const View v = Read(f);
      EXPECT_EQ(v.headers, expected.headers);
      EXPECT_EQ(v.texts, expected.texts);
      EXPECT_GT(faults.preads, 2);
    }
  });
}

}  // namespace
}  // namespace tombrix::test
