// The program's entry: the command-line words as the shell split them, the
// memory the compiler needs, then the main procedure in a run of its own.
#include <memory>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "frontend/frontend.h"
#include "frontend/session.h"

int main(int argc, char** argv) {
  using namespace tombrix;

  // Every word counts, an empty one included; none is an option.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

  std::unique_ptr<compiler::Workspace> workspace;
  frontend::Program program;
  program.obtain_memory = [&workspace] {
    workspace = std::make_unique<compiler::Workspace>();  // std::bad_alloc when it cannot be had
    return true;
  };
  program.open_files = compiler::kOpenFiles;
  program.main = [&workspace, &words](console::Console& con, fileio::Files& files) {
    frontend::TOMBRIX(con, files, *workspace, words);
  };
  return frontend::run(program);
}
