// The progress line of long work: when it shows, what it says, how often it changes and that it is erased.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "io/Progress.h"
#include "qelhost/Model.h"

namespace {

using qelapp::Progress;
using std::chrono::milliseconds;

class ProgressTest : public qelhost::testing::QELHostTest {
 protected:
  // A progress on a clock the test moves, and the lines it showed ("" when it erased the line).
  Progress Make() {
    return Progress(
        "loading doc.json", [this](const std::string& line) { lines.push_back(line); },
        [this] { return now; });
  }
  void After(milliseconds elapsed) { now += elapsed; }

  Progress::Clock::time_point now{};
  std::vector<std::string> lines;
};

// One step of work: the time passes, then `done` units of the phase are done (or the work finishes).
struct Step {
  int atMs;        // since the progress was made
  long long done;  // -1: Finish()
};

struct ProgressCase {
  const char* name;
  long long total;  // of the one phase
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<ProgressCase>& ProgressCases() {
  static const std::vector<ProgressCase> cases = {
      // Work that ends within the delay shows nothing, not even an erasure.
      {"QuickWorkShowsNothing", 100, {{0, 10}, {500, 50}, {999, 100}, {999, -1}}, {}},
      {"ShowsOnceTheDelayHasPassed",
       200,
       {{999, 50}, {1000, 100}, {1200, 150}, {1300, -1}},
       {"loading doc.json: checking 50%", "loading doc.json: checking 75%", ""}},
      // Within the interval after a line, the next update waits.
      {"UpdatesAtMostEveryInterval",
       100,
       {{1000, 10}, {1099, 20}, {1100, 30}, {1150, 40}, {1250, 50}},
       {"loading doc.json: checking 10%", "loading doc.json: checking 30%", "loading doc.json: checking 50%",
        ""}},
      {"ShareIsCappedAtTheWhole",
       3,
       {{2000, 3}, {2200, 7}},
       {"loading doc.json: checking 100%", "loading doc.json: checking 100%", ""}},
      {"PhaseWithoutTotalShowsNoShare", 0, {{1500, 1}}, {"loading doc.json: checking", ""}},
      // The share rounds down: 99.9% is not done.
      {"ShareRoundsDown", 1000, {{1000, 999}}, {"loading doc.json: checking 99%", ""}},
  };
  return cases;
}

class ProgressCaseTest : public ProgressTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressCaseTest, ShowsTheLinesExpected) {
  const ProgressCase& c = GetParam();
  {
    Progress progress = Make();
    progress.Phase("checking", static_cast<std::uint64_t>(c.total));
    int at = 0;
    for (const Step& step : c.steps) {
      After(milliseconds(step.atMs - at));
      at = step.atMs;
      if (step.done < 0)
        progress.Finish();
      else
        progress.Advance(static_cast<std::uint64_t>(step.done));
    }
  }  // the end of the work erases what is shown
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressCaseTest, ::testing::ValuesIn(ProgressCases()),
                         [](const ::testing::TestParamInfo<ProgressCase>& param) {
                           return param.param.name;
                         });

TEST_F(ProgressTest, ANewPhaseShowsAtOnceWhenTheDelayIsPast) {
  Progress progress = Make();
  progress.Phase("parsing");
  After(milliseconds(1500));
  progress.Phase("checking", 10);
  After(milliseconds(150));
  progress.Phase("saving", 4);
  progress.Advance(1);  // within the interval
  After(milliseconds(100));
  progress.Advance(2);
  progress.Finish();
  progress.Finish();  // erased once only
  EXPECT_EQ(lines, (std::vector<std::string>{"loading doc.json: checking 0%", "loading doc.json: saving 0%",
                                             "loading doc.json: saving 50%", ""}));
}

TEST_F(ProgressTest, AMovedProgressErasesItsLineOnce) {
  {
    Progress first = Make();
    first.Phase("checking", 2);
    After(milliseconds(1000));
    first.Advance(1);
    Progress second = std::move(first);
    second.Advance(2);  // within the interval
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"loading doc.json: checking 50%", ""}));
}

TEST_F(ProgressTest, NoSinkShowsNothing) {
  Progress progress;  // as OnTerminal gives when standard error is no terminal
  progress.Phase("checking", 10);
  progress.Advance(10);
  progress.Finish();
  EXPECT_TRUE(lines.empty());
}

// The loader, the model and the save report their phases on the progress they are given, each share
// growing to the whole, and nothing is left on the line.
TEST_F(ProgressTest, LoadingBuildingAndSavingReportTheirPhases) {
  const std::string text = qelapp::Serialize(qelapp::GenerateDocument(20, 3));
  // Every look at the clock is a second later: each update shows, unless within the interval.
  Progress progress(
      "doc", [this](const std::string& line) { lines.push_back(line); },
      [this] { return now += milliseconds(1000); });
  const qelapp::Document document = qelapp::ParseDocument(text, "doc", &progress);
  qelhost::Model model;
  qelapp::BuildModel(document, model, &progress);
  qelapp::Serialize(qelapp::UpdatedDocument(document, model), &progress);
  progress.Finish();

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");
  std::vector<std::string> phases;
  std::string last;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_TRUE(line.starts_with("doc: ")) << line;
    const std::size_t percent = line.rfind(' ');
    const std::string phase = line.substr(5, line.ends_with("%") ? percent - 5 : std::string::npos);
    if (phases.empty() || phases.back() != phase) {
      if (!last.empty()) {
        EXPECT_TRUE(last.ends_with(" 100%")) << last;
      }
      phases.push_back(phase);
    } else if (!last.empty()) {
      EXPECT_LE(std::stoi(last.substr(last.rfind(' ') + 1)), std::stoi(line.substr(percent + 1))) << line;
    }
    last = line.ends_with("%") ? line : "";
  }
  EXPECT_TRUE(last.ends_with(" 100%")) << last;
  EXPECT_EQ(phases, (std::vector<std::string>{"parsing", "checking", "building the model", "saving"}));
}

}  // namespace
