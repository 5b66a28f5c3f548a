// Name resolution on a case-sensitive file system, the existence test and
// the same-file test.
//
// The program upper-cases every file name it is given, while the files on
// disk keep whatever case their authors chose. Each component of a name is
// therefore looked up in its directory: the entry of exactly that name if
// there is one, otherwise the first entry, in byte order, that differs from
// it only in the case of the letters A-Z.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/fileio.h"
#include "util/ascii.h"

namespace tombrix::fileio {
namespace {

using util::ascii_lower;

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// "?" stands for exactly one character, "*" for any run of them, the empty
// run included; letters match regardless of case. There are no 8.3 names
// here, so a "." in the pattern is an ordinary character.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // Let the last "*" swallow one more character and try again.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The entries of a directory (without "." and ".."), or nothing when it
// cannot be read.
std::optional<std::vector<std::string>> list_directory(const std::string& dir) {
  DirPtr d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  return names;
}

bool is_regular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `dir` is the resolved path so far, ending in "/" or empty for the
// working directory. Returns the entry that stands for `component`, or
// nothing when the directory has none.
std::optional<std::string> find_entry(const std::string& dir, std::string_view component) {
  struct stat st;
  std::string exact = dir + std::string(component);
  if (lstat(exact.c_str(), &st) == 0) return std::string(component);
  auto names = list_directory(dir);
  if (!names) return std::nullopt;
  const std::string* best = nullptr;
  for (const std::string& n : *names) {
    if (same_letters(n, component) && (best == nullptr || n < *best)) best = &n;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string_view cut_at_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

std::string resolve_name(std::string_view name) {
  name = cut_at_nul(name);
  std::string out;
  bool found = true;  // once a component is missing, the rest stays as written
  std::size_t begin = 0;
  while (true) {
    const std::size_t slash = name.find('/', begin);
    const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    const std::string_view component = name.substr(begin, end - begin);
    // Empty components (a leading, doubled or trailing "/"), "." and ".."
    // name no entry of their own and are kept as they are.
    if (found && !component.empty() && component != "." && component != "..") {
      if (auto entry = find_entry(out, component)) {
        out += *entry;
      } else {
        found = false;
        out += component;
      }
    } else {
      out += component;
    }
    if (slash == std::string_view::npos) break;
    out += '/';
    begin = slash + 1;
  }
  return out;
}

bool file_exists(std::string_view name) {
  name = cut_at_nul(name);
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  name.remove_prefix(first);

  const std::size_t slash = name.rfind('/');
  const std::string_view dir_part =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  const std::string_view last = name.substr(dir_part.size());
  if (last.empty()) return false;  // "dir/" names a directory, never a file

  if (last.find_first_of("?*") == std::string_view::npos) return is_regular(resolve_name(name));

  const std::string dir = resolve_name(dir_part);
  auto names = list_directory(dir);
  if (!names) return false;
  for (const std::string& n : *names) {
    if (wildcard_match(last, n) && is_regular(dir + n)) return true;
  }
  return false;
}

bool same_file(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (stat(resolve_name(a).c_str(), &sa) != 0 || stat(resolve_name(b).c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tombrix::fileio
