// Editing a connection through the TPS page from end to end: removal carried out on OK and forgotten on
// Cancel, renaming, highlighting, and generating dimensions into a picked part.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e_command_fixture.h"

namespace {

using e2e::CommandTest;

// A connection between "Housing" and "Shaft" with three annotations; "PartA" lies in "Housing", "PartOut"
// in a product of no connection.
class EditionTest : public CommandTest {
 public:
  void SetUp() override {
    CommandTest::SetUp();
    SetUpModel();
  }

  void SetUpModel() {
    model->Connection("C1").Products({"Housing", "Shaft"});
    model->Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[aggA [a1, a2]]");
    model->Annotation("B", "MCXTPSFlagNote").Name("B").Ttrs("[aggB [b1]]");
    model->Annotation("C", "MCXTPSText").Name("C").Ttrs("[aggC [c1]]");
    model->Part("PartA").In("Housing");
    model->Product("Elsewhere");
    model->Part("PartOut").In("Elsewhere");
  }

  // What the connection holds: its content, and each annotation's "TTRS" values.
  std::vector<std::string> ConnectionState() const {
    std::vector<std::string> state = model->ContentOf("C1");
    for (const char* id : {"A", "B", "C"}) {
      std::string line = std::string(id) + ":";
      for (const std::string& value : model->AttrValues(id, "TTRS")) line += " " + value;
      state.push_back(line);
    }
    return state;
  }

  // The position of the first deletion of `id`, or the end.
  static std::size_t DeletedAt(const std::vector<std::string>& deletions, const std::string& id) {
    return static_cast<std::size_t>(std::find(deletions.begin(), deletions.end(), id) - deletions.begin());
  }
};

TEST_F(EditionTest, RemovalHappensOnOKInTheOrderChosen) {
  ASSERT_TRUE(Start("C1"));
  Remove("C");
  Remove("A");
  // Only the page changed so far.
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"I_D3M_StfFlagNote.bmp|B|I_McxSpherical|", "||I_McxSpherical|Plane"}));
  EXPECT_TRUE(model->IsOwned("A"));
  EXPECT_TRUE(model->IsOwned("C"));
  EXPECT_TRUE(model->Deletions().empty());
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);

  ASSERT_TRUE(command->OK());
  EXPECT_EQ(command->EndedBy(), "OK");
  EXPECT_FALSE(model->IsOwned("A"));
  EXPECT_FALSE(model->IsOwned("C"));
  EXPECT_TRUE(model->IsOwned("B"));
  EXPECT_TRUE(model->AttrValues("A", "TTRS").empty());
  EXPECT_TRUE(model->AttrValues("C", "TTRS").empty());
  EXPECT_EQ(model->AttrValues("B", "TTRS"), std::vector<std::string>{"aggB"});
  const std::vector<std::string> deletions = model->Deletions();
  for (const char* id : {"aggA", "a1", "a2", "aggC", "c1"}) EXPECT_TRUE(model->IsDeleted(id)) << id;
  EXPECT_FALSE(model->IsDeleted("aggB"));
  // C was chosen first: everything of C goes before anything of A.
  EXPECT_LT(DeletedAt(deletions, "aggC"), DeletedAt(deletions, "aggA"));
  EXPECT_LT(DeletedAt(deletions, "c1"), DeletedAt(deletions, "a1"));
  EXPECT_EQ(AssertionCount(), 0);
  ReleaseCommand();
}

TEST_F(EditionTest, RemovalOfSeveralSelectedAnnotationsAtOnce) {
  ASSERT_TRUE(Start("C1"));
  ASSERT_TRUE(qelhost::SelectLines(List(), {LineOf("B"), LineOf("C")}));
  Remove("B");
  EXPECT_EQ(List()->GetLineCount(), 3);
  ASSERT_TRUE(command->OK());
  EXPECT_TRUE(model->IsOwned("A"));
  EXPECT_FALSE(model->IsOwned("B"));
  EXPECT_FALSE(model->IsOwned("C"));
}

TEST_F(EditionTest, CancelForgetsTheRemoval) {
  const std::vector<std::string> before = ConnectionState();
  ASSERT_TRUE(Start("C1"));
  Remove("A");
  Remove("B");
  ASSERT_TRUE(command->Cancel());
  EXPECT_EQ(command->EndedBy(), "Cancel");
  EXPECT_EQ(ConnectionState(), before);
  EXPECT_TRUE(model->Deletions().empty());
  ReleaseCommand();
  EXPECT_EQ(ConnectionState(), before);
}

// The module's graph leads nowhere from its generate state but to the pick; Cancel ends the host's command
// there all the same, with nothing generated, nothing removed and nothing of the command left. In the main
// state the module's own Cancel agent takes it, as before.
TEST_F(EditionTest, CancelInThePickOfAPartEndsTheCommandAndForgetsEverything) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  const std::vector<std::string> before = ConnectionState();
  const std::size_t modelObjects = qelhost::LiveObjectCount();
  for (const bool inPick : {false, true}) {
    SCOPED_TRACE(inPick ? "in the pick" : "in the main state");
    ASSERT_TRUE(Start("C1"));
    Remove("B");
    if (inPick) {
      Generate("A");
      ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);
    }
    qelhost::ClearJournal();
    qelhost::StartJournal();
    ASSERT_TRUE(command->Cancel());
    qelhost::StopJournal();
    EXPECT_EQ(command->EndedBy(), "Cancel");
    // Who ended it: the module's Cancel transition into the host's cancel state, or the host itself.
    // (The command's own label left out of the state entered.)
    std::vector<std::string> steps;
    for (std::string line :
         qelhost::JournalLines({"QELStateCommand::SetCurrentState", "ConnectionCommand::"})) {
      if (const std::size_t comma = line.find(", "); comma != std::string::npos)
        line.erase(line.find('(') + 1, comma + 2 - line.find('(') - 1);
      steps.push_back(line);
    }
    if (inPick)
      EXPECT_EQ(steps, (std::vector<std::string>{
                           "ConnectionCommand::CancelUntaken(" + std::string(e2e::kGenerateState) + ")",
                           "ConnectionCommand::End(Cancel)"}));
    else
      EXPECT_EQ(steps, (std::vector<std::string>{"QELStateCommand::SetCurrentState(\"MCXCancelState\")",
                                                 "ConnectionCommand::End(Cancel)"}));
    EXPECT_TRUE(model->GeneratedIn("PartA").empty());
    EXPECT_EQ(ConnectionState(), before);
    EXPECT_TRUE(model->Deletions().empty());
    EXPECT_EQ(AssertionCount(), 0);
    ReleaseCommand();
    qelhost::EndTransaction();
    EXPECT_EQ(qelhost::LiveObjectCount(), modelObjects);
  }
}

TEST_F(EditionTest, OKWithNothingRemovedChangesNothing) {
  const std::vector<std::string> before = ConnectionState();
  ASSERT_TRUE(Start("C1"));
  ASSERT_TRUE(command->OK());
  EXPECT_EQ(command->EndedBy(), "OK");
  EXPECT_EQ(ConnectionState(), before);
  EXPECT_TRUE(model->Deletions().empty());
}

TEST_F(EditionTest, SwitchingAwayAndBackKeepsTheEdition) {
  ASSERT_TRUE(Start("C1"));
  Remove("B");
  ASSERT_TRUE(command->Switch());
  EXPECT_EQ(command->SwitchCount(), 1);
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
  // The switch agent was armed again: a second switch is taken too.
  ASSERT_TRUE(command->Switch());
  EXPECT_EQ(command->SwitchCount(), 2);
  ASSERT_TRUE(command->OK());
  EXPECT_FALSE(model->IsOwned("B"));
  EXPECT_TRUE(model->IsOwned("A"));
}

TEST_F(EditionTest, RenamingWritesTheNameIntoTheModel) {
  ASSERT_TRUE(Start("C1"));
  ASSERT_TRUE(qelhost::ClickLine(List(), LineOf("B"), 2));
  ASSERT_TRUE(qelhost::Activate(List(), 2));
  ASSERT_TRUE(qelhost::CommitCellEdit(List(), "Flag 1"));
  EXPECT_EQ(model->AttrString("B", "Name"), "Flag 1");
  EXPECT_EQ(model->AttrString("A", "Name"), "A");
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
}

TEST_F(EditionTest, ActivatingOutsideTheNameSendsAnEditThatKeepsTheCommandInItsMainState) {
  ASSERT_TRUE(Start("C1"));
  ASSERT_TRUE(qelhost::ClickLine(List(), LineOf("A"), 1));
  ASSERT_TRUE(qelhost::Activate(List(), 1));
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
  // The edit agent was armed again: the next edit is taken as well, and OK still ends the command.
  ASSERT_TRUE(qelhost::Activate(List(), 1));
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
  ASSERT_TRUE(command->OK());
  EXPECT_EQ(model->Deletions(), std::vector<std::string>{});
}

TEST_F(EditionTest, SelectingLinesHighlightsExactlyTheirAnnotationsAndGeometry) {
  ASSERT_TRUE(Start("C1"));
  EXPECT_TRUE(model->HighlightedPaths().empty());
  // The annotation line of B, and the second geometry line of A.
  ASSERT_TRUE(qelhost::SelectLines(List(), {LineOf("B"), LineOf("A") + 2}));
  std::vector<std::string> shown = model->HighlightedPaths();
  std::sort(shown.begin(), shown.end());
  // An annotation line shows the annotation and all its geometry; a geometry line shows its group's
  // annotation and that element only.
  std::vector<std::string> expected = {"Root/A", "Root/B",
                                       "Root/" + model->Element("a2").Get()->DefaultGeometry(),
                                       "Root/" + model->Element("b1").Get()->DefaultGeometry()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);

  ASSERT_TRUE(qelhost::SelectLines(List(), {}));
  EXPECT_TRUE(model->HighlightedPaths().empty());
}

TEST_F(EditionTest, GenerateOffersItselfOnlyWhenTheVariableIsSet) {
  {
    e2e::ScopedVariable unset(e2e::kGenerateVariable, nullptr);
    ASSERT_TRUE(Start("C1"));
    ASSERT_TRUE(qelhost::OpenContextualMenu(List(), LineOf("A")));
    EXPECT_EQ(MenuItemNames(), std::vector<std::string>{"TPSMCXEditionRemove"});
    ASSERT_TRUE(qelhost::CloseContextualMenu(List()));
  }
  e2e::ScopedVariable set(e2e::kGenerateVariable, "");
  ASSERT_TRUE(qelhost::OpenContextualMenu(List(), LineOf("A")));
  EXPECT_EQ(MenuItemNames(), (std::vector<std::string>{"TPSMCXEditionRemove", "TPSMCXEditionGenerate"}));
}

TEST_F(EditionTest, GeneratesIntoAPickedPartOfTheConnection) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  ASSERT_TRUE(Start("C1"));
  ASSERT_TRUE(qelhost::SelectLines(List(), {LineOf("A")}));
  Generate("C");
  EXPECT_EQ(command->CurrentStateName(), e2e::kGenerateState);
  EXPECT_EQ(WindowSensitivity(), 16);

  // Outside the connection's products: the filter refuses, nothing happens.
  EXPECT_FALSE(Pick("PartOut"));
  EXPECT_EQ(command->CurrentStateName(), e2e::kGenerateState);
  EXPECT_TRUE(model->GeneratedIn("PartOut").empty());
  EXPECT_EQ(AssertionCount(), 0);

  const int busy = QELApplicationFrame::GetBusyCursorCount();
  EXPECT_TRUE(Pick("PartA"));
  EXPECT_EQ(QELApplicationFrame::GetBusyCursorCount(), busy + 1);
  const std::vector<std::string> generated = model->GeneratedIn("PartA");
  ASSERT_EQ(generated.size(), 2u);
  EXPECT_EQ(generated[0].rfind("A:", 0), 0u) << generated[0];
  EXPECT_EQ(generated[1].rfind("C:", 0), 0u) << generated[1];
  const std::vector<std::string> log = model->GenerationLog("PartA");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "Resolve");
  EXPECT_EQ(log[1], "Prepare(1, 1, 0)");
  EXPECT_EQ(log[2], "Generate(A)");
  EXPECT_EQ(log[3], "Generate(C)");
  EXPECT_EQ(log[4], "Update(1)");
  EXPECT_EQ(log[5], "Update(0)");
  EXPECT_EQ(WindowSensitivity(), 8);
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
  EXPECT_EQ(AssertionCount(), 0);

  // The edition goes on: the annotations are still on the page and OK leaves the connection as it was.
  EXPECT_EQ(List()->GetLineCount(), 7);
  ASSERT_TRUE(command->OK());
  EXPECT_TRUE(model->IsOwned("A"));
}

TEST_F(EditionTest, PickingAgainAfterAGenerationNeedsAnotherGenerate) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  ASSERT_TRUE(Start("C1"));
  Generate("B");
  ASSERT_TRUE(Pick("PartA"));
  // Back in the main state the shape agent does not take picks.
  EXPECT_FALSE(Pick("PartA"));
  Generate("A");
  ASSERT_TRUE(Pick("PartA"));
  const std::vector<std::string> generated = model->GeneratedIn("PartA");
  ASSERT_EQ(generated.size(), 2u);
  EXPECT_EQ(generated[0].rfind("B:", 0), 0u);
  EXPECT_EQ(generated[1].rfind("A:", 0), 0u);
}

struct GenerationFault {
  const char* operation;
};

TEST_F(EditionTest, GenerationStopsWhenAComponentIsMissingAndTheNextGenerateStartsAfresh) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  const GenerationFault faults[] = {
      {"QELWEXInstantiateComponent"},
      {"QELIWEXGenerationTargetResolver::ResolveGenerationTarget"},
      {"QELTPSInstantiateComponent"},
  };
  for (const GenerationFault& fault : faults) {
    SCOPED_TRACE(fault.operation);
    ReleaseCommand();
    qelhost::EndTransaction();
    qelhost::ClearDiagnosticLog();
    model = std::make_unique<qelhost::Model>();
    SetUpModel();
    ASSERT_TRUE(Start("C1"));
    Generate("A");
    ASSERT_EQ(WindowSensitivity(), 16);
    qelhost::InjectFault(fault.operation);
    EXPECT_TRUE(Pick("PartA"));
    qelhost::ClearFaults();
    EXPECT_TRUE(model->GeneratedIn("PartA").empty());
    ASSERT_EQ(AssertionCount(), 1);
    EXPECT_NE(DiagnosticTexts().back().find("ON POINTER :  ["), std::string::npos);
    // No sensitivity 8, and the command is back in its main state.
    EXPECT_EQ(WindowSensitivity(), 16);
    EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
    // The next Generate records its own annotations only: A of the failed pick is not generated.
    Generate("B");
    ASSERT_TRUE(Pick("PartA"));
    const std::vector<std::string> generated = model->GeneratedIn("PartA");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].rfind("B:", 0), 0u) << generated[0];
    EXPECT_EQ(WindowSensitivity(), 8);
    ASSERT_TRUE(command->Cancel());
  }
}

struct RefusedPickRow {
  const char* name;
  std::function<void(qelhost::Model&)> arrange;
  const char* report;  // the start of the one report, or null for none
};

TEST_F(EditionTest, FilterRefusesThePickOnEachFailure) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  const char* nullPointer = ">> ASSERTION FAILED ON POINTER :  [File: ";
  const char* nullHandler = ">> ASSERTION FAILED ON POINTER : NULL handler [File: ";
  const std::vector<RefusedPickRow> rows = {
      {"no agent", [](qelhost::Model&) { qelhost::InjectFault("QELAcquisitionFilter::GetCommand"); },
       nullPointer},
      {"no value", [](qelhost::Model&) { qelhost::InjectFault("QELPathElementAgent::GetValue"); },
       nullPointer},
      {"connection without assembly view", [](qelhost::Model& m) { m.Connection("C1").NoAssemblyView(); },
       nullHandler},
      {"connection without products", [](qelhost::Model& m) { m.Connection("C1").NoProducts(); },
       nullHandler},
      {"products without QELIPrdObject",
       [](qelhost::Model& m) { m.Connection("C1").ProductsWithoutPrdObject(); }, nullHandler},
      {"FindProduct fails", [](qelhost::Model&) { qelhost::InjectFault("QELIPrdObject::FindProduct"); },
       nullptr},
  };
  for (const RefusedPickRow& row : rows) {
    SCOPED_TRACE(row.name);
    ReleaseCommand();
    qelhost::EndTransaction();
    model = std::make_unique<qelhost::Model>();
    SetUpModel();
    ASSERT_TRUE(Start("C1"));
    Generate("A");
    qelhost::ClearDiagnosticLog();
    row.arrange(*model);
    EXPECT_FALSE(Pick("PartA"));
    qelhost::ClearFaults();
    const std::vector<std::string> texts = DiagnosticTexts();
    if (row.report) {
      ASSERT_EQ(AssertionCount(), 1);
      EXPECT_EQ(texts.back().rfind(row.report, 0), 0u) << texts.back();
    } else {
      EXPECT_EQ(AssertionCount(), 0);
    }
    EXPECT_TRUE(model->GeneratedIn("PartA").empty());
    EXPECT_EQ(command->CurrentStateName(), e2e::kGenerateState);
    EXPECT_EQ(WindowSensitivity(), 16);
  }
}

TEST_F(EditionTest, EndingTheCommandLeavesNoObjectOfItsOwn) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  const std::size_t modelObjects = qelhost::LiveObjectCount();
  ASSERT_TRUE(Start("C1"));
  Remove("C");
  Generate("A");
  ASSERT_TRUE(Pick("PartA"));
  ASSERT_TRUE(qelhost::SelectLines(List(), {0}));
  ASSERT_TRUE(command->Cancel());
  ReleaseCommand();
  qelhost::EndTransaction();
  // What is left is the model and the dimensions it keeps.
  EXPECT_EQ(qelhost::LiveObjectCount(), modelObjects + model->GeneratedIn("PartA").size());
}

}  // namespace
