// State commands: which agents a notification reaches, the order of transitions, links, ownership and
// dispatch that changes the command under its own feet.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "qelhost/Testing.h"

namespace enginetest {
namespace {

// The father of the command under test: records what the command passes on.
class Father : public QELCommand {
 public:
  Father() : QELCommand(nullptr, "Father") {}
  std::vector<QELNotification*> received;

 protected:
  // Returning true ends the forwarding here. The pointer is stored without a reference, which is
  // enough because the tests compare identity and count while the fixture still holds n1 and n2.
  bool AnalyseNotification(QELCommand* /*sender*/, QELNotification* notification) override {
    received.push_back(notification);
    return true;
  }
};

class StateCommandTest : public EngineTest {
 protected:
  // Makes an agent of `state` accepting `notification`; the state holds it.
  QELDialogAgent* AgentFor(QELDialogState* state, QELNotification* notification, const char* name) {
    // The agent starts with the creation reference and AttachAgent adds the state's own. Releasing
    // the first one leaves the state as holder, so the returned pointer is borrowed and good for
    // as long as the state, or another holder, keeps the agent.
    auto* agent = new QELDialogAgent(name);
    agent->AcceptOnNotify(nullptr, notification);
    state->AttachAgent(agent);
    agent->Release();
    return agent;
  }
  // The condition and the action are created and handed straight to AddStateTransition, which
  // takes both references over, so nothing is released here. Without a tag the action stays null
  // and the transition moves without running anything.
  void Transition(QELDialogState* from, QELDialogState* to, QELDialogAgent* agent,
                  const char* tag = nullptr) {
    QELDiaAction* action = nullptr;
    if (tag) {
      // Each ActionData gets its own allocation because the action keeps the bare address:
      // elements stored by value would move when the vector grows, leaving earlier actions with a
      // stale pointer.
      data_.push_back(new ActionData{&log, tag});
      action = command->Action(&RecordAction, nullptr, nullptr, data_.back());
    }
    command->AddStateTransition(from, to, command->IsOutputSetCondition(agent), action);
  }
  // The sender is a separate command, so what arrives at the command under test comes from outside
  // it and can go on to the father if nobody takes it.
  void Send(QELNotification* notification) { sender->SendNotification(command, notification); }
  // Keep records the creation references, and the base TearDown releases them from the back. The
  // order here therefore decides the order of destruction: the father is made first so that it
  // outlives the command that may point to it.
  void SetUp() override {
    EngineTest::SetUp();
    father = Keep(new Father());
    command = Keep(new QELStateCommand("Command"));
    sender = Keep(new QELCommand(nullptr, "Sender"));
    n1 = Keep(new QELNotification());
    n2 = Keep(new QELNotification());
  }
  // The base goes first: it releases the command and with it the actions that point at the
  // ActionData. Deleting the data before that would leave live actions with dangling pointers.
  void TearDown() override {
    EngineTest::TearDown();
    for (ActionData* data : data_) delete data;
    data_.clear();
  }

  std::vector<std::string> log;
  // These pointers are borrowed from the fixture's kept list. A test that gives one up early has
  // to call Drop first, or TearDown releases it a second time.
  Father* father = nullptr;
  QELStateCommand* command = nullptr;
  QELCommand* sender = nullptr;
  QELNotification* n1 = nullptr;
  QELNotification* n2 = nullptr;

 private:
  std::vector<ActionData*> data_;
};

// CreateState returns a borrowed pointer, so no state is released here. Creating states does not
// enter one: the current state stays null until SetCurrentState is called.
TEST_F(StateCommandTest, StatesBelongToTheCommand) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->GetName(), "A");
  EXPECT_EQ(a->GetCommand(), command);
  EXPECT_EQ(command->GetStateCount(), 2);
  EXPECT_EQ(command->FindState("B"), b);
  EXPECT_EQ(command->FindState("C"), nullptr);
  a->SetMessage("Ø12 H7 ⌀ ±0.05");
  EXPECT_EQ(a->GetMessage(), "Ø12 H7 ⌀ ±0.05");
  EXPECT_EQ(command->GetCurrentState(), nullptr);
}

TEST_F(StateCommandTest, FailingCreationsGiveNull) {
  for (const char* operation :
       {"QELStateCommand::CreateState", "QELStateCommand::Action", "QELStateCommand::IsOutputSetCondition"}) {
    SCOPED_TRACE(operation);
    // One fault is set per pass, so exactly one of the three creations below gives null and the
    // other two must still work. The second and third pass both create "S" in the same command, so
    // a repeated name must not give null either.
    qelhost::InjectFault(operation);
    Own<QELDialogAgent> agent(new QELDialogAgent("A"));
    QELDialogState* state = command->CreateState("S");
    // No transition takes this action and this condition over, so the handles have to give them
    // back. They also accept the null of the failing pass.
    Own<QELDiaAction> action(command->Action(&RecordAction, nullptr, nullptr, nullptr));
    Own<QELStateCondition> condition(command->IsOutputSetCondition(agent));
    const std::string op = operation;
    EXPECT_EQ(state == nullptr, op == "QELStateCommand::CreateState");
    EXPECT_EQ(action.get() == nullptr, op == "QELStateCommand::Action");
    EXPECT_EQ(condition.get() == nullptr, op == "QELStateCommand::IsOutputSetCondition");
    // Faults are cleared so that none carries over into the next operation's pass.
    qelhost::ClearFaults();
  }
}

// n2 is accepted by an agent of B while A is current, so it must pass that agent by and reach the
// father. n1 is taken by A's agent and stops there, which is why the father's count stays at one.
TEST_F(StateCommandTest, OnlyAgentsOfTheCurrentStateReceive) {
  command->SetFather(father);
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* inA = AgentFor(a, n1, "InA");
  QELDialogAgent* inB = AgentFor(b, n2, "InB");
  command->SetCurrentState(a);
  EXPECT_TRUE(inA->IsArmed());

  Send(n2);
  EXPECT_FALSE(inB->IsOutputSet());
  // Nobody here took it: it went on to the father.
  ASSERT_EQ(father->received.size(), 1u);
  EXPECT_EQ(father->received[0], n2);

  Send(n1);
  EXPECT_TRUE(inA->IsOutputSet());
  EXPECT_EQ(father->received.size(), 1u);
}

// Both agents accept n1, so the order of attachment decides. No transition exists, so A is not
// entered again and the first agent keeps its output and stays disarmed for the second send.
TEST_F(StateCommandTest, FirstAttachedAgentThatAcceptsTakesIt) {
  QELDialogState* a = command->CreateState("A");
  QELDialogAgent* first = AgentFor(a, n1, "First");
  QELDialogAgent* second = AgentFor(a, n1, "Second");
  command->SetCurrentState(a);
  Send(n1);
  EXPECT_TRUE(first->IsOutputSet());
  EXPECT_FALSE(second->IsOutputSet());
  // The first one is no longer armed and no transition re-armed it: the next one goes to the second.
  Send(n1);
  EXPECT_TRUE(second->IsOutputSet());
}

TEST_F(StateCommandTest, NoCurrentStateTakesNothing) {
  command->SetFather(father);
  QELDialogState* a = command->CreateState("A");
  QELDialogAgent* agent = AgentFor(a, n1, "A");
  // The agent is armed by hand because no state is entered to do it. Otherwise the missing output
  // could be put down to an unarmed agent instead of the missing current state.
  agent->InitializeAcquisition();
  Send(n1);
  EXPECT_FALSE(agent->IsOutputSet());
  EXPECT_EQ(father->received.size(), 1u);
}

struct TransitionCase {
  const char* name;
  bool withAction;
  bool selfTransition;
  friend void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }
};

// Combines the command fixture with the case parameter, so SetUp builds a fresh command for each
// of the four combinations.
class TransitionTest : public StateCommandTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(TransitionTest, AcceptedNotificationRunsTheActionAndMoves) {
  const TransitionCase& c = GetParam();
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  // This agent accepts the same n1 on purpose: when the move enters B and arms it, the
  // notification that caused the move must not be offered to it as well.
  QELDialogAgent* inB = AgentFor(b, n1, "InB");
  QELDialogState* target = c.selfTransition ? a : b;
  Transition(a, target, agent, c.withAction ? "action" : nullptr);
  command->SetCurrentState(a);
  // The journal starts after the set-up so that it covers the dispatch alone.
  qelhost::StartJournal();

  Send(n1);
  qelhost::StopJournal();
  EXPECT_EQ(command->GetCurrentState(), target);
  EXPECT_EQ(log, c.withAction ? std::vector<std::string>{"action"} : std::vector<std::string>{});
  // A transition without an action must not journal a run at all, so the expected count is zero
  // and not a run of nothing.
  EXPECT_EQ(qelhost::JournalLines({"QELDiaAction::Run"}).size(), c.withAction ? 1u : 0u);
  // Entering a state arms its agents, also when the command stays where it was.
  EXPECT_TRUE(target->GetAgent(0)->IsArmed());
  // In a self transition agent 0 is the one that has just taken n1, so entering the state again
  // must also clear its output.
  EXPECT_FALSE(target->GetAgent(0)->IsOutputSet());
  if (!c.selfTransition) {
    EXPECT_FALSE(inB->IsOutputSet());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransitionTest,
                         ::testing::Values(TransitionCase{"WithAction", true, false},
                                           TransitionCase{"WithoutAction", false, false},
                                           TransitionCase{"SelfWithAction", true, true},
                                           TransitionCase{"SelfWithoutAction", false, true}),
                         CaseName());

TEST_F(StateCommandTest, JournalNamesTheCommandItsStatesAndAgents) {
  qelhost::SetLabel(command, "Command");
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  qelhost::SetLabel(agent, "Agent");
  Transition(a, b, agent);
  command->SetCurrentState(a);
  qelhost::StartJournal();
  Send(n1);
  qelhost::StopJournal();
  // B has no agents, so entering it arms nothing and the move leaves a single line. With an agent
  // in B an ArmAgent line would follow.
  EXPECT_EQ(qelhost::JournalLines({"QELStateCommand::", "QELDialogAgent::InitializeAcquisition"}),
            (std::vector<std::string>{"QELStateCommand::SetCurrentState(Command, \"B\")"}));
  const auto offers = qelhost::JournalLines({"QELDialogAgent::OfferNotification"});
  ASSERT_EQ(offers.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the line is left open because the
  // notification was given no label.
  EXPECT_EQ(offers[0].rfind("QELDialogAgent::OfferNotification(Agent, ", 0), 0u) << offers[0];
}

// The engine's own arming of the agents of a state it enters is journalled apart from the agents' own
// InitializeAcquisition, which is then what a caller (the module) asked for.
TEST_F(StateCommandTest, JournalTellsTheEnginesArmingFromAnAgentsOwn) {
  qelhost::SetLabel(command, "Command");
  QELDialogState* a = command->CreateState("A");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  qelhost::SetLabel(agent, "Agent");
  qelhost::StartJournal();
  command->SetCurrentState(a);
  // The agent is already armed by the state change. Asking again is allowed, leaves it armed and
  // gets a line under its own name after the engine's two.
  agent->InitializeAcquisition();
  qelhost::StopJournal();
  EXPECT_EQ(qelhost::JournalLines({"QELStateCommand::", "QELDialogAgent::InitializeAcquisition"}),
            (std::vector<std::string>{"QELStateCommand::SetCurrentState(Command, \"A\")",
                                      "QELStateCommand::ArmAgent(Command, Agent)",
                                      "QELDialogAgent::InitializeAcquisition(Agent)"}));
  EXPECT_EQ(agent->IsArmed(), 1);
}

// Transitions are numbered from 0 in the order they were added. With two of them, index 2 is the
// first one outside and gives a view of null pointers.
TEST_F(StateCommandTest, TransitionsReadBackAsTheyWereAdded) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* first = AgentFor(a, n1, "First");
  QELDialogAgent* second = AgentFor(a, n2, "Second");
  Transition(a, b, first, "ab");
  Transition(a, a, second);
  ASSERT_EQ(command->GetTransitionCount(), 2);
  const QELStateCommand::TransitionView withAction = command->GetTransition(0);
  EXPECT_EQ(withAction.from, a);
  EXPECT_EQ(withAction.to, b);
  EXPECT_EQ(withAction.watched, first);
  ASSERT_NE(withAction.action, nullptr);
  EXPECT_EQ(withAction.action->GetFunction(), &RecordAction);
  const QELStateCommand::TransitionView without = command->GetTransition(1);
  EXPECT_EQ(without.from, a);
  EXPECT_EQ(without.to, a);
  EXPECT_EQ(without.watched, second);
  EXPECT_EQ(without.action, nullptr);
  const QELStateCommand::TransitionView outside = command->GetTransition(2);
  EXPECT_EQ(outside.from, nullptr);
  EXPECT_EQ(outside.watched, nullptr);
}

// Each send goes round once: the agent takes n1, its output makes the condition true, the action
// logs, and entering A again arms the agent and clears the output. Without that last step the
// second and third send would find it disarmed and the log would hold one entry.
TEST_F(StateCommandTest, SelfTransitionAcceptsAgainAfterwards) {
  QELDialogState* a = command->CreateState("A");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  Transition(a, a, agent, "again");
  command->SetCurrentState(a);
  Send(n1);
  Send(n1);
  Send(n1);
  EXPECT_EQ(log, (std::vector<std::string>{"again", "again", "again"}));
}

TEST_F(StateCommandTest, FirstTransitionWhoseConditionHoldsWins) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogState* c = command->CreateState("C");
  QELDialogAgent* x = AgentFor(a, n1, "X");
  QELDialogAgent* y = AgentFor(a, n2, "Y");
  // Transitions are tried in the order added. For n1 the first one fails because Y has no output,
  // the second holds and moves to C, and the third, although its condition would hold too, does
  // not run.
  Transition(a, b, y, "y-to-b");
  Transition(a, c, x, "x-to-c");
  Transition(a, b, x, "x-to-b");
  command->SetCurrentState(a);
  Send(n1);
  EXPECT_EQ(log, std::vector<std::string>{"x-to-c"});
  EXPECT_EQ(command->GetCurrentState(), c);
}

// The agent belongs to A but the transition watching it starts from B. Its output is set, yet
// nothing moves, and since A is not entered again the output remains.
TEST_F(StateCommandTest, OnlyTransitionsFromTheCurrentStateAreEvaluated) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  Transition(b, a, agent, "from-b");
  command->SetCurrentState(a);
  Send(n1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(command->GetCurrentState(), a);
  EXPECT_TRUE(agent->IsOutputSet());
}

TEST_F(StateCommandTest, ConditionFollowsTheAgentsOutput) {
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->AcceptOnNotify(nullptr, n1);
  Own<QELStateCondition> condition(command->IsOutputSetCondition(agent));
  ASSERT_NE(condition.get(), nullptr);
  // The two references are the handle's and the condition's: a condition keeps the agent it
  // watches alive.
  EXPECT_EQ(agent->GetRefCount(), 2u);
  EXPECT_FALSE(condition->Evaluate());
  // Only an armed agent takes an offer, hence the arming first. The second arming clears the
  // output, and the condition turns false with it because it asks the agent at each evaluation and
  // remembers nothing.
  agent->InitializeAcquisition();
  agent->OfferNotification(nullptr, n1);
  EXPECT_TRUE(condition->Evaluate());
  agent->InitializeAcquisition();
  EXPECT_FALSE(condition->Evaluate());
}

// AddStateTransition owns the condition and the action as soon as it is called, also when it
// refuses. The three calls fail on a target of another command, a missing source and a missing
// condition.
TEST_F(StateCommandTest, TransitionsThatCannotBeMadeGiveTheirReferencesBack) {
  Own<QELStateCommand> stranger(new QELStateCommand("Stranger"));
  QELDialogState* a = command->CreateState("A");
  QELDialogState* foreign = stranger->CreateState("Foreign");
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  command->AddStateTransition(a, foreign, command->IsOutputSetCondition(agent),
                              command->Action(&RecordAction, nullptr, nullptr, nullptr));
  command->AddStateTransition(nullptr, a, command->IsOutputSetCondition(agent));
  command->AddStateTransition(a, a, nullptr, command->Action(&RecordAction, nullptr, nullptr, nullptr));
  EXPECT_EQ(command->GetTransitionCount(), 0);
  // Both conditions made for the agent held a reference to it, so a count of one shows that the
  // refused calls released them.
  EXPECT_EQ(agent->GetRefCount(), 1u);
  // A state of another command is refused as current state as well, leaving the command without
  // one.
  command->SetCurrentState(foreign);
  EXPECT_EQ(command->GetCurrentState(), nullptr);
}

TEST_F(StateCommandTest, EnteringALinkedStateGoesOnToItsExtensionState) {
  QELDialogState* host = command->CreateState("Host");
  QELDialogState* extension = command->CreateState("Extension");
  QELDialogState* back = command->CreateState("Back");
  QELDialogAgent* agent = AgentFor(extension, n1, "Agent");
  QELDialogAgent* returner = AgentFor(back, n2, "Returner");
  command->LinkStates(host, extension);
  EXPECT_EQ(command->GetLinkedState(host), extension);
  Transition(extension, back, agent);
  Transition(back, host, returner);

  command->SetCurrentState(host);
  EXPECT_EQ(command->GetCurrentState(), extension);
  EXPECT_TRUE(agent->IsArmed());
  Send(n1);
  EXPECT_EQ(command->GetCurrentState(), back);
  // A transition into the host state ends in the extension state too.
  Send(n2);
  EXPECT_EQ(command->GetCurrentState(), extension);
}

TEST_F(StateCommandTest, LinksAreFollowedThroughChainsAndStopAtALoop) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogState* c = command->CreateState("C");
  command->LinkStates(a, b);
  command->LinkStates(b, c);
  command->SetCurrentState(a);
  EXPECT_EQ(command->GetCurrentState(), c);
  // This closes the loop A, B, C, A. Following links stops before a state already visited:
  // starting at A it ends at C, starting at B it passes C and ends at A.
  command->LinkStates(c, a);
  command->SetCurrentState(a);
  EXPECT_EQ(command->GetCurrentState(), c);
  command->SetCurrentState(b);
  EXPECT_EQ(command->GetCurrentState(), a);
}

// A target of another command, a null target and the state itself are all refused without
// recording a link, so entering A stays in A.
TEST_F(StateCommandTest, LinksWithStatesOfAnotherCommandAreRefused) {
  Own<QELStateCommand> stranger(new QELStateCommand("Stranger"));
  QELDialogState* a = command->CreateState("A");
  QELDialogState* foreign = stranger->CreateState("Foreign");
  command->LinkStates(a, foreign);
  command->LinkStates(a, nullptr);
  command->LinkStates(a, a);
  EXPECT_EQ(command->GetLinkedState(a), nullptr);
  command->SetCurrentState(a);
  EXPECT_EQ(command->GetCurrentState(), a);
}

// An action that sends a notification to the command it belongs to, from inside its transition.
struct NestedSend {
  QELCommand* sender;
  QELStateCommand* command;
  QELNotification* notification;
  // Shares the fixture's log, so the entries of the outer action and of the nested transition
  // appear in the order they ran.
  std::vector<std::string>* log;
};

// SendNotification returns after the nested dispatch is complete, so whatever that dispatch logs
// falls between the two entries.
QELBoolean SendFromAction(void* data) {
  auto* nested = static_cast<NestedSend*>(data);
  nested->log->push_back("outer begins");
  nested->sender->SendNotification(nested->command, nested->notification);
  nested->log->push_back("outer ends");
  return TRUE;
}

// Outer takes n1 and its action runs while A is still current, so Inner can take n2 and move the
// command to C. When the outer action returns, its own move to B is dropped because the state has
// already changed.
TEST_F(StateCommandTest, MoveMadeByANestedDispatchStands) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogState* c = command->CreateState("C");
  QELDialogAgent* outer = AgentFor(a, n1, "Outer");
  QELDialogAgent* inner = AgentFor(a, n2, "Inner");
  NestedSend nested{sender, command, n2, &log};
  command->AddStateTransition(a, b, command->IsOutputSetCondition(outer),
                              command->Action(&SendFromAction, nullptr, nullptr, &nested));
  Transition(a, c, inner, "inner");
  command->SetCurrentState(a);

  Send(n1);
  EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
  EXPECT_EQ(command->GetCurrentState(), c);
}

struct ReleaseCommand {
  QELStateCommand* command;
  bool done = false;
};

// The flag is set after Release to show that control came back into the action and that its data
// was still usable.
QELBoolean ReleaseFromAction(void* data) {
  auto* release = static_cast<ReleaseCommand*>(data);
  release->command->Release();
  release->done = true;
  return TRUE;
}

TEST_F(StateCommandTest, ActionMayReleaseTheCommandItRunsIn) {
  QELDialogState* a = command->CreateState("A");
  QELDialogState* b = command->CreateState("B");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  // Drop takes the command off the fixture's list, since the action gives up that reference.
  // TearDown would otherwise release it again.
  ReleaseCommand release{Drop(command)};
  release.command->AddStateTransition(
      a, b, release.command->IsOutputSetCondition(agent),
      release.command->Action(&ReleaseFromAction, nullptr, nullptr, &release));
  release.command->SetCurrentState(a);
  // After this call the command is gone, so neither release.command nor the fixture's pointer may
  // be used any more.
  sender->SendNotification(release.command, n1);
  // The dispatch kept the command, its states, agents and actions alive to the end; the fixture checks that
  // all of them are gone now and none was released once too often.
  EXPECT_TRUE(release.done);
}

TEST_F(StateCommandTest, PicksReachOnlyPathAgentsOfTheCurrentState) {
  Own<QELBaseUnknown> root(new QELBaseUnknown());
  Own<Part> part(new Part());
  Own<QELPathElement> path(MakePath({root, part}));
  QELDialogState* main = command->CreateState("Main");
  QELDialogState* generate = command->CreateState("Generate");
  auto* shape = new QELPathElementAgent("Shape", "QELIPrtPart", 0x800824);
  generate->AttachAgent(shape);
  shape->Release();
  auto* elsewhere = new QELPathElementAgent("Elsewhere", "QELIPrtPart", 0x800824);
  main->AttachAgent(elsewhere);
  elsewhere->Release();
  // A plain agent in the same state, which has no part in a pick.
  AgentFor(generate, n1, "Plain");
  Transition(generate, main, shape, "picked");

  command->SetCurrentState(generate);
  EXPECT_TRUE(command->OfferPick(*path));
  EXPECT_EQ(log, std::vector<std::string>{"picked"});
  EXPECT_EQ(command->GetCurrentState(), main);
  // Leaving Generate does not clear its agents, so the picked element can still be read after the
  // move.
  EXPECT_EQ(shape->GetElementValue(), part);
  // In the main state, the main state's path agent takes the pick; no transition leaves on it.
  EXPECT_TRUE(command->OfferPick(*path));
  EXPECT_EQ(elsewhere->GetElementValue(), part);
  EXPECT_EQ(command->GetCurrentState(), main);
}

TEST_F(StateCommandTest, DestroyingTheCommandReleasesEverythingItHolds) {
  QELDialogState* a = command->CreateState("A");
  QELDialogAgent* agent = AgentFor(a, n1, "Agent");
  agent->AddRef();  // as an extension holds its agents
  Transition(a, a, agent, "kept");
  command->SetCurrentState(a);
  // Running the transition once before the release means the command is destroyed after real use,
  // not just after set-up.
  Send(n1);
  Drop(command)->Release();
  // The agent outlives the command: it forgot its father and keeps only the extension's reference.
  EXPECT_EQ(agent->GetRefCount(), 1u);
  EXPECT_EQ(agent->GetFather(), nullptr);
  agent->Release();
}

}  // namespace
}  // namespace enginetest
