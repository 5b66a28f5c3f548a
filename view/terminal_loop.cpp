#include "view/terminal_loop.h"

#include <algorithm>
#include <cstdint>

#include "terminal/full_screen.h"
#include "terminal/keydecode.h"
#include "terminal/keys.h"
#include "terminal/renderer.h"
#include "view/view.h"
#include "view/viewer.h"
#include "view/watch.h"

namespace tombrix::view {

namespace {

// Bytes that act before the key decoder sees them, when they come alone
// (not inside a sequence): with the terminal in raw mode they arrive as
// bytes, and as key codes they would be PgDn and Ctrl+Left.
constexpr char kCtrlC = 0x03;
constexpr char kCtrlL = 0x0C;
constexpr char kCtrlZ = 0x1A;

// The viewer on an engaged full-screen terminal: one turn of the loop is
// a frame drawn, a wait, and what woke it taken in.
class TerminalLoop {
 public:
  TerminalLoop(terminal::FullScreen& screen, const std::string& path, Document doc, std::optional<std::size_t> open,
               const LoadOptions& options)
      : options_{options.utf8, nullptr},
        screen_(screen),
        path_(path),
        renderer_([&screen](std::string_view bytes) { screen.write(bytes); }),
        viewer_(std::move(doc), path, open),
        watch_(path) {
    follow_size();
    watch_.loaded(take_fingerprint(path_));
  }

  void run() {
    for (;;) {
      if (terminal::FullScreen::take_continued()) renderer_.invalidate();
      if (terminal::FullScreen::take_resized()) follow_size();
      hand_keys();
      if (viewer_.done()) return;
      const auto cursor = viewer_.cursor();
      renderer_.present(viewer_.draw(), cursor ? &*cursor : nullptr);
      if (!wait_and_take()) return;
      if (watch_.changed(woke_)) reload();
    }
  }

 private:
  void follow_size() {
    int rows = 0;
    int cols = 0;
    screen_.size(rows, cols);
    viewer_.resize(rows, cols);
  }

  // The keys the decoder has whole, to the viewer (Ctrl+S is no key here).
  void hand_keys() {
    while (auto k = decoder_.next()) {
      if (!k->pause) viewer_.key(k->code);
    }
  }

  // How long the wait may last: until the watch's next look, or until a
  // sequence begun is taken as cut short.
  std::int64_t timeout(std::int64_t now) {
    std::int64_t timeout = watch_.timeout_ms(now);
    if (!decoder_.incomplete()) {
      incomplete_since_ = -1;
      return timeout;
    }
    if (incomplete_since_ < 0) incomplete_since_ = now;
    const std::int64_t left = std::max<std::int64_t>(incomplete_since_ + terminal::kEscTimeoutMs - now, 0);
    return timeout < 0 ? left : std::min(timeout, left);
  }

  // Waits, then takes in the keys and the watch's events; false when the
  // terminal is gone.
  bool wait_and_take() {
    const terminal::FullScreen::Woken woken = screen_.wait(watch_.fd(), timeout(terminal::monotonic_now_ms()));
    woke_ = terminal::monotonic_now_ms();
    if (woken.gone) return false;
    // No more of the sequence within the time: a lone Esc, or dropped.
    if (decoder_.incomplete() && incomplete_since_ >= 0 && woke_ - incomplete_since_ >= terminal::kEscTimeoutMs &&
        !woken.keys) {
      decoder_.expire();
    }
    if (woken.keys) {
      std::string bytes;
      if (!screen_.read_keys(bytes)) return false;
      for (const char b : bytes) take_byte(b);
    }
    if (woken.other) watch_.take_events(woke_);
    return true;
  }

  void take_byte(char b) {
    if (decoder_.incomplete() || (b != kCtrlC && b != kCtrlZ && b != kCtrlL)) {
      decoder_.feed(std::string_view(&b, 1));
      return;
    }
    hand_keys();
    if (b == kCtrlC) viewer_.quit();
    if (b == kCtrlL) renderer_.invalidate();
    // Stopped as by the terminal's own suspend key; the next frame is
    // drawn whole.
    if (b == kCtrlZ) screen_.suspend();
  }

  void reload() {
    const Fingerprint print = take_fingerprint(path_);
    Document fresh;
    std::string why;
    if (load(path_, fresh, why, options_)) {
      viewer_.replace(std::move(fresh));
    } else if (options_.utf8 != nullptr) {
      // The screen shows code page 437: a UTF-8 message goes as its
      // glyphs, a character without one as "?".
      viewer_.report(compiler::utf8_to_cp437(path_ + ": " + why));
    } else {
      viewer_.report(path_ + ": " + why);
    }
    watch_.loaded(print);
  }

  const LoadOptions options_;  // how the file is loaded again
  terminal::FullScreen& screen_;
  const std::string& path_;
  terminal::FullScreenRenderer renderer_;
  Viewer viewer_;
  FileWatch watch_;
  terminal::KeyDecoder decoder_;
  std::int64_t incomplete_since_ = -1;  // when the decoder began to wait for the rest of a sequence
  std::int64_t woke_ = 0;               // when the last wait ended
};

}  // namespace

std::optional<int> run_on_terminal(const std::string& path, Document doc, std::optional<std::size_t> open,
                                   int out_fd, const LoadOptions& options) {
  terminal::FullScreen screen(out_fd, kProgram);
  if (!screen.engaged()) return std::nullopt;
  TerminalLoop(screen, path, std::move(doc), open, options).run();
  screen.restore();
  return kStatusOk;
}

}  // namespace tombrix::view
