// check: a help file consistent in itself, with no wrapped entry.
#include <string>

#include "dump/dump.h"
#include "tombrix/helpfile.hpp"

namespace tombrix::dump {

int Check(const std::string& file, const std::string* text, std::ostream& out, std::ostream& err) {
  HelpFile help = HelpFile::Open(file);
  if (!help.ok()) {
    err << kProgram << ": " << file << ": " << help.error().message << '\n';
    return kBad;
  }
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    HelpFile::Block b{};
    if (!help.GetBlock(k, b)) {
      err << kProgram << ": " << file << ": " << help.error().message << '\n';
      return kBad;
    }
    if (b.wrapped) {
      err << kProgram << ": " << file << ": offset " << 4 * (k - 1) << ": lookup entry " << k
          << " is wrapped: block " << k << " starts at " << b.start << " and has " << b.length
          << " bytes, more than its 16-bit fields hold\n";
      return kBad;
    }
  }
  (void)text;
  out << file << ": " << help.blocks() << (help.blocks() == 1 ? " block" : " blocks") << ", consistent\n";
  return kOk;
}

}  // namespace tombrix::dump
