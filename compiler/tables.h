// The per-block tables of CONVERT (HELP_BEG, HELP_END, HELP_LEN, HELP_OFF,
// TEXT_LEN). Their memory is taken once, for kMaxBlocks entries, in one
// piece, when the Workspace is made, and left unwritten, so that a small
// text touches only the pages of the entries it uses: a block's entries of
// all five tables lie side by side and the flags of which are stored take
// a bit each (one piece also spares the allocator's bookkeeping a page of
// its own between tables); each run then "creates" them with the size it
// needs.
// An index outside 1..size and a read of an entry that was never stored
// are faults the caller turns into the fatal error reports.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compiler/compile.h"

namespace tombrix::compiler {

enum class TableStatus { kOk, kSubscriptRange, kUndefined };

using HexText = std::array<char, 4>;

// One help block's entry of every table, side by side, so that the entries
// of a small text share a page or two instead of one page per table.
struct BlockEntry {
  std::int64_t help_beg;
  std::int64_t help_end;
  std::int64_t help_len;
  HexText help_off;
  HexText text_len;
};

// Which entries of a table hold a value: one bit per entry.
inline constexpr std::size_t kStoredWords = (kMaxBlocks + 63) / 64;

// One table: the field `field` of each BlockEntry.
template <typename T>
class BlockTable {
 public:
  // `entries` holds kMaxBlocks entries and `stored` kStoredWords words;
  // both outlive the table.
  BlockTable(std::string_view name, BlockEntry* entries, T BlockEntry::*field, std::uint64_t* stored)
      : name_(name), entries_(entries), field_(field), stored_(stored) {
    stored_[0] = 0;  // the one entry of a table never created
  }

  // The table with `entries` entries, none holding a value: at least 1 and
  // at most kMaxBlocks, whatever is asked for.
  void create(std::int64_t entries) {
    size_ = static_cast<std::size_t>(std::clamp<std::int64_t>(entries, 1, kMaxBlocks));
    std::fill(stored_, stored_ + (size_ + 63) / 64, 0);
  }

  TableStatus store(std::int64_t index, const T& value) {
    if (!in_range(index)) return TableStatus::kSubscriptRange;
    entries_[slot(index)].*field_ = value;
    stored_[slot(index) / 64] |= bit(index);
    return TableStatus::kOk;
  }

  TableStatus fetch(std::int64_t index, T& out) const {
    if (!in_range(index)) return TableStatus::kSubscriptRange;
    if ((stored_[slot(index) / 64] & bit(index)) == 0) return TableStatus::kUndefined;
    out = entries_[slot(index)].*field_;
    return TableStatus::kOk;
  }

  std::string_view name() const { return name_; }
  std::size_t size() const { return size_; }

 private:
  bool in_range(std::int64_t index) const {
    return index >= 1 && static_cast<std::uint64_t>(index) <= size_;
  }
  static std::size_t slot(std::int64_t index) { return static_cast<std::size_t>(index - 1); }
  static std::uint64_t bit(std::int64_t index) { return std::uint64_t{1} << (slot(index) % 64); }

  std::string_view name_;
  BlockEntry* entries_;  // a field is written before it is read (stored_)
  T BlockEntry::*field_;
  std::uint64_t* stored_;
  std::size_t size_ = 1;
};

// What the first pass learns of a help block for the second: where the
// header line after its text begins in the help text file, and whether
// every one of its text lines goes to the help file exactly as it stands
// (so the second pass can copy the text whole).
struct BlockPlan {
  std::int64_t text_end;
  bool copy_whole;
};

struct Workspace::Tables {
  // Every table's entries, their flags and the plan; default-initialised,
  // so unwritten.
  struct Memory {
    BlockEntry entry[kMaxBlocks];
    std::uint64_t stored[5][kStoredWords];
    BlockPlan plan[kMaxBlocks];
  };
  std::unique_ptr<Memory> memory = std::make_unique_for_overwrite<Memory>();

  BlockTable<std::int64_t> help_beg{"HELP_BEG", memory->entry, &BlockEntry::help_beg, memory->stored[0]};
  BlockTable<std::int64_t> help_end{"HELP_END", memory->entry, &BlockEntry::help_end, memory->stored[1]};
  BlockTable<std::int64_t> help_len{"HELP_LEN", memory->entry, &BlockEntry::help_len, memory->stored[2]};
  BlockTable<HexText> help_off{"HELP_OFF", memory->entry, &BlockEntry::help_off, memory->stored[3]};
  BlockTable<HexText> text_len{"TEXT_LEN", memory->entry, &BlockEntry::text_len, memory->stored[4]};
  // Entry k - 1 for help block k, for the first kMaxBlocks blocks; the
  // first pass writes the entries of every block the second pass reads.
  BlockPlan* const plan = memory->plan;

  void create(std::int64_t entries) {
    help_beg.create(entries);
    help_end.create(entries);
    help_len.create(entries);
    help_off.create(entries);
    text_len.create(entries);
  }
};

}  // namespace tombrix::compiler
