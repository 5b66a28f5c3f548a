// tombrix-view's keys in one table: for each line of the keys page, where
// its keys work, the keys and what each does. The viewer's dispatch and the
// keys page (`?`, F1) are both made from it, so they cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::view {

// Where a key works: on a block, on the contents, on both, or on the keys
// page itself (which has keys of its own: any other key goes back).
enum class Where { kBlock, kContents, kEverywhere, kKeysPage };

// What a key does. The moves act on the page shown: a block's lines, the
// contents' cursor, the keys page's lines.
enum class Action {
  kLineDown,
  kLineUp,
  kPageDown,
  kPageUp,
  kFirst,
  kLast,
  kNextBlock,
  kPreviousBlock,
  kContents,
  kOpen,        // the block under the contents' cursor
  kTypeNumber,  // a digit: the go-to prompt, the digit typed
  kSearch,
  kNextMatch,
  kPreviousMatch,
  kGoto,
  kBack,  // to the place before the last jump
  kKeys,
  kQuit,
};

struct Binding {
  std::int16_t code;  // console/key_codes.h
  Action action;
};

// One line of the keys page ("  KEYS   WHAT" under the heading of `where`)
// and the keys behind it. A row without `keys` has no line on the page; a
// row without bindings names keys the terminal loop takes before the
// viewer sees them (Ctrl+L, Ctrl+Z, Ctrl+C: view/session.cpp).
struct KeyRow {
  Where where;
  std::string_view keys;
  std::string_view what;
  std::vector<Binding> bindings;
};

const std::vector<KeyRow>& key_rows();

// What `code` does on `page` (kBlock, kContents or kKeysPage): a binding of
// that page's rows, or on a block or the contents one of the rows that work
// everywhere; nothing for a key without one.
std::optional<Action> action_for(std::int16_t code, Where page);

// The keys page's lines, made from the table.
const std::vector<std::string>& keys_page();

}  // namespace tombrix::view
