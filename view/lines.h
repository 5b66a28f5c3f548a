// A text's lines, cut at each CR LF (other bytes, a lone CR or LF among
// them, belong to the line), without a string of its own per line: the
// text is kept whole, and the start of every kStep-th line, so a big text
// of short lines costs little more than its bytes. A line is found from
// the nearest kept start; reading the lines in order finds each next one
// from the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::view {

class Lines {
 public:
  Lines() = default;
  // The lines of `text`; none for an empty text.
  explicit Lines(std::string text);
  // These lines, as given (one empty line for {""}); none contains CR LF.
  Lines(std::initializer_list<std::string_view> lines);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Line `i` (less than size()), valid while the object lives unchanged.
  std::string_view operator[](std::size_t i) const;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const Lines* lines, std::size_t at) : lines_(lines), at_(at) {}
    std::string_view operator*() const { return (*lines_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const Lines* lines_ = nullptr;
    std::size_t at_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }

 private:
  static constexpr std::size_t kStep = 16;
  void index();

  std::string text_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> starts_;  // of lines 0, kStep, 2 * kStep...
  // The last line found: the next one is found from there.
  mutable std::size_t last_ = 0;
  mutable std::size_t last_start_ = 0;
};

}  // namespace tombrix::view
