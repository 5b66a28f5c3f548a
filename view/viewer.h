// tombrix-view's pages and keys, without a terminal: the contents, a
// block, the keys page; the search, the history of places, the prompts on
// the bottom row; and a reload that keeps the place. Keys come in as the
// console's key codes (console/key_codes.h); each page goes out as a whole
// frame of any size. Pure: no terminal, no clock, no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "terminal/renderer.h"
#include "view/keymap.h"
#include "view/document.h"
#include "view/search.h"

namespace tombrix::view {

// Texts of the bottom row.
inline constexpr std::string_view kSearchPrompt = "/";
inline constexpr std::string_view kGotoPrompt = "Go to block: ";
inline constexpr std::string_view kNotFound = "Not found: ";

class Viewer {
 public:
  // Opens on the contents, or on block `open` (1-based) when given.
  Viewer(Document doc, std::string name, std::optional<std::size_t> open = std::nullopt);

  // The screen's size; the pages are laid out for it from now on.
  void resize(int rows, int cols);
  // One key press.
  void key(std::int16_t code);
  // Ends the view, whatever is open (Ctrl+C).
  void quit() { done_ = true; }
  // The file was loaded again: the same page and place, as far as the new
  // blocks reach; a message from report() goes.
  void replace(Document doc);
  // A lasting message on the bottom row (the file no longer loads), shown
  // until the next replace().
  void report(std::string message);

  // The screen as it is to be shown now, and the cursor with it (only
  // while a prompt is open).
  terminal::Frame draw() const;
  std::optional<terminal::FrameCursor> cursor() const;
  bool done() const { return done_; }

  // Where the view stands, for tests and the reload.
  enum class Page { kContents, kBlock, kKeys };
  Page page() const { return page_; }
  std::size_t block() const { return block_; }  // 0-based
  std::size_t top() const { return top_; }      // the block's first line shown
  std::size_t cursor_row() const { return cursor_; }  // the contents' cursor (0-based block)

 private:
  struct Spot {
    Page page;
    std::size_t block;
    std::size_t top;
    std::size_t cursor;
  };
  enum class Prompt { kNone, kSearch, kGoto };

  int height() const;  // rows between the top bar and the bottom row
  std::size_t max_top() const;
  std::size_t block_count() const { return doc_.blocks.size(); }
  Spot here() const;
  void jump();  // the current place goes into the history
  void go(const Spot& spot);
  void open_block(std::size_t index);
  void to_contents();
  void keep_cursor_in_view();
  void clamp();

  void key_in_prompt(std::int16_t code);
  // What a key of the table (view/keymap.h) does; `code` is the key's.
  void act(Action action, std::int16_t code);
  void move(Action action);  // a line or page move on the page shown
  void search(bool forward, bool again);
  void submit_goto();

  void draw_contents(terminal::Frame& frame) const;
  void draw_block(terminal::Frame& frame) const;
  void draw_keys(terminal::Frame& frame) const;
  void draw_bar(terminal::Frame& frame, int row, std::string_view left, std::string_view right) const;
  void draw_bottom(terminal::Frame& frame, std::string_view hints) const;

  Document doc_;
  std::string name_;
  std::vector<Lines> titles_;  // each block's title as its one line, for the search
  int rows_ = 24;
  int cols_ = 80;
  Page page_ = Page::kContents;
  Page back_from_keys_ = Page::kContents;
  std::size_t block_ = 0;
  std::size_t top_ = 0;
  std::size_t cursor_ = 0;
  std::size_t contents_top_ = 0;
  std::size_t keys_top_ = 0;
  std::vector<Spot> history_;
  std::string needle_;
  std::optional<Place> match_;
  bool match_in_contents_ = false;
  Prompt prompt_ = Prompt::kNone;
  std::string typed_;
  std::string message_;  // until the next key
  std::string status_;   // until the next replace()
  bool done_ = false;
};

}  // namespace tombrix::view
