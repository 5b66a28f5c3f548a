// tombrix-view on the terminal: the whole terminal on the alternate screen
// in raw mode, taken in turns with other runs on it, redrawn on a resize
// and after a stop and continue, left as it was found on every ending
// (terminal/full_screen.h); keys decoded by the terminal layer's decoder;
// the file watched and loaded again when it changes. Waits without a timer
// while nothing happens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "view/document.h"

namespace tombrix::view {

// Runs the viewer on the terminal that `out_fd` writes to, keys from the
// controlling terminal. Returns the exit status, or nullopt (nothing
// changed on the terminal) when the terminal cannot be put in raw mode.
// `options` say how the file is loaded again.
std::optional<int> run_on_terminal(const std::string& path, Document doc, std::optional<std::size_t> open,
                                   int out_fd, const LoadOptions& options = {});

}  // namespace tombrix::view
