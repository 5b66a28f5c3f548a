#include "view/search.h"

#include "util/ascii.h"

namespace tombrix::view {

namespace {

bool matches_at(std::string_view line, std::size_t at, std::string_view needle) {
  if (at + needle.size() > line.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (util::ascii_lower(line[at + i]) != util::ascii_lower(needle[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Place> find_forward(std::size_t items, const LinesOf& lines, std::string_view needle, Place from) {
  if (items == 0 || needle.empty()) return std::nullopt;
  if (from.item >= items) from = Place{};
  // The item of `from` from there on, every other item, then that item
  // again up to just before `from`.
  for (std::size_t step = 0; step <= items; ++step) {
    const std::size_t item = (from.item + step) % items;
    const Lines& text = lines(item);
    for (std::size_t l = 0; l < text.size(); ++l) {
      for (std::size_t at = 0; at + needle.size() <= text[l].size(); ++at) {
        const Place p{item, l, at};
        if (step == 0 && p < from) continue;
        if (step == items && !(p < from)) return std::nullopt;
        if (matches_at(text[l], at, needle)) return p;
      }
    }
  }
  return std::nullopt;
}

std::optional<Place> find_backward(std::size_t items, const LinesOf& lines, std::string_view needle, Place before) {
  if (items == 0 || needle.empty()) return std::nullopt;
  if (before.item >= items) before = Place{};
  // The item of `before` down from just before it, every other item from
  // its end, then that item again from its end down to `before` itself.
  for (std::size_t step = 0; step <= items; ++step) {
    const std::size_t item = (before.item + items - step % items) % items;
    const Lines& text = lines(item);
    for (std::size_t l = text.size(); l-- > 0;) {
      const std::string_view line = text[l];
      if (line.size() < needle.size()) continue;
      for (std::size_t at = line.size() - needle.size() + 1; at-- > 0;) {
        const Place p{item, l, at};
        if (step == 0 && !(p < before)) continue;
        if (step == items && p < before) return std::nullopt;
        if (matches_at(line, at, needle)) return p;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> matches_in(std::string_view line, std::string_view needle) {
  std::vector<std::size_t> found;
  if (needle.empty()) return found;
  for (std::size_t at = 0; at + needle.size() <= line.size();) {
    if (matches_at(line, at, needle)) {
      found.push_back(at);
      at += needle.size();
    } else {
      ++at;
    }
  }
  return found;
}

}  // namespace tombrix::view
