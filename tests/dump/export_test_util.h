// Help files for the export tests: made byte by byte from their blocks,
// so a block can hold every byte the format lets a text area hold, and the
// hostile one whose titles and texts look like HTML and Markdown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tombrix::test {

struct ExportBlock {
  std::string header;  // the header line, without CR LF
  std::string text;    // as stored: lines with CR LF between them
};

// The help file of `blocks`: the lookup table, then each header line and
// text with CR LF after it, then the end marker.
inline std::string HelpFileOf(const std::vector<ExportBlock>& blocks) {
  std::string table;
  std::string area;
  const std::size_t table_size = 4 * blocks.size();
  for (const ExportBlock& b : blocks) {
    area += b.header + "\r\n";
    const std::size_t start = table_size + area.size();
    area += b.text + "\r\n";
    for (std::size_t v : {start, b.text.size()}) {
      table += static_cast<char>(v & 0xFF);
      table += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return table + area + "/00\r\n";
}

// Every byte a block's text can hold: all but 00h and 1Ah, which end a
// line, and CR, which stands only before LF (as a line end); an LF alone
// too.
inline std::string EveryByte() {
  std::string s;
  for (int b = 1; b < 256; ++b) {
    if (b == 0x0D || b == 0x1A) continue;
    if (b == 0x0A) s += "\r\n";
    s += static_cast<char>(b);
  }
  return s;
}

// A box of `width` double lines inside and `rows` rows, in code page 437.
inline std::string Box(std::size_t width, std::size_t rows) {
  std::string s = "\xC9" + std::string(width, '\xCD') + "\xBB";
  for (std::size_t r = 0; r < rows; ++r) s += "\r\n\xBA" + std::string(width, ' ') + "\xBA";
  return s + "\r\n\xC8" + std::string(width, '\xCD') + "\xBC";
}

// Blocks that try to break out of each export's form.
inline std::vector<ExportBlock> HostileBlocks() {
  return {
      {"/01 Every byte", EveryByte()},
      {"/02 </pre><script>document.body.dataset.ran='title'</script>",
       "</pre><script>document.body.dataset.ran='text'</script>\r\n<!-- \r\n&amp; &lt;b&gt; <b>x</b>"},
      {"/03 # heading *star* _under_ <b> [a](b) `tick`", "``` ````\r\n\r\n# not a heading\r\n## 2 fake\r\n````"},
      {"/04", ""},
      {"/05 Box", Box(40, 6)},
  };
}

}  // namespace tombrix::test
