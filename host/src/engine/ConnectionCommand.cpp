// The host's connection command: its dialog, its own states and notifications, and the extension that
// adds its page and sub-graph.

#include "qelhost/ConnectionCommand.h"

#include "EngineJournal.h"
#include "QELConnection.h"
#include "QELIMcxAssemblyUIExtend.h"
#include "QELMsgCatalog.h"
#include "QELPathElement.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace qelhost {

namespace {

constexpr const char* kCatalog = "QELConnectionCommand";
constexpr const char* kInterface = "QELIMcxAssemblyUIExtend";

QELUnicodeString CatalogText(const char* key) {
  return QELMsgCatalog::BuildMessage(kCatalog, key, nullptr, 0, QELUnicodeString());
}

}  // namespace

// Takes the editor and nothing else. The dialog, states and notifications wait for Start, which
// can report a failure through its return value and leave the command ready for another try.
ConnectionCommand::ConnectionCommand(QELFrmEditor* editor)
    : QELStateCommand("MCXConnectionCommand"), editor_(editor) {
  SetEditor(editor);
}

ConnectionCommand::~ConnectionCommand() {
  // A command released while it runs gives back what it made as an ended one does.
  if (started_ && !ended_) End("");
  // After End this finds the pointers already null and does nothing. It does the work for a
  // command that was never started.
  TearDown();
  // The four members are cleared before the first Release, so code that a release runs finds null
  // and not a pointer about to go. All four are still null when no Start got as far as making
  // them.
  QELNotification* notifications[] = {ok_, cancel_, secondCancel_, switch_};
  ok_ = cancel_ = secondCancel_ = switch_ = nullptr;
  for (QELNotification* notification : notifications)
    if (notification) notification->Release();
}

// The common way out of a Start that fails after its first check: it gives back the extension and
// the window made so far. The notifications and states stay, and started_ is still false, so Start
// may be called again. The error pointer may be null.
bool ConnectionCommand::Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  TearDown();
  return false;
}

// Each member is nulled before its object is released, so a call that comes back during a release,
// or a second TearDown, finds nothing left to do. The extension goes before the window whose page
// it filled. The page was made with the window as its parent and gets no Release of its own here.
void ConnectionCommand::TearDown() {
  QELIMcxAssemblyUIExtend* extension = extension_;
  extension_ = nullptr;
  if (extension) extension->Release();
  QELDlgWindow* window = window_;
  window_ = nullptr;
  tabPage_ = nullptr;
  if (window) window->Release();
}

// Runs in a fixed order: load the module, choose a factory, make the extension, make the
// notifications and states, build the page, build the sub-graph, then enter the linked state. A
// command runs once: after a success, or after an end, a further Start is refused without touching
// anything.
bool ConnectionCommand::Start(QELIMCXConnection* connection, const Options& options, std::string* error) {
  if (started_ || ended_) {
    if (error) *error = "the connection command has already been started";
    return false;
  }
  if (!options.moduleName.empty()) {
    std::string loadError;
    if (!LoadModule(options.moduleName, &loadError))
      return Fail(error, "cannot load the module " + options.moduleName + ": " + loadError);
  }
  QELFactoryFunction factory = nullptr;
  std::string implementation;
  // Takes the first entry that has a factory and, when a name is given, carries that name. With no
  // name and the entries A (no factory) and B (with one), B is taken.
  for (const DictionaryEntry& entry : FindImplementations(kInterface)) {
    if (!entry.factory) continue;
    if (!options.implementation.empty() && entry.implementation != options.implementation) continue;
    factory = entry.factory;
    implementation = entry.implementation;
    break;
  }
  if (!factory) {
    return Fail(error, std::string("no extension implements ") + kInterface +
                           (options.implementation.empty() ? "" : " as " + options.implementation));
  }
  QELBaseUnknown* created = factory(nullptr, nullptr);
  if (!created) return Fail(error, "the factory of " + implementation + " gave no object");
  QELIMcxAssemblyUIExtend* extension = nullptr;
  const HRESULT query =
      created->QueryInterface(IID_QELIMcxAssemblyUIExtend, reinterpret_cast<void**>(&extension));
  // The query took a reference of its own, so the one from the factory is given up whether the
  // query worked or not.
  created->Release();
  if (FAILED(query) || !extension)
    return Fail(error, "the object made for " + implementation + " is no extension");
  // From here on Fail releases the extension through TearDown.
  extension_ = extension;

  // The four are made together, so ok_ alone tells whether they exist. A retry after a failed
  // start uses the same objects.
  if (!ok_) {
    ok_ = ::new QELNotification();
    cancel_ = ::new QELNotification();
    secondCancel_ = ::new QELNotification();
    switch_ = ::new QELNotification();
    SetLabel(ok_, "MCXOKNotification");
    SetLabel(cancel_, "MCXCancelNotification");
    SetLabel(secondCancel_, "MCXSecondCancelNotification");
    SetLabel(switch_, "MCXSwitchNotification");
  }
  if (!linkedState_) {
    // The command's own states are made once: a failed start leaves them for a later one.
    linkedState_ = CreateState("MCXEditionState");
    switchState_ = CreateState("MCXSwitchState");
    okState_ = CreateState("MCXOKState");
    cancelState_ = CreateState("MCXCancelState");
    if (!linkedState_ || !switchState_ || !okState_ || !cancelState_) {
      // All four are cleared, as the next Start looks at linkedState_ alone to decide whether to
      // make them.
      linkedState_ = switchState_ = okState_ = cancelState_ = nullptr;
      return Fail(error, "the command's states could not be made");
    }
    linkedState_->SetMessage(CatalogText("MCXEditionState"));
    switchState_->SetMessage(CatalogText("MCXSwitchState"));
    okState_->SetMessage(CatalogText("MCXOKState"));
    cancelState_->SetMessage(CatalogText("MCXCancelState"));
  }
  // Unlike the states, the window and its page are new at each Start, since a failed one tears
  // them down.
  window_ = ::new QELDlgWindow(this, "MCXEditionDialog");
  window_->SetTitle(CatalogText("DialogTitle"));
  tabPage_ = ::new QELDlgTabPage(window_, "TPSTabPage");

  // Each return below this line must pass through EndDispatch, or dispatching_ would stay above
  // zero and later ends would be put off for good.
  BeginDispatch();
  HRESULT status = extension_->BuildTabPage(tabPage_);
  if (FAILED(status)) {
    EndDispatch();
    return Fail(error, implementation + " could not build its tab page");
  }
  // The entries take references to the command's notifications and states; they only read them.
  QELNotification* ok = ok_;
  // The entries get these locals by reference, so an extension that assigned one would change the
  // local and not the command's member.
  QELNotification* cancel = cancel_;
  QELNotification* sw = switch_;
  QELNotification* secondCancel = secondCancel_;
  QELDialogState* linked = linkedState_;
  QELDialogState* switchState = switchState_;
  QELDialogState* okState = okState_;
  QELDialogState* cancelState = cancelState_;
  status = extension_->BuildExtendedSubGraph(*this, ok, cancel, sw, secondCancel, linked, switchState,
                                             okState, cancelState);
  // Only E_NOTIMPL leads to the shorter entry, which has no second cancel; another failure code
  // ends the start. The adapter answers E_NOTIMPL from both, so an extension that overrides
  // neither cannot be started.
  if (status == E_NOTIMPL)
    status = extension_->BuildSubGraph(*this, ok, cancel, sw, linked, switchState, okState, cancelState);
  if (FAILED(status)) {
    EndDispatch();
    return Fail(error, implementation + " could not build its sub-graph");
  }
  extension_->SetMCXContext(connection);
  // Set before the first state is entered, because StateEntered and AnalyseNotification ignore
  // what reaches them until then. The context has been given by now, so the extension has it when
  // its first state begins.
  started_ = true;
  SetCurrentState(linkedState_);
  // An end asked for while the linked state was entered is carried out here, so Start can return
  // true for a command that has already ended.
  EndDispatch();
  return true;
}

// The extra reference keeps the command alive while EndDispatch, which may end it, still uses its
// members. It must be released last.
void ConnectionCommand::ReceiveNotification(QELCommand* sender, QELNotification* notification) {
  AddRef();
  BeginDispatch();
  QELStateCommand::ReceiveNotification(sender, notification);
  EndDispatch();
  Release();
}

// Keeps the answer in lastTaken_ for Gesture, which gets only a status from SendNotification. Once
// an end is pending no further transition is taken.
bool ConnectionCommand::AnalyseNotification(QELCommand* sender, QELNotification* notification) {
  if (!started_ || ended_ || pendingEnd_) {
    lastTaken_ = false;
    return false;
  }
  const bool taken = QELStateCommand::AnalyseNotification(sender, notification);
  lastTaken_ = taken;
  return taken;
}

void ConnectionCommand::StateEntered(QELDialogState* state) {
  if (!started_ || ended_) return;
  if (state == okState_ || state == cancelState_) {
    const char* by = state == okState_ ? "OK" : "Cancel";
    // Ending releases the extension, whose own action may still be running further up the stack,
    // so inside a dispatch the end is only noted. The first one wins: OK followed by Cancel ends
    // as "OK".
    if (dispatching_ > 0) {
      if (!pendingEnd_) pendingEnd_ = by;
    } else {
      End(by);
    }
  } else if (state == switchState_) {
    // The other page has been shown and the person is back: the edition goes on.
    ++switches_;
    SetCurrentState(linkedState_);
  }
}

void ConnectionCommand::EndDispatch() {
  // Only the outermost dispatch ends the command: going from 2 to 1 returns, going from 1 to 0
  // carries out a pending end.
  if (--dispatching_ > 0 || !pendingEnd_) return;
  const char* by = pendingEnd_;
  pendingEnd_ = nullptr;
  End(by);
}

void ConnectionCommand::End(const char* by) {
  if (ended_) return;
  HostNote("ConnectionCommand::End", by);
  // Set before anything is released, so that a call to End from inside TearDown or EndTransaction
  // returns at once. The reference below holds the command until both are done.
  ended_ = true;
  endedBy_ = by;
  AddRef();
  TearDown();
  EndTransaction();
  Release();
}

bool ConnectionCommand::Gesture(QELNotification* notification) {
  if (!started_ || ended_ || !notification) return false;
  AddRef();
  // Cleared first, so that a notification that never reaches AnalyseNotification does not show the
  // answer of an earlier one.
  lastTaken_ = false;
  const bool sent = SUCCEEDED(SendNotification(this, notification));
  // Read before Release, which may destroy the command.
  const bool taken = sent && lastTaken_;
  Release();
  return taken;
}

bool ConnectionCommand::OK() {
  return Gesture(ok_);
}

bool ConnectionCommand::Cancel() {
  if (Gesture(cancel_)) return true;
  // A host's command ends on Cancel from whatever state it is in, as a CAD host's command does: when no
  // agent of the current state takes the notification (an extension's state that waits for a pick), the
  // command ends itself, as the extension's Cancel transition would have ended it. An end already on its
  // way (OK from inside an action) stands.
  if (!started_ || ended_ || pendingEnd_) return false;
  qelengine::Note("ConnectionCommand::CancelUntaken", [&] { return CurrentStateName(); });
  if (dispatching_ > 0)
    pendingEnd_ = "Cancel";
  else
    End("Cancel");
  return true;
}

bool ConnectionCommand::SecondCancel() {
  return Gesture(secondCancel_);
}

bool ConnectionCommand::Switch() {
  return Gesture(switch_);
}

// Bracketed as ReceiveNotification is, since a pick can lead to a final state. It may then return
// true for a command that has just ended.
bool ConnectionCommand::Pick(const QELPathElement& picked) {
  if (!started_ || ended_) return false;
  qelengine::Note("ConnectionCommand::Pick", [&] { return Label(&picked); });
  AddRef();
  BeginDispatch();
  const bool taken = OfferPick(picked);
  EndDispatch();
  Release();
  return taken;
}

std::string ConnectionCommand::CurrentStateName() const {
  QELDialogState* state = GetCurrentState();
  return state ? state->GetName() : "";
}

std::string ConnectionCommand::CurrentStateMessage() const {
  QELDialogState* state = GetCurrentState();
  return state ? state->GetMessage().Utf8() : "";
}

}  // namespace qelhost
