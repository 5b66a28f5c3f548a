/*
 * Answers key lookups and writes the keys page from one table, built on first use and shared
 * unchanged from then on. A key goes through action_for, which scans the rows that work on the
 * page shown and gives an action or nothing. keys_page walks the same rows section by section, so
 * editing a row changes both.
 */
#include "view/keymap.h"

#include <algorithm>

#include "console/key_codes.h"

namespace tombrix::view {

namespace {

// All ten share one action, so the key's code is what tells which digit was typed.
std::vector<Binding> digits() {
  std::vector<Binding> all;
  for (char c = '0'; c <= '9'; ++c) all.push_back({c, Action::kTypeNumber});
  return all;
}

// Where the rows of `where` are shown on the keys page, in page order.
struct Section {
  Where where;
  std::string_view heading;
};
// Where::kKeysPage has no entry, so its row binds keys but never gets a line.
constexpr Section kSections[] = {
    {Where::kBlock, "In a block"}, {Where::kContents, "In the contents"}, {Where::kEverywhere, "Everywhere"}};

// The column where a row's WHAT starts, after two blanks and its keys.
constexpr std::size_t kWhatColumn = 20;

}  // namespace

const std::vector<KeyRow>& key_rows() {
  using A = Action;
  using W = Where;
  // Row order matters twice: the page prints rows in it, and a code bound in two rows that work on
  // the same page gets the earlier row's action. The texts are views, so what they refer to must
  // outlive the table, as literals do.
  static const std::vector<KeyRow> rows = {
      {W::kBlock, "Space, PgDn", "the next page", {{' ', A::kPageDown}, {key::kPgDn, A::kPageDown}}},
      {W::kBlock, "Backspace, PgUp", "the previous page", {{key::kBackspace, A::kPageUp}, {key::kPgUp, A::kPageUp}}},
      {W::kBlock, "Down, Up", "a line down, up", {{key::kDown, A::kLineDown}, {key::kUp, A::kLineUp}}},
      {W::kBlock, "Home, End", "the top, the end of the block", {{key::kHome, A::kFirst}, {key::kEnd, A::kLast}}},
      {W::kBlock, "], Right", "the next block", {{']', A::kNextBlock}, {key::kRight, A::kNextBlock}}},
      {W::kBlock, "[, Left", "the previous block", {{'[', A::kPreviousBlock}, {key::kLeft, A::kPreviousBlock}}},
      {W::kBlock, "t, Esc", "the contents", {{'t', A::kContents}, {key::kEsc, A::kContents}}},
      // A digit starts the go-to prompt in a block too.
      {W::kBlock, "", "", digits()},

      {W::kContents, "Up, Down", "the cursor a row up, down", {{key::kUp, A::kLineUp}, {key::kDown, A::kLineDown}}},
      {W::kContents,
       "PgUp, PgDn",
       "a page up, down",
       {{key::kPgUp, A::kPageUp}, {key::kPgDn, A::kPageDown}, {' ', A::kPageDown}, {key::kBackspace, A::kPageUp}}},
      {W::kContents, "Home, End", "the first, the last block", {{key::kHome, A::kFirst}, {key::kEnd, A::kLast}}},
      {W::kContents, "Enter", "opens the block under the cursor", {{key::kEnter, A::kOpen}}},
      {W::kContents, "digits, Enter", "opens the block of that number", digits()},

      {W::kEverywhere, "/", "search (the text; in the contents the titles)", {{'/', A::kSearch}}},
      {W::kEverywhere, "n, N", "the next, the previous match", {{'n', A::kNextMatch}, {'N', A::kPreviousMatch}}},
      {W::kEverywhere, "g", "go to a block by its number", {{'g', A::kGoto}}},
      {W::kEverywhere, "l", "back to the place before the last jump", {{'l', A::kBack}}},
      {W::kEverywhere, "?, F1", "these keys", {{'?', A::kKeys}, {key::kF1, A::kKeys}}},
      {W::kEverywhere, "Ctrl+L", "draws the screen anew", {}},
      {W::kEverywhere, "Ctrl+Z", "suspends (fg brings it back)", {}},
      {W::kEverywhere, "q, Ctrl+C", "quit", {{'q', A::kQuit}}},

      {W::kKeysPage,
       "",
       "",
       {{key::kDown, A::kLineDown},
        {key::kUp, A::kLineUp},
        {key::kPgDn, A::kPageDown},
        {' ', A::kPageDown},
        {key::kPgUp, A::kPageUp}}},
  };
  return rows;
}

std::optional<Action> action_for(std::int16_t code, Where page) {
  for (const KeyRow& row : key_rows()) {
    // The keys page takes its own rows alone, without those that work everywhere: 'q' finds
    // nothing there, while in a block it reaches kQuit.
    if (row.where != page && (row.where != Where::kEverywhere || page == Where::kKeysPage)) continue;
    for (const Binding& b : row.bindings) {
      if (b.code == code) return b.action;
    }
  }
  return std::nullopt;
}

const std::vector<std::string>& keys_page() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> page = {"Keys of tombrix-view"};
    for (const Section& section : kSections) {
      page.emplace_back();
      page.emplace_back(section.heading);
      for (const KeyRow& row : key_rows()) {
        // Leaves out rows that only bind keys, such as the digits in a block.
        if (row.where != section.where || row.keys.empty()) continue;
        std::string line = "  " + std::string(row.keys);
        // Pads to the WHAT column, or by one blank when the keys reach it: "  Space, PgDn" has 13
        // characters and grows to 20, while 22 would become 23.
        line.resize(std::max(kWhatColumn, line.size() + 1), ' ');
        page.push_back(line + std::string(row.what));
      }
    }
    page.emplace_back();
    page.emplace_back("Any other key goes back.");
    return page;
  }();
  return lines;
}

}  // namespace tombrix::view
