// `qelhost replay --times FILE`: one line a phase, in the order the user waits for them, and nothing else
// changed by it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace {

using apptest::ReadText;
using apptest::RunResult;
using apptest::WriteText;

// Runs the built program's replay command on copies of the example document and checks the
// tab-separated times file it writes. ReadPhases turns that file into Phase records, which the
// tests compare by name, order and value. One test covers a complete replay against the same
// replay without times, the other a journal that stops early and a times path that cannot be
// opened.
class ReplayTimesTest : public apptest::ScratchTest {};

struct Phase {
  std::string name;
  // Stays at -1 when a line has no tab, so the checks against 0 fail on a malformed line.
  double seconds = -1;
  long peakKiB = -1;
};

std::vector<Phase> ReadPhases(const std::string& text) {
  std::vector<Phase> phases;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Phase phase;
    // Phase names contain spaces ("gesture 2 select"), so the name is read up to the tab and only
    // the numbers by whitespace.
    std::getline(fields, phase.name, '\t');
    fields >> phase.seconds >> phase.peakKiB;
    phases.push_back(phase);
  }
  return phases;
}

TEST_F(ReplayTimesTest, EachPhaseHasALineWithItsSecondsAndThePeakMemorySoFar) {
  CopyExample();
  CopyExample("plain.json");
  WriteText(Path("j"), "# remove two\nselect\nmenu 0\n\nclick TPSMCXEditionRemove\nmenu 3\nclose-menu\nok\n");
  const RunResult timed = Qel("replay doc.json j --out timed.json --times times.tsv");
  ASSERT_EQ(timed.code, 0) << timed.err;

  const std::vector<Phase> phases = ReadPhases(ReadText(Path("times.tsv")));
  std::vector<std::string> names;
  for (const Phase& phase : phases) names.push_back(phase.name);
  EXPECT_EQ(names, (std::vector<std::string>{"load", "journal", "open", "gesture 2 select", "gesture 3 menu",
                                             "gesture 5 click", "gesture 6 menu", "gesture 7 close-menu",
                                             "gesture 8 ok", "finish", "teardown"}));
  long peak = 0;
  for (const Phase& phase : phases) {
    EXPECT_GE(phase.seconds, 0) << phase.name;
    // The peak so far never goes down.
    EXPECT_GE(phase.peakKiB, peak) << phase.name;
    peak = phase.peakKiB;
  }
  EXPECT_GT(peak, 0);

  // The times change nothing else: the same transcript, the same saved document, nothing on stderr.
  const RunResult plain = Qel("replay plain.json j --out plain-saved.json");
  ASSERT_EQ(plain.code, 0) << plain.err;
  std::string expected = plain.out;
  // Order matters: "plain-saved.json" becomes "doc-saved.json" here, then "timed.json" below,
  // while "plain.json" ends as "doc.json".
  for (std::size_t at; (at = expected.find("plain")) != std::string::npos;) expected.replace(at, 5, "doc");
  for (std::size_t at; (at = expected.find("doc-saved")) != std::string::npos;)
    expected.replace(at, 9, "timed");
  EXPECT_EQ(timed.out, expected);
  EXPECT_EQ(timed.err, "");
  EXPECT_EQ(ReadText(Path("timed.json")), ReadText(Path("plain-saved.json")));
}

TEST_F(ReplayTimesTest, AJournalThatStopsKeepsThePhasesDoneAndATimesFileThatCannotBeWrittenStopsFirst) {
  CopyExample();
  // The second line fails, so neither it, "ok" nor "finish" gets a phase, yet "teardown" does.
  WriteText(Path("j"), "select 1\nmenu 99\nok\n");
  RunResult run = Qel("replay doc.json j --times times.tsv");
  EXPECT_EQ(run.code, 66);
  std::vector<std::string> names;
  for (const Phase& phase : ReadPhases(ReadText(Path("times.tsv")))) names.push_back(phase.name);
  EXPECT_EQ(names, (std::vector<std::string>{"load", "journal", "open", "gesture 1 select", "teardown"}));

  // The folder "missing" is never created; the empty output below shows that no transcript was
  // printed.
  run = Qel("replay doc.json j --times missing/times.tsv");
  EXPECT_EQ(run.code, 73);
  EXPECT_EQ(run.err, "qelhost: cannot write the times missing/times.tsv\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
