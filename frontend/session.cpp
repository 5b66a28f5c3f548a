#include "frontend/session.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "terminal/terminal.h"
#include "util/diagnostic.h"
#include "util/write_all.h"

namespace tombrix::frontend {
namespace {

// The help file's temporary file as a signal handler sees it: its name in a
// static buffer and a flag, both changed only while the ending signals are
// held back.
char g_temp_name[PATH_MAX + 1];
volatile sig_atomic_t g_temp_exists = 0;

// The last words of a process ended by a signal: an unfinished help file
// goes, so an old one under its name stays as it was.
void remove_temp_file() {
  if (g_temp_exists) ::unlink(g_temp_name);
}

}  // namespace

void TempFileRemoval::hold() { terminal::hold_ending_signals(true); }
void TempFileRemoval::release() { terminal::hold_ending_signals(false); }

void TempFileRemoval::created(std::string_view path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(g_temp_name, path.data(), path.size());
  g_temp_name[path.size()] = 0;
  g_temp_exists = 1;
}

void TempFileRemoval::gone() { g_temp_exists = 0; }

void TempFileRemoval::waiting(std::string_view name) {
  if (on_wait) on_wait(name);
}

Session::Session(std::unique_ptr<terminal::Backend> backend, fileio::System& system)
    : backend_(std::move(backend)),
      console_(std::make_unique<console::Console>(backend_->display(), backend_->keys(), backend_->clock())),
      files_(system) {
  console_->place_cursor(backend_->start_row(), backend_->start_col());
  console_->set_timed_waits(backend_->watched());
  backend_->attach(console_->screen());
  temp_file_removal_.on_wait = [this](std::string_view name) { report_wait(name); };
  files_.set_watch(&temp_file_removal_);
}

Session::~Session() { end(); }

int Session::run(const Program& program) {
  bool have_memory = false;
  try {
    have_memory = !program.obtain_memory || program.obtain_memory();
    if (have_memory) files_.reserve_buffers(program.open_files);
  } catch (const std::bad_alloc&) {
    have_memory = false;
  }
  if (!have_memory) {
    console_->write_at_cursor("Not enough memory\r\n");
    end();
    // Nothing more to allocate here: the line is written as it stands.
    if (!backend_->drawn_on_stderr()) {
      constexpr std::string_view kLine = "tombrix: Not enough memory\n";
      util::write_all(kLine.data(), kLine.size(), [](const char* data, std::size_t size, std::size_t) {
        return ::write(2, data, size);
      });
    }
    return kStatusError;
  }

  int status = 0;
  std::string diagnostic;
  try {
    if (program.main) program.main(*console_, files_);
  } catch (const console::ProgramEnd& program_end) {
    status = program_end.status;
    diagnostic = program_end.diagnostic;
  }
  end();
  report(status, diagnostic);
  report_output_error();
  return status;
}

void Session::report_output_error() {
  // The help file's status stands; the line only says where the screen went.
  const int error = backend_->output_error();
  if (error == 0) return;
  const std::string line =
      std::string("tombrix: standard output: the screen could not be written: ") + std::strerror(error) + "\n";
  util::write_all(line.data(), line.size(), [](const char* data, std::size_t size, std::size_t) {
    return ::write(2, data, size);
  });
}

void Session::report_wait(std::string_view name) {
  const std::string words = util::escaped(name) + ": another run is copying into this help file; waiting until it is done";
  if (backend_->drawn_on_stderr()) {
    // A line of its own below what stands there, as the console's lines
    // are written; the messages after it follow below.
    console_->write_at_cursor("\r\n" + words);
    return;
  }
  const std::string line = "tombrix: " + words + "\n";
  util::write_all(line.data(), line.size(), [](const char* data, std::size_t size, std::size_t) {
    return ::write(2, data, size);
  });
}

void Session::report(int status, std::string_view diagnostic) {
  // Errors where the console is not seen on standard error's terminal;
  // warnings only when the console is not seen at all. After the end, so
  // the line follows the restored terminal or the printed screen.
  if (diagnostic.empty()) return;
  if (status == kStatusOk ? !backend_->silent() : backend_->drawn_on_stderr()) return;
  std::string lines(diagnostic);
  lines += '\n';
  util::write_all(lines.data(), lines.size(), [](const char* data, std::size_t size, std::size_t) {
    return ::write(2, data, size);
  });
}

void Session::end() {
  if (ended_) return;
  ended_ = true;
  files_.close_all();
  backend_->leave();
}

int run(const Program& program, bool silent) {
  terminal::ignore_interrupts();
  terminal::end_by_signals(remove_temp_file);
  // A terminal that cannot place the cursor still gives the keys; the
  // screen is then shown as with no terminal. A silent run touches no
  // terminal at all.
  std::unique_ptr<terminal::Backend> backend;
  if (silent) {
    backend = terminal::silent();
  } else {
    backend = terminal::addresses_cursor(std::getenv("TERM")) ? terminal::open_terminal("tombrix")
                                                              : terminal::open_terminal_keys_only("tombrix");
  }
  if (!backend) backend = terminal::no_terminal();
  return Session(std::move(backend), program.system != nullptr ? *program.system : fileio::real_system())
      .run(program);
}

}  // namespace tombrix::frontend
