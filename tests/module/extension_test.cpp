// The edition extension inside the host's connection command: its context, its sub-graph, and the failure
// paths of its actions that the page alone cannot reach.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "QELCleaner.h"
#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELETPSMCXEditionDlg.h"
#include "QELMsgCatalog.h"
#include "QELTPSMCXEditionNotif.h"
#include "QELTPSMCXEditionPartFilter.h"
#include "e2e_command_fixture.h"

namespace {

// The two prefixes differ right after the colon: the first has no text before the bracket, the
// second names a null handler. Neither is a prefix of the other, so matching one also proves that
// the other kind of report was not made.
constexpr const char* kNullPointer = ">> ASSERTION FAILED ON POINTER :  [File: ";
constexpr const char* kNullHandler = ">> ASSERTION FAILED ON POINTER : NULL handler [File: ";

// The module is linked into this test: the command finds it in the dictionary without loading it.
class ExtensionTest : public e2e::CommandTest {
 public:
  // "A" and "B" are the connection's annotations. "X" is added between them as something the
  // connection owns that is no annotation, so tests can put it in a payload and expect it to be
  // skipped. "GeoA" lies below "PartA" and gives a pick that ends on something other than a part.
  void SetUp() override {
    CommandTest::SetUp();
    model->Connection("C1").Products({"Housing"});
    model->Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[aggA [a1]]");
    model->Connection("C1").Other("X");
    model->Annotation("B", "MCXTPSFlagNote").Name("B").Ttrs("[aggB [b1]]");
    model->Part("PartA").In("Housing");
    model->Geometry("GeoA").In("PartA");
  }

  bool StartLinked() { return Start("C1", ""); }

  // Returns a borrowed pointer: no reference is added, so callers must not release it or use it
  // after ReleaseCommand(). Null when no command runs or when its extension is of another class.
  QELETPSMCXEditionDlg* Extension() const {
    return command ? dynamic_cast<QELETPSMCXEditionDlg*>(command->GetExtension()) : nullptr;
  }

  // A new extension straight from the factory, outside any command.
  static QELETPSMCXEditionDlg* CreateAlone() {
    // The caller owns the one reference that the factory gives and must release it.
    QELBaseUnknown* object = CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg(nullptr, nullptr);
    auto* extension = dynamic_cast<QELETPSMCXEditionDlg*>(object);
    // When the object is of another class the caller gets only null, so its reference has to be
    // given back here.
    if (!extension && object) object->Release();
    return extension;
  }

  // Needs a started command, since the command pointer is not checked. The agent is taken by
  // position: it is the only one of the generate state. Null when the state is missing or its
  // first agent is of another class.
  QELPathElementAgent* ShapeAgent() const {
    QELDialogState* state = command->FindState(e2e::kGenerateState);
    return state ? dynamic_cast<QELPathElementAgent*>(state->GetAgent(0)) : nullptr;
  }

  // Sends an edition notification carrying `ids` (one reference each) from the command's window.
  template <class Notification>
  void SendFromWindow(const std::vector<std::string>& ids) {
    auto* notification = new Notification();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(notification, nullptr);
    // The extra zeroed element means that an empty `ids` still gives a real array with a count of
    // 0. That keeps the "no annotation" case apart from the "no array" case, where ReplaceTPS is
    // never called.
    auto** array = new QELBaseUnknown*[ids.size() + 1]();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The result is used unchecked, so each id must exist in the model.
      array[i] = model->Find(ids[i]);
      array[i]->AddRef();
    }
    // The array and the one reference per entry go over to the notification here; nothing in this
    // helper frees them afterwards.
    notification->ReplaceTPS(array, static_cast<int>(ids.size()));
    command->GetWindow()->SendNotification(command, notification);
    // The payload is the notification's until it goes, as with the panel's own notifications.
    QELCleaner::DeleteOnTransactionEnd(notification);
  }

  // Keeps the log's order and drops other diagnostics. The log is read as a whole, so a test that
  // counts the reports of one step calls ClearDiagnosticLog() just before it.
  static std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    for (const std::string& text : DiagnosticTexts())
      if (text.rfind(">> ASSERTION FAILED ", 0) == 0) reports.push_back(text);
    return reports;
  }
  // An empty list also answers true, so tests check the number of reports as well.
  static bool AllStartWith(const std::vector<std::string>& texts, const char* prefix) {
    for (const std::string& text : texts)
      if (text.rfind(prefix, 0) != 0) return false;
    return true;
  }
};

TEST_F(ExtensionTest, ClassQueriesAnswerTheExtensionsOwnClass) {
  // The static query must not fall through to the interface's.
  EXPECT_STREQ(QELETPSMCXEditionDlg::ClassName(), "QELETPSMCXEditionDlg");
  QELETPSMCXEditionDlg* extension = CreateAlone();
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(QELETPSMCXEditionDlg::MetaObject(), extension->GetMetaObject());
  EXPECT_STREQ(extension->IsA(), QELETPSMCXEditionDlg::ClassName());
  extension->Release();
}

TEST_F(ExtensionTest, ContextBeforeTheTabPageReportsEachAnnotationInsteadOfListingIt) {
  QELETPSMCXEditionDlg* extension = CreateAlone();
  ASSERT_NE(extension, nullptr);
  QELIMCXConnection* connection = model->ConnectionObject("C1");
  const unsigned long before = connection->GetRefCount();
  // The call succeeds although nothing can be listed: with no tab page, "A" and "B" each leave one
  // report, which makes two, and "X" adds none.
  EXPECT_EQ(extension->SetMCXContext(connection), 0);
  const std::vector<std::string> reports = Reports();
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_TRUE(AllStartWith(reports, kNullPointer));
  // Only one reference here, against two in a running command: no sub-graph was built, so there is
  // no filter to hold the second.
  EXPECT_EQ(connection->GetRefCount(), before + 1);
  EXPECT_EQ(extension->GetConnection(), connection);
  extension->Release();
  EXPECT_EQ(connection->GetRefCount(), before);
}

TEST_F(ExtensionTest, ASecondContextGivesBackTheReferencesOfTheFirst) {
  model->Connection("C2").Products({"Shaft"});
  model->Annotation("D", "MCXTPSText").Name("D");
  model->Part("PartS").In("Shaft");
  QELIMCXConnection* first = model->ConnectionObject("C1");
  QELIMCXConnection* second = model->ConnectionObject("C2");
  const unsigned long firstBefore = first->GetRefCount();
  const unsigned long secondBefore = second->GetRefCount();
  ASSERT_TRUE(StartLinked());
  // One reference for the extension, one for its filter.
  EXPECT_EQ(first->GetRefCount(), firstBefore + 2);

  QELETPSMCXEditionDlg* extension = Extension();
  ASSERT_NE(extension, nullptr);
  // The command is running, so both holders, the extension and its filter, must change over. If
  // the filter kept the old connection, the first count would stay one too high and picks would be
  // tested against the wrong products.
  EXPECT_EQ(extension->SetMCXContext(second), 0);
  EXPECT_EQ(first->GetRefCount(), firstBefore);
  EXPECT_EQ(second->GetRefCount(), secondBefore + 2);
  EXPECT_EQ(extension->GetConnection(), second);
  ASSERT_NE(extension->GetPartFilter(), nullptr);
  EXPECT_EQ(extension->GetPartFilter()->connection, second);
  EXPECT_GE(LineOf("D"), 0);

  // Ending the command ends the extension and the filter, which must bring the second connection
  // back to its count from before the start.
  ReleaseCommand();
  EXPECT_EQ(second->GetRefCount(), secondBefore);
}

TEST_F(ExtensionTest, ANullContextIsReportedAndChangesNothing) {
  ASSERT_TRUE(StartLinked());
  QELETPSMCXEditionDlg* extension = Extension();
  QELIMCXConnection* connection = model->ConnectionObject("C1");
  // Taken after the start, so it already includes the references of the extension and its filter.
  // An unchanged count shows that the null call neither released nor added one.
  const unsigned long before = connection->GetRefCount();
  EXPECT_EQ(extension->SetMCXContext(nullptr), 0);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(extension->GetConnection(), connection);
  EXPECT_EQ(connection->GetRefCount(), before);
}

TEST_F(ExtensionTest, SubGraphWithoutPanelMakesOnlyTheTwoStates) {
  QELETPSMCXEditionDlg* extension = CreateAlone();
  ASSERT_NE(extension, nullptr);
  auto* stateCommand = ::new QELStateCommand("Command");
  QELNotification* notifications[4] = {::new QELNotification(), ::new QELNotification(),
                                       ::new QELNotification(), ::new QELNotification()};
  QELDialogState* states[4] = {stateCommand->CreateState("Linked"), stateCommand->CreateState("Switch"),
                               stateCommand->CreateState("OK"), stateCommand->CreateState("Cancel")};
  // The call fails, yet the checks below expect its two states to exist: the missing panel stops
  // it after the states are made and before any agent, transition, link or filter.
  EXPECT_EQ(
      extension->BuildExtendedSubGraph(*stateCommand, notifications[0], notifications[1], notifications[2],
                                       notifications[3], states[0], states[1], states[2], states[3]),
      E_UNEXPECTED);
  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(AllStartWith(reports, kNullPointer));
  // The four states created above plus the main and generate states.
  EXPECT_EQ(stateCommand->GetStateCount(), 6);
  QELDialogState* main = stateCommand->FindState(e2e::kMainState);
  QELDialogState* generate = stateCommand->FindState(e2e::kGenerateState);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(generate, nullptr);
  // The expected text is built with an empty default, so a missing catalog entry would give an
  // empty string. The later check for a non-empty message keeps the comparison from passing on two
  // empty texts.
  const QELUnicodeString mainMessage =
      QELMsgCatalog::BuildMessage("QELETPSMCXEditionDlg", e2e::kMainState, nullptr, 0, QELUnicodeString());
  EXPECT_EQ(main->GetMessage(), mainMessage);
  EXPECT_FALSE(mainMessage.Utf8().empty());
  EXPECT_EQ(main->GetAgentCount(), 0);
  EXPECT_EQ(generate->GetAgentCount(), 0);
  EXPECT_EQ(stateCommand->GetTransitionCount(), 0);
  EXPECT_EQ(stateCommand->GetLinkedState(states[0]), nullptr);
  EXPECT_EQ(extension->GetPartFilter(), nullptr);

  extension->Release();
  for (QELNotification* notification : notifications) notification->Release();
  stateCommand->Release();
}

TEST_F(ExtensionTest, SubGraphHasItsAgentsStatesAndTransitionsInOrder) {
  // The journal has to run during the start, because that is when the sub-graph is built and the
  // calls checked below are made.
  qelhost::StartJournal();
  ASSERT_TRUE(StartLinked());
  qelhost::StopJournal();
  QELDialogState* main = command->FindState(e2e::kMainState);
  QELDialogState* generate = command->FindState(e2e::kGenerateState);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(generate, nullptr);
  // The inner call gives the command's own linked state; the outer one asks the base class which
  // state that one is linked to.
  EXPECT_EQ(command->QELStateCommand::GetLinkedState(command->GetLinkedState()), main);
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);

  std::vector<std::string> names;
  for (int i = 0; i < main->GetAgentCount(); ++i)
    names.push_back(main->GetAgent(i)->GetName().CastToCharPtr());
  EXPECT_EQ(names, (std::vector<std::string>{"OKAgent", "CancelAgent", "SwitchAgent", "EditAgent",
                                             "RemoveAgent", "GenerateAgent"}));
  ASSERT_EQ(generate->GetAgentCount(), 1);
  QELPathElementAgent* shape = ShapeAgent();
  ASSERT_NE(shape, nullptr);
  EXPECT_STREQ(shape->GetName().CastToCharPtr(), "ShapeAgent");
  EXPECT_STREQ(shape->GetElementType(), "QELIPrtPart");
  EXPECT_EQ(shape->GetFilter(), Extension()->GetPartFilter());
  EXPECT_EQ(Extension()->GetPartFilter()->GetCommand(), shape);

  // The sub-graph's seven transitions follow the link and the command's own.
  std::vector<std::string> order;
  for (const std::string& line :
       qelhost::JournalLines({"QELStateCommand::LinkStates", "QELStateCommand::AddStateTransition"}))
    order.push_back(line.substr(0, line.find('(')));
  // Guards the search below: one link and seven transitions are the least that must be there.
  ASSERT_GE(order.size(), 8u);
  const auto link = std::find(order.begin(), order.end(), "QELStateCommand::LinkStates");
  ASSERT_NE(link, order.end());
  // Counts from the link to the end: the link itself plus seven transitions make 8. Entries before
  // the link may be of any number.
  EXPECT_EQ(order.end() - link, 8);

  // Only the OK, Cancel and Switch agents are armed as they are made; entering the main state arms all of
  // its agents, which the journal records as the command's arming, not as the module's.
  std::vector<std::pair<std::string, std::string>> labels;
  // A journal line of interest ends with the agent's label and a closing parenthesis. Adding the
  // parenthesis here lets the loop below compare line endings and turn each label back into the
  // agent's name.
  for (int i = 0; i < main->GetAgentCount(); ++i)
    labels.emplace_back(qelhost::Label(main->GetAgent(i)) + ")", names[i]);
  labels.emplace_back(qelhost::Label(shape) + ")", "ShapeAgent");
  std::vector<std::string> armed;
  for (const std::string& line : qelhost::JournalLines({"QELDialogAgent::InitializeAcquisition"})) {
    for (const auto& [label, name] : labels)
      if (line.size() >= label.size() && line.compare(line.size() - label.size(), label.size(), label) == 0)
        armed.push_back(name);
  }
  // The order counts too, since names are collected as the journal lists them.
  EXPECT_EQ(armed, (std::vector<std::string>{"OKAgent", "CancelAgent", "SwitchAgent"}));
}

using Action = QELBoolean (*)(void*);

struct ActionRow {
  const char* name;
  Action action;
};

// Shared by two tests: one checks that each action survives missing data and missing agents, the
// other that each reports from its own line. A new action added here is covered by both.
const ActionRow kActions[] = {
    {"OnOKAgent", &QELETPSMCXEditionDlg::OnOKAgent},
    {"OnSwitchAgent", &QELETPSMCXEditionDlg::OnSwitchAgent},
    {"OnEditAgent", &QELETPSMCXEditionDlg::OnEditAgent},
    {"OnRemoveAgent", &QELETPSMCXEditionDlg::OnRemoveAgent},
    {"OnGenerateAgent", &QELETPSMCXEditionDlg::OnGenerateAgent},
    {"OnShapeAgent", &QELETPSMCXEditionDlg::OnShapeAgent},
};

TEST_F(ExtensionTest, ActionsWithoutDataOrAgentsReportAndReturnTrue) {
  QELETPSMCXEditionDlg* extension = CreateAlone();
  ASSERT_NE(extension, nullptr);
  for (const ActionRow& row : kActions) {
    SCOPED_TRACE(row.name);
    // Cleared before each call, so the expected single report belongs to that call and not to the
    // row before.
    qelhost::ClearDiagnosticLog();
    EXPECT_EQ(row.action(nullptr), TRUE);
    EXPECT_EQ(Reports().size(), 1u);
    // An extension whose sub-graph was never built has no agent to work with.
    qelhost::ClearDiagnosticLog();
    EXPECT_EQ(row.action(extension), TRUE);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(AllStartWith(Reports(), kNullPointer));
    EXPECT_EQ(extension->GetRemovalList().Size(), 0);
    EXPECT_EQ(extension->GetGenerationList().Size(), 0);
  }
  extension->Release();
}

TEST_F(ExtensionTest, PickOfSomethingThatIsNoPartStopsWithANullHandlerReport) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  ASSERT_TRUE(StartLinked());
  Generate("A");
  ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);
  QELPathElementAgent* shape = ShapeAgent();
  ASSERT_NE(shape, nullptr);
  // Let a geometry through, as a looser element type would.
  shape->SetElementType("");
  // The path ends in the geometry, so the pick reaches the action with an element that is no part.
  QELPathElement* path = model->Path({"Housing", "PartA", "GeoA"});
  EXPECT_TRUE(command->Pick(*path));
  path->Release();

  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(AllStartWith(reports, kNullHandler));
  EXPECT_TRUE(model->GeneratedIn("PartA").empty());
  // The stopped action returns to the main state but leaves its work unfinished: "A" stays in the
  // generation list and the window keeps the sensitivity of 16, where a completed generation
  // leaves an empty list and 8.
  EXPECT_EQ(Extension()->GetGenerationList().Size(), 1);
  EXPECT_EQ(WindowSensitivity(), 16);
  EXPECT_EQ(shape->IsArmed(), 0);
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
}

TEST_F(ExtensionTest, RecordedEntriesThatAreNoAnnotationsAreSkippedWithAReport) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  ASSERT_TRUE(StartLinked());
  // "X" comes first so that skipping it must not stop the removal of "A" behind it.
  SendFromWindow<QELTPSMCXEditionRemoveNotif>({"X", "A"});
  // Both entries are recorded unchecked; the one that is no annotation is reported only when OK()
  // carries out the removal.
  EXPECT_EQ(Extension()->GetRemovalList().Size(), 2);
  SendFromWindow<QELTPSMCXEditionGenerateNotif>({"B", "X"});
  ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);
  ASSERT_TRUE(Pick("PartA"));
  const std::vector<std::string> generated = model->GeneratedIn("PartA");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].rfind("B:", 0), 0u);
  EXPECT_EQ(WindowSensitivity(), 8);

  ASSERT_TRUE(command->OK());
  EXPECT_FALSE(model->IsOwned("A"));
  EXPECT_TRUE(model->IsOwned("B"));
  const std::vector<std::string> reports = Reports();
  // The log is not cleared in between, so the two reports are one for "X" in the generation and
  // one for "X" in the removal.
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_TRUE(AllStartWith(reports, kNullHandler));
}

// The "file:line" that a report names.
std::string PlaceOf(const std::string& report) {
  const std::size_t start = report.find("[File: ");
  const std::size_t end = report.rfind("].<<");
  // An empty result marks a report without a place. Otherwise the text between the marks is cut
  // out, 7 being the length of the opening mark: "[File: a.cpp:12].<<" has its marks at 0 and 15,
  // so 8 characters, "a.cpp:12", are returned.
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return report.substr(start + 7, end - start - 7);
}

TEST_F(ExtensionTest, EachFailedCheckOfTheActionsNamesItsOwnLine) {
  QELETPSMCXEditionDlg* extension = CreateAlone();
  ASSERT_NE(extension, nullptr);
  std::vector<std::string> places;
  for (const ActionRow& row : kActions) {
    SCOPED_TRACE(row.name);
    qelhost::ClearDiagnosticLog();
    EXPECT_EQ(row.action(extension), TRUE);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    places.push_back(PlaceOf(reports[0]));
    EXPECT_NE(places.back().find("QELETPSMCXEditionDlg.cpp:"), std::string::npos) << places.back();
  }
  extension->Release();

  // The generation's stops, one per missing component.
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  // Each round starts and ends its own command, so a generation stopped by one fault leaves
  // nothing behind for the next.
  for (const char* operation :
       {"QELWEXInstantiateComponent", "QELIWEXGenerationTargetResolver::ResolveGenerationTarget",
        "QELTPSInstantiateComponent"}) {
    SCOPED_TRACE(operation);
    ASSERT_TRUE(StartLinked());
    Generate("A");
    ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);
    qelhost::ClearDiagnosticLog();
    // Injected only after the generate state is reached, so the pick is what meets the fault. It
    // is cleared right after, before Cancel() runs.
    qelhost::InjectFault(operation);
    EXPECT_TRUE(Pick("PartA"));
    qelhost::ClearFaults();
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(AllStartWith(reports, kNullPointer));
    places.push_back(PlaceOf(reports[0]));
    ASSERT_TRUE(command->Cancel());
    ReleaseCommand();
  }

  // Six actions and three faults give nine places. Sorting comes first because std::unique drops
  // only neighbouring equals; if two checks shared a line, 8 would remain against 9.
  std::vector<std::string> distinct = places;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), places.size()) << ::testing::PrintToString(places);
}

TEST_F(ExtensionTest, AStoppedGenerationKeepsItsListOnlyUntilTheNextGenerate) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  ASSERT_TRUE(StartLinked());
  Generate("A");
  qelhost::InjectFault("QELWEXInstantiateComponent");
  EXPECT_TRUE(Pick("PartA"));
  qelhost::ClearFaults();
  ASSERT_EQ(command->CurrentStateName(), e2e::kMainState);
  ASSERT_EQ(Extension()->GetGenerationList().Size(), 1);
  // The list counts from 1, so index 1 is its only entry.
  EXPECT_EQ(Extension()->GetGenerationList()[1].GetPointer(), model->Find("A"));

  Generate("B");
  // Still one entry: the new request replaces the leftover "A". If it were appended, the size
  // would be 2 and the next pick would generate both.
  ASSERT_EQ(Extension()->GetGenerationList().Size(), 1);
  EXPECT_EQ(Extension()->GetGenerationList()[1].GetPointer(), model->Find("B"));
  ASSERT_TRUE(Pick("PartA"));
  const std::vector<std::string> generated = model->GeneratedIn("PartA");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].rfind("B:", 0), 0u) << generated[0];
  EXPECT_EQ(Extension()->GetGenerationList().Size(), 0);
}

// `send` receives the fixture because the rows' lambdas capture nothing and reach the command and
// SendFromWindow through it.
struct EmptyPayloadRow {
  const char* name;
  std::function<void(ExtensionTest&)> send;
};

TEST_F(ExtensionTest, GenerateWithAnEmptyPayloadStillPreparesAndUpdates) {
  const EmptyPayloadRow rows[] = {
      {"no annotation", [](ExtensionTest& t) { t.SendFromWindow<QELTPSMCXEditionGenerateNotif>({}); }},
      {"no array",
       [](ExtensionTest& t) {
         // ReplaceTPS is left out on purpose, so the notification carries no array at all.
         auto* notification = new QELTPSMCXEditionGenerateNotif();
         t.command->GetWindow()->SendNotification(t.command, notification);
         QELCleaner::DeleteOnTransactionEnd(notification);
       }},
  };
  for (const EmptyPayloadRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(StartLinked());
    row.send(*this);
    ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);
    EXPECT_EQ(WindowSensitivity(), 16);
    // Emptied after the generate state is reached, so the calls listed below come from the pick
    // alone.
    qelhost::ClearJournal();
    qelhost::StartJournal();
    ASSERT_TRUE(Pick("PartA"));
    qelhost::StopJournal();
    std::vector<std::string> calls;
    for (const std::string& line :
         qelhost::JournalLines({"QELIWEXGenerationTargetResolver::", "QELITPSGenerationDriver::",
                                "QELIWEXMCXTPS::GenerateIntoTarget"}))
      calls.push_back(line.substr(0, line.find('(')));
    // Both updates run although there is nothing to generate, and no GenerateIntoTarget call
    // stands between them.
    EXPECT_EQ(calls, (std::vector<std::string>{"QELIWEXGenerationTargetResolver::ResolveGenerationTarget",
                                               "QELITPSGenerationDriver::PrepareGenerationTarget",
                                               "QELITPSGenerationDriver::UpdateGenerationTarget",
                                               "QELITPSGenerationDriver::UpdateGenerationTarget"}));
    EXPECT_EQ(model->GenerationLog("PartA").back(), "Update(0)");
    EXPECT_EQ(WindowSensitivity(), 8);
    EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
    EXPECT_EQ(Reports().size(), 0u);
    // The command must be gone before the next row starts its own.
    ASSERT_TRUE(command->Cancel());
    ReleaseCommand();
  }
}

}  // namespace
