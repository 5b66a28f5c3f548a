// The parts of a path written with "/": the directory part, up to and with
// its last "/" ("" when there is none), and the last part after it.
//   "a/b.txt" -> "a/" and "b.txt";  "/x" -> "/" and "x";  "x" -> "" and "x"
// Joined again they give the path back. Nothing is looked up on disk.
#pragma once

#include <string_view>

namespace tombrix::util {

constexpr std::string_view directory_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

constexpr std::string_view last_part(std::string_view path) { return path.substr(directory_part(path).size()); }

}  // namespace tombrix::util
