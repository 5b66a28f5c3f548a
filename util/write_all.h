// The loop that writes a whole buffer through a system call that may write
// less than asked or be interrupted by a signal.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstddef>

namespace tombrix::util {

// Calls `write_some(data, size, done)` (one write of `size` bytes from
// `data`, the `done` bytes before them already out; it returns the count
// written or -1 with errno set) until all `size` bytes are out, again at
// once after EINTR. Stops at an error or a write of nothing. Returns how
// many bytes went out. Allocates nothing and touches only errno, so it may
// run in a signal handler when `write_some` may.
template <typename WriteSome>
std::size_t write_all(const char* data, std::size_t size, WriteSome&& write_some) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write_some(data + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace tombrix::util
