// Scripted console operations on the real terminal, for the end-to-end
// tests. The first argument chooses the script:
//
//   lines N        N console lines "line 1" ... "line N"
//   say TEXT       the console line "name: TEXT" (any bytes)
//   keys           every key taken by a key wait without limit shown as a
//                  console line "key CODE", until "q" (or "N", which a wait
//                  takes once standard input has ended)
//   ticker         "tick N last K" on row 1, a break-key check and a key wait
//                  of 0.05 s in a loop; keys taken are shown as "key CODE"
//                  lines; ends on "q"
//   bell           a console line holding the bell
//   fill           a distinct character in every cell, then the cursor to
//                  row 24, column 79
//   nomem          memory cannot be had (obtain_memory false)
//   nomem-throw    memory cannot be had (std::bad_alloc)
//   bigmem         obtains 512 MB up front (fails under an address-space limit)
//   throw          the program throws an exception that is not ProgramEnd
//
// The running procedure is DEMO, with statement line numbers set in the loops.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "frontend/session.h"

namespace tombrix::test {
namespace {

using console::Console;
using console::ProcGuard;

void ticker(Console& con) {
  ProcGuard proc(con, "DEMO");
  con.CON_LINE("ticking");
  for (long tick = 1;; ++tick) {
    proc.line(7);
    con.KEY_POLL();
    con.CON_SAY(1, 0, "tick " + std::to_string(tick) + " last " + std::to_string(con.KEY_LAST()) + "   ");
    proc.line(9);
    std::int16_t key = con.KEY_WAIT(0.05);
    if (key != 0) con.CON_LINE("key " + std::to_string(key));
    if (key == 'q') return;
  }
}

void keys(Console& con) {
  ProcGuard proc(con, "DEMO");
  con.CON_LINE("ready");
  for (;;) {
    proc.line(3);
    std::int16_t key = con.KEY_WAIT(0);
    con.CON_LINE("key " + std::to_string(key));
    if (key == 'q' || key == 'N') return;
  }
}

// The script named by the first argument, run as the program's main
// procedure.
int run_demo(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  std::string arg = argc > 2 ? argv[2] : "";
  std::unique_ptr<char[]> memory;

  frontend::Program program;
  program.obtain_memory = [&] {
    if (mode == "nomem") return false;
    if (mode == "nomem-throw") throw std::bad_alloc();
    if (mode == "bigmem") {
      memory.reset(new (std::nothrow) char[512u << 20]);
      return memory != nullptr;
    }
    return true;
  };
  program.main = [&](Console& con, fileio::Files&) {
    if (mode == "lines") {
      for (int i = 1; i <= std::atoi(arg.c_str()); ++i) con.CON_LINE("line " + std::to_string(i));
    } else if (mode == "say") {
      con.CON_LINE("name: " + arg);
    } else if (mode == "keys") {
      keys(con);
    } else if (mode == "ticker") {
      ticker(con);
    } else if (mode == "bell") {
      con.CON_LINE("ding\a");
    } else if (mode == "fill") {
      for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) row += static_cast<char>('A' + (r + c) % 26);
        con.CON_SAY(r, 0, row);
      }
      con.CON_SAY(24, 79, "!");
    } else if (mode == "throw") {
      con.CON_LINE("about to fail");
      throw std::runtime_error("demo failure");
    }
    con.PROG_END();
  };
  return frontend::run(program);
}

}  // namespace
}  // namespace tombrix::test

int main(int argc, char** argv) { return tombrix::test::run_demo(argc, argv); }
