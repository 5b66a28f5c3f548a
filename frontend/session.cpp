#include "frontend/session.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "terminal/terminal.h"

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

Session::Session(std::unique_ptr<terminal::Backend> backend)
    : backend_(std::move(backend)),
      console_(std::make_unique<console::Console>(backend_->display(), backend_->keys(), backend_->clock())) {
  console_->place_cursor(backend_->start_row(), backend_->start_col());
  backend_->attach(console_->screen());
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
    return 1;
  }

  int status = 0;
  try {
    if (program.main) program.main(*console_, files_);
  } catch (const console::ProgramEnd& program_end) {
    status = program_end.status;
  }
  end();
  return status;
}

void Session::end() {
  if (ended_) return;
  ended_ = true;
  files_.close_all();
  backend_->leave();
}

int run(const Program& program) {
  terminal::ignore_interrupts();
  terminal::end_by_signals(remove_temp_file);
  // A terminal that cannot place the cursor still gives the keys; the
  // screen is then shown as with no terminal.
  std::unique_ptr<terminal::Backend> backend = terminal::addresses_cursor(std::getenv("TERM"))
                                                   ? terminal::open_terminal()
                                                   : terminal::open_terminal_keys_only();
  if (!backend) backend = terminal::no_terminal();
  return Session(std::move(backend)).run(program);
}

}  // namespace tombrix::frontend
