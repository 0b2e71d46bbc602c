// The dialog engine: state commands, states, agents and acquisition filters.
#pragma once

#include <cstdint>

#include "QELCommand.h"
#include "QELString.h"

class QELFrmEditor;
class QELPathElement;
class QELDialogState;
class QELStateCondition;
class QELDiaAction;
class QELStateCommand;
class QELAcquisitionFilter;
class QELPathElementAgent;

using QELCommandMode = int;

// An agent waits for notifications; once it accepts one, its output is set until it is armed again.
class QELDialogAgent : public QELCommand {
 public:
  QELDialogAgent(const QELString& name, std::uint64_t behavior = 0, QELCommandMode mode = 3);
  ~QELDialogAgent() override;

  // Accepts this notification object, from `sender` or from any sender when `sender` is null.
  void AcceptOnNotify(QELCommand* sender, QELNotification* notification);
  // Accepts every notification whose class is, or derives from, `notificationClassName`.
  void AcceptOnNotify(QELCommand* sender, const char* notificationClassName);
  // Arms the agent again: its output and current notification are cleared.
  void InitializeAcquisition();
  // The notification that set the output (borrowed), or null.
  QELNotification* GetCurrentNotification() const;
  // The editor of the document the command works in (borrowed).
  QELFrmEditor* GetEditor() const;

  // Host side.
  int IsOutputSet() const;
  int IsArmed() const;
  // Offers a notification; true when the agent accepted it (it was armed and the notification matches).
  virtual bool OfferNotification(QELCommand* sender, QELNotification* notification);
  void SetEditor(QELFrmEditor* editor);

 protected:
  // Sets the output, keeps `notification` (may be null) as the current one and disarms the agent.
  void TakeOutput(QELNotification* notification);

 private:
  struct Private;
  Private* d_;
};

// An agent that acquires a value; a filter may refuse what it would take.
class QELAcquisitionAgent : public QELDialogAgent {
 public:
  QELAcquisitionAgent(const QELString& name, std::uint64_t behavior = 0, QELCommandMode mode = 3);
  ~QELAcquisitionAgent() override;
  // The agent takes a reference on the filter and asks its AcceptValue before it takes a value.
  void SetFilter(QELAcquisitionFilter* filter);
  QELAcquisitionFilter* GetFilter() const;

 private:
  QELAcquisitionFilter* filter_ = nullptr;
};

// An agent that acquires a picked path element.
class QELPathElementAgent : public QELAcquisitionAgent {
 public:
  QELPathElementAgent(const QELString& name, const char* elementType, std::uint64_t behavior);
  ~QELPathElementAgent() override;

  void SetElementType(const char* typeName);
  const char* GetElementType() const;
  // The picked path (borrowed), or null.
  QELPathElement* GetValue() const;
  // The picked object, the leaf of the picked path (borrowed), or null.
  QELBaseUnknown* GetElementValue() const;

  // Host side: offers a pick. The agent takes it when it is armed, the leaf is of the element type and
  // the filter accepts; it then keeps the path and its output is set. Returns whether it was taken.
  bool OfferPick(const QELPathElement& picked);

 private:
  struct Private;
  Private* d_;
};

class QELAcquisitionFilter : public virtual QELBaseUnknown {
 public:
  QELAcquisitionFilter();
  ~QELAcquisitionFilter() override;

  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  // TRUE accepts the value that the filter's agent has just received.
  virtual QELBoolean AcceptValue();
  // The agent the filter is installed on, or null.
  QELPathElementAgent* GetCommand() const;

  // Host side, called by SetFilter.
  void SetCommand(QELPathElementAgent* agent);

 private:
  QELPathElementAgent* agent_ = nullptr;
};

class QELDialogState : public virtual QELBaseUnknown {
 public:
  explicit QELDialogState(const char* name);
  ~QELDialogState() override;

  // The state takes a reference on the agent.
  void AttachAgent(QELDialogAgent* agent);
  void SetMessage(const QELUnicodeString& message);

  // Host side.
  const char* GetName() const;
  const QELUnicodeString& GetMessage() const;
  int GetAgentCount() const;
  // Agents in attach order, from 0; null out of range.
  QELDialogAgent* GetAgent(int index) const;
  // The command that created the state, or null.
  QELStateCommand* GetCommand() const;

 private:
  friend class QELStateCommand;

  struct Private;
  Private* d_;
};

class QELStateCondition : public virtual QELBaseUnknown {
 public:
  QELStateCondition();
  ~QELStateCondition() override;
  virtual int Evaluate() const = 0;
};

// An action of a transition: a function called with the data given to QELStateCommand::Action.
using QELActionFunction = QELBoolean (*)(void* data);

class QELDiaAction : public virtual QELBaseUnknown {
 public:
  QELDiaAction(QELActionFunction action, QELActionFunction undo, QELActionFunction redo, void* data);
  ~QELDiaAction() override;
  QELBoolean Run();
  // Host side: FALSE when the action has no such function.
  QELBoolean Undo();
  QELBoolean Redo();
  QELActionFunction GetFunction() const { return action_; }
  void* GetData() const { return data_; }

 private:
  QELActionFunction action_;
  QELActionFunction undo_;
  QELActionFunction redo_;
  void* data_;
};

// A command driven by a graph of states; it is itself an agent of its father.
class QELStateCommand : public QELDialogAgent {
 public:
  explicit QELStateCommand(const QELString& name, QELCommandMode mode = 3);
  ~QELStateCommand() override;

  // A new state, owned by the command.
  QELDialogState* CreateState(const char* name);
  // The command takes over the condition's and the action's references.
  void AddStateTransition(QELDialogState* from, QELDialogState* to, QELStateCondition* condition);
  void AddStateTransition(QELDialogState* from, QELDialogState* to, QELStateCondition* condition,
                          QELDiaAction* action);
  // Links a state of the host's graph with a state of an extension's sub-graph.
  void LinkStates(QELDialogState* hostState, QELDialogState* extensionState);
  // A new action calling `action` with `data`.
  QELDiaAction* Action(QELActionFunction action, QELActionFunction undo, QELActionFunction redo, void* data);
  // A new condition, true while the agent's output is set.
  QELStateCondition* IsOutputSetCondition(QELDialogAgent* agent);

  // Host side.
  QELDialogState* GetCurrentState() const;
  // Enters `state`, a state of this command, and goes on along its links; the agents of the state
  // entered last are armed. A state of another command is refused.
  void SetCurrentState(QELDialogState* state);
  int GetStateCount() const;
  QELDialogState* GetState(int index) const;
  QELDialogState* FindState(const char* name) const;
  // The extension state linked with `hostState`, or null.
  QELDialogState* GetLinkedState(QELDialogState* hostState) const;
  int GetTransitionCount() const;
  // A transition as it was added: its states, the agent whose output its condition watches (null for
  // another condition) and its action (null when it has none).
  struct TransitionView {
    QELDialogState* from = nullptr;
    QELDialogState* to = nullptr;
    QELDialogAgent* watched = nullptr;
    QELDiaAction* action = nullptr;
  };
  // Transition `index` in the order added, from 0; all null outside.
  TransitionView GetTransition(int index) const;
  // Offers a pick to the path element agents of the current state, in attach order, until one takes it;
  // the transitions are then evaluated as for a notification. Returns whether it was taken.
  bool OfferPick(const QELPathElement& picked);

 protected:
  bool AnalyseNotification(QELCommand* sender, QELNotification* notification) override;
  // Called after the command entered `state` (links followed); the base does nothing.
  virtual void StateEntered(QELDialogState* state);
  // Runs the first transition from the current state whose condition holds, then moves to its target.
  void EvaluateTransitions();

 private:
  struct Private;
  Private* d_;
};
