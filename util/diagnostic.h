// The programs' diagnostics on standard error, and the names in them.
//
// A diagnostic about a line of a text reads as compilers write one, so that
// editors (vim's quickfix, Emacs' compile mode) and CI logs jump to it:
//   FILE:LINE[:COLUMN]: error: MESSAGE      (or "warning:", "note:")
// with LINE and COLUMN counted from 1, COLUMN in bytes. One about a file as
// a whole, or about no file, names the program first:
//   PROGRAM: FILE: MESSAGE                  (errors)
//   PROGRAM: FILE: warning: MESSAGE         (warnings and notes)
//   PROGRAM: MESSAGE
// A name or operand goes in escaped (escaped() below), so that whatever a
// file name holds it cannot drive the terminal, and one diagnostic is
// always one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tombrix::util {

// A byte a terminal may take as a command: C0 (below 20h), DEL (7Fh), C1
// (80h to 9Fh).
constexpr bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

namespace detail {

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts bytes[i], 0 when none does.
inline std::size_t utf8_sequence(std::string_view bytes, std::size_t i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > bytes.size()) return 0;
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

inline std::string escape(std::string_view bytes, bool backslash_too) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A C1 control written in UTF-8: C2h and one of 80h to 9Fh.
    const bool c1_in_utf8 = c == 0xC2 && i + 1 < bytes.size() && is_control_byte(static_cast<unsigned char>(bytes[i + 1]));
    // A character written in UTF-8 other than a C1 control stays whole: its
    // continuation bytes (80h to BFh) are no controls.
    const std::size_t sequence = c1_in_utf8 ? 0 : utf8_sequence(bytes, i);
    if (sequence > 0) {
      s.append(bytes.substr(i, sequence));
      i += sequence - 1;
    } else if (is_control_byte(c) || c1_in_utf8) {
      s += "\\x";
      s += kDigits[c >> 4];
      s += kDigits[c & 15];
    } else if (c == '\\' && backslash_too) {
      s += "\\\\";
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

}  // namespace detail

// `bytes` as a diagnostic or a listing shows it: every control byte (see
// is_control_byte) as \xNN with upper-case digits, a C1 control written in
// UTF-8 (C2h and 80h to 9Fh) as both its bytes so, and a backslash
// doubled, so that the form reads back one way only. Every other byte
// stays, so a name in UTF-8 or code page 437 shows as typed: the bytes of
// a UTF-8 character (E2h 80h 94h, an em dash) stay together, though 80h to
// 9Fh alone are C1 controls.
inline std::string escaped(std::string_view bytes) { return detail::escape(bytes, true); }

enum class Severity { kError, kWarning, kNote };

constexpr std::string_view severity_name(Severity s) {
  return s == Severity::kError ? "error" : s == Severity::kWarning ? "warning" : "note";
}

// "PROGRAM: MESSAGE". The message's own control bytes, should one carry
// any, are escaped as well (its backslashes are its own text and stay).
inline std::string program_diagnostic(std::string_view program, std::string_view message) {
  return std::string(program) + ": " + detail::escape(message, false);
}

// "PROGRAM: FILE: MESSAGE", with "warning: " or "note: " before the
// message when it is not an error; the file name escaped.
inline std::string file_diagnostic(std::string_view program, std::string_view file, std::string_view message,
                                   Severity severity = Severity::kError) {
  std::string s = std::string(program) + ": " + escaped(file) + ": ";
  if (severity != Severity::kError) s.append(severity_name(severity)).append(": ");
  return s + detail::escape(message, false);
}

// "FILE:LINE:COLUMN: SEVERITY: MESSAGE" (no ":COLUMN" when `column` is 0),
// the file name escaped. REQUIRES: line >= 1.
inline std::string line_diagnostic(std::string_view file, std::uint64_t line, std::uint64_t column,
                                   Severity severity, std::string_view message) {
  std::string s = escaped(file) + ":" + std::to_string(line);
  if (column > 0) s.append(":").append(std::to_string(column));
  return s.append(": ").append(severity_name(severity)).append(": ") + detail::escape(message, false);
}

// `name` as one word of a shell command line, for a command a message
// suggests: as it is when it holds only letters, digits and "%+,-./:=@_",
// else in single quotes (a quote within as '\''); one that begins with
// "-" gets "./" in front, so no command takes it for an option.
inline std::string shell_word(std::string_view name) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  };
  std::string word(name.starts_with('-') ? "./" : "");
  bool quote = name.empty();
  for (const char c : name) quote = quote || !plain(c);
  if (!quote) return word.append(name);
  word += '\'';
  for (const char c : name) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word += '\'';
}

}  // namespace tombrix::util
