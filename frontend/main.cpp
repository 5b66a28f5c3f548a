// The program's entry: the command line read, --help and --version
// answered at once, then the memory the compiler needs and the main
// procedure in a run of its own.
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_source.h"
#include "compiler/utf8_text.h"
#include "fileio/fileio.h"
#include "frontend/command_line.h"
#include "frontend/frontend.h"
#include "frontend/session.h"
#include "util/diagnostic.h"
#include "util/write_all.h"

namespace {

// All of `text` on `fd`; true when it went out whole.
bool say(int fd, std::string_view text) {
  return tombrix::util::write_all(text.data(), text.size(), [fd](const char* data, std::size_t size, std::size_t) {
           return ::write(fd, data, size);
         }) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tombrix;

  const frontend::CommandLine line = frontend::read_command_line(argc, argv);
  switch (line.action) {
    case frontend::CommandLine::Action::kHelp:
      return say(1, frontend::help_text()) ? kStatusOk : kStatusError;
    case frontend::CommandLine::Action::kVersion:
      return say(1, frontend::version_text()) ? kStatusOk : kStatusError;
    case frontend::CommandLine::Action::kWrong:
      say(2, util::program_diagnostic(compiler::kProgram, line.complaint) +
                 "\nTry 'tombrix --help' for more information.\n");
      return kStatusUsage;
    case frontend::CommandLine::Action::kRun:
      break;
  }

  std::unique_ptr<compiler::Workspace> workspace;
  frontend::Program program;
  program.obtain_memory = [&workspace] {
    workspace = std::make_unique<compiler::Workspace>();  // std::bad_alloc when it cannot be had
    return true;
  };
  program.open_files = compiler::kOpenFiles;
  frontend::RunMode mode;
  mode.batch = line.batch;
  mode.utf8 = line.utf8;
  // With --utf8 the text file, found by its name as the file layer finds
  // it, reads as its conversion; the findings are reported once the run
  // has ended and the terminal is as it was.
  compiler::Utf8FindingList findings;
  std::unique_ptr<compiler::Utf8Source> source;
  if (line.utf8 && !line.words.empty()) {
    compiler::Utf8Options options;
    options.translit = line.translit;
    source = std::make_unique<compiler::Utf8Source>(fileio::real_system(), fileio::resolve_name(line.words[0]),
                                                    options, &findings);
    program.system = source.get();
  }
  mode.strict = line.strict;
  program.main = [&workspace, &line, mode](console::Console& con, fileio::Files& files) {
    frontend::TOMBRIX(con, files, *workspace, line.words, mode);
  };
  int status = frontend::run(program, mode.batch);
  if (source) {
    say(2, findings.diagnostics(compiler::kProgram, line.words[0]));
    // An error among them always fails the run, however it ended.
    if (findings.errors > 0 && status == kStatusOk) status = kStatusError;
  }
  return status;
}
