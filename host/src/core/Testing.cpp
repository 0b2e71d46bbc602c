// The call journal, call counts and fault injection.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreInternal.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace {

// Counts and journals the calls that host operations report, and decides which of them an injected
// fault makes fail. An operation that can fail enters through HostCall, whose true result tells
// the caller to fail; others enter through HostNote, which only counts and journals. Both work on
// one process-wide CallState, which the remaining functions set, read or clear. Two flags are
// derived from other fields, so code that changes those fields must call Rearm or Relay
// afterwards.
struct NameHash {
  using is_transparent = void;
  // A string and a string_view of the same text hash alike by the standard, so the maps can be
  // searched with a view without building a string key.
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct Fault {
  long seen = 0;              // calls of the operation since the first fault on it was armed
  std::vector<long> targets;  // values of `seen` at which a call fails
  bool persistent = false;
};

// The fallible calls keep only this many operations (the count itself is exact).
constexpr std::size_t kMaxRecordedFallibleCalls = 1u << 20;

struct CallState {
  bool bookkeeping = true;
  bool journalOn = false;
  bool faultsArmed = false;
  std::vector<JournalEntry> journal;
  // Node-based: the key strings stay put, so the fallible call record can point at them.
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> counts;
  std::unordered_map<std::string, Fault, NameHash, std::equal_to<>> faults;
  long fallibleCount = 0;
  // Value of `fallibleCount` at which one call fails, whatever its operation; 0 when none is
  // pending.
  long failFallibleAt = 0;
  std::vector<const std::string*> fallibleOperations;
  std::vector<std::string> failedCalls;
  bool ungivenAnswerSet = false;
  int ungivenAnswer = 0;
  int selectWriteLimit = -1;  // none
};

// Never destroyed: host objects may still call in while the process exits.
CallState& State() {
  static CallState* state = new CallState();
  return *state;
}

const std::string& CountCall(CallState& state, std::string_view operation) {
  auto found = state.counts.find(operation);
  if (found == state.counts.end()) found = state.counts.emplace(std::string(operation), 0).first;
  ++found->second;
  return found->first;
}

// `faultsArmed` sums up both kinds of fault so that HostCall can test a single flag. It goes stale
// unless this runs after each change to `failFallibleAt` or `faults`.
void Rearm(CallState& state) {
  state.faultsArmed = state.failFallibleAt > 0 || !state.faults.empty();
}

// Copies the combined state of the two switches into core's own flag, so each setter of either
// switch has to end here.
void Relay(const CallState& state) {
  core::referencesJournalled = state.journalOn && state.bookkeeping;
}

bool Kept(const JournalEntry& entry, ReferenceCalls references) {
  return references == ReferenceCalls::Kept || !IsReferenceCall(entry.operation);
}

}  // namespace

namespace core {

void NoteReference(std::string_view operation, const QELBaseUnknown* object) {
  HostNote(operation, LabelOfLive(object));
}

}  // namespace core

bool IsReferenceCall(std::string_view operation) {
  return operation == "QELBaseUnknown::AddRef" || operation == "QELBaseUnknown::Release";
}

bool JournalOn() {
  const CallState& state = State();
  return state.journalOn && state.bookkeeping;
}

void SetCallBookkeeping(bool on) {
  State().bookkeeping = on;
  Relay(State());
}
bool CallBookkeeping() {
  return State().bookkeeping;
}

void StartJournal() {
  State().journalOn = true;
  Relay(State());
}
void StopJournal() {
  State().journalOn = false;
  Relay(State());
}
void ClearJournal() {
  State().journal.clear();
}
std::vector<JournalEntry> Journal(ReferenceCalls references) {
  std::vector<JournalEntry> entries;
  for (const JournalEntry& entry : State().journal)
    if (Kept(entry, references)) entries.push_back(entry);
  return entries;
}

std::vector<std::string> JournalLines(const std::vector<std::string>& prefixes, ReferenceCalls references) {
  std::vector<std::string> lines;
  for (const JournalEntry& entry : State().journal) {
    if (!Kept(entry, references)) continue;
    // An empty prefix list keeps everything. An operation shorter than a prefix compares unequal,
    // and one that matches several prefixes still gives one line.
    const bool kept =
        prefixes.empty() || std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
          return entry.operation.compare(0, p.size(), p) == 0;
        });
    if (kept) lines.push_back(entry.operation + "(" + entry.arguments + ")");
  }
  return lines;
}

bool HostCall(std::string_view operation, std::string_view arguments) {
  CallState& state = State();
  // Armed faults keep the counting alive even with bookkeeping off, because they are found by call
  // number.
  if (!state.bookkeeping && !state.faultsArmed) return false;
  // The reference is to the key inside `counts`, so it outlives the erasure from `faults` below.
  const std::string& name = CountCall(state, operation);
  if (state.journalOn) state.journal.push_back({std::string(operation), std::string(arguments)});
  ++state.fallibleCount;
  if (state.fallibleOperations.size() < kMaxRecordedFallibleCalls) state.fallibleOperations.push_back(&name);
  if (!state.faultsArmed) return false;

  bool fail = false;
  // Fires once, then disarms itself. The per-operation fault is still examined afterwards, so its
  // own count advances on this call too, and a call hit by both is listed as failed once.
  if (state.failFallibleAt > 0 && state.fallibleCount == state.failFallibleAt) {
    state.failFallibleAt = 0;
    fail = true;
  }
  const auto found = state.faults.find(operation);
  if (found != state.faults.end()) {
    Fault& fault = found->second;
    ++fault.seen;
    const auto target = std::find(fault.targets.begin(), fault.targets.end(), fault.seen);
    if (target != fault.targets.end()) {
      fault.targets.erase(target);
      fail = true;
    }
    if (fault.persistent) fail = true;
    // Dropping a spent entry also drops its `seen`, so a fault injected later counts from zero
    // again. A persistent entry stays until ClearFaults.
    if (!fault.persistent && fault.targets.empty()) state.faults.erase(found);
  }
  Rearm(state);
  if (fail) state.failedCalls.push_back(name);
  return fail;
}

void HostNote(std::string_view operation, std::string_view arguments) {
  CallState& state = State();
  if (!state.bookkeeping) return;
  CountCall(state, operation);
  if (state.journalOn) state.journal.push_back({std::string(operation), std::string(arguments)});
}

// `nth` counts from the next call: with `seen` at 2, an `nth` of 3 stores target 5, and the third
// call from now fails. Values below 1 are ignored.
void InjectFault(std::string operation, int nth) {
  if (nth < 1) return;
  CallState& state = State();
  Fault& fault = state.faults[operation];
  fault.targets.push_back(fault.seen + nth);
  Rearm(state);
}

void InjectPersistentFault(std::string operation) {
  CallState& state = State();
  state.faults[operation].persistent = true;
  Rearm(state);
}

// `k` is measured from the last ResetFallibleCalls, not from now: with the count at 5, a `k` of 7
// fails the second call to come. Zero or less disarms.
void FailFallibleCall(long k) {
  CallState& state = State();
  state.failFallibleAt = k > 0 ? k : 0;
  Rearm(state);
}

// Leaves a pending FailFallibleCall in place, which then counts from the restarted number.
void ResetFallibleCalls() {
  CallState& state = State();
  state.fallibleCount = 0;
  state.fallibleOperations.clear();
}

// Can exceed the size of FallibleCalls(), whose record stops growing at its cap.
long FallibleCallCount() {
  return State().fallibleCount;
}

std::vector<std::string> FallibleCalls() {
  std::vector<std::string> calls;
  calls.reserve(State().fallibleOperations.size());
  for (const std::string* name : State().fallibleOperations) calls.push_back(*name);
  return calls;
}

std::vector<std::string> FailedCalls() {
  return State().failedCalls;
}

// Also empties the list of failed calls, so read FailedCalls() first.
void ClearFaults() {
  CallState& state = State();
  state.faults.clear();
  state.failedCalls.clear();
  state.failFallibleAt = 0;
  Rearm(state);
}

int CallCount(std::string_view operation) {
  const CallState& state = State();
  const auto found = state.counts.find(operation);
  return found == state.counts.end() ? 0 : found->second;
}

void ClearCallCounts() {
  // The keys stay (the fallible call record points at them); only the numbers restart.
  for (auto& [name, count] : State().counts) count = 0;
}

void SetUngivenAnswer(int answer) {
  State().ungivenAnswerSet = true;
  State().ungivenAnswer = answer;
}

void ClearUngivenAnswer() {
  State().ungivenAnswerSet = false;
}

int UngivenAnswer(int given) {
  const CallState& state = State();
  return state.ungivenAnswerSet ? state.ungivenAnswer : given;
}

void SetSelectWriteLimit(int lines) {
  State().selectWriteLimit = lines < 0 ? 0 : lines;
}

void ClearSelectWriteLimit() {
  State().selectWriteLimit = -1;
}

// Only ever lowers the number: a limit of 2 turns 5 into 2 but leaves 1 alone. A limit of 0 is a
// real limit, which is why -1 stands for none.
int SelectWriteLimit(int asked) {
  const int limit = State().selectWriteLimit;
  return limit >= 0 && limit < asked ? limit : asked;
}

// Leaves the journal recording or stopped as it was; only its entries go.
void ResetTestState() {
  SetCallBookkeeping(true);
  ClearUngivenAnswer();
  ClearSelectWriteLimit();
  ClearJournal();
  ClearFaults();
  ResetFallibleCalls();
  ClearCallCounts();
  ClearDiagnosticLog();
  ClearOverReleases();
  ResetDevelopmentStage();
  core::ForgetLiveAddresses();
}

}  // namespace qelhost
