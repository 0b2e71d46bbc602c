/*
 * Times a replay by tab-separated rows, each measured from the end of the mark before it, and
 * names the row of a gesture.
 */
#include "command/PhaseTimes.h"

#include <sys/resource.h>

#include <string>

namespace qelapp {

PhaseTimes::PhaseTimes(std::ostream& out, std::ostream& transcript)
    : out_(out), transcript_(transcript), last_(std::chrono::steady_clock::now()) {}

void PhaseTimes::Mark(std::string_view phase) {
  transcript_.flush();
  const auto now = std::chrono::steady_clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  out_ << phase << '\t' << std::chrono::duration<double>(now - last_).count() << '\t' << usage.ru_maxrss
       << '\n';
  out_.flush();
  // Read anew once the row is flushed, so that writing it counts for no phase.
  last_ = std::chrono::steady_clock::now();
}

std::string GesturePhase(int line, std::string_view source) {
  return "gesture " + std::to_string(line) + " " + std::string(source.substr(0, source.find(' ')));
}

}  // namespace qelapp
