// Finding a text in the blocks' lines (or in the titles): plain bytes, the
// ASCII letters in either case, never across a line end. Pure.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/lines.h"

namespace tombrix::view {

// Where a match starts: line `line` of item `item` (a block, or the
// contents' row of a block), at byte `col`.
struct Place {
  std::size_t item = 0;
  std::size_t line = 0;
  std::size_t col = 0;
  friend auto operator<=>(const Place&, const Place&) = default;
};

// The searched items: the lines of each.
using LinesOf = std::function<const Lines&(std::size_t item)>;

// The first match at `from` or after it, in reading order, wrapping round
// from the last item to the first and on up to just before `from`.
std::optional<Place> find_forward(std::size_t items, const LinesOf& lines, std::string_view needle, Place from);
// The last match before `before`, wrapping round from the first item to the
// last and back down to `before` itself.
std::optional<Place> find_backward(std::size_t items, const LinesOf& lines, std::string_view needle, Place before);

// Every match within one line, by starting byte, left to right, not
// overlapping.
std::vector<std::size_t> matches_in(std::string_view line, std::string_view needle);

}  // namespace tombrix::view
