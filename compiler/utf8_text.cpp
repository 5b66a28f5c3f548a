// The UTF-8 help text converter (compiler/utf8_text.h).
#include "compiler/utf8_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tombrix/helpfile.h"
#include "util/diagnostic.h"
#include "util/utf8.h"

namespace tombrix::compiler {
namespace {

// Turns UTF-8 text into code page 437 bytes piece by piece, with CR LF line ends and blanks for
// tabs, and reports what cannot be written. Utf8Converter::convert tries the cheapest route first:
// blocks of 64 bytes, then runs of printable ASCII, then one character at a time through the glyph
// tables and, if asked for, the close forms. Offset, line, column and width live in the converter
// between calls, so each call must go on at the first byte the last one did not consume, or follow
// a restart. utf8_to_cp437 and reads_as_utf8 drive it over a string and a file; append_glyphs goes
// the other way.
constexpr char kHex[] = "0123456789ABCDEF";

// The glyphs from U+0080 up (those of 01h-1Fh and 7Fh among them), sorted,
// with their code page 437 bytes: built once from the glyph table.
struct GlyphIndex {
  std::vector<std::pair<char32_t, std::uint8_t>> entries;
  GlyphIndex() {
    // Byte 0 is left out, which lets GlyphTable use 0 for "no byte". Glyphs below U+0080 are left
    // out too, since cp437_byte answers printable ASCII without a table.
    for (int c = 1; c < 256; ++c) {
      const char32_t cp = tombrix_help_glyph(static_cast<unsigned char>(c));
      if (cp >= 0x80) entries.emplace_back(cp, static_cast<std::uint8_t>(c));
    }
    std::sort(entries.begin(), entries.end());
  }
};

const GlyphIndex& glyph_index() {
  // Built on the first call, so glyph_table() can rely on it whatever the order in which statics
  // are set up.
  static const GlyphIndex index;
  return index;
}

// Close forms of characters the code page lacks, sorted by code point.
struct CloseForm {
  char32_t cp;
  const char* text;
};
// Must stay sorted by code point, because close_form searches it by halves. convert checks its
// room once per character, so no text here may be longer than Utf8Converter::kMaxOutput.
constexpr CloseForm kCloseForms[] = {
    {0x00A4, "*"},    {0x00A6, "|"},    {0x00A8, "\""},   {0x00A9, "(c)"}, {0x00AD, "-"},   {0x00AE, "(r)"},
    {0x00AF, "-"},    {0x00B3, "3"},    {0x00B4, "'"},    {0x00B8, ","},   {0x00B9, "1"},   {0x00BE, "3/4"},
    {0x00D7, "x"},    {0x00DE, "Th"},   {0x00FE, "th"},   {0x0132, "IJ"},  {0x0133, "ij"},  {0x0149, "'n"},
    {0x0152, "OE"},   {0x0153, "oe"},   {0x02C6, "^"},    {0x02DC, "~"},   {0x2002, " "},   {0x2003, " "},
    {0x2009, " "},    {0x2010, "-"},    {0x2011, "-"},    {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},
    {0x2015, "-"},    {0x2018, "'"},    {0x2019, "'"},    {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},
    {0x201D, "\""},   {0x201E, "\""},   {0x201F, "\""},   {0x2026, "..."}, {0x2032, "'"},   {0x2033, "\""},
    {0x2039, "<"},    {0x203A, ">"},    {0x20AC, "EUR"},  {0x2122, "(tm)"}, {0x2192, "->"}, {0x21D0, "<="},
    {0x21D2, "=>"},   {0x2212, "-"},    {0x2260, "/="},
};

// The base letter of U+00C0 to U+017F ("." for none).
constexpr std::string_view kBaseLetters =
    "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.."  // U+00C0
    "aaaaaa.ceeeeiiiidnooooo.ouuuuy.y"  // U+00E0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"  // U+0100
    "GgGgHhHhIiIiIiIiIi..JjKk.LlLlLlL"  // U+0120
    "lLlNnNnNn.NnOoOoOo..RrRrRrSsSsSs"  // U+0140
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // U+0160

// The UTF-8 of the byte's glyph.
std::string glyph_utf8(unsigned char b) {
  std::string s;
  util::append_utf8(s, tombrix_help_glyph(b));
  return s;
}

// Source bytes as a message shows them: \xNN each.
std::string hex_bytes(const char* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte of 80h up would be negative without the cast and the shift
    // would give an index before kHex.
    const auto c = static_cast<unsigned char>(p[i]);
    s += "\\x";
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

std::string code_point(char32_t cp) {
  std::string s = "U+";
  // Four digits up to U+FFFF and six above: U+E9 is shown as U+00E9, U+1F600 as U+01F600.
  const int digits = cp > 0xFFFF ? 6 : 4;
  for (int i = digits - 1; i >= 0; --i) s += kHex[(cp >> (4 * i)) & 15];
  return s;
}

std::string byte_name(std::uint8_t b) {
  std::string s;
  s += kHex[b >> 4];
  s += kHex[b & 15];
  return s + "h";
}

// The character as a message names it: in quotes, or as its bytes where it
// is a control character (C1) that would drive a terminal.
std::string shown(char32_t cp, const char* p, std::size_t n) {
  std::string s;
  if (cp < 0xA0) {
    s = hex_bytes(p, n);
  } else {
    s = "\"" + std::string(p, n) + "\"";
  }
  return s + " (" + code_point(cp) + ")";
}

// Bytes that need more than a copy: below 20h, 7Fh, 80h and up.
inline bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Copies the plain bytes from `in` on (at most `n`) to `out`, sixteen at a
// time: each piece is stored whole and only its plain bytes count, so
// `out` needs room for `n` bytes. Returns how many were plain.
std::size_t copy_plain(const char* in, std::size_t n, char* out) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes v;
    std::memcpy(&v, in + i, 16);
    std::memcpy(out + i, &v, 16);
    // Each byte of the mask is FFh where the source byte is not plain and 0 where it is.
    const Mask odd = (v < 0x20) | (v >= 0x7F);
    std::uint64_t halves[2];
    std::memcpy(halves, &odd, 16);
    if ((halves[0] | halves[1]) != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        // The lowest set bit marks the first odd byte. With that byte at index 10, the first half
        // is 0 and the second has 16 trailing zero bits, so 8 + 16 / 8 = 10.
        return i + (halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8);
      }
      // In the other byte order the lowest bit is not the first byte, so the loop below finds the
      // place, starting again at this piece.
      break;
    }
  }
  while (i < n && plain(static_cast<unsigned char>(in[i]))) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

#if defined(__SSE2__)
// Tied to the 64-bit masks of odd_bytes, which hold one bit per byte.
constexpr std::size_t kBlock = 64;

// Of the 64 bytes from `p`: a bit for each that is not printable ASCII,
// and in `lf` a bit for each LF.
inline std::uint64_t odd_bytes(const char* p, std::uint64_t& lf) {
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i newline = _mm_set1_epi8('\n');
  std::uint64_t odd = 0;
  lf = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Signed, bytes of 80h up are below 20h too.
    const __m128i o = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
    // Widened to 64 bits before the shift, which goes up to 48; bit j then stands for p[j]. An LF
    // is below 20h and so is set in both masks, and the caller takes it out of this one.
    odd |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(o))) << (16 * k);
    lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline))))
          << (16 * k);
  }
  return odd;
}

// Copies 64 bytes (the caller leaves room to read and write them all).
inline void copy_block(const char* from, char* to) {
  for (int q = 0; q < 64; q += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + q)));
  }
}
#endif

// The code page 437 bytes of the characters from U+0080 up that have one
// (0: none), in the two ranges that hold every glyph from U+0080 up.
struct GlyphTable {
  static constexpr char32_t kLowFrom = 0x80, kLowTo = 0x400, kHighFrom = 0x2000, kHighTo = 0x2680;
  // Zero-filled, and 0 can mean "none" because the index never holds byte 0.
  std::array<std::uint8_t, kLowTo - kLowFrom> low{};
  std::array<std::uint8_t, kHighTo - kHighFrom> high{};
  GlyphTable() {
    for (const auto& [cp, byte] : glyph_index().entries) {
      if (cp >= kLowFrom && cp < kLowTo) low[cp - kLowFrom] = byte;
      if (cp >= kHighFrom && cp < kHighTo) high[cp - kHighFrom] = byte;
    }
  }
};

const GlyphTable& glyph_table() {
  static const GlyphTable table;
  return table;
}

}  // namespace

// Gives the byte whose glyph is `cp`, or nothing, as for control characters and DEL, which convert
// reports before it comes here. U+00E9 is looked up at low[69h]. The byte may be 0Dh or 1Ah, which
// would end a line of the help text, so the caller has to test for them.
std::optional<std::uint8_t> cp437_byte(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<std::uint8_t>(cp);
  if (cp < 0x80) return std::nullopt;
  const GlyphTable& t = glyph_table();
  std::uint8_t b = 0;
  if (cp < GlyphTable::kLowTo) {
    b = t.low[cp - GlyphTable::kLowFrom];
  } else if (cp >= GlyphTable::kHighFrom && cp < GlyphTable::kHighTo) {
    b = t.high[cp - GlyphTable::kHighFrom];
  }
  if (b != 0) return b;
  // Nothing outside the two ranges, unless the table says otherwise.
  const auto& e = glyph_index().entries;
  // Byte 0 sorts before every real entry of the same code point, so the search lands on the first
  // of them.
  auto it = std::lower_bound(e.begin(), e.end(), std::pair<char32_t, std::uint8_t>{cp, 0});
  if (it != e.end() && it->first == cp) return it->second;
  return std::nullopt;
}

// Gives the replacement text for `cp`, or an empty view when there is none. The table of close
// forms goes first, then the base letters: U+010C is at index 4Ch of those and gives "C". The view
// points at static text and needs no owner.
std::string_view close_form(char32_t cp) {
  const auto it = std::lower_bound(std::begin(kCloseForms), std::end(kCloseForms), cp,
                                   [](const CloseForm& f, char32_t c) { return f.cp < c; });
  if (it != std::end(kCloseForms) && it->cp == cp) return it->text;
  if (cp >= 0xC0 && cp < 0xC0 + kBaseLetters.size() && kBaseLetters[cp - 0xC0] != '.') {
    return kBaseLetters.substr(cp - 0xC0, 1);
  }
  return {};
}

// `offset` must be the start of a line and `line` its number, since column and width begin at 0
// again. Going back to offset 0 also makes convert skip a byte order mark again.
void Utf8Converter::restart(std::int64_t offset, std::int64_t line) {
  offset_ = offset;
  line_ = line;
  column_ = 0;
  width_ = 0;
}

// Reports the current place, so convert calls it before take moves past the bytes in question. The
// column counts source bytes from 1: after a two-byte character at the line's start, the next one
// is at column 3.
void Utf8Converter::find(bool error, std::string message) {
  if (findings_ == nullptr) return;
  findings_->found(Utf8Finding{offset_, line_, column_ + 1, error, std::move(message)});
}

// Converts as much of `in` as it can and says how much it took and wrote. It stops early when a
// character that is not plain has less than kMaxOutput bytes of room, or when bytes at the end
// could still become something else and `last` is false; the caller passes those again with more
// after them. With `last` they are judged as they stand. An error becomes "?" and conversion goes
// on, so one pass finds them all.
Utf8Converter::Step Utf8Converter::convert(const char* in, std::size_t size, bool last, char* out,
                                           std::size_t capacity) {
  std::size_t i = 0;
  std::size_t o = 0;
  Step step;
  // Takes `n` source bytes of the line.
  auto take = [&](std::size_t n) {
    i += n;
    offset_ += static_cast<std::int64_t>(n);
    column_ += static_cast<std::int64_t>(n);
  };
  // width_ counts bytes written on the line and column_ the source bytes taken; tabs, multi-byte
  // characters and close forms make them differ.
  auto put = [&](char c) {
    out[o++] = c;
    ++width_;
  };
  const GlyphTable& glyphs = glyph_table();
  // A byte order mark gives no output but counts in the column, so the first letter after it is at
  // column 4. The width stays 0 and tab stops do not shift.
  if (offset_ == 0 && size >= 3 && std::memcmp(in, "\xEF\xBB\xBF", 3) == 0) take(3);
  // Too short to tell whether a mark begins here, so nothing is taken until more bytes come.
  if (offset_ == 0 && size < 3 && !last && std::memcmp(in, "\xEF\xBB\xBF", size) == 0) return step;
  while (i < size) {
#if defined(__SSE2__)
    // Lines of printable ASCII with LF ends, the bulk of most texts, go
    // across 64 bytes at a time: each LF becomes CR LF.
    while (i + 2 * kBlock <= size && capacity - o >= 3 * kBlock) {
      // The loop's bounds cover the worst case. 64 LFs become 128 bytes, and the last copy_block
      // then reads from 64 and writes from 128 on, 64 bytes each: 128 bytes of source and 192 of
      // room.
      std::uint64_t lf = 0;
      const std::uint64_t odd = odd_bytes(in + i, lf);
      // What is left are bytes this loop cannot handle, a CR among them. For "ab", LF, "cd", tab,
      // lf has bit 2 and other has bit 5: stop is 5, the LF at 2 is the only end, and six bytes go
      // out, "ab", CR, LF, "cd".
      const std::uint64_t other = odd & ~lf;
      const std::size_t stop = other != 0 ? static_cast<std::size_t>(std::countr_zero(other)) : kBlock;
      // Line ends past stop are not reached yet. A full block is a case of its own because a shift
      // by 64 is undefined.
      std::uint64_t ends = stop == kBlock ? lf : lf & ((std::uint64_t{1} << stop) - 1);
      std::size_t from = 0;
      const bool any_end = ends != 0;
      // Each piece between line ends goes as a whole block of 64 bytes, the
      // bytes past it overwritten by what follows.
      while (ends != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(ends));
        // Clears the lowest set bit, the line end being handled.
        ends &= ends - 1;
        copy_block(in + i + from, out + o);
        o += at - from;
        out[o++] = '\r';
        out[o++] = '\n';
        from = at + 1;
        ++line_;
      }
      if (any_end) {
        // Only the last line start of the call is kept. offset_ still stands at the block's first
        // byte here, hence the + from.
        step.line_offset = offset_ + static_cast<std::int64_t>(from);
        step.line = line_;
        step.line_output = o;
      }
      copy_block(in + i + from, out + o);
      o += stop - from;
      offset_ += static_cast<std::int64_t>(stop);
      if (any_end) {
        // The text since the last LF is all plain, so both counts are the same.
        column_ = width_ = static_cast<std::int64_t>(stop - from);
      } else {
        column_ += static_cast<std::int64_t>(stop);
        width_ += static_cast<std::int64_t>(stop);
      }
      i += stop;
      // The byte at stop is left to the code below, after which the outer loop tries blocks again.
      if (stop < kBlock) break;
    }
#endif
    // A run of printable ASCII goes across as it stands.
    const std::size_t room = capacity - o;
    // Limited by the room as well as the source, because copy_plain may write all the bytes it is
    // allowed.
    const std::size_t run = copy_plain(in + i, std::min(size - i, room), out + o);
    if (run > 0) {
      o += run;
      width_ += static_cast<std::int64_t>(run);
      take(run);
      continue;
    }
    // The one check of room for everything below, where put and the line ends write unchecked. It
    // also means that a caller with fewer than kMaxOutput bytes gets nowhere at such a character.
    if (room < kMaxOutput) break;
    const auto c = static_cast<unsigned char>(in[i]);
    const std::size_t left = size - i;
    if (c == '\n' || c == '\r') {
      // The next piece may begin with the LF that belongs to this CR.
      if (c == '\r' && left < 2 && !last) break;
      if (c == '\n' || (left >= 2 && in[i + 1] == '\n')) {
        out[o++] = '\r';
        out[o++] = '\n';
        // Not through take, since the column starts again at 0.
        i += c == '\n' ? 1 : 2;
        offset_ += c == '\n' ? 1 : 2;
        ++line_;
        column_ = 0;
        width_ = 0;
        step.line_offset = offset_;
        step.line = line_;
        step.line_output = o;
        continue;
      }
      find(true, "a CR (\\x0D) without an LF after it: a lone CR ends a help text's line and takes the byte after it");
      put('?');
      take(1);
      continue;
    }
    if (c == '\t') {
      // Measured in written bytes, not source bytes. At least one blank comes out, and a tab right
      // at a stop gives kTabStop of them.
      const std::int64_t blanks = kTabStop - width_ % kTabStop;
      for (std::int64_t k = 0; k < blanks; ++k) put(' ');
      take(1);
      continue;
    }
    if (c < 0x80) {
      // A control character other than tab, LF and CR, or DEL.
      std::string message = "control character " + hex_bytes(in + i, 1) + " (" + code_point(c) + ")";
      if (c == 0) {
        message += ": code page 437 byte 00h cannot be written in a help text";
      } else if (c == 0x1A) {
        message += ": a Ctrl-Z ends a help text's line";
      } else {
        message += ": write its glyph \"" + glyph_utf8(c) + "\" for code page 437 byte " +
                   byte_name(c);
      }
      find(true, std::move(message));
      put('?');
      take(1);
      continue;
    }
    // The common case first: a well-formed character of two or three bytes
    // with a glyph that changes no line.
    if (c >= 0xC2 && c <= 0xEF && left >= 3) {
      const auto b1 = static_cast<unsigned char>(in[i + 1]);
      const auto b2 = static_cast<unsigned char>(in[i + 2]);
      std::uint8_t glyph = 0;
      std::size_t length = 0;
      if (c < 0xE0 && (b1 & 0xC0) == 0x80) {
        // C3h A9h gives 3 << 6 | 29h = E9h. A lead byte from C2h up makes this at least 80h, so
        // the index below cannot wrap.
        const char32_t cp = static_cast<char32_t>((c & 0x1F) << 6 | (b1 & 0x3F));
        if (cp < GlyphTable::kLowTo) glyph = glyphs.low[cp - GlyphTable::kLowFrom];
        length = 2;
      } else if (c >= 0xE0 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        // The narrower second-byte ranges of E0h and EDh need no test here: overlong forms come
        // out below U+0800 and surrogates from U+D800 up, both outside the table, so they reach
        // the full check below.
        const char32_t cp = static_cast<char32_t>((c & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
        if (cp >= GlyphTable::kHighFrom && cp < GlyphTable::kHighTo) glyph = glyphs.high[cp - GlyphTable::kHighFrom];
        length = 3;
      }
      // Bytes 0Dh and 1Ah have glyphs but would end a line in the help text, so they go on to be
      // replaced or reported.
      if (glyph != 0 && glyph != 0x0D && glyph != 0x1A) {
        put(static_cast<char>(glyph));
        take(length);
        continue;
      }
    }
    // A UTF-8 sequence: its length and the range of its second byte.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // E0h 9Fh BFh would be U+07FF, which fits in two bytes; the limit for F0h likewise shuts out
      // what fits in three.
      if (c == 0xE0) low = 0xA0;
      // EDh A0h 80h would be the surrogate U+D800; the limit for F4h keeps out U+110000 and above.
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // Here the byte is 80h to C1h or F5h to FFh. Only this byte is taken, so each stray
    // continuation byte gets a finding of its own.
    if (length == 0) {
      const char* why = c < 0xC0 ? "a continuation byte without a lead byte" : c < 0xC2 ? "the lead byte of an overlong form" : "a byte that never occurs in UTF-8";
      find(true, "invalid UTF-8: " + hex_bytes(in + i, 1) + " is " + why);
      put('?');
      take(1);
      continue;
    }
    // The bytes that belong to the sequence so far.
    std::size_t good = 1;
    while (good < length && good < left) {
      const auto b = static_cast<unsigned char>(in[i + good]);
      const unsigned char lo = good == 1 ? low : 0x80;
      const unsigned char hi = good == 1 ? high : 0xBF;
      if (b < lo || b > hi) break;
      ++good;
    }
    if (good < length) {
      if (good == left && !last) break;  // the rest may follow
      const auto b = good < left ? static_cast<unsigned char>(in[i + good]) : 0;
      std::string why;
      // A continuation byte refused in second place can only follow E0h, EDh, F0h or F4h, the lead
      // bytes with a narrowed range.
      if (good == 1 && good < left && b >= 0x80 && b <= 0xBF) {
        why = c == 0xED ? " encodes a surrogate (U+D800 to U+DFFF), which is no character"
              : c == 0xF4 ? " encodes a code point above U+10FFFF"
                          : " is an overlong form";
        why = hex_bytes(in + i, 2) + why;
      } else {
        why = hex_bytes(in + i, good) + " lacks " + (length - good == 1 ? "a continuation byte" : "continuation bytes");
      }
      find(true, "invalid UTF-8: " + why);
      put('?');
      take(good);
      continue;
    }
    // The lead byte gives the top bits and each later byte six more: F0h 9Fh 98h 80h runs through
    // 0, 1Fh, 7D8h to 1F600h.
    char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    const std::optional<std::uint8_t> byte = cp437_byte(cp);
    std::string_view instead;
    if (byte && *byte != 0x0D && *byte != 0x1A) {
      put(static_cast<char>(*byte));
      take(length);
      continue;
    }
    // Without translit this stays empty, and the character becomes an error and a "?".
    if (options_.translit) instead = close_form(cp);
    const std::string what = shown(cp, in + i, length);
    if (!instead.empty()) {
      // Naming 1Ah alone holds while the glyph of 0Dh, the other byte that gets this far, has no
      // close form.
      const char* reason = byte ? " is code page 437 byte 1Ah, a Ctrl-Z, which ends a line" : " has no code page 437 character";
      find(false, what + reason + "; written as \"" + std::string(instead) + "\"");
      // The width grows by what is written and the column by what was read: U+2122 adds 4 for
      // "(tm)" but 3 source bytes.
      for (char r : instead) put(r);
    } else if (byte) {
      find(true, what + (*byte == 0x0D ? " is code page 437 byte 0Dh, a CR, which ends a line and takes the byte after it"
                                       : " is code page 437 byte 1Ah, a Ctrl-Z, which ends a line"));
      put('?');
    } else {
      find(true, what + " has no code page 437 character");
      put('?');
    }
    take(length);
  }
  step.consumed = i;
  step.produced = o;
  return step;
}

void Utf8FindingList::found(const Utf8Finding& finding) {
  // Counts every finding, also those past kShown, which the closing line of diagnostics needs.
  ++(finding.error ? errors : warnings);
  if (shown.size() < kShown) shown.push_back(finding);
}

std::string Utf8FindingList::diagnostics(std::string_view program, std::string_view file) const {
  std::string s;
  for (const Utf8Finding& f : shown) {
    s += util::line_diagnostic(file, static_cast<std::uint64_t>(f.line), static_cast<std::uint64_t>(f.column),
                               f.error ? util::Severity::kError : util::Severity::kWarning, f.message);
    s += '\n';
  }
  const std::int64_t more = errors + warnings - static_cast<std::int64_t>(shown.size());
  if (more > 0) {
    // The severity follows the totals, so the line is an error when any finding was one, even if
    // only warnings were left out.
    s += util::file_diagnostic(program, file,
                               std::to_string(more) + " more finding" + (more == 1 ? "" : "s") + " not shown (" +
                                   std::to_string(errors) + " errors and " + std::to_string(warnings) +
                                   " warnings in all)",
                               errors > 0 ? util::Severity::kError : util::Severity::kWarning);
    s += '\n';
  }
  return s;
}

// Judges whether a file is UTF-8 by converting it and throwing the output away. It must be a
// regular file that can be read, convert without an error and hold at least two lead bytes of
// multi-byte characters; plain ASCII therefore gives false. Warnings do not count.
bool reads_as_utf8(const std::string& path) {
  struct Count final : Utf8Findings {
    std::int64_t errors = 0;
    void found(const Utf8Finding& f) override { errors += f.error; }
  } count;
  int fd;
  do {
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting; the check for a regular
    // file then turns it away.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  Utf8Converter converter({}, &count);
  std::vector<char> in(1 << 16);
  // Room for a piece made up of LFs, each of which doubles. Tabs may need more, which the inner
  // loop provides by calling again.
  std::vector<char> out(2 * in.size() + Utf8Converter::kMaxOutput);
  std::size_t kept = 0;
  std::int64_t sequences = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, in.data() + kept, in.size() - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // Starts at kept, as the bytes before it were counted when they were read.
    for (std::size_t i = kept; i < kept + static_cast<std::size_t>(n); ++i) {
      const auto c = static_cast<unsigned char>(in[i]);
      sequences += c >= 0xC2 && c <= 0xF4;
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (;;) {
      // An empty read marks the end, and one more call with `last` judges a sequence that was cut
      // off.
      const Utf8Converter::Step step = converter.convert(in.data() + at, have - at, n == 0, out.data(), out.size());
      at += step.consumed;
      if (step.consumed == 0 && step.produced == 0) break;
    }
    // At most an unfinished character, a CR or part of a byte order mark is left, so the next read
    // has room; a read of 0 bytes would pass for the end.
    kept = have - at;
    std::memmove(in.data(), in.data() + at, kept);
    if (n == 0 || count.errors > 0) break;
  }
  ::close(fd);
  return ok && count.errors == 0 && sequences > 1;
}

std::string utf8_to_cp437(std::string_view source, Utf8Options options, Utf8Findings* findings) {
  Utf8Converter converter(options, findings);
  std::string out;
  char buf[4096];
  std::size_t at = 0;
  for (;;) {
    // The whole source is at hand, so `last` is true throughout and only a full buffer ends a call
    // early. buf must hold kMaxOutput bytes, or the loop would never reach the end.
    const Utf8Converter::Step step = converter.convert(source.data() + at, source.size() - at, true, buf, sizeof buf);
    out.append(buf, step.produced);
    at += step.consumed;
    if (at == source.size()) break;
  }
  return out;
}

// Appends each byte's glyph as UTF-8, with a blank for byte 0. CR and LF come out as glyphs too,
// not as line ends, so the caller passes a line without its end.
void append_glyphs(std::string& out, std::string_view cp437) {
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (plain(b)) {
      out += c;
    } else if (b == 0) {
      out += ' ';
    } else {
      util::append_utf8(out, tombrix_help_glyph(b));
    }
  }
}

}  // namespace tombrix::compiler
