// The host's connection command with an extension written here: how it starts it, the gestures that end it,
// what it leaves behind, and an extension that ends the command from inside one of its own actions.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "QELCleaner.h"
#include "QELConnection.h"
#include "QELIMcxAssemblyUIExtend.h"
#include "QELMsgCatalog.h"
#include "engine_fixture.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace enginetest {
namespace {

// What the test extensions saw and did; reset before each test.
struct Record {
  // The log lives outside the extension, so it can still take "destroyed" from the destructor.
  // Tests compare the whole sequence, so an extra or missing call fails them as much as a wrong
  // order.
  std::vector<std::string> calls;
  // How the next extension behaves.
  bool failTabPage = false;
  // Sends the extended call on to the adapter's base method, which ends up calling BuildSubGraph.
  bool onlyPlainSubGraph = false;
  // Read when OnEdit runs, so a test may set it before or after Start.
  bool okFromEditAction = false;
  // What it was given.
  QELDlgTabPage* tabPage = nullptr;
  // This pointer and those below are borrowed: the record takes no reference and releases nothing,
  // so they are for use while the command runs.
  QELDlgFrame* frame = nullptr;
  QELStateCommand* command = nullptr;
  // In the order OK, cancel, switch, second cancel. The last slot stays null when the extension
  // was built through the plain BuildSubGraph.
  QELNotification* notifications[4] = {};
  // In the order linked, switch, OK, cancel; the start test checks its table of state names
  // against these same positions.
  QELDialogState* states[4] = {};
  QELIMCXConnection* connection = nullptr;
  QELFrmEditor* agentEditor = nullptr;
  QELPathElementAgent* shapeAgent = nullptr;
};

// The factory creates the extension with no link to the running test, so this one static record is
// how the two exchange settings and results.
Record& Seen() {
  static Record record;
  return record;
}

// A small extension with two states of its own: a main state that takes OK, cancel, switch and an
// edit notification, and a generate state that waits for a part to be picked. Each action logs its
// name, so a test can read the path taken from the log.
class TestExtension : public QELAdapterIMcxAssemblyUIExtend {
 public:
  static QELMetaClass* MetaObject() {
    static QELMetaClass* const metaclass = fct_RetrieveMetaObject(
        "EngineTestExtension", QELTypeOfClassExtension, QELIMcxAssemblyUIExtend::MetaObject(), "QELNull",
        "EngineTests", sizeof(TestExtension));
    return metaclass;
  }
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }

  // Gives back the creation references that Agent collected, then logs. A "destroyed" entry
  // therefore means the agents' references have been returned as well.
  ~TestExtension() override {
    for (QELDialogAgent* agent : agents_) agent->Release();
    Seen().calls.push_back("destroyed");
  }

  // On the failure setting it returns before the frame and the queued notification are made, so a
  // failed start has neither of them to undo.
  HRESULT BuildTabPage(QELDlgTabPage* tabPage) override {
    Seen().calls.push_back("BuildTabPage");
    Seen().tabPage = tabPage;
    if (Seen().failTabPage) return E_UNEXPECTED;
    tabPage->SetTitle("Test page");
    Seen().frame = new QELDlgFrame(tabPage, "Frame");
    // Handed over as the module's panel hands its notifications over: the end of the command frees it.
    QELCleaner::DeleteOnTransactionEnd(new QELNotification());
    return S_OK;
  }

  // The plain interface has no second cancel notification, so a null is passed on and Build leaves
  // out that acceptance.
  HRESULT BuildSubGraph(QELStateCommand& command, QELNotification*& ok, QELNotification*& cancel,
                        QELNotification*& sw, QELDialogState*& linked, QELDialogState*& switchState,
                        QELDialogState*& okState, QELDialogState*& cancelState) override {
    Seen().calls.push_back("BuildSubGraph");
    QELNotification* none = nullptr;
    Build(command, ok, cancel, sw, none, linked, switchState, okState, cancelState);
    return S_OK;
  }

  // Logs before it delegates, which is why the plain case shows BuildExtendedSubGraph followed by
  // BuildSubGraph.
  HRESULT BuildExtendedSubGraph(QELStateCommand& command, QELNotification*& ok, QELNotification*& cancel,
                                QELNotification*& sw, QELNotification*& secondCancel, QELDialogState*& linked,
                                QELDialogState*& switchState, QELDialogState*& okState,
                                QELDialogState*& cancelState) override {
    Seen().calls.push_back("BuildExtendedSubGraph");
    if (Seen().onlyPlainSubGraph)
      return QELAdapterIMcxAssemblyUIExtend::BuildExtendedSubGraph(command, ok, cancel, sw, secondCancel,
                                                                   linked, switchState, okState, cancelState);
    Build(command, ok, cancel, sw, secondCancel, linked, switchState, okState, cancelState);
    return S_OK;
  }

  HRESULT SetMCXContext(QELIMCXConnection* connection) override {
    Seen().calls.push_back("SetMCXContext");
    Seen().connection = connection;
    return S_OK;
  }

 private:
  // Takes over the agent's creation reference and keeps it until the destructor. The label is the
  // agent's own name, and the cancel tests look for it in the journal lines. With arm set,
  // acquisition is initialized at once, after the agent is attached to its state.
  QELDialogAgent* Agent(QELDialogAgent* agent, QELDialogState* state, bool arm) {
    qelhost::SetLabel(agent, agent->GetName().CastToCharPtr());
    agents_.push_back(agent);
    state->AttachAgent(agent);
    if (arm) agent->InitializeAcquisition();
    return agent;
  }

  // Adds a transition that fires once the agent's output is set. The extension itself is passed as
  // the action's data, which the static action functions cast back to TestExtension, so it must
  // outlive every action that is running.
  void Then(QELDialogState* from, QELDialogState* to, QELDialogAgent* agent, QELActionFunction action) {
    if (action)
      command_->AddStateTransition(from, to, command_->IsOutputSetCondition(agent),
                                   command_->Action(action, nullptr, nullptr, this));
    else
      command_->AddStateTransition(from, to, command_->IsOutputSetCondition(agent));
  }

  // Both sub graph methods come here. It records what the command handed over, then adds the
  // extension's states, agents and transitions between the command's linked state and its three
  // others.
  void Build(QELStateCommand& command, QELNotification* ok, QELNotification* cancel, QELNotification* sw,
             QELNotification* secondCancel, QELDialogState* linked, QELDialogState* switchState,
             QELDialogState* okState, QELDialogState* cancelState) {
    // Must be set before the first call of Then, which creates conditions, actions and transitions
    // through it.
    command_ = &command;
    Record& seen = Seen();
    seen.command = &command;
    QELNotification* notifications[4] = {ok, cancel, sw, secondCancel};
    QELDialogState* states[4] = {linked, switchState, okState, cancelState};
    std::copy(std::begin(notifications), std::end(notifications), seen.notifications);
    std::copy(std::begin(states), std::end(states), seen.states);

    QELDialogState* main = command.CreateState("TestMainState");
    QELDialogState* generate = command.CreateState("TestGenerateState");
    main->SetMessage("main message");
    // The OK agent is attached before the cancel agent, and the expected journal in the main state
    // case relies on that order: a cancel notification is offered to OKAgent first.
    okAgent_ = Agent(new QELDialogAgent("OKAgent"), main, true);
    okAgent_->AcceptOnNotify(nullptr, ok);
    seen.agentEditor = okAgent_->GetEditor();
    QELDialogAgent* cancelAgent = Agent(new QELDialogAgent("CancelAgent"), main, true);
    cancelAgent->AcceptOnNotify(nullptr, cancel);
    // One agent serves both cancel notifications, so either gesture takes the same transition to
    // the cancel state and is reported as "Cancel".
    if (secondCancel) cancelAgent->AcceptOnNotify(nullptr, secondCancel);
    switchAgent_ = Agent(new QELDialogAgent("SwitchAgent"), main, true);
    switchAgent_->AcceptOnNotify(nullptr, sw);
    // Joins the command's first state to the extension's main state; this is why the current state
    // after Start is TestMainState and not MCXEditionState.
    command.LinkStates(linked, main);
    Then(main, okState, okAgent_, &OnOK);
    // No action here, so a cancel adds nothing but "destroyed" to the log.
    Then(main, cancelState, cancelAgent, nullptr);
    Then(main, switchState, switchAgent_, &OnSwitch);
    QELDialogAgent* editAgent = Agent(new QELDialogAgent("EditAgent"), main, false);
    // Accepts by class name instead of by object, so a test can send any TestNotif it creates
    // itself.
    editAgent->AcceptOnNotify(nullptr, "EngineTestNotif");
    auto* shape = new QELPathElementAgent("ShapeAgent", nullptr, 0x800824);
    // Limits picks to paths whose last object answers the part interface. For root, part, face the
    // pick is refused although a part lies on the way; for root, part it is taken.
    shape->SetElementType("QELIPrtPart");
    seen.shapeAgent = shape;
    // This is the only agent of the generate state and it does not accept the cancel notification,
    // so a cancel there is left to the command itself.
    Agent(shape, generate, false);
    Then(main, generate, editAgent, &OnEdit);
    Then(generate, main, shape, &OnShape);
  }

  // Initializes its agent again before returning, as OnSwitch does with its own.
  static QELBoolean OnOK(void* data) {
    auto* self = static_cast<TestExtension*>(data);
    Seen().calls.push_back("OnOK");
    self->okAgent_->InitializeAcquisition();
    return TRUE;
  }
  // Switching leads back to the main state, where this agent is asked again, so it is initialized
  // anew for the next Switch.
  static QELBoolean OnSwitch(void* data) {
    auto* self = static_cast<TestExtension*>(data);
    Seen().calls.push_back("OnSwitch");
    self->switchAgent_->InitializeAcquisition();
    return TRUE;
  }
  // With okFromEditAction set, the OK gesture runs nested inside this action: OnOK is logged in
  // the middle of OnEdit, and the extension may only be destroyed after the return.
  static QELBoolean OnEdit(void* data) {
    auto* self = static_cast<TestExtension*>(data);
    Seen().calls.push_back("OnEdit");
    if (Seen().okFromEditAction) {
      // Ends the command from inside this action; the extension must live until the action returns.
      dynamic_cast<qelhost::ConnectionCommand*>(self->command_)->OK();
      // Reads an agent through self after the command was told to end. The entry proves that the
      // extension and its agent were still alive at this point.
      Seen().calls.push_back(std::string("OnEdit goes on with ") + self->okAgent_->GetName().CastToCharPtr());
    }
    return TRUE;
  }
  static QELBoolean OnShape(void* /*data*/) {
    Seen().calls.push_back("OnShape");
    return TRUE;
  }

  QELStateCommand* command_ = nullptr;
  // Agents are added in Agent and released in the destructor, nowhere else.
  std::vector<QELDialogAgent*> agents_;  // one reference each
  QELDialogAgent* okAgent_ = nullptr;
  QELDialogAgent* switchAgent_ = nullptr;
};

IUnknown* CreateTestExtension(QELBaseUnknown* /*first*/, QELBaseUnknown* /*second*/) {
  return new TestExtension();
}

// Stands for a factory that is found but delivers no object, which Start has to report as a
// failure.
IUnknown* CreateNothing(QELBaseUnknown* /*first*/, QELBaseUnknown* /*second*/) {
  return nullptr;
}

// A class name of its own for the same interface, so that the lookup succeeds and the failure
// comes from the factory alone.
QELMetaClass* NullExtensionMetaObject() {
  static QELMetaClass* const metaclass = fct_RetrieveMetaObject(
      "EngineNullExtension", QELTypeOfClassExtension, QELIMcxAssemblyUIExtend::MetaObject(), "QELNull",
      "EngineTests", sizeof(TestExtension));
  return metaclass;
}

// SetUp calls this before each test, but the static locals make each registration happen once per
// process.
void RegisterExtensions() {
  static QELFillDictionary test(TestExtension::MetaObject(), QELIMcxAssemblyUIExtend::MetaObject(),
                                &CreateTestExtension, nullptr, 1);
  static QELFillDictionary nothing(NullExtensionMetaObject(), QELIMcxAssemblyUIExtend::MetaObject(),
                                   &CreateNothing, nullptr, 1);
}

// A connection that is only handed through.
class Connection : public QELIMCXConnection {
 public:
  // Clears the output and reports E_NOTIMPL; the tests compare only the connection's address.
  HRESULT GetConnectionAggregate(QELBaseUnknown** aggregate) override {
    if (aggregate) *aggregate = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContentIterator(QELIMCXContentIterator** iterator, int /*flags*/,
                             const CLSID& /*filter*/) override {
    if (iterator) *iterator = nullptr;
    return E_NOTIMPL;
  }
};

qelhost::ConnectionCommand::Options TestOptions(const char* implementation = "EngineTestExtension") {
  qelhost::ConnectionCommand::Options options;
  // The extension is registered by this test program, so no module is named for loading.
  options.moduleName.clear();
  options.implementation = implementation;
  return options;
}

class ConnectionCommandTest : public EngineTest {
 protected:
  // The fixture releases kept objects from the last to the first, so the order here matters: the
  // command is released before the connection and the editor it was given.
  void SetUp() override {
    EngineTest::SetUp();
    RegisterExtensions();
    // Reset here and not at the end of a test, because a command still running is released in
    // TearDown and logs its "destroyed" after the test body.
    Seen() = Record{};
    editor = Keep(new QELFrmEditor());
    connection = Keep(new Connection());
    command = Keep(new qelhost::ConnectionCommand(editor));
  }
  bool Start(const char* implementation = "EngineTestExtension") {
    return command->Start(connection, TestOptions(implementation), &error);
  }

  QELFrmEditor* editor = nullptr;
  Connection* connection = nullptr;
  qelhost::ConnectionCommand* command = nullptr;
  std::string error;
};

TEST_F(ConnectionCommandTest, StartCallsTheExtensionInOrderWithTheCommandsObjects) {
  ASSERT_TRUE(Start()) << error;
  EXPECT_EQ(Seen().calls,
            (std::vector<std::string>{"BuildTabPage", "BuildExtendedSubGraph", "SetMCXContext"}));
  QELDlgWindow* window = command->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetName(), "MCXEditionDialog");
  EXPECT_EQ(window->GetFather(), command);
  EXPECT_EQ(Seen().tabPage, command->GetTabPage());
  ASSERT_NE(command->GetTabPage(), nullptr);
  EXPECT_EQ(command->GetTabPage()->GetName(), "TPSTabPage");
  EXPECT_EQ(command->GetTabPage()->GetParent(), window);
  EXPECT_EQ(command->GetTabPage()->GetTitle(), "Test page");

  EXPECT_EQ(Seen().command, command);
  EXPECT_EQ(Seen().notifications[0], command->GetOKNotification());
  EXPECT_EQ(Seen().notifications[1], command->GetCancelNotification());
  EXPECT_EQ(Seen().notifications[2], command->GetSwitchNotification());
  EXPECT_EQ(Seen().notifications[3], command->GetSecondCancelNotification());
  const std::vector<QELNotification*> distinct{command->GetOKNotification(), command->GetCancelNotification(),
                                               command->GetSwitchNotification(),
                                               command->GetSecondCancelNotification()};
  // Compares each pair once, six comparisons for four notifications. If two were the same object,
  // the agents could not tell the gestures apart.
  for (std::size_t i = 0; i < distinct.size(); ++i)
    for (std::size_t j = i + 1; j < distinct.size(); ++j) EXPECT_NE(distinct[i], distinct[j]);
  const char* names[4] = {"MCXEditionState", "MCXSwitchState", "MCXOKState", "MCXCancelState"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(Seen().states[i], nullptr);
    EXPECT_STREQ(Seen().states[i]->GetName(), names[i]);
  }
  EXPECT_EQ(Seen().connection, connection);

  EXPECT_TRUE(command->IsStarted());
  EXPECT_FALSE(command->IsEnded());
  // Entering the linked state went on into the extension's main state.
  EXPECT_EQ(command->CurrentStateName(), "TestMainState");
  EXPECT_EQ(command->CurrentStateMessage(), "main message");
}

TEST_F(ConnectionCommandTest, OwnStatesShowTheCommandsCatalogTexts) {
  ASSERT_TRUE(Start()) << error;
  for (const char* name : {"MCXEditionState", "MCXSwitchState", "MCXOKState", "MCXCancelState"}) {
    SCOPED_TRACE(name);
    QELDialogState* state = command->FindState(name);
    ASSERT_NE(state, nullptr);
    // Looks the text up under the state's own name with an empty default, and expects the state to
    // show the same message.
    const QELUnicodeString expected =
        QELMsgCatalog::BuildMessage("QELConnectionCommand", name, nullptr, 0, QELUnicodeString());
    EXPECT_EQ(state->GetMessage(), expected);
    // A found text, not the placeholder of a missing key.
    EXPECT_NE(state->GetMessage().Utf8().front(), '[');
  }
}

TEST_F(ConnectionCommandTest, CommandAndItsAgentsWorkInTheGivenEditor) {
  ASSERT_TRUE(Start()) << error;
  EXPECT_EQ(command->GetEditor(), editor);
  EXPECT_EQ(Seen().agentEditor, editor);
  EXPECT_EQ(command->GetCommandEditor(), editor);
}

struct EndCase {
  const char* name;
  // A pointer to the member function, so that one test body can run every gesture in the table.
  bool (qelhost::ConnectionCommand::*gesture)();
  // The ending the command reports, which can differ from the gesture: SecondCancel is reported as
  // "Cancel".
  const char* endedBy;
  std::vector<std::string> calls;
  // GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class EndTest : public ConnectionCommandTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, GestureEndsTheCommandAndLeavesNothingBehind) {
  const EndCase& c = GetParam();
  ASSERT_TRUE(Start()) << error;
  Seen().calls.clear();
  // The one pending deletion is the notification queued in BuildTabPage. Checking it first gives
  // the later count of zero its meaning.
  ASSERT_EQ(qelhost::PendingDeletions(), 1u);

  EXPECT_TRUE(((*command).*c.gesture)());
  EXPECT_EQ(Seen().calls, c.calls);
  EXPECT_TRUE(command->IsEnded());
  EXPECT_EQ(command->EndedBy(), c.endedBy);
  EXPECT_EQ(command->GetExtension(), nullptr);
  EXPECT_EQ(command->GetWindow(), nullptr);
  EXPECT_EQ(command->GetTabPage(), nullptr);
  EXPECT_EQ(qelhost::PendingDeletions(), 0u);
  // An ended command takes no more gestures.
  EXPECT_FALSE(command->OK());
  EXPECT_FALSE(command->Cancel());
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, EndTest,
    ::testing::Values(
        EndCase{"OK", &qelhost::ConnectionCommand::OK, "OK", {"OnOK", "destroyed"}},
        EndCase{"Cancel", &qelhost::ConnectionCommand::Cancel, "Cancel", {"destroyed"}},
        EndCase{"SecondCancel", &qelhost::ConnectionCommand::SecondCancel, "Cancel", {"destroyed"}}),
    CaseName());

// Each switch runs OnSwitch, raises the count and returns to the main state. The closing OK shows
// that the graph still works after two rounds.
TEST_F(ConnectionCommandTest, SwitchKeepsTheCommandRunning) {
  ASSERT_TRUE(Start()) << error;
  Seen().calls.clear();
  EXPECT_TRUE(command->Switch());
  EXPECT_FALSE(command->IsEnded());
  EXPECT_EQ(command->SwitchCount(), 1);
  EXPECT_EQ(command->CurrentStateName(), "TestMainState");
  EXPECT_TRUE(command->Switch());
  EXPECT_EQ(command->SwitchCount(), 2);
  EXPECT_TRUE(command->OK());
  EXPECT_EQ(Seen().calls, (std::vector<std::string>{"OnSwitch", "OnSwitch", "OnOK", "destroyed"}));
}

TEST_F(ConnectionCommandTest, WidgetNotificationsAndPicksReachTheExtensionsAgents) {
  ASSERT_TRUE(Start()) << error;
  Seen().calls.clear();
  Own<QELBaseUnknown> root(new QELBaseUnknown());
  Own<Part> part(new Part());
  Own<QELBaseUnknown> face(new QELBaseUnknown());
  Own<QELPathElement> partPath(MakePath({root, part}));
  Own<QELPathElement> facePath(MakePath({root, part, face}));
  Own<TestNotif> edit(new TestNotif());

  // No agent of the main state waits for a pick.
  EXPECT_FALSE(command->Pick(*partPath));
  // A widget of the page sends up its father chain: page, window, command.
  QELDlgFrame* frame = Seen().frame;
  ASSERT_NE(frame, nullptr);
  frame->SendNotification(frame->GetFather(), edit);
  EXPECT_EQ(command->CurrentStateName(), "TestGenerateState");
  // A refused pick must leave the state unchanged, so that the following pick of the part can
  // still succeed.
  EXPECT_FALSE(command->Pick(*facePath));
  EXPECT_EQ(command->CurrentStateName(), "TestGenerateState");
  EXPECT_TRUE(command->Pick(*partPath));
  EXPECT_EQ(command->CurrentStateName(), "TestMainState");
  EXPECT_EQ(Seen().calls, (std::vector<std::string>{"OnEdit", "OnShape"}));
  EXPECT_EQ(Seen().shapeAgent->GetElementValue(), part);
  EXPECT_TRUE(command->Cancel());
}

// Cancel ends a host's command from any state. In the extension's main state its Cancel agent takes the
// notification and its transition ends the command, as before; in a state none of whose agents takes it
// (the pick of a part) the command ends itself, without running any of the extension's actions.
struct CancelCase {
  const char* name;
  // Whether the test first sends the edit notification, which moves the command from the main
  // state to the generate state before Cancel.
  bool inPick;
  std::vector<std::string> calls;    // the extension's, after the start
  std::vector<std::string> journal;  // the command's own steps on Cancel
  friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelTest : public ConnectionCommandTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, EndsTheCommandFromEveryState) {
  const CancelCase& c = GetParam();
  ASSERT_TRUE(Start()) << error;
  if (c.inPick) {
    Own<TestNotif> edit(new TestNotif());
    Seen().frame->SendNotification(Seen().frame->GetFather(), edit);
    ASSERT_EQ(command->CurrentStateName(), "TestGenerateState");
  }
  // The expected journal lines name the command by this label.
  qelhost::SetLabel(command, "command");
  // Recording starts after the start and the optional edit step, so the journal holds only what
  // Cancel causes.
  qelhost::StartJournal();
  EXPECT_TRUE(command->Cancel());
  qelhost::StopJournal();
  EXPECT_EQ(Seen().calls, c.calls);
  EXPECT_TRUE(command->IsEnded());
  EXPECT_EQ(command->EndedBy(), "Cancel");
  EXPECT_EQ(command->GetWindow(), nullptr);
  EXPECT_EQ(command->GetExtension(), nullptr);
  EXPECT_EQ(qelhost::PendingDeletions(), 0u);
  // Who took Cancel: the offers to the state's agents, whether the host ended the command itself, the
  // state entered and the end.
  const std::vector<std::string> steps = qelhost::JournalLines(
      {"QELDialogAgent::OfferNotification", "ConnectionCommand::", "QELStateCommand::SetCurrentState"});
  EXPECT_EQ(steps, c.journal);
  EXPECT_FALSE(command->Cancel());
}

// In the main state OKAgent is offered the notification first, CancelAgent takes it, and the
// command ends by entering MCXCancelState. In the pick state ShapeAgent does not take it, so
// CancelUntaken follows and no state is entered before the end.
INSTANTIATE_TEST_SUITE_P(
    States, CancelTest,
    ::testing::Values(
        CancelCase{"MainState",
                   false,
                   {"BuildTabPage", "BuildExtendedSubGraph", "SetMCXContext", "destroyed"},
                   {"QELDialogAgent::OfferNotification(OKAgent, command, MCXCancelNotification)",
                    "QELDialogAgent::OfferNotification(CancelAgent, command, MCXCancelNotification)",
                    "QELStateCommand::SetCurrentState(command, \"MCXCancelState\")",
                    "ConnectionCommand::End(Cancel)"}},
        CancelCase{
            "PickOfAPart",
            true,
            {"BuildTabPage", "BuildExtendedSubGraph", "SetMCXContext", "OnEdit", "destroyed"},
            {"QELDialogAgent::OfferNotification(ShapeAgent, command, MCXCancelNotification)",
             "ConnectionCommand::CancelUntaken(TestGenerateState)", "ConnectionCommand::End(Cancel)"}}),
    CaseName());

TEST_F(ConnectionCommandTest, ActionEndingTheCommandFinishesBeforeTheEnd) {
  Seen().okFromEditAction = true;
  ASSERT_TRUE(Start()) << error;
  Seen().calls.clear();
  Own<TestNotif> edit(new TestNotif());
  Seen().frame->SendNotification(Seen().frame->GetFather(), edit);
  // OnOK stands between the two OnEdit entries because the nested gesture runs at once; only the
  // destruction waits for the outer action to return.
  EXPECT_EQ(Seen().calls,
            (std::vector<std::string>{"OnEdit", "OnOK", "OnEdit goes on with OKAgent", "destroyed"}));
  EXPECT_TRUE(command->IsEnded());
  EXPECT_EQ(command->EndedBy(), "OK");
  EXPECT_EQ(command->GetWindow(), nullptr);
}

TEST_F(ConnectionCommandTest, PlainSubGraphServesAnExtensionWithoutTheExtendedOne) {
  Seen().onlyPlainSubGraph = true;
  ASSERT_TRUE(Start()) << error;
  EXPECT_EQ(Seen().calls, (std::vector<std::string>{"BuildTabPage", "BuildExtendedSubGraph", "BuildSubGraph",
                                                    "SetMCXContext"}));
  // The plain sub graph never received the second cancel notification, so no agent accepts it and
  // the command keeps running. The ordinary Cancel then still ends it.
  EXPECT_FALSE(command->SecondCancel());
  EXPECT_TRUE(command->Cancel());
  EXPECT_EQ(command->EndedBy(), "Cancel");
}

struct StartFailure {
  const char* name;
  const char* implementation;
  bool failTabPage;
  // Only a part of the message is compared, enough to show which step failed without fixing its
  // full wording.
  const char* errorPart;
  std::vector<std::string> calls;
  friend void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
};

class StartFailureTest : public ConnectionCommandTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, CommandDoesNotStart) {
  const StartFailure& c = GetParam();
  // Must follow SetUp, which resets the record, and come before Start, which calls BuildTabPage.
  Seen().failTabPage = c.failTabPage;
  EXPECT_FALSE(Start(c.implementation));
  EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  EXPECT_EQ(Seen().calls, c.calls);
  EXPECT_FALSE(command->IsStarted());
  EXPECT_EQ(command->GetWindow(), nullptr);
  EXPECT_EQ(command->GetExtension(), nullptr);
  // A command that failed to start refuses gestures, and it does not count as ended either.
  EXPECT_FALSE(command->OK());
  EXPECT_FALSE(command->IsEnded());
}

// The cases fail at successive steps: no class found, no object from the factory, an error from
// the tab page. Only in the last does an extension exist, so only there is "destroyed" expected.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(
        StartFailure{"NoExtension", "EngineNoSuchExtension", false, "QELIMcxAssemblyUIExtend", {}},
        StartFailure{"FactoryGivesNothing", "EngineNullExtension", false, "EngineNullExtension", {}},
        StartFailure{"TabPageFails", "EngineTestExtension", true, "tab page", {"BuildTabPage", "destroyed"}}),
    CaseName());

TEST_F(ConnectionCommandTest, ModuleThatCannotBeLoadedIsReported) {
  // Builds its own options because TestOptions clears the module name, the very field tested here.
  qelhost::ConnectionCommand::Options options;
  options.moduleName = "EngineNoSuchModule";
  EXPECT_FALSE(command->Start(connection, options, &error));
  EXPECT_NE(error.find("EngineNoSuchModule"), std::string::npos) << error;
  EXPECT_TRUE(Seen().calls.empty());
}

TEST_F(ConnectionCommandTest, FactoryAllocationFailureIsReported) {
  // Set after SetUp has created the editor, connection and command, so their allocations are not
  // the ones that fail.
  qelhost::InjectFault("QELBaseUnknown::operator new");
  EXPECT_FALSE(Start());
  EXPECT_NE(error.find("EngineTestExtension"), std::string::npos) << error;
  EXPECT_EQ(command->GetWindow(), nullptr);
}

TEST_F(ConnectionCommandTest, ReleasingARunningCommandGivesEverythingBack) {
  ASSERT_TRUE(Start()) << error;
  Seen().calls.clear();
  // Drop takes the command off the fixture's list first; otherwise TearDown would release it a
  // second time. The log shows that no OK or switch action runs on this way out.
  Drop(command)->Release();
  EXPECT_EQ(Seen().calls, std::vector<std::string>{"destroyed"});
  EXPECT_EQ(qelhost::PendingDeletions(), 0u);
}

TEST_F(ConnectionCommandTest, SecondStartIsRefused) {
  ASSERT_TRUE(Start()) << error;
  EXPECT_FALSE(Start());
  EXPECT_FALSE(error.empty());
  // The refused second start must not disturb the first one: the extension is still there and OK
  // still ends the command.
  EXPECT_NE(command->GetExtension(), nullptr);
  EXPECT_TRUE(command->OK());
}

}  // namespace
}  // namespace enginetest
