// The parts of a path written with "/": the directory part, up to and with
// its last "/" ("" when there is none), and the last part after it.
//   "a/b.txt" -> "a/" and "b.txt";  "/x" -> "/" and "x";  "x" -> "" and "x"
// Joined again they give the path back. Nothing is looked up on disk.
#pragma once

#include <string_view>

#include "util/ascii.h"

namespace tombrix::util {

constexpr std::string_view directory_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

constexpr std::string_view last_part(std::string_view path) { return path.substr(directory_part(path).size()); }

// Whether the path names a help file by its ending, ".HLP" in any case:
// tombrix-view and tombrix-dump's exports take such a file for a help file
// alone, where another name that does not open as one is compiled as a
// help text.
inline bool named_as_help_file(std::string_view path) {
  return path.size() >= 4 && ascii_upper(path.substr(path.size() - 4)) == ".HLP";
}

}  // namespace tombrix::util
