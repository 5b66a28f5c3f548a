// The exit statuses of tombrix, tombrix-dump and tombrix-view: one meaning
// each, the same in every program. A program ended by a signal ends by that
// signal instead (the shell shows 128 plus its number).
#pragma once

namespace tombrix {

enum ExitStatus : int {
  kStatusOk = 0,       // done as asked (tombrix: the help file was created)
  kStatusError = 1,    // a file, a text, memory or an output failed the run
  kStatusUsage = 2,    // a wrong command line
  kStatusStopped = 3,  // tombrix: ended at the user's request
};

}  // namespace tombrix
