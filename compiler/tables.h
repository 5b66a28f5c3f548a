// The per-block tables of CONVERT (HELP_BEG, HELP_END, HELP_LEN, HELP_OFF,
// TEXT_LEN). Their memory is taken once, for kMaxBlocks entries, in one
// piece, when the Workspace is made, and left unwritten, so that a small
// text touches only the pages of the entries it uses (one piece also spares
// the allocator's bookkeeping a page of its own between tables); each run
// then "creates" them with the size it needs.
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

template <typename T>
class BlockTable {
 public:
  // `values` and `stored` hold kMaxBlocks entries each and outlive the table.
  BlockTable(std::string_view name, T* values, unsigned char* stored) : name_(name), values_(values), stored_(stored) {
    stored_[0] = 0;  // the one entry of a table never created
  }

  // The table with `entries` entries, none holding a value: at least 1 and
  // at most kMaxBlocks, whatever is asked for.
  void create(std::int64_t entries) {
    size_ = static_cast<std::size_t>(std::clamp<std::int64_t>(entries, 1, kMaxBlocks));
    std::fill(stored_, stored_ + size_, 0);
  }

  TableStatus store(std::int64_t index, const T& value) {
    if (!in_range(index)) return TableStatus::kSubscriptRange;
    values_[slot(index)] = value;
    stored_[slot(index)] = 1;
    return TableStatus::kOk;
  }

  TableStatus fetch(std::int64_t index, T& out) const {
    if (!in_range(index)) return TableStatus::kSubscriptRange;
    if (!stored_[slot(index)]) return TableStatus::kUndefined;
    out = values_[slot(index)];
    return TableStatus::kOk;
  }

  std::string_view name() const { return name_; }
  std::size_t size() const { return size_; }

 private:
  bool in_range(std::int64_t index) const {
    return index >= 1 && static_cast<std::uint64_t>(index) <= size_;
  }
  static std::size_t slot(std::int64_t index) { return static_cast<std::size_t>(index - 1); }

  std::string_view name_;
  T* values_;               // written before it is read (stored_)
  unsigned char* stored_;
  std::size_t size_ = 1;
};

using HexText = std::array<char, 4>;

// What the first pass learns of a help block for the second: where the
// header line after its text begins in the help text file, and whether
// every one of its text lines goes to the help file exactly as it stands
// (so the second pass can copy the text whole).
struct BlockPlan {
  std::int64_t text_end;
  bool copy_whole;
};

struct Workspace::Tables {
  // Every table's entries, and the plan; default-initialised, so unwritten.
  struct Entries {
    std::int64_t help_beg[kMaxBlocks];
    std::int64_t help_end[kMaxBlocks];
    std::int64_t help_len[kMaxBlocks];
    BlockPlan plan[kMaxBlocks];
    HexText help_off[kMaxBlocks];
    HexText text_len[kMaxBlocks];
    unsigned char stored[5][kMaxBlocks];
  };
  std::unique_ptr<Entries> entries = std::make_unique_for_overwrite<Entries>();

  BlockTable<std::int64_t> help_beg{"HELP_BEG", entries->help_beg, entries->stored[0]};
  BlockTable<std::int64_t> help_end{"HELP_END", entries->help_end, entries->stored[1]};
  BlockTable<std::int64_t> help_len{"HELP_LEN", entries->help_len, entries->stored[2]};
  BlockTable<HexText> help_off{"HELP_OFF", entries->help_off, entries->stored[3]};
  BlockTable<HexText> text_len{"TEXT_LEN", entries->text_len, entries->stored[4]};
  // Entry k - 1 for help block k, for the first kMaxBlocks blocks; the
  // first pass writes the entries of every block the second pass reads.
  BlockPlan* const plan = entries->plan;

  void create(std::int64_t entries) {
    help_beg.create(entries);
    help_end.create(entries);
    help_len.create(entries);
    help_off.create(entries);
    text_len.create(entries);
  }
};

}  // namespace tombrix::compiler
