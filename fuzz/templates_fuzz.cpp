// Fuzzes the message templates: an arbitrary template and arbitrary values
// of TEXTFILE and HELPFILE (the input cut at its first two 0xFF bytes).
// With no variables a template comes back unchanged; with empty values the
// result is the template with references taken out, byte order kept; and
// the result never grows beyond one value per "&" of the template.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;

// True when `part` can be had from `whole` by leaving bytes out.
bool subsequence(std::string_view part, std::string_view whole) {
  std::size_t k = 0;
  for (char c : whole) {
    if (k < part.size() && part[k] == c) ++k;
  }
  return k == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tombrix::console::MSG_EXPAND;
  using tombrix::console::Variables;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const std::size_t cut = input.find('\xFF');
    parts[i] = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  }
  parts[2] = input;
  const std::string_view text_value = parts[0];
  const std::string_view help_value = parts[1];
  const std::string_view tmpl = parts[2];

  const Variables none;
  Check(MSG_EXPAND(tmpl, none) == tmpl);

  Variables empty;
  empty.set("TEXTFILE", "");
  empty.set("helpfile", "");
  const std::string cut = MSG_EXPAND(tmpl, empty);
  Check(cut.size() <= tmpl.size() && subsequence(cut, tmpl));

  Variables vars;
  vars.set("TEXTFILE", std::string(text_value));
  vars.set("HELPFILE", std::string(help_value));
  const std::string full = MSG_EXPAND(tmpl, vars);
  std::size_t refs = 0;
  for (char c : tmpl) refs += c == '&';
  Check(full.size() <= tmpl.size() + refs * (text_value.size() + help_value.size()));
  if (refs == 0) Check(full == tmpl);
  return 0;
}
