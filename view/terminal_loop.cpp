#include "view/terminal_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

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

// A load of the file on a thread of its own, so that the keys are answered
// while a big file is read and compiled; the descriptor becomes readable
// when it is done. The thread takes no signal: they all go to the loop's
// thread, whose handlers restore the terminal.
class BackgroundLoad {
 public:
  BackgroundLoad() {
    int fds[2];
    if (::pipe(fds) == 0) {
      for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
      done_r_ = fds[0];
      done_w_ = fds[1];
    }
  }
  ~BackgroundLoad() {
    if (thread_.joinable()) thread_.join();
    if (done_r_ >= 0) ::close(done_r_);
    if (done_w_ >= 0) ::close(done_w_);
  }
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

  bool busy() const { return thread_.joinable(); }
  // Readable once the load is done (-1: no load running).
  int fd() const { return busy() ? done_r_ : -1; }

  // Starts loading `path` as `options` say (what they point to is only read,
  // and outlives the load); false when no thread could be had (the caller
  // then loads it itself).
  bool start(const std::string& path, const LoadOptions& options) {
    if (busy() || done_r_ < 0) return false;
    ok_ = false;
    doc_ = Document();
    why_.clear();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this, path, options] {
        print_ = take_fingerprint(path);
        ok_ = load(path, doc_, why_, options);
        const char done = 1;
        while (::write(done_w_, &done, 1) < 0 && errno == EINTR) {
        }
      });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return busy();
  }

  // After fd() was readable: the load's result, the thread ended.
  bool finish(Document& doc, std::string& why, Fingerprint& print) {
    thread_.join();
    char done = 0;
    while (::read(done_r_, &done, 1) < 0 && errno == EINTR) {
    }
    doc = std::move(doc_);
    why = std::move(why_);
    print = print_;
    return ok_;
  }

 private:
  int done_r_ = -1;
  int done_w_ = -1;
  std::thread thread_;
  // Written by the thread, read once it has ended.
  bool ok_ = false;
  Document doc_;
  std::string why_;
  Fingerprint print_;
};

// How long a load goes on before the bottom row says it runs.
constexpr std::int64_t kLoadingNoticeMs = 200;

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
      if (loading_since_ >= 0 && !noticed_ && woke_ - loading_since_ >= kLoadingNoticeMs) {
        viewer_.report(path_ + ": loading...");
        noticed_ = true;
      }
    }
  }

 private:
  void follow_size() {
    int rows = 0;
    int cols = 0;
    screen_.size(rows, cols);
    viewer_.resize(rows, cols);
  }

  // The keys the decoder has whole, to the viewer (Ctrl+S is no key here);
  // a sequence whose rest has not come in time is a lone Esc, or dropped.
  void hand_keys() {
    const std::int64_t now = terminal::monotonic_now_ms();
    while (auto k = decoder_.next(now)) {
      if (!k->pause) viewer_.key(k->code);
    }
  }

  // How long the wait may last: until the watch's next look, until a
  // sequence begun is taken as cut short, or until a load that goes on is
  // to be said.
  std::int64_t timeout(std::int64_t now) {
    std::int64_t timeout = watch_.timeout_ms(now);
    if (loading_since_ >= 0 && !noticed_) {
      const std::int64_t left = std::max<std::int64_t>(loading_since_ + kLoadingNoticeMs - now, 0);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (const std::int64_t left = decoder_.wait_ms(now); left >= 0) {
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
  }

  // Waits, then takes in the keys and the watch's events; false when the
  // terminal is gone.
  bool wait_and_take() {
    const terminal::FullScreen::Woken woken =
        screen_.wait({watch_.fd(), loader_.fd()}, timeout(terminal::monotonic_now_ms()));
    woke_ = terminal::monotonic_now_ms();
    if (woken.gone) return false;
    if (woken.keys) {
      std::string bytes;
      if (!screen_.read_keys(bytes)) return false;
      for (const char b : bytes) take_byte(b);
    }
    if (woken.other[0]) watch_.take_events(woke_);
    if (woken.other[1]) loaded();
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

  // The file changed: loaded on the load's thread (once the load that runs
  // is done, if one does), or here when no thread can be had.
  void reload() {
    if (loader_.busy()) {
      again_ = true;
      return;
    }
    if (loader_.start(path_, options_)) {
      loading_since_ = woke_;
      noticed_ = false;
      return;
    }
    const Fingerprint print = take_fingerprint(path_);
    Document fresh;
    std::string why;
    show(load(path_, fresh, why, options_), std::move(fresh), why, print);
  }

  void loaded() {
    Document fresh;
    std::string why;
    Fingerprint print;
    const bool ok = loader_.finish(fresh, why, print);
    loading_since_ = -1;
    show(ok, std::move(fresh), why, print);
    if (again_) {
      again_ = false;
      reload();
    }
  }

  void show(bool ok, Document fresh, const std::string& why, const Fingerprint& print) {
    if (ok) {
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
  terminal::TimedKeyDecoder decoder_;
  std::int64_t woke_ = 0;               // when the last wait ended
  BackgroundLoad loader_;
  std::int64_t loading_since_ = -1;  // when the load that runs began; -1: none runs
  bool noticed_ = false;             // the bottom row says it runs
  bool again_ = false;               // the file changed again while it ran
};

}  // namespace

std::optional<int> run_on_terminal(const std::string& path, Document doc, std::optional<std::size_t> open,
                                   int out_fd, const LoadOptions& options) {
  terminal::FullScreen screen(out_fd, kProgram);
  if (!screen.engaged()) return std::nullopt;
  TerminalLoop loop(screen, path, std::move(doc), open, options);
  loop.run();
  // The terminal first: a load that still runs is waited for after it.
  screen.restore();
  return kStatusOk;
}

}  // namespace tombrix::view
