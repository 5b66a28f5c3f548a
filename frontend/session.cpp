#include "frontend/session.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "console/terminal/terminal.h"

namespace tombrix::frontend {

Session::Session(std::unique_ptr<terminal::Backend> backend)
    : backend_(std::move(backend)),
      console_(std::make_unique<console::Console>(backend_->display(), backend_->keys(), backend_->clock())) {
  console_->place_cursor(backend_->start_row(), backend_->start_col());
  backend_->attach(console_->screen());
}

Session::~Session() { end(); }

int Session::run(const Program& program) {
  bool have_memory = false;
  try {
    have_memory = !program.obtain_memory || program.obtain_memory();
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
  // A terminal that cannot place the cursor still gives the keys; the
  // screen is then shown as with no terminal.
  std::unique_ptr<terminal::Backend> backend = terminal::addresses_cursor(std::getenv("TERM"))
                                                   ? terminal::open_terminal()
                                                   : terminal::open_terminal_keys_only();
  if (!backend) backend = terminal::no_terminal();
  return Session(std::move(backend)).run(program);
}

}  // namespace tombrix::frontend
