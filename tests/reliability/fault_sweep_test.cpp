// Every host call of every end-to-end flow made to fail in turn: each run must end without a crash, with the
// row model in step with the list after every gesture, with the connection either changed as the flow
// intends or left consistent, and with every reference given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "reliability_session.h"

namespace {

using reliability::FaultPlan;
using reliability::ModelSnapshot;
using reliability::Session;

// A, B and C on the connection C1. Lines: A 0 (a1 1, a2 2), B 3 (b1 4), C 5 (c1 6). A nests an aggregate,
// B's "TTRS" is single-valued, and C's values include the connection's own aggregate.
void BuildModel(qelhost::Model& model) {
  // The "aggCon" set here is also one of C's values below, so removing C must take its other
  // aggregate apart and still spare this one.
  model.Connection("C1").Products({"Housing", "Shaft"}).ConnectionAggregate("aggCon");
  model.Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[aggA [a1, aggA2 [a2]]]");
  model.Annotation("B", "MCXTPSFlagNote").Name("B").Ttrs("aggB [b1]");
  model.Annotation("C", "MCXTPSDimension").Int("DimensionType", 2).Name("C").Ttrs("[aggC [c1], aggCon]");
  // PartA is the part the generating flow picks, and generated dimensions are counted in it.
  model.Part("PartA").In("Housing");
}

// These indices follow from BuildModel: annotations and elements take a line, aggregates do not. A
// with a1 and a2 fills 0 to 2, B with b1 fills 3 and 4, so C is 5. Adding an element to A there
// shifts kLineB and kLineC by one.
constexpr int kLineA = 0;
constexpr int kLineA2 = 2;
constexpr int kLineB = 3;
constexpr int kLineC = 5;

// One run: the session, its fault plan and what went wrong.
class Run {
 public:
  explicit Run(long failAt) : plan(failAt) {}

  // True when no call was chosen to fail. In a faulted run it is false from the start, even before
  // the chosen call is reached, so every expectation in that run is relaxed.
  bool Clean() const { return plan.Target() == 0; }

  // A gesture that must be done when nothing fails; under a fault it may be refused.
  void Gesture(const qelhost::GestureResult& result, const char* what) {
    // A refusal counts only in a clean run, but the rows are compared either way: a refused
    // gesture must also leave the row model in step with the list.
    if (!result && Clean()) Problem(std::string(what) + " refused: " + result.message);
    CheckRows(what);
  }
  // The condition is evaluated by the caller first, so a command call passed as the argument has
  // already run when the rows are checked.
  void Expect(bool condition, const std::string& what) {
    if (!condition && Clean()) Problem(what);
    CheckRows(what.c_str());
  }
  void CheckRows(const char* after) {
    plan.Aside([&] {
      const std::string problem = session.RowProblem(!Clean());
      if (!problem.empty()) Problem(std::string("after ") + after + ": " + problem);
    });
  }
  void Problem(const std::string& text) { problems.push_back(text); }

  // The operation that was made to fail (after Finish), or "".
  std::string FailedOperation() const {
    // Calls are numbered from 1 and the vector from 0, so target 3 reads index 2. A target beyond
    // the recorded calls, such as 9 of 7, gives "".
    const long k = plan.Target();
    if (k <= 0 || k > static_cast<long>(plan.Operations().size())) return "";
    return plan.Operations()[static_cast<std::size_t>(k - 1)];
  }

  // Members are built in this order and destroyed in reverse, so the plan exists before the
  // session is made and outlives it.
  FaultPlan plan;
  Session session;
  std::vector<std::string> problems;
};

// Flows() fills this by position, so the field order matters. The gestures are called
// unconditionally and must be set; the outcome may be null.
struct Flow {
  const char* name;
  bool generateOffered;
  // The gestures after the command started.
  std::function<void(Run&)> gestures;
  // Annotations the flow takes out of the connection when nothing fails.
  std::vector<std::string> removed;
  // Further checks of the outcome, on the model before it goes.
  std::function<void(Run&)> outcome;
};

// GoogleTest finds this overload by argument lookup and prints the flow's name instead of the
// bytes of the struct.
void PrintTo(const Flow& flow, std::ostream* out) {
  *out << flow.name;
}

QELDlgMultiList* ListOf(Run& run) {
  return run.session.List();
}

// A is only selected and the menu is opened on C, yet Remove is expected to take both. Nothing may
// be deleted until OK, which the Cancel flow checks.
void RemoveAAndC(Run& run) {
  run.Gesture(qelhost::SelectLines(ListOf(run), {kLineA}), "select A");
  run.Gesture(qelhost::OpenContextualMenu(ListOf(run), kLineC), "menu on C");
  run.Gesture(qelhost::ClickMenuItem(ListOf(run), "TPSMCXEditionRemove"), "Remove");
}

const std::vector<Flow>& Flows() {
  // A function-local static is built on first use, so it is ready when the suite instantiation
  // asks for it during static initialisation.
  static const std::vector<Flow> flows = {
      {"List", false, [](Run&) {}, {}, nullptr},
      {"Rename",
       false,
       [](Run& run) {
         run.Gesture(qelhost::ClickLine(ListOf(run), kLineB, 2), "click B's name");
         run.Gesture(qelhost::Activate(ListOf(run), 2), "activate B's name");
         run.Gesture(qelhost::CommitCellEdit(ListOf(run), "Flag 1"), "commit the new name");
         run.Expect(run.session.command->OK(), "OK taken");
       },
       {},
       [](Run& run) {
         const std::string name = run.session.model->AttrString("B", "Name");
         // The && binds tighter than the conditional: a clean run accepts just "Flag 1", a faulted
         // one the new or the old name. An empty or partial name is a problem in both.
         if (run.Clean() ? name != "Flag 1" : name != "Flag 1" && name != "B")
           run.Problem("B is named \"" + name + "\"");
         if (run.session.model->AttrString("A", "Name") != "A") run.Problem("A lost its name");
       }},
      {"RemoveThenOK",
       false,
       [](Run& run) {
         RemoveAAndC(run);
         run.Expect(run.session.command->OK(), "OK taken");
       },
       {"A", "C"},
       [](Run& run) {
         // The connection's own aggregate stays whatever fails.
         if (run.session.model->IsDeleted("aggCon")) run.Problem("the connection aggregate was deleted");
         // Complete deletion is demanded only without a fault, since a failing call may leave part
         // of a tree behind.
         if (run.Clean()) {
           for (const char* id : {"aggA", "aggA2", "a1", "a2", "aggC", "c1"})
             if (!run.session.model->IsDeleted(id)) run.Problem(std::string(id) + " was not deleted");
         }
         for (const char* id : {"aggB", "b1"})
           if (run.session.model->IsDeleted(id)) run.Problem(std::string(id) + " of B was deleted");
       }},
      {"RemoveThenCancel",
       false,
       [](Run& run) {
         RemoveAAndC(run);
         run.Expect(run.session.command->Cancel(), "Cancel taken");
       },
       {},
       [](Run& run) {
         // This holds under every fault too: no single failing call may turn a cancelled removal
         // into a deletion.
         if (!run.session.model->Deletions().empty())
           run.Problem("Cancel deleted " + reliability::Join(run.session.model->Deletions()));
       }},
      {"SelectAndHighlight",
       false,
       [](Run& run) {
         run.Gesture(qelhost::SelectLines(ListOf(run), {kLineA2, kLineB}), "select a2 and B");
         run.Expect(!run.session.model->HighlightedPaths().empty(), "something highlighted");
         run.Gesture(qelhost::SelectLines(ListOf(run), {}), "select nothing");
         run.Expect(run.session.model->HighlightedPaths().empty(), "nothing highlighted");
         run.Expect(run.session.command->Cancel(), "Cancel taken");
       },
       {},
       nullptr},
      {"GenerateAndPick",
       true,
       [](Run& run) {
         run.Gesture(qelhost::OpenContextualMenu(ListOf(run), kLineA), "menu on A");
         run.Gesture(qelhost::ClickMenuItem(ListOf(run), "TPSMCXEditionGenerate"), "Generate");
         run.Expect(run.session.command->CurrentStateName() == "TPSMCXEditionGenerateState",
                    "in the generate state");
         run.Expect(run.session.Pick("PartA"), "pick taken");
         // The window is tested first because it may be null under a fault, and the sensitivity
         // would then be read through a null pointer.
         run.Expect(
             run.session.command->GetWindow() && run.session.command->GetWindow()->GetSensitivity() == 8,
             "sensitivity 8");
         run.Expect(run.session.command->OK(), "OK taken");
       },
       {},
       [](Run& run) {
         const std::size_t generated = run.session.model->GeneratedIn("PartA").size();
         // A clean run must generate exactly one dimension. Under a fault none or one is accepted,
         // and two is a problem in any run.
         if (run.Clean() ? generated != 1 : generated > 1)
           run.Problem(std::to_string(generated) + " dimensions generated");
       }},
      {"OK", false, [](Run& run) { run.Expect(run.session.command->OK(), "OK taken"); }, {}, nullptr},
      {"Cancel",
       false,
       [](Run& run) { run.Expect(run.session.command->Cancel(), "Cancel taken"); },
       {},
       nullptr},
  };
  return flows;
}

// Runs `flow` once with the `failAt`-th call failing (none for 0); returns its problems and, when asked,
// the operations of every call it counted.
std::vector<std::string> RunFlow(const Flow& flow, long failAt, std::vector<std::string>* operations) {
  reliability::ScopedVariable generate(reliability::kGenerateVariable, flow.generateOffered ? "1" : nullptr);
  qelhost::ClearDiagnosticLog();
  Run run(failAt);
  BuildModel(*run.session.model);
  // Taken before the command starts, as the state that the later comparison measures every
  // annotation against.
  const ModelSnapshot before = reliability::Snapshot(*run.session.model);

  // When the start fails under a fault the gestures are skipped, but all the checks further down
  // still apply.
  if (run.session.Start("C1")) {
    run.CheckRows("start");
    flow.gestures(run);
  } else if (run.Clean()) {
    run.Problem("the command did not start: " + run.session.startError);
  }
  // Ends the plan before its operations are read. Closing the session, the second snapshot and the
  // outcome checks come after it.
  run.plan.Finish();
  if (operations) *operations = run.plan.Operations();
  // Up to the failing call a run should repeat the clean one, so call k must occur. If it does
  // not, the flow is not repeatable and its passing would prove nothing.
  if (!run.Clean() && !run.plan.Reached()) run.Problem("the call to fail was never made");

  run.session.Close();
  if (qelhost::PendingDeletions() != 0) run.Problem("deletions still pending after the transaction");

  const ModelSnapshot after = reliability::Snapshot(*run.session.model);
  const std::string failed = run.FailedOperation();
  // The name of the failed operation decides which partial results are tolerated. If the owner
  // step fails, for instance, the annotation may stay owned with its values already gone. In a
  // clean run the name is "".
  const bool keptEmptied = reliability::OwnerStepCall(failed);
  const bool leftValues = reliability::LeftValuesCall(failed);
  if (const std::string problem = reliability::ConsistencyProblem(before, after, keptEmptied, leftValues);
      !problem.empty())
    run.Problem(problem);
  // What the flow does not choose is never touched; what it chooses is removed when nothing fails.
  for (const auto& [id, was] : before) {
    const bool chosen = std::find(flow.removed.begin(), flow.removed.end(), id) != flow.removed.end();
    // at() throws for a missing id, so the second snapshot must still hold annotations that were
    // taken out of the connection.
    const reliability::AnnotationState& now = after.at(id);
    if (!chosen && (now.owned != was.owned || now.ttrs != was.ttrs)) run.Problem(id + " was changed");
    if (chosen && run.Clean() && (now.owned || !now.ttrs.empty())) run.Problem(id + " was not removed");
  }
  if (flow.outcome) flow.outcome(run);
  // Reports are a problem only in a clean run, as a failing call may rightly produce one.
  if (run.Clean() && reliability::AssertionReports() != 0)
    run.Problem(std::to_string(reliability::AssertionReports()) + " assertion reports without a fault");
  if (!run.session.model->HighlightedPaths().empty() && !reliability::HighlightKeepingCall(failed))
    run.Problem("paths still highlighted after the command");

  // The model goes only after the outcome and highlight checks have read it, and before the
  // accounting, so that references it holds itself are not counted as kept.
  run.session.model.reset();
  if (const std::string problem = reliability::AccountingProblem(); !problem.empty())
    run.Problem("accounting: " + problem);
  return run.problems;
}

class FaultSweepTest : public qelhost::testing::QELHostTest, public ::testing::WithParamInterface<Flow> {};

// The clean run records the calls, then one run follows for each: 7 recorded calls make 8 runs.
// All of them share one fixture, so RunFlow has to set up and clear its own state.
TEST_P(FaultSweepTest, EveryRunWithOneFailingCallHolds) {
  const Flow& flow = GetParam();
  std::vector<std::string> operations;
  const std::vector<std::string> clean = RunFlow(flow, 0, &operations);
  ASSERT_TRUE(clean.empty()) << "the flow fails without any fault: " << reliability::Join(clean);
  const long calls = static_cast<long>(operations.size());
  // With no calls recorded the loop would not run and the final comparison, 0 with 0, would pass
  // without testing anything.
  ASSERT_GT(calls, 0);

  long held = 0;
  std::vector<std::string> failures;
  std::set<std::string> failedOperations;
  for (long k = 1; k <= calls; ++k) {
    const std::vector<std::string> problems = RunFlow(flow, k, nullptr);
    failedOperations.insert(operations[static_cast<std::size_t>(k - 1)]);
    if (problems.empty()) {
      // Only the first 20 failing runs are described, to keep the output readable; held still
      // counts every run, so the verdict is unaffected.
      ++held;
    } else if (failures.size() < 20) {
      std::string text =
          "call " + std::to_string(k) + " (" + operations[static_cast<std::size_t>(k - 1)] + "):";
      for (const std::string& problem : problems) text += "\n    " + problem;
      failures.push_back(text);
    }
  }
  std::printf("[ sweep    ] %s: %ld calls made to fail (%zu operations), %ld runs held\n", flow.name, calls,
              failedOperations.size(), held);
  RecordProperty("calls", std::to_string(calls));
  RecordProperty("held", std::to_string(held));
  // The streamed text is built only when the comparison fails.
  EXPECT_EQ(held, calls) << [&] {
    std::string text;
    for (const std::string& failure : failures) text += failure + "\n";
    return text;
  }();
}

// The flow name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Flows, FaultSweepTest, ::testing::ValuesIn(Flows()),
                         [](const ::testing::TestParamInfo<Flow>& flowInfo) {
                           return std::string(flowInfo.param.name);
                         });

}  // namespace
