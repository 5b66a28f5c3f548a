#include "view/document.h"
#include "view/view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "compiler/compile.h"
#include "compiler/help_text.h"
#include "tombrix/helpfile.hpp"
#include "util/path.h"

namespace tombrix::view {

namespace {

constexpr const char* kNoMemory = "not enough memory to load it";

// The whole file, read through one descriptor. Opened without waiting, so
// a FIFO (or a device) put under the name never blocks the view waiting
// for a writer: anything but a regular file is refused once it is open.
bool read_file(const std::string& path, std::string& bytes, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "cannot open: Is a directory" : "cannot open: not a regular file";
    return false;
  }
  // A regular file reads the same either way; the flag goes so that no
  // read can answer EAGAIN.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (st.st_size > kMaxLoadBytes) {
    ::close(fd);
    why = "too big to load: " + std::to_string(st.st_size) + " bytes (the limit is " + std::to_string(kMaxLoadBytes) +
          ")";
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("read error: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the limit all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxLoadBytes)) {
      ::close(fd);
      why = "too big to load: more than " + std::to_string(kMaxLoadBytes) + " bytes (the limit)";
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

Lines split_lines(std::string text) { return Lines(std::move(text)); }

bool read_help_file(std::string_view bytes, Document& doc, std::string& why) {
  HelpFile help = HelpFile::open_memory(bytes);
  if (!help.ok()) {
    why = help.error().message;
    return false;
  }
  Document read;
  read.blocks.reserve(help.blocks());
  std::string text;
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    Block block;
    if (!help.header(k, block.header) || !help.text(k, text)) {
      why = help.error().message;
      return false;
    }
    block.title = std::string(compiler::header_title(block.header));
    block.length = text.size();
    block.lines = split_lines(std::move(text));
    std::string().swap(text);
    read.blocks.push_back(std::move(block));
  }
  doc = std::move(read);
  return true;
}

namespace {

bool load_or_throw(const std::string& path, Document& doc, std::string& why, const LoadOptions& options) {
  std::string bytes;
  if (!read_file(path, bytes, why)) return false;
  if (read_help_file(bytes, doc, why)) {
    doc.compiled = false;
    return true;
  }
  if (util::named_as_help_file(path)) return false;  // the reader's message stands
  // The compile reads the text again itself: its bytes go first.
  std::string().swap(bytes);
  std::string helpfile;
  compiler::Utf8FindingList findings;
  const compiler::Outcome compiled = compiler::compile_in_memory(path, helpfile, options.utf8, &findings);
  if (options.findings != nullptr) *options.findings = findings.diagnostics(kProgram, path);
  if (findings.errors > 0) {
    for (const compiler::Utf8Finding& f : findings.shown) {
      if (!f.error) continue;
      why = "cannot be converted: " + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message;
      if (findings.errors > 1) why += " (and " + std::to_string(findings.errors - 1) + " more)";
      break;
    }
    return false;
  }
  if (compiled.failure != compiler::Failure::kNone) {
    // The help file in memory could not grow: the same want as any other.
    why = compiled.error == ENOMEM ? kNoMemory : compiler::failure_text(compiled);
    return false;
  }
  // Grown piece by piece, the help file has room to spare: it goes before
  // the document is made beside it.
  helpfile.shrink_to_fit();
  if (!read_help_file(helpfile, doc, why)) return false;
  doc.compiled = true;
  return true;
}

}  // namespace

bool load(const std::string& path, Document& doc, std::string& why, const LoadOptions& options) {
  try {
    return load_or_throw(path, doc, why, options);
  } catch (const std::bad_alloc&) {
    why = kNoMemory;
  } catch (const std::length_error&) {
    why = kNoMemory;
  }
  return false;
}

Fingerprint take_fingerprint(const std::string& path) {
  Fingerprint f;
  struct stat st {};
  // A failed stat gives the default value, so two looks at a removed file are equal and the
  // removal counts as one change.
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
#if defined(__APPLE__)
  const struct timespec& mtime = st.st_mtimespec;
  const struct timespec& ctime = st.st_ctimespec;
#else
  const struct timespec& mtime = st.st_mtim;
  const struct timespec& ctime = st.st_ctim;
#endif
  f.mtime_ns = static_cast<long long>(mtime.tv_sec) * 1000000000LL + mtime.tv_nsec;
  f.ctime_ns = static_cast<long long>(ctime.tv_sec) * 1000000000LL + ctime.tv_nsec;
  return f;
}

}  // namespace tombrix::view
