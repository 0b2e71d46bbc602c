// The wall-clock time and peak memory of each phase of a replay, for `qelhost replay --times FILE`: what
// the user waits for at each step, measured by the program itself.
#pragma once

#include <chrono>
#include <ostream>
#include <string_view>

namespace qelapp {

class PhaseTimes {
 public:
  // One line a phase into `out`: its name, the seconds since the mark before (or since this was made) and
  // the process's peak resident memory so far, in KiB, separated by tabs. `transcript` is flushed before
  // each mark, so that a phase counts the writing of what it printed.
  PhaseTimes(std::ostream& out, std::ostream& transcript);
  void Mark(std::string_view phase);

 private:
  std::ostream& out_;
  std::ostream& transcript_;
  std::chrono::steady_clock::time_point last_;
};

// The name of a gesture's phase: "gesture LINE WORD", WORD the gesture's first word in the journal.
std::string GesturePhase(int line, std::string_view source);

}  // namespace qelapp
