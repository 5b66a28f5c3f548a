// What the console runs on: a display, a source of keys and a clock, chosen
// once at the program's entry (the real terminal, the terminal for its keys
// only, or no terminal at all), with the last thing each must do when the
// run is over.
#pragma once

#include "console/console.h"

namespace tombrix::terminal {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual console::Display& display() = 0;
  virtual console::KeySource& keys() = 0;
  virtual console::Clock& clock() = 0;
  // Where the console's cursor stands when the run begins.
  virtual int start_row() const = 0;
  virtual int start_col() const = 0;
  // The console's screen, once the console exists: read to redraw it (after
  // a resize or a continue) and at the end.
  virtual void attach(const console::Screen& screen) = 0;
  // The run is over: the terminal left as it was found, or the screen
  // printed. Once; later calls do nothing.
  virtual void leave() = 0;

  // Whether someone watches the screen as it changes (it is drawn on a
  // terminal): only then do the pauses after each help block wait.
  virtual bool watched() const { return true; }
  // Whether the screen is drawn on the terminal that standard error goes
  // to: a report there would land in the middle of the screen.
  virtual bool drawn_on_stderr() const { return false; }
  // Whether nothing of the screen is ever shown (a batch run): warnings
  // then go to standard error too.
  virtual bool silent() const { return false; }
  // The system's error number that kept the screen printed on standard
  // output from getting there (a full device, an I/O error), 0 when it got
  // there or nobody took it (a pipe whose reader is gone, a closed output).
  virtual int output_error() const { return 0; }
};

}  // namespace tombrix::terminal
