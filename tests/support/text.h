// Small text fixtures shared by the suites: the banner's two lines, the
// example help text of the file format with the help file compiled from it,
// and the trimming of captured screen rows.
#pragma once

#include <string>

namespace tombrix::test {

// The banner's two lines.
inline constexpr char kTitle[] = "Tombrix Utility (Version 1.0)";
inline constexpr char kNotice[] = "Compiles a help text file into an indexed help file";

// The example of docs/help-file-format.md: a comment line and two help
// blocks, and the 60-byte help file compiled from it (lookup entries
// 19/14 and 45/8, low byte first, then the text area).
inline const std::string kExampleText =
    "Comment line\r\n/01 Intro\r\nHello\r\n\r\nWorld\r\n/02 Keys\r\nPress F1\r\n/00\r\n";
inline const std::string kExampleHelp = std::string("\x13\x00\x0E\x00\x2D\x00\x08\x00", 8) +
                                        "/01 Intro\r\nHello\r\n\r\nWorld\r\n/02 Keys\r\nPress F1\r\n/00\r\n";

// The text without its trailing blanks: a captured row as a test states it.
inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tombrix::test
