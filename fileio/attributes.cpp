#include "fileio/attributes.h"

#include <errno.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tombrix::fileio {
namespace {

// Names and values, sorted by name.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Every extended attribute of the open file; none on a file system without
// them; nothing when they cannot be read (or changed while being read).
std::optional<Attributes> read_attributes(System& sys, int fd) {
  ssize_t n = sys.flistxattr(fd, nullptr, 0);
  if (n < 0) return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
  std::string names(static_cast<std::size_t>(n), '\0');
  if (n > 0) {
    n = sys.flistxattr(fd, names.data(), names.size());
    if (n < 0) return std::nullopt;
    names.resize(static_cast<std::size_t>(n));
  }
  Attributes all;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    if (name.empty()) continue;
    ssize_t v = sys.fgetxattr(fd, name.c_str(), nullptr, 0);
    if (v < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(v), '\0');
    if (v > 0) {
      v = sys.fgetxattr(fd, name.c_str(), value.data(), value.size());
      if (v < 0) return std::nullopt;
      value.resize(static_cast<std::size_t>(v));
    }
    all.emplace_back(name, std::move(value));
  }
  std::sort(all.begin(), all.end());
  return all;
}

bool has_name(const Attributes& all, const std::string& name) {
  return std::any_of(all.begin(), all.end(), [&name](const auto& a) { return a.first == name; });
}

constexpr mode_t kModeBits = 07777;

}  // namespace

bool give_attributes(System& sys, int from, const struct stat& from_st, int to) {
  struct stat to_st;
  if (sys.fstat(to, &to_st) != 0) return false;
  // First the owner: a change of owner clears the set-ID bits, which the
  // mode below puts back.
  if ((to_st.st_uid != from_st.st_uid || to_st.st_gid != from_st.st_gid) &&
      sys.fchown(to, from_st.st_uid, from_st.st_gid) != 0) {
    return false;
  }
  const std::optional<Attributes> wanted = read_attributes(sys, from);
  const std::optional<Attributes> present = read_attributes(sys, to);
  if (!wanted || !present) return false;
  for (const auto& [name, value] : *present) {
    if (!has_name(*wanted, name) && sys.fremovexattr(to, name.c_str()) != 0) return false;
  }
  for (const auto& attribute : *wanted) {
    if (std::find(present->begin(), present->end(), attribute) != present->end()) continue;
    if (sys.fsetxattr(to, attribute.first.c_str(), attribute.second.data(), attribute.second.size()) != 0) {
      return false;
    }
  }
  // Last the mode bits: an ACL set above has set the group bits from its
  // mask, which the old file's mode bits agree with. Without the right to
  // (a group the caller is not in), the system drops set-group-ID quietly;
  // the reading back below sees it.
  if (sys.fchmod(to, from_st.st_mode & kModeBits) != 0) return false;
  if (sys.fstat(to, &to_st) != 0) return false;
  if (to_st.st_uid != from_st.st_uid || to_st.st_gid != from_st.st_gid ||
      (to_st.st_mode & kModeBits) != (from_st.st_mode & kModeBits)) {
    return false;
  }
  const std::optional<Attributes> given = read_attributes(sys, to);
  return given && given == wanted;
}

}  // namespace tombrix::fileio
