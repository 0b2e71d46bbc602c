// The extension's sub-graph and actions as the module builds and runs them, read on the journal and on
// the command's transitions: the host arms every agent of a state it enters, so only the module's own
// calls show whether an agent was armed at creation or re-armed by its action.
#include <gtest/gtest.h>

#include <map>
#include <regex>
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
#include "services_fixture.h"

namespace {

using services_test::Reports;

QELUnicodeString DialogMessage(const char* key) {
  return QELMsgCatalog::BuildMessage("QELETPSMCXEditionDlg", key, nullptr, 0, QELUnicodeString());
}

// The module is linked in; A and B hang on C1, whose products hold PartA.
class ExtensionGraphTest : public e2e::CommandTest {
 public:
  void SetUp() override {
    CommandTest::SetUp();
    model->Connection("C1").Products({"Housing"});
    model->Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[aggA [a1]]");
    model->Annotation("B", "MCXTPSFlagNote").Name("B").Ttrs("[aggB [b1]]");
    model->Part("PartA").In("Housing");
  }

  bool StartLinked() { return Start("C1", ""); }

  QELETPSMCXEditionDlg* Extension() const {
    return command ? dynamic_cast<QELETPSMCXEditionDlg*>(command->GetExtension()) : nullptr;
  }

  // The journal's lines of the operations with these prefixes, each agent and the filter named after what
  // they are, other unlabelled objects after their class.
  std::vector<std::string> Lines(const std::vector<std::string>& prefixes) const {
    std::map<std::string, std::string> names;
    for (const char* state : {e2e::kMainState, e2e::kGenerateState}) {
      QELDialogState* found = command->FindState(state);
      for (int i = 0; found && i < found->GetAgentCount(); ++i)
        names[qelhost::Label(found->GetAgent(i))] = found->GetAgent(i)->GetName().CastToCharPtr();
    }
    if (Extension() && Extension()->GetPartFilter())
      names[qelhost::Label(Extension()->GetPartFilter())] = "PartFilter";
    std::vector<std::string> lines;
    for (std::string line : qelhost::JournalLines(prefixes)) {
      for (const auto& [label, name] : names)
        for (std::size_t at = line.find(label); at != std::string::npos; at = line.find(label, at))
          line.replace(at, label.size(), name);
      static const std::regex serial("(?:[A-Za-z_][A-Za-z0-9_]*::)*([A-Za-z_][A-Za-z0-9_]*)@[0-9]+");
      lines.push_back(std::regex_replace(line, serial, "$1"));
    }
    return lines;
  }
};

// In order: the two states and their messages, the editor for the highlight, the OK, Cancel and Switch
// agents (armed right after they are attached), the link, their transitions (each action made before its
// condition), the Edit, Remove and Generate agents (not armed), the shape agent with its type, filter and
// state, and their transitions.
TEST_F(ExtensionGraphTest, TheSubGraphIsBuiltCallByCallInOrder) {
  qelhost::StartJournal();
  ASSERT_TRUE(StartLinked());
  qelhost::StopJournal();
  std::vector<std::string> lines =
      Lines({"QELStateCommand::CreateState", "QELDialogState::", "QELDialogAgent::GetEditor",
             "QELDialogAgent::InitializeAcquisition", "QELDialogAgent::AcceptOnNotify",
             "QELStateCommand::LinkStates", "QELStateCommand::Action",
             "QELStateCommand::IsOutputSetCondition", "QELStateCommand::AddStateTransition",
             "QELPathElementAgent::SetElementType", "QELAcquisitionAgent::SetFilter"});
  // The command's own states come first.
  const auto own = std::find(lines.begin(), lines.end(),
                             "QELStateCommand::CreateState(ConnectionCommand, \"TPSMCXEditionMainState\")");
  ASSERT_NE(own, lines.end()) << ::testing::PrintToString(lines);
  lines.erase(lines.begin(), own);

  const std::string cmd = "ConnectionCommand";
  const std::string main = "\"TPSMCXEditionMainState\"";
  const std::string generate = "\"TPSMCXEditionGenerateState\"";
  auto attach = [&](const std::string& state, const char* agent) {
    return "QELDialogState::AttachAgent(" + state + ", " + agent + ")";
  };
  auto arm = [](const char* agent) {
    return std::string("QELDialogAgent::InitializeAcquisition(") + agent + ")";
  };
  auto accept = [](const char* agent, const std::string& what) {
    return std::string("QELDialogAgent::AcceptOnNotify(") + agent + ", null, " + what + ")";
  };
  const std::string action = "QELStateCommand::Action(" + cmd + ")";
  auto condition = [&](const char* agent) {
    return "QELStateCommand::IsOutputSetCondition(" + cmd + ", " + agent + ")";
  };
  auto transition = [&](const std::string& from, const std::string& to, bool withAction) {
    return "QELStateCommand::AddStateTransition(" + cmd + ", " + from + ", " + to + ", OutputSetCondition, " +
           (withAction ? "QELDiaAction" : "null") + ")";
  };
  const std::vector<std::string> expected = {
      "QELStateCommand::CreateState(" + cmd + ", " + main + ")",
      "QELStateCommand::CreateState(" + cmd + ", " + generate + ")",
      "QELDialogState::SetMessage(" + main + ", \"" + DialogMessage(e2e::kMainState).Utf8() + "\")",
      "QELDialogState::SetMessage(" + generate + ", \"" + DialogMessage(e2e::kGenerateState).Utf8() + "\")",
      "QELDialogAgent::GetEditor(" + cmd + ")",
      attach(main, "OKAgent"),
      arm("OKAgent"),
      accept("OKAgent", "MCXOKNotification"),
      attach(main, "CancelAgent"),
      arm("CancelAgent"),
      accept("CancelAgent", "MCXCancelNotification"),
      accept("CancelAgent", "MCXSecondCancelNotification"),
      attach(main, "SwitchAgent"),
      arm("SwitchAgent"),
      accept("SwitchAgent", "MCXSwitchNotification"),
      "QELStateCommand::LinkStates(" + cmd + ", \"MCXEditionState\", " + main + ")",
      action,
      condition("OKAgent"),
      transition(main, "\"MCXOKState\"", true),
      condition("CancelAgent"),
      transition(main, "\"MCXCancelState\"", false),
      action,
      condition("SwitchAgent"),
      transition(main, "\"MCXSwitchState\"", true),
      attach(main, "EditAgent"),
      accept("EditAgent", "\"QELTPSMCXEditionEditNotif\""),
      attach(main, "RemoveAgent"),
      accept("RemoveAgent", "\"QELTPSMCXEditionRemoveNotif\""),
      attach(main, "GenerateAgent"),
      accept("GenerateAgent", "\"QELTPSMCXEditionGenerateNotif\""),
      "QELPathElementAgent::SetElementType(ShapeAgent, \"QELIPrtPart\")",
      "QELAcquisitionAgent::SetFilter(ShapeAgent, PartFilter)",
      attach(generate, "ShapeAgent"),
      action,
      condition("EditAgent"),
      transition(main, main, true),
      action,
      condition("RemoveAgent"),
      transition(main, main, true),
      action,
      condition("GenerateAgent"),
      transition(main, generate, true),
      action,
      condition("ShapeAgent"),
      transition(generate, main, true),
  };
  // What follows the sub-graph (the context, the command entering the main state) is not the sub-graph's.
  ASSERT_GE(lines.size(), expected.size());
  lines.resize(expected.size());
  EXPECT_EQ(lines, expected);
}

// Each transition leads from its state to its state on its own agent and runs its own action with the
// extension as data.
TEST_F(ExtensionGraphTest, EachTransitionHasItsStatesAgentAndAction) {
  ASSERT_TRUE(StartLinked());
  const std::map<QELActionFunction, std::string> actions = {
      {&QELETPSMCXEditionDlg::OnOKAgent, "OnOKAgent"},
      {&QELETPSMCXEditionDlg::OnSwitchAgent, "OnSwitchAgent"},
      {&QELETPSMCXEditionDlg::OnEditAgent, "OnEditAgent"},
      {&QELETPSMCXEditionDlg::OnRemoveAgent, "OnRemoveAgent"},
      {&QELETPSMCXEditionDlg::OnGenerateAgent, "OnGenerateAgent"},
      {&QELETPSMCXEditionDlg::OnShapeAgent, "OnShapeAgent"},
  };
  std::vector<std::string> transitions;
  for (int i = 0; i < command->GetTransitionCount(); ++i) {
    const QELStateCommand::TransitionView view = command->GetTransition(i);
    std::string text = std::string(view.from->GetName()) + " -> " + view.to->GetName() + " on " +
                       (view.watched ? view.watched->GetName().CastToCharPtr() : "?");
    if (view.action) {
      const auto found = actions.find(view.action->GetFunction());
      text += ": " + (found == actions.end() ? std::string("another action") : found->second);
      if (view.action->GetData() != static_cast<void*>(Extension())) text += " with other data";
    }
    transitions.push_back(text);
  }
  EXPECT_EQ(transitions,
            (std::vector<std::string>{
                "TPSMCXEditionMainState -> MCXOKState on OKAgent: OnOKAgent",
                "TPSMCXEditionMainState -> MCXCancelState on CancelAgent",
                "TPSMCXEditionMainState -> MCXSwitchState on SwitchAgent: OnSwitchAgent",
                "TPSMCXEditionMainState -> TPSMCXEditionMainState on EditAgent: OnEditAgent",
                "TPSMCXEditionMainState -> TPSMCXEditionMainState on RemoveAgent: OnRemoveAgent",
                "TPSMCXEditionMainState -> TPSMCXEditionGenerateState on GenerateAgent: OnGenerateAgent",
                "TPSMCXEditionGenerateState -> TPSMCXEditionMainState on ShapeAgent: OnShapeAgent",
            }));
}

// Every action re-arms its own agent once, after it read the notification; Cancel has no action, and a
// generation that stops does not re-arm.
TEST_F(ExtensionGraphTest, EachActionReArmsItsOwnAgentOnce) {
  e2e::ScopedVariable set(e2e::kGenerateVariable, "1");
  const std::string rearm = "QELDialogAgent::InitializeAcquisition(";
  const std::string read = "QELDialogAgent::GetCurrentNotification(";
  struct Case {
    const char* name;
    std::function<void(ExtensionGraphTest&)> gesture;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"Edit",
       [](ExtensionGraphTest& t) {
         ASSERT_TRUE(qelhost::ClickLine(t.List(), t.LineOf("A"), 1));
         ASSERT_TRUE(qelhost::Activate(t.List(), 1));
       },
       {rearm + "EditAgent)"}},
      {"Remove",
       [](ExtensionGraphTest& t) { t.Remove("A"); },
       {read + "RemoveAgent)", rearm + "RemoveAgent)"}},
      {"Generate",
       [](ExtensionGraphTest& t) { t.Generate("A"); },
       {read + "GenerateAgent)", rearm + "GenerateAgent)"}},
      {"Pick",
       [](ExtensionGraphTest& t) {
         t.Generate("A");
         qelhost::ClearJournal();
         ASSERT_TRUE(t.Pick("PartA"));
       },
       {rearm + "ShapeAgent)"}},
      {"StoppedPick",
       [](ExtensionGraphTest& t) {
         t.Generate("A");
         qelhost::ClearJournal();
         qelhost::InjectFault("QELWEXInstantiateComponent");
         ASSERT_TRUE(t.Pick("PartA"));
         qelhost::ClearFaults();
       },
       {}},
      {"Switch", [](ExtensionGraphTest& t) { ASSERT_TRUE(t.command->Switch()); }, {rearm + "SwitchAgent)"}},
      {"OK", [](ExtensionGraphTest& t) { ASSERT_TRUE(t.command->OK()); }, {rearm + "OKAgent)"}},
      {"Cancel", [](ExtensionGraphTest& t) { ASSERT_TRUE(t.command->Cancel()); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartLinked());
    qelhost::ClearJournal();
    qelhost::StartJournal();
    c.gesture(*this);
    qelhost::StopJournal();
    EXPECT_EQ(Lines({"QELDialogAgent::InitializeAcquisition", "QELDialogAgent::GetCurrentNotification"}),
              c.calls);
    ReleaseCommand();
  }
}

// A Remove or Generate action whose agent holds no notification of its class records nothing, leaves the
// window's sensitivity alone and still re-arms its agent, once.
TEST_F(ExtensionGraphTest, ARemoveOrGenerateWithoutItsNotificationRecordsNothingAndReArms) {
  const std::string rearm = "QELDialogAgent::InitializeAcquisition(";
  const std::string read = "QELDialogAgent::GetCurrentNotification(";
  struct Case {
    const char* agent;
    QELBoolean (*action)(void*);
  };
  for (const Case& c : {Case{"RemoveAgent", &QELETPSMCXEditionDlg::OnRemoveAgent},
                        Case{"GenerateAgent", &QELETPSMCXEditionDlg::OnGenerateAgent}}) {
    SCOPED_TRACE(c.agent);
    ASSERT_TRUE(StartLinked());
    QELETPSMCXEditionDlg* extension = Extension();
    ASSERT_NE(extension, nullptr);
    qelhost::ClearJournal();
    qelhost::StartJournal();
    EXPECT_EQ(c.action(extension), TRUE);
    qelhost::StopJournal();
    EXPECT_EQ(Lines({"QELDialogAgent::InitializeAcquisition", "QELDialogAgent::GetCurrentNotification"}),
              (std::vector<std::string>{read + c.agent + ")", rearm + c.agent + ")"}));
    EXPECT_TRUE(qelhost::JournalLines({"QELDialog::SetSensitivity"}).empty());
    EXPECT_EQ(extension->GetRemovalList().Size(), 0);
    EXPECT_EQ(extension->GetGenerationList().Size(), 0);
    EXPECT_EQ(AssertionCount(), 0);
    ReleaseCommand();
  }
}

// The second cancel notification of the host ends the command by Cancel, as the first does.
TEST_F(ExtensionGraphTest, TheSecondCancelCancelsToo) {
  ASSERT_TRUE(StartLinked());
  Remove("A");
  EXPECT_TRUE(command->SecondCancel());
  EXPECT_EQ(command->EndedBy(), "Cancel");
  EXPECT_TRUE(model->IsOwned("A"));
  EXPECT_TRUE(model->Deletions().empty());
}

// OK empties the removal list: an OK action that comes again removes nothing again.
TEST_F(ExtensionGraphTest, ASecondOKRemovesNothingAgain) {
  ASSERT_TRUE(StartLinked());
  Remove("A");
  QELETPSMCXEditionDlg* extension = Extension();
  ASSERT_NE(extension, nullptr);
  qelhost::StartJournal();
  EXPECT_EQ(QELETPSMCXEditionDlg::OnOKAgent(extension), TRUE);
  EXPECT_FALSE(model->IsOwned("A"));
  EXPECT_EQ(extension->GetRemovalList().Size(), 0);
  ASSERT_TRUE(command->OK());
  qelhost::StopJournal();
  EXPECT_EQ(command->EndedBy(), "OK");
  EXPECT_EQ(qelhost::JournalLines({"QELISpecObject::"}),
            (std::vector<std::string>{"QELISpecObject::GetOwner(A)",
                                      "QELISpecObject::RemoveOwnedObject(C1, A, 0)"}));
  EXPECT_EQ(AssertionCount(), 0);
  EXPECT_TRUE(model->IsOwned("B"));
}

// An annotation that records, each time it is generated, how many references the objects it made before
// still have: one (its own) when the caller gave back each created object before generating the next.
class RecordingAnnotation : public QELIWEXMCXTPS {
 public:
  RecordingAnnotation(std::string label, std::vector<QELBaseUnknown*>& made, std::vector<std::string>& seen)
      : made_(made), seen_(seen) {
    qelhost::SetLabel(this, std::move(label));
  }
  HRESULT GenerateIntoTarget(QELBaseUnknown*, QELPathElement*, QELBaseUnknown** created, int) override {
    std::string counts;
    for (const QELBaseUnknown* object : made_) counts += std::to_string(object->GetRefCount()) + " ";
    seen_.push_back(qelhost::Label(this) + ": " + counts);
    auto* object = new QELBaseUnknown();
    made_.push_back(object);
    object->AddRef();
    *created = object;
    return S_OK;
  }
  HRESULT AppendPathElements(QELPathElement&, QELListValQELBaseUnknown_var&) override { return S_OK; }

 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_QELIWEXMCXTPS) return static_cast<QELIWEXMCXTPS*>(this);
    return QELBaseUnknown::FindInterface(iid);
  }

 private:
  std::vector<QELBaseUnknown*>& made_;
  std::vector<std::string>& seen_;
};

TEST_F(ExtensionGraphTest, EachGeneratedObjectIsGivenBackBeforeTheNextAnnotationIsGenerated) {
  ASSERT_TRUE(StartLinked());
  std::vector<QELBaseUnknown*> made;
  std::vector<std::string> seen;
  auto* first = new RecordingAnnotation("G1", made, seen);
  auto* second = new RecordingAnnotation("G2", made, seen);
  auto* notification = new QELTPSMCXEditionGenerateNotif();
  ASSERT_NE(notification, nullptr);
  auto** payload = new QELBaseUnknown* [2] { first, second };
  notification->ReplaceTPS(payload, 2);  // takes over the creation references
  command->GetWindow()->SendNotification(command, notification);
  QELCleaner::DeleteOnTransactionEnd(notification);
  ASSERT_EQ(command->CurrentStateName(), e2e::kGenerateState);

  ASSERT_TRUE(Pick("PartA"));

  EXPECT_EQ(seen, (std::vector<std::string>{"G1: ", "G2: 1 "}));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1]->GetRefCount(), 1u);
  for (QELBaseUnknown* object : made) object->Release();
}

TEST_F(ExtensionGraphTest, ReadingAnIntegerWithoutAttributeAccessIsReportedAndReadsZero) {
  model->Annotation("N", "MCXTPSDimension").Int("DimensionType", 2).NoAttributeAccess();
  model->Annotation("D", "MCXTPSDimension").Int("DimensionType", 2);
  QELBaseUnknown* object = CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg(nullptr, nullptr);
  auto* extension = dynamic_cast<QELETPSMCXEditionDlg*>(object);
  ASSERT_NE(extension, nullptr);
  QELIWEXMCXTPS_var withoutAccess(model->Find("N"));
  QELIWEXMCXTPS_var dimension(model->Find("D"));

  EXPECT_EQ(extension->ReadIntegerAttribute(withoutAccess, "DimensionType"), 0);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"null handler in QELETPSMCXEditionDlg.cpp"}));
  qelhost::ClearDiagnosticLog();
  EXPECT_EQ(extension->ReadIntegerAttribute(dimension, "DimensionType"), 2);
  EXPECT_EQ(extension->ReadIntegerAttribute(dimension, "ToleranceType"), 0);
  EXPECT_TRUE(Reports().empty());
  extension->Release();
}

// The generate state has its own message, not the main state's.
TEST_F(ExtensionGraphTest, TheGenerateStateShowsItsOwnMessage) {
  ASSERT_TRUE(StartLinked());
  QELDialogState* generate = command->FindState(e2e::kGenerateState);
  ASSERT_NE(generate, nullptr);
  const QELUnicodeString message = DialogMessage(e2e::kGenerateState);
  EXPECT_FALSE(message.Utf8().empty());
  EXPECT_NE(message, DialogMessage(e2e::kMainState));
  EXPECT_EQ(generate->GetMessage(), message);
}

// The tab page is titled and made resizable in its first column and row before the panel is made in it.
TEST_F(ExtensionGraphTest, TheTabPageIsTitledAndResizableBeforeThePanelIsMade) {
  qelhost::StartJournal();
  ASSERT_TRUE(StartLinked());
  qelhost::StopJournal();
  EXPECT_EQ(command->GetTabPage()->GetGridColumnResizable(0), 1);
  EXPECT_EQ(command->GetTabPage()->GetGridRowResizable(0), 1);
  std::vector<std::string> onPage;
  for (const std::string& line : qelhost::JournalLines({"QELDialog::Set", "QELDlgFrame::QELDlgFrame"}))
    if (line.find("(TPSTabPage, ") != std::string::npos) onPage.push_back(line);
  EXPECT_EQ(onPage, (std::vector<std::string>{
                        "QELDialog::SetTitle(TPSTabPage, \"" + DialogMessage("TabPageName").Utf8() + "\")",
                        "QELDialog::SetGridColumnResizable(TPSTabPage, 0, 1)",
                        "QELDialog::SetGridRowResizable(TPSTabPage, 0, 1)",
                        "QELDlgFrame::QELDlgFrame(TPSTabPage, \"FatherFrame\", 0xC0001)",
                    }));
}

}  // namespace
