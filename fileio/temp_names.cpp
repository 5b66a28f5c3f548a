#include "fileio/temp_names.h"

#include <limits.h>

#include <algorithm>

namespace tombrix::fileio {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";  // 5 bits a character

// "." and the base, cut to leave room for the random part and the suffix;
// never inside a UTF-8 sequence, so the name shows as whole characters.
std::string prefix(std::string_view base) {
  const std::size_t room = longest_name() - 2 - kTempRandomBytes - kSuffix.size();
  std::size_t n = std::min(base.size(), room);
  if (n < base.size()) {
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  }
  std::string p = ".";
  p.append(base.substr(0, n));
  p += '.';
  return p;
}

}  // namespace

std::size_t longest_name() {
#ifdef NAME_MAX
  return NAME_MAX;
#else
  return 255;
#endif
}

std::string temp_name(std::string_view base, const unsigned char* random) {
  std::string name = prefix(base);
  for (std::size_t i = 0; i < kTempRandomBytes; ++i) name += kDigits[random[i] % kDigits.size()];
  name.append(kSuffix);
  return name;
}

bool is_temp_name(std::string_view entry, std::string_view base) {
  const std::string p = prefix(base);
  if (entry.size() <= p.size() + kSuffix.size() || !entry.starts_with(p) || !entry.ends_with(kSuffix)) return false;
  const std::string_view middle = entry.substr(p.size(), entry.size() - p.size() - kSuffix.size());
  return middle.size() == kTempRandomBytes && std::all_of(middle.begin(), middle.end(), [](char c) {
           return kDigits.find(c) != std::string_view::npos;
         });
}

}  // namespace tombrix::fileio
