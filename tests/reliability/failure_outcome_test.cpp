// What chosen host failures must lead to, exactly: the assertion reports they produce and what they leave
// in the connection and on the page. Includes the failures that used to lose or destroy data.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "QELETPSMCXEditionDlg.h"
#include "e2e_command_fixture.h"
#include "qelhost/DialogDriver.h"

namespace {

// The module is linked in. A 0-2 (a1, a2), B 3-4 (b1), C 5-6 (c1); C's values include the connection's own
// aggregate.
class FailureOutcomeTest : public e2e::CommandTest {
 public:
  void SetUp() override {
    CommandTest::SetUp();
    model->Connection("C1").Products({"Housing"}).ConnectionAggregate("aggCon");
    model->Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[aggA [a1, a2]]");
    model->Annotation("B", "MCXTPSFlagNote").Name("B").Ttrs("aggB [b1]");
    model->Annotation("C", "MCXTPSText").Name("C").Ttrs("[aggC [c1], aggCon]");
    model->Part("PartA").In("Housing");
  }
  bool StartLinked() { return Start("C1", ""); }
};

// Editing a name whose cell cannot be read back leaves the annotation's name as it was.
struct RenameCase {
  const char* label;
  bool readFails;
  const char* expectedName;
};

void PrintTo(const RenameCase& c, std::ostream* out) {
  *out << c.label;
}

class RenameReadTest : public FailureOutcomeTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameReadTest, NameIsWrittenOnlyFromACellThatWasRead) {
  ASSERT_TRUE(StartLinked());
  ASSERT_TRUE(qelhost::ClickLine(List(), 3, 2));
  ASSERT_TRUE(qelhost::Activate(List(), 2));
  if (GetParam().readFails) qelhost::InjectFault("QELDlgMultiList::GetColumnItem");
  ASSERT_TRUE(qelhost::CommitCellEdit(List(), "Flag 1"));
  qelhost::ClearFaults();
  EXPECT_EQ(model->AttrString("B", "Name"), GetParam().expectedName);
  EXPECT_EQ(AssertionCount(), 0);
  ASSERT_TRUE(command->OK());
  EXPECT_EQ(model->AttrString("B", "Name"), GetParam().expectedName);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameReadTest,
                         ::testing::Values(RenameCase{"CellRead", false, "Flag 1"},
                                           RenameCase{"CellUnreadable", true, "B"}),
                         [](const ::testing::TestParamInfo<RenameCase>& c) {
                           return std::string(c.param.label);
                         });

TEST_F(FailureOutcomeTest, UnknownConnectionAggregateDeletesNothingAndKeepsTheAnnotation) {
  ASSERT_TRUE(StartLinked());
  ASSERT_TRUE(qelhost::OpenContextualMenu(List(), 5));
  ASSERT_TRUE(qelhost::ClickMenuItem(List(), "TPSMCXEditionRemove"));
  qelhost::InjectFault("QELIMCXConnection::GetConnectionAggregate");
  ASSERT_TRUE(command->OK());
  qelhost::ClearFaults();
  // The connection's own aggregate might have been any of C's values: none is touched.
  EXPECT_FALSE(model->IsDeleted("aggCon"));
  EXPECT_FALSE(model->IsDeleted("aggC"));
  EXPECT_TRUE(model->Deletions().empty());
  EXPECT_TRUE(model->IsOwned("C"));
  EXPECT_EQ(model->AttrValues("C", "TTRS"), (std::vector<std::string>{"aggC", "aggCon"}));
  ASSERT_EQ(AssertionCount(), 1);
  EXPECT_NE(DiagnosticTexts().back().find(">> ASSERTION FAILED ON POINTER :  [File: "), std::string::npos);
}

TEST_F(FailureOutcomeTest, ConnectionWithoutItsOwnAggregateStillHasEveryValueDeleted) {
  model->Connection("C1").ConnectionAggregate("");
  ASSERT_TRUE(StartLinked());
  ASSERT_TRUE(qelhost::OpenContextualMenu(List(), 5));
  ASSERT_TRUE(qelhost::ClickMenuItem(List(), "TPSMCXEditionRemove"));
  ASSERT_TRUE(command->OK());
  EXPECT_TRUE(model->IsDeleted("aggC"));
  EXPECT_TRUE(model->IsDeleted("aggCon"));
  EXPECT_FALSE(model->IsOwned("C"));
  EXPECT_EQ(AssertionCount(), 0);
}

// One failing call of a given operation at a chosen point, and what must follow.
struct OutcomeCase {
  const char* label;
  const char* operation;
  int nth;
  bool generate;     // the flow generates into PartA instead of removing C
  bool beforeStart;  // armed before the command starts (else before the flow's last gesture)
  int reports;
  int lines;              // list lines after the start
  bool cOwned;            // after OK
  bool cTtrsKept;         // C's "TTRS" unchanged
  std::size_t generated;  // dimensions in PartA
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.label;
}

class OutcomeTableTest : public FailureOutcomeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTableTest, ReportsAndLeavesWhatItsHandlingSays) {
  const OutcomeCase& c = GetParam();
  e2e::ScopedVariable variable(e2e::kGenerateVariable, c.generate ? "1" : nullptr);
  if (c.beforeStart) qelhost::InjectFault(c.operation, c.nth);
  ASSERT_TRUE(StartLinked());
  EXPECT_EQ(List()->GetLineCount(), c.lines);
  if (c.lines == 7) {
    if (c.generate) {
      ASSERT_TRUE(qelhost::OpenContextualMenu(List(), 5));
      ASSERT_TRUE(qelhost::ClickMenuItem(List(), "TPSMCXEditionGenerate"));
      if (!c.beforeStart) qelhost::InjectFault(c.operation, c.nth);
      EXPECT_TRUE(Pick("PartA"));
    } else {
      ASSERT_TRUE(qelhost::OpenContextualMenu(List(), 5));
      ASSERT_TRUE(qelhost::ClickMenuItem(List(), "TPSMCXEditionRemove"));
      if (!c.beforeStart) qelhost::InjectFault(c.operation, c.nth);
    }
  }
  ASSERT_TRUE(command->OK());
  qelhost::ClearFaults();
  EXPECT_EQ(AssertionCount(), c.reports) << [] {
    std::string texts;
    for (const std::string& text : DiagnosticTexts()) texts += text;
    return texts;
  }();
  EXPECT_EQ(model->IsOwned("C"), c.cOwned);
  EXPECT_EQ(model->AttrValues("C", "TTRS") == (std::vector<std::string>{"aggC", "aggCon"}), c.cTtrsKept);
  EXPECT_EQ(model->GeneratedIn("PartA").size(), c.generated);
  // Whatever failed, A and B are untouched and the connection keeps its own aggregate.
  EXPECT_TRUE(model->IsOwned("A"));
  EXPECT_TRUE(model->IsOwned("B"));
  EXPECT_FALSE(model->IsDeleted("aggCon"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeTableTest,
    ::testing::Values(
        // No versioning services: every annotation is refused with a report, the page stays empty.
        OutcomeCase{"NoVersioningServices", "CreateQELITTRSVersionningServices", 1, false, true, 3, 0, true,
                    true, 0},
        // No iterator: nothing listed, nothing reported.
        OutcomeCase{"NoContentIterator", "QELIMCXConnection::GetContentIterator", 1, false, true, 0, 0, true,
                    true, 0},
        // A failed step skips one object (B), without a report.
        OutcomeCase{"IteratorStepFails", "QELIMCXContentIterator::Next", 2, false, true, 0, 5, true, true, 0},
        // No manager at OK: one report, C stays as it was.
        OutcomeCase{"NoManager", "QELCreateMCXManager::CreateManager", 1, false, false, 1, 7, true, true, 0},
        OutcomeCase{"NoAssemblyManager", "QELCreateMCXAssemblyManager::CreateAssemblyManager", 1, false,
                    false, 1, 7, true, true, 0},
        // No owner: one report, C's values are gone but C stays with its owner.
        OutcomeCase{"NoOwner", "QELISpecObject::GetOwner", 1, false, false, 1, 7, true, false, 0},
        // The owner refuses: no report (its status is not looked at); C stays, emptied.
        OutcomeCase{"OwnerRefuses", "QELISpecObject::RemoveOwnedObject", 1, false, false, 0, 7, true, false,
                    0},
        // Generation components missing: one report each, nothing generated.
        OutcomeCase{"NoTargetResolver", "QELWEXInstantiateComponent", 1, true, false, 1, 7, true, true, 0},
        OutcomeCase{"NoTarget", "QELIWEXGenerationTargetResolver::ResolveGenerationTarget", 1, true, false, 1,
                    7, true, true, 0},
        OutcomeCase{"NoGenerationDriver", "QELTPSInstantiateComponent", 1, true, false, 1, 7, true, true, 0},
        // One annotation's generation fails: nothing reported, nothing generated for it.
        OutcomeCase{"GenerationFails", "QELIWEXMCXTPS::GenerateIntoTarget", 1, true, false, 0, 7, true, true,
                    0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& c) { return std::string(c.param.label); });

}  // namespace
