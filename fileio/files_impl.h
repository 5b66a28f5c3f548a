// What the handle table (fileio/files.cpp) and the line reader
// (fileio/line_reader.cpp) share of a `Files` object: its handles and their
// streams (fileio/stream.h), the spare buffers, and the replacements that
// F_OPEN and the streams ask about (fileio/replacement.h). Internal to
// fileio/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/stream.h"

namespace tombrix::fileio {

using detail::FileId;
using detail::SharedFile;
using detail::State;
using detail::Stream;

struct Files::Impl {
  Impl(System& system, std::size_t buffer) : sys(system), buffer_bytes(buffer), replacements(system) {}

  System& sys;
  const std::size_t buffer_bytes;
  std::map<Handle, Stream> streams;
  std::map<FileId, SharedFile> shared;
  // Buffers obtained ahead (reserve_buffers) or left by closed handles,
  // handed to the next handles opened.
  std::vector<std::unique_ptr<char[]>> spare;
  // The replacements begun through this object; close_all closes the
  // handles on their temporary files before it removes them.
  Replacements replacements;
  // The names taken exactly (Files::take_exactly).
  std::vector<std::string> exact_names;
  Naming naming_of(std::string_view name) const {
    for (const std::string& n : exact_names) {
      if (n == name) return Naming::kExact;
    }
    return Naming::kAnyCase;
  }

  Stream* find(Handle h) {
    auto it = streams.find(h);
    return it == streams.end() ? nullptr : &it->second;
  }

  // Takes over a freshly opened descriptor. Returns its handle or -1.
  Handle adopt(int fd, bool readable, bool writable);

  // Drops a handle's entry without touching its descriptor.
  void forget(Handle h);

  bool close_stream(Handle h);

  // Writes out what another handle holds of the file at `path`, before the
  // file is cut.
  void flush_writer_of(const std::string& path);

  // What every read does first: the file as other handles have written
  // it, and this handle's own unwritten bytes out. False when the handle
  // cannot read (or its bytes could not be written: the next write, seek or
  // close reports that).
  bool ready_to_read(Stream& s) {
    catch_up(s);
    if (!s.readable) return false;
    if (!flush(s)) {
      s.failed = true;
      return false;
    }
    return true;
  }

  // The write of F_WRITE and F_WRITELN: `n` bytes at the position.
  std::int64_t write(Stream& s, const char* data, std::size_t n);

  // The checks and the byte count shared by F_WRITE and F_WRITELN.
  std::int64_t write_text(Handle h, std::string_view text, const Number* count);

  std::int64_t write_line(Handle h, std::string_view text, const Number* count);

  // The start of F_SEEK and seek_to: the handle's stream once pending
  // bytes of other handles are out, or nullptr when the seek must fail.
  Stream* seekable(Handle h);
  // The end of F_SEEK and seek_to: the position becomes `target`.
  bool move(Stream& s, std::int64_t target);

  // A write of zero bytes: the position becomes the end of the file.
  std::int64_t truncate_here(Stream& s);
};

}  // namespace tombrix::fileio
