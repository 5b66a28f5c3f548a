// Message templates and the program-wide variables they can see.
#include "console/templates.h"

#include <algorithm>

#include "util/ascii.h"

namespace tombrix::console {

namespace {

constexpr std::size_t kNameLength = 10;

using util::ascii_is_letter;

bool is_name_char(char c) { return ascii_is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A variable's name as it is kept: at most 10 characters, a-z turned to A-Z.
std::string key_of(std::string_view name) { return util::ascii_upper(name.substr(0, kNameLength)); }

}  // namespace

void Variables::set(std::string_view name, std::string value) { values_[key_of(name)] = std::move(value); }

std::optional<std::string> Variables::lookup(std::string_view upper_name) const {
  auto it = values_.find(key_of(upper_name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string MSG_EXPAND(std::string_view tmpl, const Scope& scope) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    std::size_t amp = tmpl.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(tmpl, i, amp - i);
    std::size_t name_start = amp + 1;
    if (name_start >= tmpl.size() || !(ascii_is_letter(tmpl[name_start]) || tmpl[name_start] == '_')) {
      // No name follows: the "&" stays and the search goes on after it.
      out.push_back('&');
      i = name_start;
      continue;
    }
    std::size_t name_end = name_start;
    while (name_end < tmpl.size() && is_name_char(tmpl[name_end])) ++name_end;
    std::optional<std::string> value = scope.lookup(key_of(tmpl.substr(name_start, name_end - name_start)));
    if (!value) {
      out.append(tmpl, amp, name_end - amp);
      i = name_end;
      continue;
    }
    out += *value;  // not searched again: the scan resumes in the template
    i = name_end;
    if (i < tmpl.size() && tmpl[i] == '.') ++i;  // a "." right after the name goes with it
  }
  if (i < tmpl.size()) out.append(tmpl, i, std::string_view::npos);
  return out;
}

}  // namespace tombrix::console
