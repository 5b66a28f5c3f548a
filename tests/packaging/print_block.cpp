// An application of the C++ layer, built against the installed headers:
// prints block K of a help file, its header line, a line end, then its text,
// both as UTF-8 (what examples/print_block.c prints).
//
//   print_block HELP.HLP K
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
  tombrix::HelpFile help = tombrix::HelpFile::open(argv[1]);
  tombrix::HelpFile::Block block{};
  std::string header;
  std::string text;
  if (!help.ok() || !help.block_info(k, block) || !help.header(k, header) || !help.text(k, text)) {
    std::cerr << argv[0] << ": " << argv[1] << ": " << help.error().message << " ("
              << tombrix::HelpFile::status_text(help.error().status) << ", library "
              << tombrix::HelpFile::version() << ")\n";
    return 1;
  }
  std::cout << tombrix::to_utf8(header) << '\n' << tombrix::to_utf8(text);
  return std::cout.flush() ? 0 : 1;
}
