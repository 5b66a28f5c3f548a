// The C++ layer as a C++17 application uses it: this file is compiled as
// C++17, so a C++20 feature in tombrix/helpfile.hpp breaks the build.
#include <string>

#include "tombrix/helpfile.hpp"

namespace {

[[maybe_unused]] std::string FirstBlock(const std::string& path) {
  tombrix::HelpFile f = tombrix::HelpFile::Open(path);
  std::string text;
  if (!f.ok() || f.blocks() == 0 || !f.Text(1, text)) {
    return std::string(tombrix::HelpFile::StatusText(f.error().status)) + " (" + tombrix::HelpFile::Version() + ")";
  }
  return text;
}

}  // namespace
