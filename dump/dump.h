// tombrix-dump: shows what a help file holds, checks it, recovers its help
// text, writes a C header of its block numbers, lints help texts, and
// publishes a help file as HTML, text or Markdown (dump/export.h).
//
// Every subcommand writes its product to `out` and its messages to `err`,
// each message naming the file it concerns, and returns the exit status.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/utf8_text.h"
#include "util/exit_status.h"

namespace tombrix::dump {

inline constexpr std::string_view kProgram = "tombrix-dump";

// The whole command line, without the program's name.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The program: run on the words after argv[0], then `out` flushed (a
// failed write to it is status 1). Whatever exception escapes, memory
// running out among them, ends as one message on `err` and status 1,
// never as an abort.
int run_program(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The subcommands, their arguments already checked.
int list(const std::string& file, bool json, std::ostream& out, std::ostream& err);
int show(const std::string& file, std::size_t block, std::ostream& out, std::ostream& err);
// With `utf8`, the text as UTF-8 with LF line ends, every byte as its
// glyph's character, for tombrix --utf8. A text that would not compile
// back to the same help file is not written: the first place that stops
// it is reported, status 1.
int source(const std::string& file, bool utf8, std::ostream& out, std::ostream& err);
int header(const std::string& file, const std::string& prefix, std::ostream& out, std::ostream& err);
// With `utf8`, TEXT is UTF-8, compiled as tombrix --utf8 compiles it.
int check(const std::string& file, const std::string* text, const compiler::Utf8Options* utf8, std::ostream& out,
          std::ostream& err);
// Each help text in turn ("-": standard input), its findings named after
// it; 1 when any has an error or cannot be read.
// With `utf8`, each text is UTF-8: the findings of its conversion at their
// places, then lint's findings on the converted text (their columns those
// of the converted line, where every character takes one).
int lint(const std::vector<std::string>& texts, const compiler::Utf8Options* utf8, std::ostream& out,
         std::ostream& err);

// One message about `file` on `err`: "tombrix-dump: FILE: MESSAGE", the
// name escaped.
void complain(std::ostream& err, const std::string& file, const std::string& message);

// The whole of a file into `bytes`; false, with the reason in `why`
// ("cannot open: ..." or "read error: ..."), when it cannot be opened or
// read (a directory among them).
bool read_whole_file(const std::string& path, std::string& bytes, std::string& why);

// The C constant names for header lines' titles, in block order: the title
// after the slash and the block number, upper-cased, with every run of
// other characters one underscore; a block without a usable title gets its
// number. Names are made unique with "_2", "_3", ...; `taken` lists names
// already in use.
std::vector<std::string> constant_names(const std::vector<std::string>& header_lines, const std::string& prefix,
                                       const std::vector<std::string>& taken);

// The help text that compiles back to the same help file, from its header
// lines (1 to n + 1) and the text area between them.
std::string source_text(const std::vector<std::string>& headers, const std::vector<std::string>& bodies);

}  // namespace tombrix::dump
