// Test support of the in-memory host: reference accounting, the call journal, fault injection and the
// diagnostics log. Tests and tools share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QELBaseUnknown;

namespace qelhost {

// ---- Reference accounting ------------------------------------------------------------------------
// Every QELBaseUnknown is counted alive from construction to destruction.

struct LiveObject {
  const QELBaseUnknown* object;
  std::string className;  // the dynamic class, demangled
  std::string label;      // SetLabel's text, or empty
  unsigned long refCount;
};

std::vector<LiveObject> LiveObjects();
std::size_t LiveObjectCount();
// Release calls made on an object whose count was already zero, one text per call naming the object.
std::vector<std::string> OverReleases();
void ClearOverReleases();
// A readable report of the live objects, the live arrays and the over-releases ("" when balanced).
std::string AccountingReport();
// Stops counting the objects and arrays alive now (they are not freed), so that one leaking test does
// not fail the tests after it.
void AbandonLiveObjects();

// Arrays allocated with new (std::nothrow) T[] (as the module allocates its arrays) and not yet freed
// with delete[]. Always 0 in sanitized builds, whose leak checker sees them instead. Outside those builds
// such arrays start zeroed.
std::size_t LiveArrayCount();
void AbandonLiveArrays();

// A name for an object in journals and reports (model objects are labelled by their builder).
void SetLabel(const QELBaseUnknown* object, std::string label);
std::string Label(const QELBaseUnknown* object);  // the label, else "Class@N"

// ---- Call journal ---------------------------------------------------------------------------------

struct JournalEntry {
  std::string operation;  // "Class::Operation"
  std::string arguments;  // readable arguments, comma separated
};

// Reference counting (QELBaseUnknown::AddRef and ::Release, the object's label as argument) is journalled
// with every other call, and counted while the journal records: it is made far more often than anything
// else, so that outside a journal it keeps no record at all. A test about other calls reads the journal
// without it.
enum class ReferenceCalls { Kept, LeftOut };
bool IsReferenceCall(std::string_view operation);

void StartJournal();
void StopJournal();
// Whether calls are journalled now: build costly argument texts only when it is true.
bool JournalOn();
void ClearJournal();
std::vector<JournalEntry> Journal(ReferenceCalls references = ReferenceCalls::Kept);
// The journal as "Class::Operation(arguments)" lines, keeping only operations that start with one of
// the prefixes (all when empty).
std::vector<std::string> JournalLines(const std::vector<std::string>& prefixes = {},
                                      ReferenceCalls references = ReferenceCalls::Kept);

// ---- Call bookkeeping -------------------------------------------------------------------------------
// On by default: every host call is counted (CallCount, FallibleCallCount, FallibleCalls) and journalled
// while the journal records. Off, host calls keep no record at all and fail only where a fault is armed
// (while one is, the calls are counted as usual, since faults are counted in calls), so that a benchmark
// can time the host with and without what it records. ResetTestState turns it back on.
void SetCallBookkeeping(bool on);
bool CallBookkeeping();

// ---- Fault injection --------------------------------------------------------------------------------
// Every host operation that can fail calls HostCall first; it journals the call and answers whether
// an injected fault makes this call fail (the operation then gives its null result or negative status).

bool HostCall(std::string_view operation, std::string_view arguments = {});
// Operations that cannot fail only journal.
void HostNote(std::string_view operation, std::string_view arguments = {});

// The `nth` call (from 1, counted from now) of `operation` fails.
void InjectFault(std::string operation, int nth = 1);
// Every call of `operation` from now on fails.
void InjectPersistentFault(std::string operation);
// The k-th fallible call (from 1, counted since ResetFallibleCalls) fails, whatever its operation.
void FailFallibleCall(long k);
void ResetFallibleCalls();
// Fallible calls made since ResetFallibleCalls, and the operation of each.
long FallibleCallCount();
std::vector<std::string> FallibleCalls();
void ClearFaults();
// The operations of the calls that an injected fault made fail, in order, since the last ClearFaults.
std::vector<std::string> FailedCalls();
// Calls of `operation` since the last ClearCallCounts.
int CallCount(std::string_view operation);
void ClearCallCounts();

// ---- Answers the contract does not give ------------------------------------------------------------
// Some host operations answer more than the contract gives a caller: QELDlgMultiList::GetSelect answers
// how many lines it wrote. While an answer is set, such an operation gives it instead to its callers (not
// to the host's own readers), so that a test sees a caller that relies on it.

void SetUngivenAnswer(int answer);
void ClearUngivenAnswer();
// What such an operation answers: `given`, or the answer set.
int UngivenAnswer(int given);

// While a limit is set, QELDlgMultiList::GetSelect writes at most that many lines for its callers (not
// for the host's own readers), leaving the rest of the array as it was, so that a test sees a caller that
// reads slots the list never wrote. Outside sanitized builds the module's arrays start zeroed, so such a
// slot reads line 0, a real line, unless the caller preset it.
void SetSelectWriteLimit(int lines);
void ClearSelectWriteLimit();
// How many of `asked` lines GetSelect writes: `asked`, or fewer under the limit set.
int SelectWriteLimit(int asked);

// ---- Diagnostics -----------------------------------------------------------------------------------

struct LogEntry {
  bool abend;  // QELSysLogAbend, else QELSysLogError
  std::string text;
};
std::vector<LogEntry> DiagnosticLog();
void ClearDiagnosticLog();
// What QELDevelopmentStage answers (default 0).
void SetDevelopmentStage(int stage);
// Back to the stage the process started with (QEL_DEVELOPMENT_STAGE, else 0).
void ResetDevelopmentStage();

// ---- Metaclass retrieval ---------------------------------------------------------------------------

// How many times fct_RetrieveMetaObject was called for `className` in this process.
int RetrieveCount(std::string_view className);
// Class names in the order of their first retrieval.
std::vector<std::string> RetrieveOrder();

// ---- Everything at once ----------------------------------------------------------------------------

// Clears journal, faults, fallible calls, call counts, diagnostics, over-releases, an ungiven answer and the
// development stage (not the live objects, nor pending deletions).
void ResetTestState();

}  // namespace qelhost
