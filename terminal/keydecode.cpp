#include "terminal/keydecode.h"

#include <algorithm>

#include <array>
#include <cstring>
#include <vector>

#include "terminal/cp437.h"
#include "util/ascii.h"

namespace tombrix::terminal {
namespace {

constexpr char kEsc = 0x1B;
// Parameter and intermediate bytes a sequence may hold before it is taken
// as garbage and skipped up to its final byte.
constexpr std::size_t kMaxSequence = 32;

using key::extended;

// Modifier bits of the xterm parameter m (m - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// PC scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                      31, 20, 22, 47, 17, 45, 21, 44};

// Cursor-pad keys: the code plain (or with Shift), with Ctrl, with Alt.
struct PadKey {
  std::int16_t plain, ctrl, alt;
};
constexpr PadKey kHome{key::kHome, key::kCtrlHome, extended(151)};
constexpr PadKey kUp{key::kUp, extended(141), extended(152)};
constexpr PadKey kPgUp{key::kPgUp, key::kCtrlPgUp, extended(153)};
constexpr PadKey kLeft{key::kLeft, key::kCtrlLeft, extended(155)};
constexpr PadKey kRight{key::kRight, key::kCtrlRight, extended(157)};
constexpr PadKey kEnd{key::kEnd, key::kCtrlEnd, extended(159)};
constexpr PadKey kDown{key::kDown, extended(145), extended(160)};
constexpr PadKey kPgDn{key::kPgDn, key::kCtrlPgDn, extended(161)};
constexpr PadKey kIns{key::kIns, extended(146), extended(162)};
constexpr PadKey kDel{key::kDel, extended(147), extended(163)};
constexpr PadKey kCenter{extended(76), extended(143), extended(76)};

std::int16_t pad_code(const PadKey& k, int mods) {
  if (mods & kCtrl) return k.ctrl;
  if (mods & kAlt) return k.alt;
  return k.plain;
}

// Function key n (1-12) with modifiers.
std::int16_t function_code(int n, int mods) {
  if (n >= 11) {
    int base = (mods & kCtrl) ? 137 : (mods & kAlt) ? 139 : (mods & kShift) ? 135 : 133;
    return extended(base + (n - 11));
  }
  int scan;
  if (mods & kCtrl) {
    scan = 94 + n - 1;
  } else if (mods & kAlt) {
    scan = 104 + n - 1;
  } else if (mods & kShift) {
    scan = 84 + n - 1;
  } else {
    return n == 1 ? key::kF1 : static_cast<std::int16_t>(-(n - 1));
  }
  return static_cast<std::int16_t>(-10 - (scan - 84));
}

// Modifier bits from an xterm parameter (absent or 1: none); Meta is Alt.
int mods_from_param(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  if (bits & kMeta) bits |= kAlt;
  return bits & (kShift | kAlt | kCtrl);
}

// The key a plain byte gives (not ESC).
console::KeyPress byte_key(unsigned char b) {
  if (b == 0x13) return {key::kCtrlS, true};     // Ctrl+S, the pause key
  if (b == 0x7F) return {key::kBackspace, false};  // Backspace sends DEL
  if (b == 0x00) return {extended(3), false};          // Ctrl+Space / Ctrl+@: no character
  return {static_cast<std::int16_t>(b), false};
}

// The key Alt plus a byte gives, or 0 when the PC has no such key.
std::int16_t alt_key(unsigned char b) {
  const char c = static_cast<char>(b);
  if (util::ascii_is_letter(c)) return extended(kLetterScan[util::ascii_lower(c) - 'a']);
  // Shifted symbols of the US layout count as their unshifted key: Shift
  // does not change the Alt code.
  static constexpr char kShifted[] = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr char kUnshifted[] = "1234567890-=[];'`\\,./";
  if (const char* p = std::strchr(kShifted, b); p != nullptr && b != 0) b = kUnshifted[p - kShifted];
  switch (b) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return extended(120 + (b - '1'));
    case '0': return extended(129);
    case '-': return extended(130);
    case '=': return extended(131);
    case '[': return extended(26);
    case ']': return extended(27);
    case ';': return extended(39);
    case '\'': return extended(40);
    case '`': return extended(41);
    case '\\': return extended(43);
    case ',': return extended(51);
    case '.': return extended(52);
    case '/': return extended(53);
    case ' ': return 32;         // Alt+Space types a blank on the PC
    case 0x7F: case 0x08: return extended(14);  // Alt+Backspace
    case 0x09: return extended(165);  // Alt+Tab
    case 0x0D: return extended(28);   // Alt+Enter
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return extended(kLetterScan[b - 1]);  // Ctrl+Alt+letter
  return 0;
}

// The key of a letter-final sequence (CSI or SS3) with modifiers; 0 when
// unknown.
std::int16_t final_key(char final, int mods) {
  switch (final) {
    case 'A': return pad_code(kUp, mods);
    case 'B': return pad_code(kDown, mods);
    case 'C': return pad_code(kRight, mods);
    case 'D': return pad_code(kLeft, mods);
    case 'H': return pad_code(kHome, mods);
    case 'F': return pad_code(kEnd, mods);
    case 'E': return pad_code(kCenter, mods);
    case 'P': return function_code(1, mods);
    case 'Q': return function_code(2, mods);
    case 'R': return function_code(3, mods);
    case 'S': return function_code(4, mods);
    case 'Z': return key::kShiftTab;
    default: return 0;
  }
}

// The key of CSI n ~ with modifiers; 0 when unknown.
std::int16_t tilde_key(int n, int mods) {
  switch (n) {
    case 1: case 7: return pad_code(kHome, mods);
    case 2: return pad_code(kIns, mods);
    case 3: return pad_code(kDel, mods);
    case 4: case 8: return pad_code(kEnd, mods);
    case 5: return pad_code(kPgUp, mods);
    case 6: return pad_code(kPgDn, mods);
    case 11: case 12: case 13: case 14: case 15: return function_code(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return function_code(n - 11, mods);
    case 23: return function_code(11, mods);
    case 24: return function_code(12, mods);
    default: return 0;
  }
}

// Parameters of a sequence: numbers separated by ";"; empty ones are -1.
// False when the bytes hold anything else (private markers, sub-parameters).
bool parse_params(std::string_view s, std::vector<int>& out) {
  out.assign(1, -1);
  for (char c : s) {
    if (c == ';') {
      out.push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& v = out.back();
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  drain(false);
}

void KeyDecoder::expire() { drain(true); }

std::optional<console::KeyPress> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  console::KeyPress k = keys_.front();
  keys_.pop_front();
  return k;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report() {
  if (reports_.empty()) return std::nullopt;
  CursorReport r = reports_.front();
  reports_.pop_front();
  return r;
}

void KeyDecoder::drain(bool at_end) {
  std::size_t pos = 0;
  std::string_view all = pending_;
  while (pos < all.size()) {
    if (skipping_csi_) {
      unsigned char b = static_cast<unsigned char>(all[pos]);
      if (b >= 0x20 && b <= 0x3F) {
        ++pos;
        continue;
      }
      skipping_csi_ = false;
      if (b >= 0x40 && b <= 0x7E) ++pos;
      continue;
    }
    std::size_t used = decode_one(all.substr(pos), at_end);
    if (used == 0) break;
    pos += used;
  }
  pending_.erase(0, pos);
}

std::size_t KeyDecoder::decode_one(std::string_view s, bool at_end) {
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (b >= 0x80) return decode_utf8(s, 0, at_end, true);
  if (b != kEsc) {
    console::KeyPress k = byte_key(b);
    keys_.push_back(k);
    return 1;
  }
  if (s.size() == 1) {
    if (!at_end) return 0;
    push(key::kEsc);
    return 1;
  }
  char c = s[1];
  if (c == '[') return decode_csi(s, 2, false, at_end);
  if (c == 'O') return decode_ss3(s, 2, false, at_end);
  if (c == kEsc) {
    // ESC ESC [ ... or ESC ESC O ...: Alt with a whole sequence (rxvt).
    if (s.size() == 2 && !at_end) return 0;
    if (s.size() > 2 && s[2] == '[') return decode_csi(s, 3, true, at_end);
    if (s.size() > 2 && s[2] == 'O') return decode_ss3(s, 3, true, at_end);
    // Esc pressed twice: the first is a lone Esc, the second starts anew.
    push(key::kEsc);
    return 1;
  }
  if (static_cast<unsigned char>(c) >= 0x80) {
    // Alt with a non-ASCII character: no PC key; drop the whole character.
    std::size_t n = decode_utf8(s, 1, at_end, false);
    return n == 0 ? 0 : 1 + n;
  }
  if (std::int16_t code = alt_key(static_cast<unsigned char>(c)); code != 0) push(code);
  return 2;
}

std::size_t KeyDecoder::decode_csi(std::string_view s, std::size_t start, bool alt, bool at_end) {
  std::size_t i = start;
  if (i == s.size()) {
    if (!at_end) return 0;
    if (start == 2) push(alt_key('['));  // ESC [ alone: Alt+[
    return i;
  }
  if (s[i] == '[') {
    // Linux console F1-F5: CSI [ A to CSI [ E.
    if (i + 1 == s.size()) return at_end ? i + 1 : 0;
    char f = s[i + 1];
    if (f >= 'A' && f <= 'E') push(function_code(f - 'A' + 1, alt ? kAlt : 0));
    return i + 2;
  }
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x40 && b <= 0x7E) break;
    if (b == '$') break;  // rxvt's Shift marker ends a key sequence
    if (b < 0x20 || b > 0x7E) return i;  // broken off: drop it, decode the byte anew
    if (i - start >= kMaxSequence) {
      skipping_csi_ = true;
      return i;
    }
    ++i;
  }
  if (i == s.size()) return at_end ? i : 0;
  char final = s[i];
  std::string_view body = s.substr(start, i - start);
  std::size_t used = i + 1;
  std::vector<int> p;
  if (!parse_params(body, p)) return used;  // private or intermediate bytes: not a key

  if (final == 'R' && want_report_ && !alt && p.size() == 2 && p[0] > 0 && p[1] > 0) {
    reports_.push_back(CursorReport{p[0], p[1]});
    return used;
  }
  int extra = alt ? kAlt : 0;
  std::int16_t code = 0;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int mods = p.size() > 1 ? mods_from_param(p[1]) : 0;
    if (final == '$') mods |= kShift;
    if (final == '^') mods |= kCtrl;
    if (final == '@') mods |= kCtrl | kShift;
    if (p[0] > 0) code = tilde_key(p[0], mods | extra);
  } else if (final >= 'a' && final <= 'd') {
    code = final_key(static_cast<char>(final - 'a' + 'A'), kShift | extra);  // rxvt Shift+arrow
  } else {
    // With a modifier the first number is always 1: anything else (a cursor
    // report that came too late to be awaited) is no key.
    int mods = p.size() > 1 ? mods_from_param(p[1]) : 0;
    if (p.size() == 1 || (p.size() == 2 && p[0] <= 1)) code = final_key(final, mods | extra);
  }
  if (code != 0) push(code);
  return used;
}

std::size_t KeyDecoder::decode_ss3(std::string_view s, std::size_t start, bool alt, bool at_end) {
  std::size_t i = start;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
    if (i - start >= kMaxSequence) return i;
    ++i;
  }
  if (i == s.size()) {
    if (!at_end) return 0;
    if (i == 2) push(alt_key('O'));  // ESC O alone: Alt+O
    return i;
  }
  unsigned char final = static_cast<unsigned char>(s[i]);
  if (final < 0x40 || final > 0x7E) return i;
  std::vector<int> p;
  parse_params(s.substr(start, i - start), p);
  // SS3 1;m P (VTE of old) or SS3 m P (old Konsole): the last number is m.
  int mods = (p.size() > 1 || p[0] > 1) ? mods_from_param(p.back()) : 0;
  mods |= alt ? kAlt : 0;
  std::int16_t code = 0;
  if (final >= 'a' && final <= 'd') {
    code = final_key(static_cast<char>(final - 'a' + 'A'), mods | kCtrl);  // rxvt Ctrl+arrow
  } else if (final >= 'p' && final <= 'y') {
    code = static_cast<std::int16_t>('0' + (final - 'p'));  // keypad digits
  } else {
    switch (final) {
      case 'M': code = key::kEnter; break;  // keypad Enter
      case 'j': code = '*'; break;
      case 'k': code = '+'; break;
      case 'l': code = ','; break;
      case 'm': code = '-'; break;
      case 'n': code = '.'; break;
      case 'o': code = '/'; break;
      case 'X': code = '='; break;
      default: code = final_key(static_cast<char>(final), mods); break;
    }
  }
  if (code != 0) push(code);
  return i + 1;
}

std::size_t KeyDecoder::decode_utf8(std::string_view s, std::size_t start, bool at_end, bool emit) {
  unsigned char lead = static_cast<unsigned char>(s[start]);
  std::size_t len = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
  auto raw = [&] {
    // Not UTF-8: an 8-bit terminal's byte, taken as the character code.
    if (emit) push(static_cast<std::int16_t>(lead));
    return std::size_t{1};
  };
  if (len == 1) return raw();
  char32_t cp = lead & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if (start + k == s.size()) return at_end ? s.size() - start : 0;  // cut short: dropped
    unsigned char b = static_cast<unsigned char>(s[start + k]);
    if ((b & 0xC0) != 0x80) return raw();
    cp = (cp << 6) | (b & 0x3F);
  }
  if (emit) {
    if (std::optional<std::uint8_t> code = unicode_to_cp437(cp)) push(*code);
  }
  return len;
}

std::optional<console::KeyPress> TimedKeyDecoder::next(std::int64_t now_ms, bool ended) {
  if (std::optional<console::KeyPress> key = decoder_.next()) return key;
  if (!decoder_.incomplete()) return std::nullopt;
  if (since_ms_ < 0) since_ms_ = now_ms;
  if (!ended && now_ms - since_ms_ < kEscTimeoutMs) return std::nullopt;
  decoder_.expire();
  since_ms_ = -1;
  return decoder_.next();
}

std::int64_t TimedKeyDecoder::wait_ms(std::int64_t now_ms) const {
  if (!decoder_.incomplete() || since_ms_ < 0) return -1;
  return std::max<std::int64_t>(0, since_ms_ + kEscTimeoutMs - now_ms);
}

}  // namespace tombrix::terminal
