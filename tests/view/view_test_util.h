// Documents built in the test, and a frame's rows as text.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compiler/help_text.h"
#include "terminal/renderer.h"
#include "tests/support/text.h"
#include "view/document.h"

namespace tombrix::test {

// Blocks from (header line, block text) pairs.
inline view::Document MakeDocument(const std::vector<std::pair<std::string, std::string>>& blocks) {
  view::Document doc;
  for (const auto& [header, text] : blocks) {
    view::Block b;
    b.header = header;
    b.title = std::string(compiler::header_title(header));
    b.length = text.size();
    b.lines = view::split_lines(text);
    doc.blocks.push_back(std::move(b));
  }
  return doc;
}

// "/k Block k" and "block k line l", printed rather than put together
// from pieces (which g++ 12 at -O2 warns about falsely).
inline std::string HeaderText(int k) {
  char s[64];
  std::snprintf(s, sizeof s, "/%d Block %d", k, k);
  return s;
}
inline std::string LineText(int k, int l) {
  char s[64];
  std::snprintf(s, sizeof s, "block %d line %d", k, l);
  return s;
}

// `count` blocks "/nn Block k", each of `lines` lines "block k line l".
inline view::Document NumberedDocument(int count, int lines) {
  std::vector<std::pair<std::string, std::string>> blocks;
  for (int k = 1; k <= count; ++k) {
    std::string text;
    for (int l = 1; l <= lines; ++l) {
      if (l > 1) text += "\r\n";
      text += LineText(k, l);
    }
    blocks.emplace_back(HeaderText(k), text);
  }
  return MakeDocument(blocks);
}

// A frame's row as its character codes, trailing blanks removed.
inline std::string Row(const terminal::Frame& frame, int row) { return trimmed(frame.codes(row)); }

}  // namespace tombrix::test
