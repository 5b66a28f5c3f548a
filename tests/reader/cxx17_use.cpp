// The C++ layer as a C++17 application uses it: this file is compiled as
// C++17, so a C++20 feature in tombrix/helpfile.hpp breaks the build, and
// so does a call below whose name or signature the layer no longer has.
#include <cstdint>
#include <string>

#include "tombrix/helpfile.hpp"

namespace tombrix::test {
namespace {

[[maybe_unused]] std::string FirstBlock(const std::string& path) {
  tombrix::HelpFile f = tombrix::HelpFile::open(path);
  tombrix::HelpFile::Block block{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string header;
  std::string text;
  if (!f.ok() || f.blocks() == 0 || !f.block_info(1, block) || !f.header_info(1, offset, length) ||
      !f.header(1, header) || !f.text(1, text)) {
    return std::string(tombrix::HelpFile::status_text(f.error().status)) + " (" + tombrix::HelpFile::version() + ")";
  }
  return tombrix::HelpFile::open_memory(text).ok() ? tombrix::to_utf8(header) : tombrix::to_utf8(text);
}

}  // namespace
}  // namespace tombrix::test
