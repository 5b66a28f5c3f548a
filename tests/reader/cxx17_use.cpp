// The C++ layer as a C++17 application uses it: this file is compiled as
// C++17, so a C++20 feature in tombrix/helpfile.hpp breaks the build; so
// does a first name of the layer that no longer forwards (their warning
// silenced here: the suite builds with warnings as errors).
#include <string>

#include "tombrix/helpfile.hpp"

namespace tombrix::test {
namespace {

[[maybe_unused]] std::string FirstBlock(const std::string& path) {
  tombrix::HelpFile f = tombrix::HelpFile::open(path);
  std::string text;
  if (!f.ok() || f.blocks() == 0 || !f.text(1, text)) {
    return std::string(tombrix::HelpFile::status_text(f.error().status)) + " (" + tombrix::HelpFile::version() + ")";
  }
  return text;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
[[maybe_unused]] std::string FirstBlockByTheFirstNames(const std::string& path) {
  tombrix::HelpFile f = tombrix::HelpFile::Open(path);
  tombrix::HelpFile::Block block{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string header;
  std::string text;
  if (!f.ok() || !f.GetBlock(1, block) || !f.HeaderPlace(1, offset, length) || !f.Header(1, header) ||
      !f.Text(1, text)) {
    return std::string(tombrix::HelpFile::StatusText(f.error().status)) + " (" + tombrix::HelpFile::Version() + ")";
  }
  return tombrix::HelpFile::OpenMemory(text).ok() ? header : text;
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace tombrix::test
