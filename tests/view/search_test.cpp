// The search over lines: reading order, wrapping round, either case of
// ASCII letters only, never across a line end.
#include "view/search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tombrix::test {

using namespace tombrix::view;

namespace {

// The expected places below are counted from this table, so a change here shifts them. In item 2,
// "x BETA beta" has its matches at columns 2 and 7; in item 3, "beta" stands at column 4, after
// three bytes and a blank.
const std::vector<Lines> kItems = {
    {"alpha Beta", "gamma"},    // item 0
    {},                         // item 1: no lines
    {"beta", "x BETA beta"},    // item 2
    {"\x82t\x82 beta"},         // item 3: code page 437 bytes (e acute)
};

// The function returned refers to the vector and does not copy it, so the vector must outlive the
// search. A temporary passed here would leave it dangling.
LinesOf Of(const std::vector<Lines>& items) {
  return [&items](std::size_t i) -> const Lines& { return items[i]; };
}

// A Place is written as item, line, column, counted from 0.
struct Case {
  const char* label;
  bool forward;
  std::string needle;
  Place from;
  std::optional<Place> expected;
};

TEST(Search, FindsInReadingOrderWrappingRoundInEitherCase) {
  // The two directions treat the start place differently. Forward counts a match at the place
  // itself: from {0, 0, 6} it finds {0, 0, 6}. Backward looks only before it: from {2, 1, 7} it
  // finds {2, 1, 2}, and comes to the start place last, after going all the way round.
  const std::vector<Case> cases = {
      {"at the start place itself", true, "beta", {0, 0, 6}, Place{0, 0, 6}},
      {"after it", true, "beta", {0, 0, 7}, Place{2, 0, 0}},
      {"upper case in the text", true, "beta", {2, 0, 1}, Place{2, 1, 2}},
      {"upper case in the needle", true, "BeTa", {2, 1, 3}, Place{2, 1, 7}},
      {"later item, past an empty one", true, "beta", {2, 1, 8}, Place{3, 0, 4}},
      {"wraps round to the first item", true, "alpha", {2, 0, 0}, Place{0, 0, 0}},
      {"wraps round to the start place's own line", true, "gamma", {0, 1, 1}, Place{0, 1, 0}},
      {"not across a line end", true, "betagamma", {0, 0, 0}, std::nullopt},
      {"not there", true, "delta", {1, 0, 0}, std::nullopt},
      {"bytes above 127 as they are", true, "\x82t\x82", {0, 0, 0}, Place{3, 0, 0}},
      {"no case for bytes above 127", true, "\x90t\x90", {0, 0, 0}, std::nullopt},
      {"backward: before the place", false, "beta", {2, 1, 7}, Place{2, 1, 2}},
      {"backward: to the line above", false, "beta", {2, 1, 2}, Place{2, 0, 0}},
      {"backward: to an earlier item", false, "beta", {2, 0, 0}, Place{0, 0, 6}},
      {"backward: wraps round to the last item", false, "beta", {0, 0, 6}, Place{3, 0, 4}},
      {"backward: the only match, found from itself", false, "gamma", {0, 1, 0}, Place{0, 1, 0}},
      {"backward: not there", false, "delta", {3, 0, 0}, std::nullopt},
      {"an empty needle finds nothing", true, "", {0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Place> got = c.forward ? find_forward(kItems.size(), Of(kItems), c.needle, c.from)
                                               : find_backward(kItems.size(), Of(kItems), c.needle, c.from);
    // Presence is compared first, since the fields can be read only when both places are there.
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.label;
    if (got && c.expected) {
      EXPECT_EQ(got->item, c.expected->item) << c.label;
      EXPECT_EQ(got->line, c.expected->line) << c.label;
      EXPECT_EQ(got->col, c.expected->col) << c.label;
    }
  }
}

TEST(Search, NoItemsFindNothing) {
  // A named vector, because Of() keeps a reference to it. With a count of 0 the search must not
  // ask for a line: there is no item 0 to index.
  const std::vector<Lines> none;
  EXPECT_FALSE(find_forward(0, Of(none), "a", {}).has_value());
  EXPECT_FALSE(find_backward(0, Of(none), "a", {}).has_value());
}

TEST(Search, MatchesInALineDoNotOverlap) {
  // After a match the scan goes on behind it, so "aaaa" gives 0 and 2, and not 1.
  EXPECT_EQ(matches_in("aaaa", "aa"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(matches_in("xAbyab", "ab"), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(matches_in("ab", "abc"), std::vector<std::size_t>{});
  EXPECT_EQ(matches_in("ab", ""), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace tombrix::test
