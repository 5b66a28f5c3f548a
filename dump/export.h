// The exports: a help file (or a help text, compiled in memory) as one
// HTML page, as plain UTF-8 text and as Markdown, for the web page and the
// README beside the application. Every byte is shown as its code page 437
// glyph, as the viewer shows it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "compiler/utf8_text.h"

namespace tombrix::dump {

enum class ExportForm { kHtml, kText, kMarkdown };

struct ExportOptions {
  ExportForm form = ExportForm::kHtml;
  std::string output;  // -o: a file written in its place when complete; empty for `out`
  std::string title;   // --title; empty: the file's name
  bool title_given = false;
  // --utf8 (--translit): INPUT is a help text in UTF-8, compiled as its
  // conversion to code page 437.
  const compiler::Utf8Options* utf8 = nullptr;
};

// Exports `file`; messages on `err` name it. Status 1, and no output file,
// when it is neither a help file nor a help text that compiles, or when
// the output cannot be written.
int export_file(const std::string& file, const ExportOptions& options, std::ostream& out, std::ostream& err);

// The pieces, pure, for the tests.
// Text for an HTML element (never an attribute): & < > as entities,
// invalid UTF-8 as U+FFFD.
std::string html_escaped(std::string_view utf8);
// A title for Markdown: every ASCII punctuation character behind a
// backslash, so none starts a heading, emphasis, a link or HTML.
std::string markdown_escaped(std::string_view utf8);
// The fence of a Markdown code block whose text's longest run of backticks
// is `longest_run`: backticks, one more than that and at least three, so no
// line of the text closes it.
std::string markdown_fence(std::size_t longest_run);
// Bytes as UTF-8: valid sequences kept, every other byte U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace tombrix::dump
