// Reads arbitrary bytes with F_EOF and F_READLN, with F_SEEK mixed in, and
// checks every line, position and end against the byte-by-byte reading
// rules (tests/fileio/fileio_test_util.h). Each input picks, from a hash of its
// bytes, a small read buffer (from the file layer's least, 1028 bytes, to
// a few KiB; the default one for one input in eight), so that lines meet
// buffer loads, and where and how often it seeks: to the start, back from
// the end or by the current position, inside what was read ahead, past it
// and past the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;

// FNV-1a, then splitmix64 steps: the same input always makes the same
// choices.
struct Choices {
  std::uint64_t state;
  explicit Choices(std::string_view bytes) : state(14695981039346656037ull) {
    for (unsigned char c : bytes) state = (state ^ c) * 1099511628211ull;
  }
  std::uint64_t next(std::uint64_t n) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) % n;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tombrix::fileio;
  static tombrix::test::ScratchDir dir;
  static const std::string path = dir.file("input.txt");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tombrix::test::write_bytes(path, bytes);

  Choices choose(bytes);
  const std::size_t buffer = choose.next(8) == 0 ? kBufferBytes : 1028 + choose.next(3 * 1024);
  // One read in `seek_odds` is a seek instead, for a few of them.
  const std::uint64_t seek_odds = 2 + choose.next(30);
  Files files(real_system(), buffer);
  const Handle h = files.F_OPEN(path, 0);
  Check(h >= 0);
  const std::int64_t end = static_cast<std::int64_t>(size);
  std::int64_t pos = 0;
  std::size_t reads = 0;
  int seeks = 0;
  for (;;) {
    Check(files.F_EOF(h) == (pos >= end));
    if (seeks < 6 && choose.next(seek_odds) == 0) {
      ++seeks;
      const int origin = static_cast<int>(choose.next(3));
      const std::int64_t base = origin == 0 ? 0 : origin == 1 ? pos : end;
      // Mostly near the position or within a line or two of it.
      const std::int64_t span = choose.next(2) == 0 ? 600 : end + 3;
      const std::int64_t offset = static_cast<std::int64_t>(choose.next(static_cast<std::uint64_t>(2 * span + 1))) - span;
      const bool moved = files.F_SEEK(h, static_cast<double>(offset), origin);
      Check(moved == (base + offset >= 0));
      if (moved) pos = base + offset;
      Check(files.F_TELL(h) == pos);
      continue;
    }
    if (files.F_EOF(h)) break;
    const std::string line = files.F_READLN(h);
    const tombrix::test::ReferenceLine ref = tombrix::test::reference_readln(bytes, static_cast<std::size_t>(pos));
    Check(line == ref.text);
    Check(line.size() <= 512 && line.find('\0') == std::string::npos);
    Check(files.F_TELL(h) == static_cast<std::int64_t>(ref.pos));
    // Every call moves on: the text (up to any 0 byte), at most two
    // terminator bytes, or a whole 512-byte piece.
    const std::size_t from = static_cast<std::size_t>(pos);
    Check(ref.pos > from && ref.pos - from <= 512 + 2 && ref.pos - from >= line.size());
    pos = static_cast<std::int64_t>(ref.pos);
    Check(++reads <= 7 * size + 8);  // each of at most 7 passes moves on by a byte or more
  }
  Check(files.F_READLN(h).empty() && files.F_TELL(h) == pos);
  Check(files.F_CLOSE(h));
  return 0;
}
