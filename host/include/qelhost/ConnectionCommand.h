// The host's command that creates and edits a connection between products, with the extension that
// adds its own page and sub-graph to it.
#pragma once

#include <string>

#include "QELDialog.h"
#include "QELDialogEngine.h"

class QELFrmEditor;
class QELIMCXConnection;
class QELIMcxAssemblyUIExtend;
class QELPathElement;

namespace qelhost {

class ConnectionCommand : public QELStateCommand {
 public:
  struct Options {
    // Loads this module before looking for an extension; empty: the caller has loaded what it needs.
    std::string moduleName = "QELDfcMCXCmd";
    // The implementation to create; empty: the first one registered for the extension interface.
    std::string implementation;
  };

  // The command works in `editor` (it takes a reference; null allowed).
  explicit ConnectionCommand(QELFrmEditor* editor);
  ~ConnectionCommand() override;
  ConnectionCommand(const ConnectionCommand&) = delete;
  ConnectionCommand& operator=(const ConnectionCommand&) = delete;

  // Builds the dialog and the states, creates the extension, lets it build its page and sub-graph, hands it
  // the connection and enters the linked state. False, with a message, when the command could not start;
  // it then holds no dialog and no extension.
  bool Start(QELIMCXConnection* connection, const Options& options, std::string* error = nullptr);
  bool Start(QELIMCXConnection* connection, std::string* error = nullptr) {
    return Start(connection, Options{}, error);
  }

  // What a person does. Each returns whether the command took the gesture.
  bool OK();
  // Offers Cancel to the current state; when none of its agents takes it, the command ends with Cancel
  // all the same (Cancel ends a host's command from any state). False only for a command that is not
  // running.
  bool Cancel();
  bool SecondCancel();
  bool Switch();
  bool Pick(const QELPathElement& picked);

  bool IsStarted() const { return started_; }
  bool IsEnded() const { return ended_; }
  // "OK" or "Cancel" once ended, else "".
  const std::string& EndedBy() const { return endedBy_; }
  // How many times the command went through its switch state.
  int SwitchCount() const { return switches_; }

  QELDlgWindow* GetWindow() const { return window_; }
  QELDlgTabPage* GetTabPage() const { return tabPage_; }
  QELIMcxAssemblyUIExtend* GetExtension() const { return extension_; }
  QELFrmEditor* GetCommandEditor() const { return editor_; }
  // The current state's name and message ("" when there is none).
  std::string CurrentStateName() const;
  std::string CurrentStateMessage() const;

  QELNotification* GetOKNotification() const { return ok_; }
  QELNotification* GetCancelNotification() const { return cancel_; }
  QELNotification* GetSecondCancelNotification() const { return secondCancel_; }
  QELNotification* GetSwitchNotification() const { return switch_; }
  QELDialogState* GetLinkedState() const { return linkedState_; }
  QELDialogState* GetSwitchState() const { return switchState_; }
  QELDialogState* GetOKState() const { return okState_; }
  QELDialogState* GetCancelState() const { return cancelState_; }

  void ReceiveNotification(QELCommand* sender, QELNotification* notification) override;

 protected:
  bool AnalyseNotification(QELCommand* sender, QELNotification* notification) override;
  void StateEntered(QELDialogState* state) override;

 private:
  bool Gesture(QELNotification* notification);
  void BeginDispatch() { ++dispatching_; }
  void EndDispatch();
  void End(const char* by);
  void TearDown();
  bool Fail(std::string* error, const std::string& message);

  QELFrmEditor* editor_ = nullptr;                // one reference
  QELDlgWindow* window_ = nullptr;                // the window's creation reference
  QELDlgTabPage* tabPage_ = nullptr;              // held by the window
  QELIMcxAssemblyUIExtend* extension_ = nullptr;  // one reference
  QELNotification* ok_ = nullptr;                 // one reference each
  QELNotification* cancel_ = nullptr;
  QELNotification* secondCancel_ = nullptr;
  QELNotification* switch_ = nullptr;
  QELDialogState* linkedState_ = nullptr;  // owned by the state command
  QELDialogState* switchState_ = nullptr;
  QELDialogState* okState_ = nullptr;
  QELDialogState* cancelState_ = nullptr;
  bool started_ = false;
  bool ended_ = false;
  std::string endedBy_;
  const char* pendingEnd_ = nullptr;
  int dispatching_ = 0;
  bool lastTaken_ = false;
  int switches_ = 0;
};

}  // namespace qelhost
