// State commands: states, conditions, actions, transitions and the analysis of notifications and picks.

#include <algorithm>
#include <string>
#include <vector>

#include "EngineJournal.h"
#include "QELDialogEngine.h"
#include "QELPathElement.h"

using qelengine::Call;
using qelengine::Name;
using qelengine::Note;

namespace {

// The quotes tell a state that is named null from a missing one.
std::string StateName(const QELDialogState* state) {
  return state ? std::string("\"") + state->GetName() + "\"" : "null";
}

// True while its agent's output is set; holds a reference on the agent.
class OutputSetCondition : public QELStateCondition {
 public:
  // The agent must not be null; IsOutputSetCondition checks that before it builds one.
  explicit OutputSetCondition(QELDialogAgent* agent) : agent_(agent) { agent_->AddRef(); }
  ~OutputSetCondition() override { agent_->Release(); }
  OutputSetCondition(const OutputSetCondition&) = delete;
  OutputSetCondition& operator=(const OutputSetCondition&) = delete;

  // Reads the flag at the time of the call, so arming the agent again turns the condition false.
  int Evaluate() const override { return agent_->IsOutputSet(); }
  QELDialogAgent* Agent() const { return agent_; }

 private:
  QELDialogAgent* agent_;
};

// Holds one reference on each object for the scope, so that what a dispatch works on outlives it.
class Hold {
 public:
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    // Released in reverse order, so the command, which the dispatch methods add first, goes last,
    // after the state and agents that may still refer to it.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) (*it)->Release();
  }
  void Add(QELBaseUnknown* object) {
    // Null is allowed because a transition may have no action.
    if (!object) return;
    object->AddRef();
    objects_.push_back(object);
  }

 private:
  std::vector<QELBaseUnknown*> objects_;
};

}  // namespace

// ---- QELDialogState -------------------------------------------------------------------------------------

struct QELDialogState::Private {
  std::string name;
  QELUnicodeString message;
  std::vector<QELDialogAgent*> agents;  // one reference each
  QELStateCommand* command = nullptr;   // not owned: the command owns the state
};

QELDialogState::QELDialogState(const char* name) : d_(::new Private) {
  d_->name = name ? name : "";
}

QELDialogState::~QELDialogState() {
  // The list is moved out first, so that code run by the releases below finds no agents here.
  std::vector<QELDialogAgent*> agents = std::move(d_->agents);
  for (QELDialogAgent* agent : agents) {
    // An agent that has since been given another father keeps it.
    if (d_->command && agent->GetFather() == d_->command) agent->SetFather(nullptr);
    agent->Release();
  }
  ::delete d_;
  d_ = nullptr;
}

// Attaching the same agent twice has no effect, so it holds one place and one reference. The order
// of attachment matters: it is the order in which notifications and picks are offered.
void QELDialogState::AttachAgent(QELDialogAgent* agent) {
  Note("QELDialogState::AttachAgent", [&] { return StateName(this) + ", " + Name(agent); });
  if (!agent) return;
  if (std::find(d_->agents.begin(), d_->agents.end(), agent) != d_->agents.end()) return;
  agent->AddRef();
  d_->agents.push_back(agent);
  // A command may be an agent of its own state; it must not become its own father, or walks up the
  // fathers would circle.
  if (d_->command && agent != d_->command) agent->SetFather(d_->command);
}

void QELDialogState::SetMessage(const QELUnicodeString& message) {
  Note("QELDialogState::SetMessage", [&] { return StateName(this) + ", \"" + message.Utf8() + "\""; });
  d_->message = message;
}

const char* QELDialogState::GetName() const {
  return d_->name.c_str();
}

const QELUnicodeString& QELDialogState::GetMessage() const {
  return d_->message;
}

int QELDialogState::GetAgentCount() const {
  return static_cast<int>(d_->agents.size());
}

// An index outside the list gives null. The agent is returned without an added reference, so
// callers that run other code meanwhile hold it themselves.
QELDialogAgent* QELDialogState::GetAgent(int index) const {
  if (index < 0 || index >= GetAgentCount()) return nullptr;
  return d_->agents[static_cast<std::size_t>(index)];
}

QELStateCommand* QELDialogState::GetCommand() const {
  return d_->command;
}

// ---- QELStateCondition, QELDiaAction ----------------------------------------------------------------------

QELStateCondition::QELStateCondition() = default;

QELStateCondition::~QELStateCondition() = default;

QELDiaAction::QELDiaAction(QELActionFunction action, QELActionFunction undo, QELActionFunction redo,
                           void* data)
    : action_(action), undo_(undo), redo_(redo), data_(data) {}

QELDiaAction::~QELDiaAction() = default;

QELBoolean QELDiaAction::Run() {
  Note("QELDiaAction::Run", [&] { return Name(this); });
  // Without a function the result is FALSE, as it is for Undo and Redo; data goes to the function
  // unchanged.
  return action_ ? action_(data_) : FALSE;
}

QELBoolean QELDiaAction::Undo() {
  Note("QELDiaAction::Undo", [&] { return Name(this); });
  return undo_ ? undo_(data_) : FALSE;
}

QELBoolean QELDiaAction::Redo() {
  Note("QELDiaAction::Redo", [&] { return Name(this); });
  return redo_ ? redo_(data_) : FALSE;
}

// ---- QELStateCommand
// ---------------------------------------------------------------------------------------

namespace {

struct Transition {
  // The two states carry no reference here; AddStateTransition accepts only states that the
  // command's own list keeps alive.
  QELDialogState* from;
  QELDialogState* to;
  QELStateCondition* condition;  // one reference
  QELDiaAction* action;          // one reference, or null
};

}  // namespace

struct QELStateCommand::Private {
  std::vector<QELDialogState*> states;  // one reference each
  std::vector<Transition> transitions;
  // Pairs of host state and the state entered in its place, with at most one pair per host state.
  std::vector<std::pair<QELDialogState*, QELDialogState*>> links;
  // Borrowed from states; null until the first SetCurrentState.
  QELDialogState* current = nullptr;
  // Counts the moves, so that a transition whose action moved the command itself does not move it again.
  unsigned long moves = 0;
  // Conditions are kept rather than transitions, because an action may add transitions and so move
  // the elements of that vector.
  std::vector<const QELStateCondition*> running;  // conditions of the transitions whose action runs

  bool Owns(const QELDialogState* state) const {
    return state && std::find(states.begin(), states.end(), state) != states.end();
  }
};

QELStateCommand::QELStateCommand(const QELString& name, QELCommandMode mode)
    : QELDialogAgent(name, 0, mode), d_(::new Private) {}

QELStateCommand::~QELStateCommand() {
  d_->current = nullptr;
  // Both lists are moved out before their objects are released, so code run by a release sees an
  // empty command. Transitions go before the states they name.
  std::vector<Transition> transitions = std::move(d_->transitions);
  for (const Transition& transition : transitions) {
    transition.condition->Release();
    if (transition.action) transition.action->Release();
  }
  d_->links.clear();
  std::vector<QELDialogState*> states = std::move(d_->states);
  for (QELDialogState* state : states) state->Release();
  ::delete d_;
  d_ = nullptr;
}

// Names need not be unique; FindState returns the first state created with a given name.
QELDialogState* QELStateCommand::CreateState(const char* name) {
  if (Call("QELStateCommand::CreateState", [&] { return Name(this) + ", \"" + (name ? name : "") + "\""; }))
    return nullptr;
  auto* state = ::new QELDialogState(name);
  // Set before the caller sees the state, so that AttachAgent can make the command the father of
  // each agent.
  state->d_->command = this;
  d_->states.push_back(state);
  return state;
}

// Without an action the move follows as soon as the condition holds.
void QELStateCommand::AddStateTransition(QELDialogState* from, QELDialogState* to,
                                         QELStateCondition* condition) {
  AddStateTransition(from, to, condition, nullptr);
}

// Takes over the caller's references on condition and action, whether or not the transition is
// made, so the caller must not release them afterwards. Transitions of one state are tried in the
// order they were added.
void QELStateCommand::AddStateTransition(QELDialogState* from, QELDialogState* to,
                                         QELStateCondition* condition, QELDiaAction* action) {
  Note("QELStateCommand::AddStateTransition", [&] {
    return Name(this) + ", " + StateName(from) + ", " + StateName(to) + ", " + Name(condition) + ", " +
           Name(action);
  });
  // The references were handed over: a transition that cannot be made gives them back.
  if (!condition || !d_->Owns(from) || !d_->Owns(to)) {
    if (condition) condition->Release();
    if (action) action->Release();
    return;
  }
  d_->transitions.push_back(Transition{from, to, condition, action});
}

// Redirects entry: whoever asks for the host state gets the extension state. Linking A to B and
// then A to C leaves just A to C. Existing transitions are not rewritten, since SetCurrentState
// looks the link up at each move.
void QELStateCommand::LinkStates(QELDialogState* hostState, QELDialogState* extensionState) {
  Note("QELStateCommand::LinkStates",
       [&] { return Name(this) + ", " + StateName(hostState) + ", " + StateName(extensionState); });
  // Both states must belong to this command, and a state linked to itself would say nothing.
  if (!d_->Owns(hostState) || !d_->Owns(extensionState) || hostState == extensionState) return;
  for (auto& link : d_->links) {
    if (link.first == hostState) {
      link.second = extensionState;
      return;
    }
  }
  d_->links.emplace_back(hostState, extensionState);
}

// The action function is required, while undo and redo may be null and then report FALSE.
QELDiaAction* QELStateCommand::Action(QELActionFunction action, QELActionFunction undo,
                                      QELActionFunction redo, void* data) {
  if (Call("QELStateCommand::Action", [&] { return Name(this); })) return nullptr;
  if (!action) return nullptr;
  return ::new QELDiaAction(action, undo, redo, data);
}

QELStateCondition* QELStateCommand::IsOutputSetCondition(QELDialogAgent* agent) {
  if (Call("QELStateCommand::IsOutputSetCondition", [&] { return Name(this) + ", " + Name(agent); }))
    return nullptr;
  if (!agent) return nullptr;
  return ::new OutputSetCondition(agent);
}

QELDialogState* QELStateCommand::GetCurrentState() const {
  return d_->current;
}

// Enters a state: follows the links, records the move, arms the agents, then calls StateEntered.
// Null or another command's state is ignored. Entering the current state again is a full move that
// resets its agents' outputs.
void QELStateCommand::SetCurrentState(QELDialogState* state) {
  if (!d_->Owns(state)) return;
  // Follow the links; a loop of links stops at the state where it closes.
  std::vector<QELDialogState*> seen{state};
  for (QELDialogState* next = GetLinkedState(state); next; next = GetLinkedState(next)) {
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;
    seen.push_back(next);
    state = next;
  }
  Note("QELStateCommand::SetCurrentState", [&] { return Name(this) + ", " + StateName(state); });
  d_->current = state;
  // Counted before the agents are armed and StateEntered runs, so whatever those calls do, an
  // enclosing EvaluateTransitions sees that a move took place. Comparing states instead would miss
  // a return to the same state.
  ++d_->moves;
  for (int i = 0; i < state->GetAgentCount(); ++i) {
    QELDialogAgent* agent = state->GetAgent(i);
    Note("QELStateCommand::ArmAgent", [&] { return Name(this) + ", " + Name(agent); });
    // Lives for one pass of the loop, so the depth is back to its former value before
    // StateEntered, and InitializeAcquisition calls made there are journalled as the module's.
    const qelengine::HostArming byHost;
    agent->InitializeAcquisition();
  }
  // StateEntered may run code that drops the state, so it is held until that call returns.
  Hold hold;
  hold.Add(state);
  StateEntered(state);
}

int QELStateCommand::GetStateCount() const {
  return static_cast<int>(d_->states.size());
}

QELDialogState* QELStateCommand::GetState(int index) const {
  if (index < 0 || index >= GetStateCount()) return nullptr;
  return d_->states[static_cast<std::size_t>(index)];
}

QELDialogState* QELStateCommand::FindState(const char* name) const {
  if (!name) return nullptr;
  for (QELDialogState* state : d_->states)
    if (std::string(state->GetName()) == name) return state;
  return nullptr;
}

// Takes a single step; SetCurrentState repeats it to reach the end of a chain.
QELDialogState* QELStateCommand::GetLinkedState(QELDialogState* hostState) const {
  for (const auto& link : d_->links)
    if (link.first == hostState) return link.second;
  return nullptr;
}

int QELStateCommand::GetTransitionCount() const {
  return static_cast<int>(d_->transitions.size());
}

// An index out of range gives an empty view. The agent is filled in for conditions made by
// IsOutputSetCondition and is null for other kinds.
QELStateCommand::TransitionView QELStateCommand::GetTransition(int index) const {
  if (index < 0 || index >= GetTransitionCount()) return {};
  const Transition& transition = d_->transitions[static_cast<std::size_t>(index)];
  const auto* outputSet = dynamic_cast<const OutputSetCondition*>(transition.condition);
  return {transition.from, transition.to, outputSet ? outputSet->Agent() : nullptr, transition.action};
}

// Offers the notification to the current state's agents in order until one accepts, then looks for
// a transition. True means that an agent took it, not that the command moved: another agent's
// output may still be awaited.
bool QELStateCommand::AnalyseNotification(QELCommand* sender, QELNotification* notification) {
  QELDialogState* state = d_->current;
  if (!state || !notification) return false;
  Hold hold;
  hold.Add(this);
  hold.Add(state);
  // An agent may be detached while the notification is offered: offer to the agents attached now.
  std::vector<QELDialogAgent*> agents;
  for (int i = 0; i < state->GetAgentCount(); ++i) {
    agents.push_back(state->GetAgent(i));
    hold.Add(agents.back());
  }
  bool accepted = false;
  for (QELDialogAgent* agent : agents) {
    if (agent->OfferNotification(sender, notification)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return false;
  EvaluateTransitions();
  return true;
}

// The counterpart of AnalyseNotification for picks, offered to path element agents alone. The
// agents are collected first because a filter, called during the offer, may change the state's
// list.
bool QELStateCommand::OfferPick(const QELPathElement& picked) {
  QELDialogState* state = d_->current;
  if (!state) return false;
  Hold hold;
  hold.Add(this);
  hold.Add(state);
  std::vector<QELPathElementAgent*> agents;
  for (int i = 0; i < state->GetAgentCount(); ++i) {
    if (auto* agent = dynamic_cast<QELPathElementAgent*>(state->GetAgent(i))) {
      agents.push_back(agent);
      hold.Add(agent);
    }
  }
  for (QELPathElementAgent* agent : agents) {
    if (agent->OfferPick(picked)) {
      // Evaluated while the holds are in place, since an action may end the command.
      EvaluateTransitions();
      return true;
    }
  }
  return false;
}

// Runs at most one transition, the first in order of addition that starts at the current state and
// whose condition holds. If the first is false and the second and third are true, the second runs.
// The state entered is not evaluated in turn.
void QELStateCommand::EvaluateTransitions() {
  QELDialogState* state = d_->current;
  if (!state) return;
  for (const Transition& transition : d_->transitions) {
    if (transition.from != state) continue;
    // Its agent's output stays set while its action runs: a dispatch nested in the action must not run
    // the same transition again.
    auto& running = d_->running;
    // The test is by condition, so two transitions that share one condition object are both passed
    // over while the action of either runs.
    if (std::find(running.begin(), running.end(), transition.condition) != running.end()) continue;
    if (!transition.condition->Evaluate()) continue;
    // The action may add transitions or end the command: keep what this transition uses alive.
    Hold hold;
    hold.Add(transition.to);
    hold.Add(transition.action);
    hold.Add(transition.condition);
    // Copied out because the action may add a transition, which can reallocate the vector and
    // leave the reference dangling.
    QELDialogState* to = transition.to;
    QELDiaAction* action = transition.action;
    QELStateCondition* condition = transition.condition;
    const unsigned long moves = d_->moves;
    if (action) {
      running.push_back(condition);
      // The result is not used: the move follows even if the action returns FALSE.
      action->Run();
      // Nested dispatches add and remove their own entries, so the entry is looked up again; an
      // iterator kept from before the action could be invalid.
      running.erase(std::find(running.begin(), running.end(), condition));
    }
    // A nested dispatch inside the action has moved the command already: that move stands.
    if (d_->moves == moves) SetCurrentState(to);
    // Leaving here is also needed because the loop's iterators may no longer be valid after the
    // action.
    return;
  }
}

void QELStateCommand::StateEntered(QELDialogState* /*state*/) {}
