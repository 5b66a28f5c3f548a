#include "compiler/bulk_scan.h"

#include <algorithm>
#include <cstring>

#include "compiler/help_format.h"

namespace tombrix::compiler {

namespace {



// Runs of ordinary lines are found 16 bytes at a time, in chunks of 256
// bytes (vector types of GCC and Clang, compiled to the processor's vector
// instructions where it has them). In a run of accepted chunks that starts
// at a line start not on an LF, every line is ordinary text: it ends with
// CR LF, holds no other CR and no LF, and is shorter than 512 bytes (two
// line ends are never more than 511 bytes apart). Header lines are the
// lines that begin with "/" after such a CR LF.
using Bytes16 = signed char __attribute__((vector_size(16)));

bool any_set(Bytes16 v) {
  std::uint64_t words[2];
  std::memcpy(words, &v, sizeof words);
  return (words[0] | words[1]) != 0;
}

}  // namespace

fileio::Files::Window this_pass(fileio::Files::Window w, std::size_t step) {
  if (w.bytes.size() > step) w.bytes = w.bytes.substr(0, step);
  w.clean = std::min(w.clean, w.bytes.size());
  return w;
}

const char* line_end(const char* p, const char* end, const char* clean_end) {
  const std::size_t reach = std::min(static_cast<std::size_t>(end - p), kLinePiece);
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', reach));
  if (cr == nullptr || cr >= clean_end || cr + 1 >= end) return nullptr;
  return cr;
}

ChunkLook look_at_chunk(const char* q) {
  Bytes16 unpaired{};
  Bytes16 headers{};
  Bytes16 any_cr{};
  for (std::size_t i = 0; i < kScanChunk; i += sizeof(Bytes16)) {
    Bytes16 here;
    Bytes16 next;
    Bytes16 after_next;
    std::memcpy(&here, q + i, sizeof here);
    std::memcpy(&next, q + i + 1, sizeof next);
    std::memcpy(&after_next, q + i + 2, sizeof after_next);
    const Bytes16 cr = here == '\r';
    unpaired |= cr ^ (next == '\n');
    headers |= cr & (after_next == '/');
    any_cr |= cr;
  }
  return {!any_set(unpaired) && any_set(any_cr), any_set(headers)};
}

void headers_after(const char* from, const char* to, const char* run, std::int64_t at, Planner& planner) {
  for (const char* j = from; j < to; ++j) {
    if (*j == '\r' && j[2] == '/') planner.header(at + (j + 2 - run));
  }
}

const char* ordinary_lines(const char* p, const char* end, const char* clean_end, std::int64_t at, Planner& planner,
                          const char*& slow_until) {
  const char* q = p;
  // The last accepted chunk with header lines in it: only once the run's
  // end is known can a header line right at the end be told from one
  // inside it.
  const char* pending = nullptr;
  if (*p != '\n') {
    while (room(q, clean_end) >= kScanChunk && room(q, end) >= kScanChunk + 2) {
      const ChunkLook look = look_at_chunk(q);
      if (!look.accepted) break;
      if (q == p && *p == '/') planner.header(at);
      // The chunk just accepted has a line end, so every header line in
      // the one before begins inside the run.
      if (pending != nullptr) headers_after(pending, pending + kScanChunk, p, at, planner);
      pending = look.headers ? q : nullptr;
      q += kScanChunk;
    }
  }
  slow_until = q + kScanChunk;
  if (q == p) return p;
  // The last chunk's CR LF is the last line end at or before q.
  const char* lf = q;
  while (*lf != '\n') --lf;
  const char* run_end = lf + 1;
  if (pending != nullptr) headers_after(pending, run_end - 2, p, at, planner);
  return run_end;
}

std::size_t count_run(const fileio::Files::Window& w, std::int64_t at, Planner& planner) {
  const char* const base = w.bytes.data();
  const char* const end = base + w.bytes.size();
  const char* const clean_end = base + w.clean;
  const char* p = base;
  const char* slow_until = base;
  while (p < end) {
    if (p >= slow_until) {
      const char* q = ordinary_lines(p, end, clean_end, at + (p - base), planner, slow_until);
      if (q != p) {
        p = q;
        continue;
      }
    }
    const char* cr = line_end(p, end, clean_end);
    if (cr == nullptr) break;
    if (*p == '/') {
      planner.header(at + (p - base));
    } else {
      planner.text(cr[1] == '\n');
    }
    if (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(cr - p)); lf != nullptr) {
      if (!planner.lone_lf) planner.first_lf = at + (static_cast<const char*>(lf) - base);
      planner.lone_lf = true;
    }
    p = cr + 2;
  }
  return static_cast<std::size_t>(p - base);
}

CopyRun copyable_run(const fileio::Files::Window& w) {
  CopyRun run;
  const char* const base = w.bytes.data();
  const char* const end = base + w.bytes.size();
  const char* const clean_end = base + w.clean;
  const char* p = base;
  while (p < end && *p != '/') {
    const char* cr = line_end(p, end, clean_end);
    if (cr == nullptr || cr[1] != '\n') break;
    run.last_line = std::string_view(p, static_cast<std::size_t>(cr - p));
    p = cr + 2;
  }
  run.bytes = static_cast<std::size_t>(p - base);
  return run;
}

}  // namespace tombrix::compiler
