// Reads arbitrary bytes with F_EOF and F_READLN to the end and checks every
// line against the byte-by-byte reading rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fileio/fileio.h"
#include "tests/fileio/test_util.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tombrix::fileio;
  static tombrix::test::ScratchDir dir;
  static const std::string path = dir.file("input.txt");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tombrix::test::write_bytes(path, bytes);

  Files files;
  const Handle h = files.F_OPEN(path, 0);
  check(h >= 0);
  std::size_t pos = 0;
  std::size_t calls = 0;
  while (!files.F_EOF(h)) {
    const std::string line = files.F_READLN(h);
    const tombrix::test::ReferenceLine ref = tombrix::test::reference_readln(bytes, pos);
    check(line == ref.text);
    check(line.size() <= 512 && line.find('\0') == std::string::npos);
    const std::int64_t now = files.F_TELL(h);
    check(now == static_cast<std::int64_t>(ref.pos));
    // Every call moves on: the text (up to any 0 byte), at most two
    // terminator bytes, or a whole 512-byte piece.
    check(ref.pos > pos && ref.pos - pos <= 512 + 2 && ref.pos - pos >= line.size());
    pos = ref.pos;
    check(++calls <= size);
  }
  check(pos == size);
  check(files.F_READLN(h).empty() && files.F_TELL(h) == static_cast<std::int64_t>(size));
  check(files.F_CLOSE(h));
  return 0;
}
