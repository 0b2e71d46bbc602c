// A connection command run on a model of its own, with at most one host call made to fail, and the checks
// that every such run must pass: the row model in step with the list, the model either changed as intended
// or left consistent, and the reference accounting balanced once everything is gone.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELETPSMCXEditionDlg.h"
#include "QELETPSMCXEditionPanel.h"
#include "QELPathElement.h"
#include "QELScopedEnvironment.h"
#include "panel_invariants.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace reliability {

inline constexpr const char* kGenerateVariable = "TPSMCXEditionPanelGenerate";

// Makes the `failAt`-th fallible host call fail (none when 0). The harness's own reads run Aside: they are
// neither counted nor made to fail, so call k is the same call in every run of a flow.
class FaultPlan {
 public:
  explicit FaultPlan(long failAt) : target_(failAt) {
    qelhost::ClearFaults();
    qelhost::ResetFallibleCalls();
    if (target_ > 0) qelhost::FailFallibleCall(target_);
  }
  ~FaultPlan() { qelhost::ClearFaults(); }
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

  template <class F>
  void Aside(F&& f) {
    Collect();
    qelhost::ClearFaults();
    f();
    qelhost::ResetFallibleCalls();
    if (target_ > base_) qelhost::FailFallibleCall(target_ - base_);
  }

  // Stops counting: nothing fails from here on.
  void Finish() {
    Collect();
    qelhost::ClearFaults();
    qelhost::ResetFallibleCalls();
    finished_ = true;
  }

  long Calls() const { return base_ + (finished_ ? 0 : qelhost::FallibleCallCount()); }
  // Whether the call meant to fail has been made.
  bool Reached() const { return target_ > 0 && Calls() >= target_; }
  long Target() const { return target_; }
  // The operation of every call counted so far, in order (complete after Finish).
  const std::vector<std::string>& Operations() const { return operations_; }

 private:
  void Collect() {
    if (finished_) return;
    const long count = qelhost::FallibleCallCount();
    std::vector<std::string> calls = qelhost::FallibleCalls();
    operations_.insert(operations_.end(), calls.begin(), calls.end());
    base_ += count;
  }

  long target_;
  long base_ = 0;
  bool finished_ = false;
  std::vector<std::string> operations_;
};

using ScopedVariable = qelhost::testing::ScopedEnvironment;

// What the model holds of each annotation: whether it is owned and the ids of its "TTRS" values.
struct AnnotationState {
  bool owned = false;
  std::vector<std::string> ttrs;
  std::string name;
};
using ModelSnapshot = std::map<std::string, AnnotationState>;

inline ModelSnapshot Snapshot(const qelhost::Model& model) {
  ModelSnapshot snapshot;
  for (const std::string& id : model.Ids()) {
    if (!model.AnnotationObject(id)) continue;
    AnnotationState& state = snapshot[id];
    state.owned = model.IsOwned(id);
    state.ttrs = model.AttrValues(id, "TTRS");
    state.name = model.HasAttr(id, "Name") ? model.AttrString(id, "Name") : std::string();
  }
  return snapshot;
}

inline std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : " ") + text;
  return joined;
}

// The connection command on a model, driven by gestures; problems are collected rather than asserted, so
// a sweep can count the runs that held.
class Session {
 public:
  Session() : model(std::make_unique<qelhost::Model>()) {}
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the command on `connectionId` with the module linked in.
  bool Start(const std::string& connectionId) {
    command = ::new qelhost::ConnectionCommand(model->Editor());
    qelhost::ConnectionCommand::Options options;
    options.moduleName = "";
    options.implementation = "QELETPSMCXEditionDlg";
    started = command->Start(model->ConnectionObject(connectionId), options, &startError);
    return started;
  }

  // Releases the command and ends the transaction.
  void Close() {
    if (command) command->Release();
    command = nullptr;
    qelhost::EndTransaction();
  }

  QELETPSMCXEditionDlg* Extension() const {
    return command ? dynamic_cast<QELETPSMCXEditionDlg*>(command->GetExtension()) : nullptr;
  }
  QELETPSMCXEditionPanel* Panel() const {
    QELETPSMCXEditionDlg* extension = Extension();
    return extension ? extension->GetPanel() : nullptr;
  }
  QELDlgMultiList* List() const {
    QELETPSMCXEditionPanel* panel = Panel();
    return panel ? panel->GetTPSList() : nullptr;
  }
  bool Running() const { return command && command->IsStarted() && !command->IsEnded(); }

  bool Pick(const std::string& leafId) {
    if (!command) return false;
    QELPathElement* path = model->PickPath(leafId);
    const bool taken = command->Pick(*path);
    path->Release();
    return taken;
  }

  // The row model against the list; empty when they agree (or when there is no panel to check).
  std::string RowProblem(bool allowUnnamed) const {
    QELETPSMCXEditionPanel* panel = Panel();
    if (!panel) return "";
    if (!panel->GetTPSList()) {
      if (panel->GetLineTPS().Size() != 0 || panel->GetLineMSX().Size() != 0)
        return "a panel without its list holds rows";
      return "";
    }
    panel::RowRules rules;
    rules.allowUnnamedAnnotations = allowUnnamed;
    ::testing::AssertionResult holds = panel::RowModelHolds(*panel, rules);
    return holds ? "" : holds.message();
  }

  std::unique_ptr<qelhost::Model> model;
  qelhost::ConnectionCommand* command = nullptr;
  bool started = false;
  std::string startError;
};

// Every annotation of `after` either as it was (owned, same "TTRS"), or taken out of the connection with its
// "TTRS" emptied. `keptEmptied` also allows an annotation still owned with its "TTRS" emptied (the owner
// step failed), `leftValues` one taken out with values left (a value could not be removed).
inline std::string ConsistencyProblem(const ModelSnapshot& before, const ModelSnapshot& after,
                                      bool keptEmptied = false, bool leftValues = false) {
  std::string problems;
  for (const auto& [id, was] : before) {
    const auto found = after.find(id);
    if (found == after.end()) {
      problems += id + " vanished from the model; ";
      continue;
    }
    const AnnotationState& now = found->second;
    const bool intact = now.owned == was.owned && now.ttrs == was.ttrs;
    const bool removed = was.owned && !now.owned && (now.ttrs.empty() || leftValues);
    const bool emptiedInPlace = keptEmptied && was.owned && now.owned && now.ttrs.empty();
    if (!intact && !removed && !emptiedInPlace)
      problems += id + " was " + (was.owned ? "owned" : "not owned") + " with TTRS {" + Join(was.ttrs) +
                  "}, is " + (now.owned ? "owned" : "not owned") + " with TTRS {" + Join(now.ttrs) + "}; ";
  }
  return problems;
}

// Empty when no object is alive and none was released once too often; otherwise the report, after which
// the accounting starts afresh so that one faulty run does not spoil the next.
inline std::string AccountingProblem() {
  std::string report = qelhost::AccountingReport();
  if (!report.empty()) {
    qelhost::AbandonLiveObjects();
    qelhost::ClearOverReleases();
  }
  return report;
}

// Failures of these calls leave a removed annotation with its owner, its "TTRS" already emptied.
inline bool OwnerStepCall(const std::string& operation) {
  return operation == "QELISpecObject::GetOwner" || operation == "QELISpecObject::RemoveOwnedObject" ||
         operation == "QELBaseUnknown::QueryInterface";
}

// Failures of these calls can take an annotation out of the connection with "TTRS" values left: a failed
// key lookup or read looks like an annotation without those values, and a failed removal of a value is not
// looked at.
inline bool LeftValuesCall(const std::string& operation) {
  return operation == "QELISpecAttrAccess::LookupKey" || operation == "QELISpecAttrAccess::ReadListItem" ||
         operation == "QELISpecAttrAccess::RemoveListItem";
}

// Failures of these calls leave paths in the highlight set that the module has given up: it cannot take
// out what the set refuses to give back.
inline bool HighlightKeepingCall(const std::string& operation) {
  return operation == "QELFrmEditor::GetHSO" || operation == "QELHSO::RemovePath" ||
         operation == "QELHSO::FinishRemoving";
}

inline int AssertionReports() {
  int count = 0;
  for (const qelhost::LogEntry& entry : qelhost::DiagnosticLog())
    if (entry.text.rfind(">> ASSERTION FAILED ", 0) == 0) ++count;
  return count;
}

}  // namespace reliability
