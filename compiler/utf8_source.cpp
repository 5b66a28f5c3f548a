// The converting System (compiler/utf8_source.h).
#include "compiler/utf8_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace tombrix::compiler {

// Passes on the findings not heard before: those at or after the furthest
// place converted so far.
class Utf8Source::Filter final : public Utf8Findings {
 public:
  explicit Filter(Utf8Source& owner) : owner_(owner) {}
  std::int64_t heard_to = 0;
  void found(const Utf8Finding& finding) override {
    if (finding.offset < heard_to) return;
    if (finding.error) ++owner_.errors_;
    if (owner_.findings_ != nullptr) owner_.findings_->found(finding);
  }

 private:
  Utf8Source& owner_;
};

struct Utf8Source::Converted {
  // Small enough that what is read stays in the processor's cache until it
  // is converted.
  static constexpr std::size_t kSourceBytes = 128 * 1024;

  Converted(Utf8Source& owner, int fd) : fd(fd), filter(owner), converter(owner.options_, &filter) {
    checkpoints.push_back({0, 0, 1});
  }

  struct Checkpoint {
    std::int64_t output;
    std::int64_t source;
    std::int64_t line;
  };

  int fd;
  Filter filter;
  Utf8Converter converter;
  std::unique_ptr<char[]> source = std::make_unique_for_overwrite<char[]>(kSourceBytes);
  std::size_t next = 0;  // source[next, end) not yet converted, from converter.offset() on
  std::size_t end = 0;
  bool source_ended = false;  // the file holds nothing after source[end)
  // Bytes converted ahead of what was read, from `output` on.
  std::string carry;
  std::int64_t output = 0;  // the converted offset of the next byte to hand out
  std::int64_t total = -1;  // the converted size, once the end was reached
  std::vector<Checkpoint> checkpoints;

  std::int64_t converted_to() const { return output + static_cast<std::int64_t>(carry.size()); }
};

Utf8Source::Utf8Source(fileio::System& base, std::string path, Utf8Options options, Utf8Findings* findings)
    : ForwardingSystem(base), path_(std::move(path)), options_(options), findings_(findings) {}

Utf8Source::~Utf8Source() = default;

Utf8Source::Converted* Utf8Source::find(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : it->second.get();
}

namespace {

// Converts the next piece into `out` (at least Utf8Converter::kMaxOutput
// bytes of room). Returns the bytes produced; 0 at the end of the text, -1
// when the file cannot be read.
template <typename C>
ssize_t produce(C& c, fileio::System& base, char* out, std::size_t room) {
  for (;;) {
    const std::int64_t at = c.converted_to();
    const Utf8Converter::Step step =
        c.converter.convert(c.source.get() + c.next, c.end - c.next, c.source_ended, out, room);
    c.filter.heard_to = std::max(c.filter.heard_to, c.converter.offset());
    c.next += step.consumed;
    if (step.line_offset >= 0) {
      const std::int64_t line_output = at + static_cast<std::int64_t>(step.line_output);
      if (line_output - c.checkpoints.back().output >= Utf8Source::kCheckpointBytes) {
        c.checkpoints.push_back({line_output, step.line_offset, step.line});
      }
    }
    if (step.produced > 0) return static_cast<ssize_t>(step.produced);
    if (c.source_ended && c.next == c.end) {
      if (c.total < 0) c.total = at;
      // Converted again, the text ends elsewhere: it changed while it was
      // read, and its size no longer tells where it ends.
      if (c.total != at) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    // More source is needed: what is left moves to the front first.
    const std::size_t keep = c.end - c.next;
    std::memmove(c.source.get(), c.source.get() + c.next, keep);
    c.next = 0;
    c.end = keep;
    ssize_t r;
    do {
      r = base.pread(c.fd, c.source.get() + keep, C::kSourceBytes - keep,
                     static_cast<off_t>(c.converter.offset() + static_cast<std::int64_t>(keep)));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) c.source_ended = true;
    c.end += static_cast<std::size_t>(r);
  }
}

}  // namespace

ssize_t Utf8Source::read_converted(Converted& c, char* data, std::size_t n, std::int64_t at) {
  if (c.total >= 0 && errors_ > 0) {
    errno = EILSEQ;
    return -1;
  }
  char piece[4 * Utf8Converter::kMaxOutput];
  if (at < c.output) {
    // Back to the last line start passed at or before `at`.
    auto it = std::upper_bound(c.checkpoints.begin(), c.checkpoints.end(), at,
                               [](std::int64_t a, const Converted::Checkpoint& k) { return a < k.output; });
    --it;
    c.converter.restart(it->source, it->line);
    c.next = c.end = 0;
    c.source_ended = false;
    c.carry.clear();
    c.output = it->output;
  }
  // Forward to `at`, through the bytes converted ahead.
  while (c.converted_to() < at) {
    c.output = c.converted_to();
    c.carry.clear();
    const ssize_t r = produce(c, base_, data != nullptr && n >= sizeof piece ? data : piece,
                              data != nullptr && n >= sizeof piece ? n : sizeof piece);
    if (r < 0) return -1;
    if (r == 0) return 0;  // `at` lies past the end
    const char* from = data != nullptr && n >= sizeof piece ? data : piece;
    const std::int64_t skip = std::min<std::int64_t>(at - c.output, r);
    c.carry.assign(from + skip, static_cast<std::size_t>(r - skip));
    c.output += skip;
  }
  std::size_t done = 0;
  if (!c.carry.empty()) {
    done = std::min(n, c.carry.size());
    std::memcpy(data, c.carry.data(), done);
    c.carry.erase(0, done);
    c.output += static_cast<std::int64_t>(done);
  }
  while (done < n) {
    const std::size_t room = n - done;
    if (room < sizeof piece) {
      const ssize_t r = produce(c, base_, piece, sizeof piece);
      if (r < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (r == 0) break;
      const std::size_t fit = std::min(room, static_cast<std::size_t>(r));
      std::memcpy(data + done, piece, fit);
      c.carry.assign(piece + fit, static_cast<std::size_t>(r) - fit);
      done += fit;
      c.output += static_cast<std::int64_t>(fit);
      break;
    }
    const ssize_t r = produce(c, base_, data + done, room);
    if (r < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
    c.output += r;
  }
  if (c.total >= 0 && errors_ > 0) {
    errno = EILSEQ;
    return -1;
  }
  return static_cast<ssize_t>(done);
}

int Utf8Source::open(const char* path, int flags, mode_t mode) {
  const int fd = base_.open(path, flags, mode);
  if (fd < 0 || path_ != path || (flags & O_ACCMODE) != O_RDONLY) return fd;
  struct stat st;
  if (base_.fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) open_[fd] = std::make_unique<Converted>(*this, fd);
  return fd;
}

int Utf8Source::close(int fd) {
  open_.erase(fd);
  return base_.close(fd);
}

ssize_t Utf8Source::read(int fd, void* data, std::size_t n) {
  Converted* c = find(fd);
  if (c == nullptr) return base_.read(fd, data, n);
  return read_converted(*c, static_cast<char*>(data), n, c->output);
}

ssize_t Utf8Source::pread(int fd, void* data, std::size_t n, off_t at) {
  Converted* c = find(fd);
  if (c == nullptr) return base_.pread(fd, data, n, at);
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  return read_converted(*c, static_cast<char*>(data), n, at);
}

int Utf8Source::fstat(int fd, struct stat* st) {
  const int r = base_.fstat(fd, st);
  Converted* c = find(fd);
  if (r != 0 || c == nullptr) return r;
  if (c->total < 0 && c->carry.empty() && c->output == 0 && c->end == 0) {
    // Nothing read yet (the open): any size above 0 says that more is to
    // come, as the file's own does.
    return 0;
  }
  if (c->total < 0 && c->carry.empty()) {
    // A look ahead, so that the size tells whether more is to come.
    char piece[4 * Utf8Converter::kMaxOutput];
    const ssize_t got = produce(*c, base_, piece, sizeof piece);
    if (got < 0) return -1;
    c->carry.assign(piece, static_cast<std::size_t>(got));
  }
  if (c->total >= 0 && errors_ > 0) {
    // The end is known and the text cannot be converted: the size is
    // asked at the end of each pass, so the compile stops there, whether
    // or not its second pass needs to read.
    errno = EILSEQ;
    return -1;
  }
  st->st_size = static_cast<off_t>(c->total >= 0 ? c->total : c->converted_to() + 1);
  return 0;
}

}  // namespace tombrix::compiler
