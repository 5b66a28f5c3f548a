// The same application as print_block.cpp, written against the C++
// layer's first names (Open, GetBlock, Header, Text, ...): it must still
// compile against the installed headers, with deprecation warnings, and
// print the same.
#include <cstdlib>
#include <iostream>
#include <string>

#include <tombrix/helpfile.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " HELPFILE BLOCK\n";
    return 2;
  }
  const std::size_t k = std::strtoul(argv[2], nullptr, 10);
  tombrix::HelpFile help = tombrix::HelpFile::Open(argv[1]);
  tombrix::HelpFile::Block block{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string header;
  std::string text;
  if (!help.ok() || !help.GetBlock(k, block) || !help.HeaderPlace(k, offset, length) || !help.Header(k, header) ||
      !help.Text(k, text) || length != header.size()) {
    std::cerr << argv[0] << ": " << argv[1] << ": " << help.error().message << " ("
              << tombrix::HelpFile::StatusText(help.error().status) << ", library "
              << tombrix::HelpFile::Version() << ")\n";
    return 1;
  }
  std::cout << header << '\n' << text;
  return std::cout.flush() ? 0 : 1;
}
