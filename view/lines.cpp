/*
 * Keeps the text whole and records only where every kStep-th line starts. A lookup searches
 * forward from there, or from the last line found when that is nearer, so reading in order stays
 * cheap. Even const lookups update that shared position.
 */
#include "view/lines.h"

namespace tombrix::view {

Lines::Lines(std::string text) : text_(std::move(text)) {
  if (!text_.empty()) index();
}

Lines::Lines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    if (count_ > 0) text_ += "\r\n";
    text_ += line;
    ++count_;
  }
  // index() counts one line even for an empty text, so the given count is put back: an empty list
  // stays at 0.
  const std::size_t given = count_;
  index();
  count_ = given;
}

void Lines::index() {
  count_ = 0;
  starts_.clear();
  std::size_t from = 0;
  for (;;) {
    if (count_ % kStep == 0) starts_.push_back(static_cast<std::uint32_t>(from));
    ++count_;
    const std::size_t end = text_.find("\r\n", from);
    if (end == std::string::npos) break;
    from = end + 2;
  }
  starts_.shrink_to_fit();
}

// `i` must be below count_. The view points into text_.
std::string_view Lines::operator[](std::size_t i) const {
  const std::string_view text(text_);
  std::size_t at = i / kStep * kStep;
  std::size_t start = starts_.empty() ? 0 : starts_[i / kStep];
  // The last line found, when it is on the way.
  if (last_ <= i && last_ >= at) {
    at = last_;
    start = last_start_;
  }
  for (; at < i; ++at) start = text.find("\r\n", start) + 2;
  last_ = i;
  last_start_ = start;
  const std::size_t end = text.find("\r\n", start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace tombrix::view
