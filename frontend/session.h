// The whole run of the program, owned in one place: the backend chosen at
// the entry (display, keys, clock), the console on it and the open files.
// The program end is caught here; the owner then closes the files left open
// and leaves the backend, each once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "terminal/backend.h"
#include "fileio/fileio.h"

namespace tombrix::frontend {

struct Program {
  // Obtains the memory the program needs to run at all; returns false (or
  // throws std::bad_alloc) when it cannot be had.
  std::function<bool()> obtain_memory;
  // How many files the program has open at once: their buffers are part of
  // that memory, obtained with it.
  std::size_t open_files = 0;
  // The operating system as the program's files see it (nullptr: the real
  // one). Not owned.
  fileio::System* system = nullptr;
  // The program itself; ends by returning or by throwing console::ProgramEnd.
  std::function<void(console::Console&, fileio::Files&)> main;
};

// Keeps the name of the help file's temporary file where the handler of
// the ending signals finds it and removes the file (see
// terminal::end_by_signals), and holds those signals back while it changes.
// A wait for another run's copy into the help file goes to `on_wait`.
class TempFileRemoval final : public fileio::TempFileWatch {
 public:
  void hold() override;
  void release() override;
  void created(std::string_view path) override;
  void gone() override;
  void waiting(std::string_view name) override;

  std::function<void(std::string_view name)> on_wait;
};

class Session {
 public:
  // The console on the backend, its cursor where the backend found it.
  explicit Session(std::unique_ptr<terminal::Backend> backend, fileio::System& system = fileio::real_system());
  ~Session();  // end()
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  console::Console& con() { return *console_; }
  fileio::Files& files() { return files_; }

  // Obtains the memory ("Not enough memory" and status 1 when it cannot be
  // had), runs the program until it returns or ends the program, then
  // end(). Returns the exit status.
  int run(const Program& program);
  // Closes every file left open and leaves the backend; once.
  void end();

 private:
  // The ending's diagnostic on standard error (its lines formed as
  // util/diagnostic.h says), where the console does not show it already.
  void report(int status, std::string_view diagnostic);
  // One line on standard error when the screen printed on standard output
  // could not be written there (see terminal::Backend::output_error).
  void report_output_error();
  // Says that the run waits for another run's copy into the help file
  // `name`: on standard error, or on the console where that is drawn on
  // standard error's terminal (a line there would land in the middle of
  // the screen).
  void report_wait(std::string_view name);

  std::unique_ptr<terminal::Backend> backend_;
  std::unique_ptr<console::Console> console_;
  TempFileRemoval temp_file_removal_;
  fileio::Files files_;
  bool ended_ = false;
};

// The program's process policy: interrupt requests made harmless, every
// ending signal (SIGTERM, SIGHUP, the faults and the others) leaving the
// terminal restored and no unfinished help file, SIGPIPE and SIGXFSZ
// ignored, the real
// terminal when the process has one (for its keys only when TERM says it
// cannot place the cursor) and no terminal otherwise, then the run.
// `silent`: no terminal and nothing printed (a batch run). Returns the
// process exit status.
int run(const Program& program, bool silent = false);

}  // namespace tombrix::frontend
