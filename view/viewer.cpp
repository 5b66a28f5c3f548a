/*
 * Keeps what the reader sees as plain state (page, scroll positions, prompt, last match, history),
 * changes it by key codes and draws it into frames, without touching the terminal or the file. A
 * key goes to the open prompt if there is one, otherwise through action_for() to act(), which
 * moves, searches or jumps. Jumps to a block or to the contents save the present place first, so
 * that Back can return to it. A new size or a new document can leave positions past their end, so
 * resize(), replace() and go() finish with clamp(), and drawing, which is const, relies on
 * positions being in range.
 */
#include "view/viewer.h"

#include <algorithm>

#include "view/keymap.h"
#include "view/layout.h"

namespace tombrix::view {

using terminal::Frame;

namespace {

constexpr std::size_t kHistoryMax = 100;

bool is_digit(std::int16_t code) { return code >= '0' && code <= '9'; }

}  // namespace

// The document goes in first, because the check of `open` needs its block count. `open` counts
// from 1 and block_ from 0, so 3 gives block_ 2; a number out of range leaves the page as it was.
Viewer::Viewer(Document doc, std::string name, std::optional<std::size_t> open) : name_(std::move(name)) {
  replace(std::move(doc));
  if (open && *open >= 1 && *open <= block_count()) {
    page_ = Page::kBlock;
    block_ = *open - 1;
    cursor_ = block_;
  }
}

// At least one row and column are kept, so the sizes reckoned from them stay positive.
void Viewer::resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  clamp();
}

// The rows between the title bar and the bottom row: 22 of 24. At least 1, so that a page move
// still moves on a tiny screen.
int Viewer::height() const { return std::max(rows_ - 2, 1); }

// The greatest top_ that still fills the screen: 50 lines at height 22 give 28, and a block that
// fits gives 0.
std::size_t Viewer::max_top() const {
  if (block_ >= block_count()) return 0;
  const std::size_t lines = doc_.blocks[block_].lines.size();
  const auto h = static_cast<std::size_t>(height());
  return lines > h ? lines - h : 0;
}

// Brings every position back into range after the document, the size or the place has changed.
void Viewer::clamp() {
  const std::size_t n = block_count();
  if (n == 0) {
    // Without blocks the block page has nothing to draw, so only the keys page may stay, and
    // leaving it must lead to the contents.
    page_ = page_ == Page::kKeys ? Page::kKeys : Page::kContents;
    back_from_keys_ = Page::kContents;
    block_ = cursor_ = top_ = contents_top_ = 0;
    return;
  }
  // block_ comes before top_, since max_top() reads the lines of the block it names.
  block_ = std::min(block_, n - 1);
  cursor_ = std::min(cursor_, n - 1);
  top_ = std::min(top_, max_top());
  keep_cursor_in_view();
  const std::size_t keys = keys_page().size();
  const auto h = static_cast<std::size_t>(height());
  keys_top_ = std::min(keys_top_, keys > h ? keys - h : 0);
}

// Scrolls the contents no further than needed: at height 22 with the first row at 0, cursor 30
// moves it to 9, so rows 9 to 30 show. The last step pulls the list down again when a taller
// screen would leave empty rows below it; the cursor stays in view.
void Viewer::keep_cursor_in_view() {
  const auto h = static_cast<std::size_t>(height());
  const std::size_t n = block_count();
  if (cursor_ < contents_top_) contents_top_ = cursor_;
  if (cursor_ >= contents_top_ + h) contents_top_ = cursor_ - h + 1;
  contents_top_ = std::min(contents_top_, n > h ? n - h : 0);
}

// Takes a freshly loaded document while the reader stays as near the old place as clamp() allows.
// titles_ is rebuilt with one entry per block, in the same order, because a search of the contents
// uses one index for both. Places in history_ are left alone, as go() clamps them when they are
// used.
void Viewer::replace(Document doc) {
  doc_ = std::move(doc);
  titles_.clear();
  titles_.reserve(doc_.blocks.size());
  for (const Block& b : doc_.blocks) titles_.push_back(Lines{b.title});
  status_.clear();
  // The places of matches may have moved with the text.
  match_.reset();
  clamp();
}

// Stays on the bottom row until the next report or successful load, unlike message_, which the
// next key clears.
void Viewer::report(std::string message) { status_ = std::move(message); }

// The keys page is no place of its own: the page it was opened from is recorded instead.
Viewer::Spot Viewer::here() const { return Spot{page_ == Page::kKeys ? back_from_keys_ : page_, block_, top_, cursor_}; }

// Must run before the position changes, as it saves the present one. Above kHistoryMax the oldest
// place is dropped.
void Viewer::jump() {
  history_.push_back(here());
  if (history_.size() > kHistoryMax) history_.erase(history_.begin());
}

// The spot may date from an earlier document with more blocks or lines, hence the clamp. Nothing
// is added to the history, so repeated Back steps further into the past.
void Viewer::go(const Spot& spot) {
  page_ = block_count() == 0 ? Page::kContents : spot.page;
  block_ = spot.block;
  top_ = spot.top;
  cursor_ = spot.cursor;
  clamp();
}

// `index` must be below block_count(); the callers check it. The contents cursor moves along, so
// the contents later open at this block.
void Viewer::open_block(std::size_t index) {
  jump();
  page_ = Page::kBlock;
  block_ = index;
  cursor_ = index;
  top_ = 0;
  keep_cursor_in_view();
}

void Viewer::to_contents() {
  jump();
  page_ = Page::kContents;
  cursor_ = block_;
  keep_cursor_in_view();
}

// A notice in message_ lasts until the next key, whatever that key does. An open prompt takes all
// keys, so letters are typed there rather than acted on.
void Viewer::key(std::int16_t code) {
  message_.clear();
  if (prompt_ != Prompt::kNone) {
    key_in_prompt(code);
    return;
  }
  const Where where = page_ == Page::kKeys ? Where::kKeysPage : page_ == Page::kBlock ? Where::kBlock : Where::kContents;
  const std::optional<Action> action = action_for(code, where);
  if (action) {
    act(*action, code);
  } else if (page_ == Page::kKeys) {
    // On the keys page a key without an action leads back to the page below.
    page_ = back_from_keys_;
  }
}

void Viewer::act(Action action, std::int16_t code) {
  switch (action) {
    case Action::kQuit: done_ = true; return;
    case Action::kKeys:
      back_from_keys_ = page_;
      page_ = Page::kKeys;
      keys_top_ = 0;
      return;
    case Action::kSearch:
      prompt_ = Prompt::kSearch;
      typed_.clear();
      return;
    case Action::kGoto:
      prompt_ = Prompt::kGoto;
      typed_.clear();
      return;
    case Action::kTypeNumber:
      prompt_ = Prompt::kGoto;
      // The key that opened the prompt is already the first character of the number.
      typed_.assign(1, static_cast<char>(code));
      return;
    case Action::kNextMatch: search(true, true); return;
    case Action::kPreviousMatch: search(false, true); return;
    case Action::kBack:
      if (history_.empty()) {
        message_ = "No earlier place";
      } else {
        // Copied before pop_back() destroys the entry.
        const Spot back = history_.back();
        history_.pop_back();
        go(back);
      }
      return;
    case Action::kNextBlock:
      // Written as a sum because block_count() - 1 would wrap round to a huge number in a file
      // without blocks.
      if (block_ + 1 < block_count()) {
        open_block(block_ + 1);
      } else {
        message_ = "This is the last block";
      }
      return;
    case Action::kPreviousBlock:
      if (block_ > 0) {
        open_block(block_ - 1);
      } else {
        message_ = "This is the first block";
      }
      return;
    case Action::kContents: to_contents(); return;
    case Action::kOpen:
      if (block_count() > 0) open_block(cursor_);
      return;
    case Action::kLineDown:
    case Action::kLineUp:
    case Action::kPageDown:
    case Action::kPageUp:
    case Action::kFirst:
    case Action::kLast: move(action); return;
  }
}

// One set of rules for three positions: the first line shown of the keys page or of a block, or
// the cursor in the contents, where the list then scrolls after it.
void Viewer::move(Action action) {
  const auto h = static_cast<std::size_t>(height());
  // The position the move changes, and the last it may take.
  std::size_t* at = nullptr;
  std::size_t last = 0;
  if (page_ == Page::kKeys) {
    const std::size_t keys = keys_page().size();
    at = &keys_top_;
    last = keys > h ? keys - h : 0;
  } else if (page_ == Page::kBlock) {
    at = &top_;
    last = max_top();
  } else {
    // Without blocks the last index below would wrap round.
    if (block_count() == 0) return;
    at = &cursor_;
    last = block_count() - 1;
  }
  std::size_t& p = *at;
  switch (action) {
    case Action::kLineDown: p = std::min(p + 1, last); break;
    case Action::kLineUp: p -= p > 0 ? 1 : 0; break;
    case Action::kPageDown: p = std::min(p + h, last); break;
    // Takes off no more than there is, as p is unsigned: from 10 at height 22 it goes to 0.
    case Action::kPageUp: p -= std::min(p, h); break;
    case Action::kFirst: p = 0; break;
    case Action::kLast: p = last; break;
    default: return;
  }
  if (page_ == Page::kContents) keep_cursor_in_view();
}

void Viewer::key_in_prompt(std::int16_t code) {
  switch (code) {
    case key::kEsc: prompt_ = Prompt::kNone; return;
    case key::kBackspace:
      if (typed_.empty()) {
        prompt_ = Prompt::kNone;
      } else {
        typed_.pop_back();
      }
      return;
    case key::kEnter: {
      const Prompt was = prompt_;
      // Closed before the entry is acted on, because draw_bottom() shows an open prompt ahead of
      // any message the entry leads to.
      prompt_ = Prompt::kNone;
      if (was == Prompt::kGoto) {
        submit_goto();
      } else {
        // Enter on an empty search prompt looks for the earlier text again, from the place in
        // view.
        if (!typed_.empty()) needle_ = typed_;
        search(true, false);
      }
      return;
    }
    default:
      if (code < 32 || code > 255) return;  // function keys and control codes do not type
      if (prompt_ == Prompt::kGoto && !is_digit(code)) return;
      // Codes 128 to 255 are typed as single bytes; past 200 bytes further ones are dropped.
      if (typed_.size() < 200) typed_ += static_cast<char>(code);
      return;
  }
}

void Viewer::submit_goto() {
  if (typed_.empty()) return;
  std::size_t k = 0;
  // The cap keeps a long row of digits from overflowing: 99999999 stops at 1000000, while 12 goes
  // through 1 to 12.
  for (char c : typed_) k = std::min<std::size_t>(k * 10 + static_cast<std::size_t>(c - '0'), 1000000);
  const std::size_t n = block_count();
  if (k >= 1 && k <= n) {
    open_block(k - 1);
  } else if (n == 0) {
    message_ = "The file has no blocks";
  } else {
    message_ = "No block " + typed_ + ": the blocks are 1 to " + std::to_string(n);
  }
}

// Looks through the titles on the contents page and through the blocks' lines otherwise. `again`
// asks to go on from the last match, which counts only if it was found on the same kind of page
// and its item is still the current one.
void Viewer::search(bool forward, bool again) {
  if (needle_.empty()) {
    message_ = "No text searched for yet";
    return;
  }
  const bool contents = page_ == Page::kContents;
  const std::size_t n = block_count();
  LinesOf lines = contents ? LinesOf([this](std::size_t i) -> const Lines& { return titles_[i]; })
                           : LinesOf([this](std::size_t i) -> const Lines& { return doc_.blocks[i].lines; });
  // From the match last found on this page, or else from the place in view.
  const bool from_match = again && match_ && match_in_contents_ == contents &&
                          match_->item == (contents ? cursor_ : block_);
  Place start = contents ? Place{cursor_, 0, 0} : Place{block_, top_, 0};
  if (from_match) start = *match_;
  std::optional<Place> found;
  if (forward) {
    // find_forward() may return the start itself, so the search begins one byte later: after a
    // match at byte 5, from byte 6. find_backward() leaves its start for last and needs no such
    // step. Either way a sole match is found again after wrapping round.
    if (from_match) ++start.col;
    found = find_forward(n, lines, needle_, start);
  } else {
    found = find_backward(n, lines, needle_, start);
  }
  if (!found) {
    message_ = std::string(kNotFound) + needle_;
    return;
  }
  match_ = found;
  match_in_contents_ = contents;
  if (contents) {
    cursor_ = found->item;
    keep_cursor_in_view();
    return;
  }
  // Only a match in another block is a jump for the history; within the block the view just
  // scrolls.
  if (found->item != block_) {
    open_block(found->item);
  }
  const auto h = static_cast<std::size_t>(height());
  if (found->line < top_ || found->line >= top_ + h) top_ = std::min(found->line, max_top());
}

// Drawing.

void Viewer::draw_bar(Frame& frame, int row, std::string_view left, std::string_view right) const {
  frame.style_row(row, terminal::kReverse);
  const int right_col = frame.cols() - static_cast<int>(right.size());
  // The right text is drawn only if a free column remains between the two: 10 bytes on 80 columns
  // start at 70, so the left may have 69. Otherwise the left text has the row to itself.
  if (right_col > static_cast<int>(left.size())) {
    frame.put(row, 0, left, terminal::kReverse);
    frame.put(row, right_col, right, terminal::kReverse);
  } else {
    put_cut(frame, row, 0, left, terminal::kReverse);
  }
}

// One row serves four uses, in this order: the open prompt, the answer to the last key, the report
// on the file, the key hints.
void Viewer::draw_bottom(Frame& frame, std::string_view hints) const {
  const int row = frame.rows() - 1;
  if (prompt_ != Prompt::kNone) {
    const std::string_view label = prompt_ == Prompt::kSearch ? kSearchPrompt : kGotoPrompt;
    const int col = frame.put(row, 0, label);
    // The end of a long text stays in sight.
    const int room = std::max(frame.cols() - col - 1, 0);
    std::string_view typed = typed_;
    // One column is kept free for the cursor; with room for 10, a text of 13 bytes shows its last
    // 10.
    if (static_cast<int>(typed.size()) > room) typed = typed.substr(typed.size() - static_cast<std::size_t>(room));
    frame.put(row, col, typed);
    return;
  }
  if (!message_.empty()) {
    put_cut(frame, row, 0, message_, terminal::kBold);
    return;
  }
  if (!status_.empty()) {
    put_cut(frame, row, 0, status_, terminal::kBold);
    return;
  }
  frame.style_row(row, terminal::kReverse);
  put_cut(frame, row, 0, hints, terminal::kReverse);
}

void Viewer::draw_contents(Frame& frame) const {
  const std::size_t n = block_count();
  draw_bar(frame, 0, " Contents of " + name_, std::to_string(n) + (n == 1 ? " block " : " blocks "));
  const int h = height();
  if (n == 0) {
    frame.put(1, 0, "(the file has no blocks)");
  }
  // Measured over the whole document, not the rows in view, so the columns do not shift while
  // scrolling.
  const ContentsColumns columns = measure_contents(doc_);
  for (int r = 0; r < h; ++r) {
    const std::size_t i = contents_top_ + static_cast<std::size_t>(r);
    if (i >= n) break;
    const TitleSpan span = contents_row(doc_, columns, i, &frame, 1 + r, nullptr);
    // The row's style is set before the matches are marked, so that it does not overwrite their
    // marks.
    if (i == cursor_) frame.style_row(1 + r, terminal::kReverse);
    mark_matches(frame, 1 + r, span.begin, doc_.blocks[i].title, needle_, span.end);
  }
  draw_bottom(frame, " Enter opens  / search  g go to  ? keys  q quit");
}

// Needs a valid block_, which clamp() and the checks before open_block() see to.
void Viewer::draw_block(Frame& frame) const {
  const Block& b = doc_.blocks[block_];
  const std::string k = std::to_string(block_ + 1);
  draw_bar(frame, 0, " " + k + "  " + b.title, k + "/" + std::to_string(block_count()) + " ");
  const int h = height();
  for (int r = 0; r < h; ++r) {
    const std::size_t l = top_ + static_cast<std::size_t>(r);
    if (l >= b.lines.size()) break;
    put_cut(frame, 1 + r, 0, b.lines[l]);
    mark_matches(frame, 1 + r, 0, b.lines[l], needle_, frame.cols());
  }
  std::string where;
  if (b.lines.empty()) {
    where = "empty";
  } else {
    const std::size_t last = std::min(top_ + static_cast<std::size_t>(h), b.lines.size());
    where = "lines " + std::to_string(top_ + 1) + "-" + std::to_string(last) + " of " + std::to_string(b.lines.size());
  }
  draw_bottom(frame, " " + where + "  Space page  ] next  [ previous  t contents  ? keys  q quit");
}

void Viewer::draw_keys(Frame& frame) const {
  draw_bar(frame, 0, " Keys", "");
  const std::vector<std::string>& lines = keys_page();
  for (int r = 0; r < height(); ++r) {
    const std::size_t l = keys_top_ + static_cast<std::size_t>(r);
    if (l >= lines.size()) break;
    put_cut(frame, 1 + r, 0, lines[l]);
  }
  // A page taller than the screen says which of its lines are shown and
  // how to scroll it, since the scroll keys are the only ones that stay.
  const auto h = static_cast<std::size_t>(height());
  if (lines.size() <= h) {
    draw_bottom(frame, " Any key goes back");
    return;
  }
  const std::size_t last = std::min(keys_top_ + h, lines.size());
  draw_bottom(frame, " lines " + std::to_string(keys_top_ + 1) + "-" + std::to_string(last) + " of " +
                         std::to_string(lines.size()) + "  Space, Down more  PgUp, Up back  other keys leave");
}

Frame Viewer::draw() const {
  Frame frame(rows_, cols_);
  // Below the least size no page is drawn, and cursor() then gives no cursor either.
  if (rows_ < kMinRows || cols_ < kMinCols) {
    put_cut(frame, 0, 0, kTooSmall);
    return frame;
  }
  switch (page_) {
    case Page::kContents: draw_contents(frame); break;
    case Page::kBlock: draw_block(frame); break;
    case Page::kKeys: draw_keys(frame); break;
  }
  return frame;
}

std::optional<terminal::FrameCursor> Viewer::cursor() const {
  if (prompt_ == Prompt::kNone || rows_ < kMinRows || cols_ < kMinCols) return std::nullopt;
  const std::size_t label = (prompt_ == Prompt::kSearch ? kSearchPrompt : kGotoPrompt).size();
  // The cursor stands after the typed text, at most in the last column, which draw_bottom() keeps
  // free when the text is too long: column 79 of 80.
  const int col = static_cast<int>(std::min<std::size_t>(label + typed_.size(), static_cast<std::size_t>(cols_ - 1)));
  return terminal::FrameCursor{rows_ - 1, col};
}

}  // namespace tombrix::view
