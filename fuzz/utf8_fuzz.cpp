// Fuzzes the UTF-8 help text converter (compiler/utf8_text.h) and the
// converting source (compiler/utf8_source.h). The oracles:
//   - fed in pieces of sizes picked from a hash of the input, the converter
//     gives the bytes and the findings it gives fed at once;
//   - what it writes never changes the text's lines: no 00h, no Ctrl-Z, a
//     CR only before an LF;
//   - a text without findings, tabs, CR LF or a byte order mark comes back
//     from its conversion, every byte as its glyph and CR LF as LF, as it
//     was (the way tombrix-dump source --utf8 writes it);
//   - compiled through the converting source with a small read buffer, the
//     text gives the help file (or the failure) that the plain compile of
//     its conversion gives, and an error among the findings leaves no help
//     file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_source.h"
#include "compiler/utf8_text.h"
#include "fileio/fileio.h"
#include "tests/support/scratch_dir.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;
using tombrix::fuzz::Hash;

using tombrix::compiler::Utf8Finding;

struct Collect final : tombrix::compiler::Utf8Findings {
  std::vector<Utf8Finding> all;
  std::int64_t errors = 0;
  void found(const Utf8Finding& f) override {
    all.push_back(f);
    errors += f.error;
  }
};

bool Same(const std::vector<Utf8Finding>& a, const std::vector<Utf8Finding>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offset != b[i].offset || a[i].line != b[i].line || a[i].column != b[i].column ||
        a[i].error != b[i].error || a[i].message != b[i].message) {
      return false;
    }
  }
  return true;
}

struct NoSync : tombrix::fileio::System {
  int fsync(int) override { return 0; }
};

struct Compiled {
  tombrix::compiler::Outcome outcome;
  std::optional<std::string> help;
};

Compiled CompileFile(const tombrix::test::ScratchDir& dir, const std::string& text, bool utf8, std::size_t buffer,
                     tombrix::compiler::Utf8Options options) {
  static NoSync real;
  static tombrix::compiler::Workspace workspace;
  tombrix::test::write_bytes(dir.file("IN.TXT"), text);
  std::filesystem::remove(dir.file("OUT.HLP"));
  Compiled c;
  {
    tombrix::compiler::Utf8Source source(real, tombrix::fileio::resolve_name(dir.file("IN.TXT")), options, nullptr);
    tombrix::fileio::Files files(utf8 ? static_cast<tombrix::fileio::System&>(source) : real, buffer);
    c.outcome = tombrix::compiler::compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
  }
  if (std::filesystem::exists(dir.file("OUT.HLP"))) c.help = tombrix::test::read_bytes(dir.file("OUT.HLP"));
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint64_t h = Hash(input);
  tombrix::compiler::Utf8Options options;
  options.translit = h % 3 == 0;
  h /= 3;

  Collect whole;
  const std::string converted = tombrix::compiler::utf8_to_cp437(input, options, &whole);

  // In pieces.
  Collect pieces;
  tombrix::compiler::Utf8Converter converter(options, &pieces);
  std::string out;
  std::string pending;
  char buf[4 * tombrix::compiler::Utf8Converter::kMaxOutput + 200];
  const std::size_t room = tombrix::compiler::Utf8Converter::kMaxOutput + h % 200;
  h /= 200;
  for (std::size_t at = 0; at <= input.size();) {
    const std::size_t piece = 1 + h % 97;
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    pending.append(input.substr(at, piece));
    at += piece;
    const bool last = at >= input.size();
    for (;;) {
      const auto step = converter.convert(pending.data(), pending.size(), last, buf, room);
      out.append(buf, step.produced);
      pending.erase(0, step.consumed);
      if (step.consumed == 0 && step.produced == 0) break;
    }
    if (last) break;
  }
  Check(pending.empty(), "bytes left unconverted at the end");
  Check(out == converted, "pieces converted otherwise than the whole");
  Check(Same(pieces.all, whole.all), "pieces found otherwise than the whole");

  // Nothing that changes lines.
  for (std::size_t i = 0; i < converted.size(); ++i) {
    const char c = converted[i];
    Check(c != 0 && c != '\x1A', "a 00h or Ctrl-Z written");
    if (c == '\r') Check(i + 1 < converted.size() && converted[i + 1] == '\n', "a CR written without its LF");
  }

  // Back out.
  if (whole.all.empty() && input.find('\t') == std::string_view::npos &&
      input.find('\r') == std::string_view::npos && !input.starts_with("\xEF\xBB\xBF")) {
    std::string back;
    std::string_view rest = converted;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      tombrix::compiler::append_glyphs(back, rest.substr(0, end));
      if (end == std::string_view::npos) break;
      back += '\n';
      rest.remove_prefix(end + 2);
    }
    Check(back == input, "the conversion does not come back as the text");
  }

  // Through the converting source.
  if (size <= 64 * 1024) {
    const tombrix::test::ScratchDir dir;
    const std::size_t buffer = 1028 + h % 3000;
    const Compiled plain = CompileFile(dir, converted, false, buffer, options);
    const Compiled through = CompileFile(dir, std::string(input), true, buffer, options);
    if (whole.errors > 0) {
      Check(!through.help.has_value(), "a help file written despite an error");
    } else {
      Check(through.outcome.failure == plain.outcome.failure, "the converting source's compile failed otherwise");
      Check(through.help == plain.help, "the converting source's help file differs");
    }
  }
  return 0;
}
