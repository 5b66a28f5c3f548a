// Fuzzes the help file reader on arbitrary bytes: it must never crash or
// read outside them, and whenever it opens them, every block and header
// line it hands out lies inside the file where the format puts it. The
// same bytes are also taken as a help text: when the reference compiler
// of the tests (tests/support/reference_compiler.h) makes a help file of
// them, the reader must open it and give back exactly its blocks, at their
// true places past 64 KiB too, and count the wrapped entries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/support/reference_compiler.h"
#include "tombrix/helpfile.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;

// The reference's help file of the input taken as a help text, read back.
void ReadReferenceHelpFile(const std::uint8_t* data, std::size_t size) {
  namespace reference = tombrix::test::reference;
  const reference::Result made = reference::compile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (made.ending != reference::Ending::kCreated) return;
  const std::vector<char> bytes(made.help.begin(), made.help.end());
  tombrix_help* help = nullptr;
  tombrix_help_error error;
  Check(tombrix_help_open_memory(bytes.data(), bytes.size(), &help, &error) == TOMBRIX_HELP_OK,
        "a help file the format describes opens");
  Check(tombrix_help_count(help) == made.places.size(), "the reader counts the blocks written");
  std::size_t wrapped = 0;
  std::vector<char> buf(bytes.size());
  for (std::size_t k = 1; k <= made.places.size(); ++k) {
    const reference::Result::Place& place = made.places[k - 1];
    tombrix_help_block b;
    Check(tombrix_help_block_info(help, k, &b, &error) == TOMBRIX_HELP_OK, "every block written has its place");
    Check(b.start == static_cast<std::uint64_t>(place.start) && b.length == static_cast<std::uint64_t>(place.length),
          "the block's true place");
    if (place.start > 0xFFFF || place.length > 0xFFFF) ++wrapped;
    std::size_t length = 0;
    Check(tombrix_help_read_block(help, k, buf.data(), buf.size(), &length, &error) == TOMBRIX_HELP_OK &&
              length == b.length && std::memcmp(buf.data(), bytes.data() + b.start, length) == 0,
          "the block's text");
  }
  Check(tombrix_help_wrapped(help) == wrapped, "the wrapped entries");
  tombrix_help_close(help);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadReferenceHelpFile(data, size);
  // A copy of exactly `size` bytes, so any read past them is caught.
  std::vector<char> bytes(data, data + size);
  tombrix_help* help = nullptr;
  tombrix_help_error error;
  const tombrix_help_status status = tombrix_help_open_memory(bytes.data(), bytes.size(), &help, &error);
  if (status != TOMBRIX_HELP_OK) {
    Check(help == nullptr, "no handle after a failed open");
    Check(error.offset <= size, "the error's offset lies inside the file or at its end");
    Check(std::strlen(error.message) > 0, "a failure has a message");
    return 0;
  }
  const std::size_t n = tombrix_help_count(help);
  Check(n <= TOMBRIX_HELP_MAX_BLOCKS, "at most the most blocks");
  Check(tombrix_help_text_area(help) == (n == 0 ? 1 : 4 * n), "the text area follows the table");
  std::vector<char> buf(size);
  std::size_t wrapped = 0;
  std::uint64_t expected_header = tombrix_help_text_area(help);
  for (std::size_t k = 1; k <= n; ++k) {
    tombrix_help_block b;
    Check(tombrix_help_block_info(help, k, &b, &error) == TOMBRIX_HELP_OK, "every block has its place");
    Check(b.header_offset == expected_header, "each header line follows the previous block");
    Check(b.header_offset + b.header_length + 2 == b.start, "the text starts after its header line");
    Check(b.start <= size && b.length <= size - b.start, "the block lies inside the file");
    Check(b.entry_start == (b.start & 0xFFFF) && b.entry_length == (b.length & 0xFFFF), "the entry agrees");
    const std::uint64_t entry = 4 * (k - 1);
    Check(b.entry_start == (static_cast<unsigned char>(bytes[entry]) | static_cast<unsigned char>(bytes[entry + 1]) << 8),
          "the entry is the file's");
    wrapped += b.wrapped;
    std::size_t length = 0;
    Check(tombrix_help_read_block(help, k, buf.data(), buf.size(), &length, &error) == TOMBRIX_HELP_OK,
          "every block can be read");
    Check(length == b.length && std::memcmp(buf.data(), bytes.data() + b.start, length) == 0,
          "the text is the file's bytes");
    Check(bytes[b.header_offset] == '/', "a header line begins with a slash");
    // The next header line follows the text and its CR LF, or the text
    // when there is none.
    expected_header = b.start + b.length + (b.length > 0 || bytes[b.start] == '\r' ? 2 : 0);
  }
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Check(tombrix_help_header_info(help, n + 1, &offset, &length, &error) == TOMBRIX_HELP_OK, "the last header line");
  Check(offset == expected_header && offset + length + 2 == size, "the last header line ends the file");
  Check(n == 0 || (length >= 3 && std::memcmp(bytes.data() + offset, "/00", 3) == 0), "the end marker");
  Check(wrapped == tombrix_help_wrapped(help), "wrapped entries counted");
  Check(tombrix_help_read_block(help, n + 1, buf.data(), buf.size(), nullptr, &error) == TOMBRIX_HELP_E_ARGUMENT,
        "no block after the last");
  tombrix_help_close(help);
  return 0;
}
