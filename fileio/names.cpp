// Name resolution on a case-sensitive file system, the existence test and
// the same-file test.
//
// The program shows every file name upper-cased, while the files on disk
// keep whatever case their authors chose. Each component of a name is
// therefore looked up in its directory: as typed, as upper-cased, then in
// any case, and a choice that leads nowhere is taken back.
#include "fileio/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.h"
#include "util/path.h"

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

// The entries of a directory (without "." and ".."), sorted, or nothing
// when it cannot be read.
//
// A run looks up the same names several times (the existence tests, the
// same-file test, the creation), and a name that exists in no case at all
// needs the whole directory each time. The last listing is therefore kept,
// for as long as the directory it came from is the same directory, with
// the same modification and change times, as a fresh stat shows: one read
// of the directory serves every lookup of a missing name.
struct Listing {
  const System* system = nullptr;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  std::vector<std::string> names;
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<std::vector<std::string>> list_directory(System& sys, const std::string& dir) {
  static Listing last;
  const std::string path = dir.empty() ? "." : dir;
  struct stat st;
  const bool known = sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (known && last.system == &sys && last.dir == path && last.dev == st.st_dev && last.ino == st.st_ino &&
      same_time(last.mtime, st.st_mtim) && same_time(last.ctime, st.st_ctim)) {
    return last.names;
  }
  DIR* d = sys.opendir(path.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = sys.readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  sys.closedir(d);
  std::sort(names.begin(), names.end());
  if (known) {
    last = Listing{&sys, path, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, names};
  } else {
    last.system = nullptr;
  }
  return names;
}

bool is_regular(System& sys, const std::string& path) {
  struct stat st;
  return sys.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view cut_at_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

// Splits a name at "/": the components between the separators, empty ones
// included, so that joining them with "/" gives the name back.
std::vector<std::string_view> split(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    if (slash == std::string_view::npos) {
      parts.push_back(name.substr(begin));
      return parts;
    }
    parts.push_back(name.substr(begin, slash - begin));
    begin = slash + 1;
  }
}

// Components that name no entry of their own.
bool passes_through(std::string_view c) { return c.empty() || c == "." || c == ".."; }

// The search over the choices for each component.
class Resolver {
 public:
  Resolver(System& sys, std::string_view name) : sys_(sys), parts_(split(name)) {}

  std::string resolve() {
    std::string out;
    // The whole path, every component an existing entry.
    if (walk(0, std::string(), parts_.size(), out)) return out;
    // Every directory above the last component, which is missing.
    if (parts_.size() > 1 && walk(0, std::string(), parts_.size() - 1, out)) {
      return join(out, parts_.size() - 1);
    }
    // No directory path either: the first choices as far as they go.
    out.clear();
    std::size_t i = 0;
    for (; i < parts_.size(); ++i) {
      if (i > 0) out += '/';
      if (passes_through(parts_[i])) {
        out += parts_[i];
        continue;
      }
      std::string first;
      for_each_candidate(out, parts_[i], [&first](const std::string& c) {
        first = c;
        return true;
      });
      if (first.empty()) break;
      out += first;
    }
    return i == parts_.size() ? out : join(out, i);
  }

 private:
  // Offers `try_one` the entries that may stand for `component` in the
  // directory `dir` (the path so far, "" or ending in "/"), in this order
  // until it returns true: the name as typed, then upper-cased, then every
  // entry equal to it but for the case of A-Z, in byte order. The directory
  // is read only when the first two do not settle it. True when `try_one`
  // did.
  template <typename Fn>
  bool for_each_candidate(const std::string& dir, std::string_view component, Fn try_one) {
    struct stat st;
    auto exists = [&](const std::string& n) { return sys_.lstat((dir + n).c_str(), &st) == 0; };
    const std::string typed(component);
    const bool typed_exists = exists(typed);
    if (typed_exists && try_one(typed)) return true;
    const std::string up = util::ascii_upper(component);
    const bool up_exists = up != typed && exists(up);
    if (up_exists && try_one(up)) return true;
    auto names = list_directory(sys_, dir);
    if (!names) return false;
    for (const std::string& n : *names) {
      if ((typed_exists && n == typed) || (up_exists && n == up) || !same_letters(n, component)) continue;
      if (try_one(n)) return true;
    }
    return false;
  }

  // Finds components i to `count` - 1 below `dir`, each one that has more
  // after it a directory; the path goes to `out`. False when no choice
  // finds them all.
  bool walk(std::size_t i, const std::string& dir, std::size_t count, std::string& out) {
    if (i == count) {
      out = dir;
      return true;
    }
    const bool last = i + 1 == parts_.size();
    const std::string sep = last ? "" : "/";
    if (passes_through(parts_[i])) return walk(i + 1, dir + std::string(parts_[i]) + sep, count, out);
    return for_each_candidate(dir, parts_[i], [&](const std::string& c) {
      const std::string path = dir + c;
      struct stat st;
      if (!last && (sys_.stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return false;
      return walk(i + 1, path + sep, count, out);
    });
  }

  // `found` stands for the first `n` components (and ends in "/" when n > 0
  // and more follow); the rest are added as given.
  std::string join(std::string found, std::size_t n) const {
    for (std::size_t i = n; i < parts_.size(); ++i) {
      if (i > 0 && (found.empty() || found.back() != '/')) found += '/';
      found += parts_[i];
    }
    return found;
  }

  System& sys_;
  std::vector<std::string_view> parts_;
};

}  // namespace

std::string resolve_name(std::string_view name, System& system, Naming naming) {
  name = cut_at_nul(name);
  if (name.empty()) return std::string();
  if (naming == Naming::kExact) return std::string(name);
  return Resolver(system, name).resolve();
}

bool file_exists(std::string_view name, System& system, Naming naming) {
  name = cut_at_nul(name);
  if (naming == Naming::kExact) return !name.empty() && is_regular(system, std::string(name));
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  name.remove_prefix(first);

  const std::string_view dir_part = util::directory_part(name);
  const std::string_view last = util::last_part(name);
  if (last.empty()) return false;  // "dir/" names a directory, never a file

  if (last.find_first_of("?*") == std::string_view::npos) return is_regular(system, resolve_name(name, system));

  const std::string dir = resolve_name(dir_part, system);
  auto names = list_directory(system, dir);
  if (!names) return false;
  for (const std::string& n : *names) {
    if (wildcard_match(last, n) && is_regular(system, dir + n)) return true;
  }
  return false;
}

bool same_file(std::string_view a, std::string_view b, System& system, Naming b_naming) {
  struct stat sa, sb;
  if (system.stat(resolve_name(a, system).c_str(), &sa) != 0 ||
      system.stat(resolve_name(b, system, b_naming).c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tombrix::fileio
