// Environment, development stage and the diagnostics log.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QELDiagnostics.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace {

struct DiagnosticsState {
  std::vector<LogEntry> log;
  int initialStage = 0;
  int stage = 0;
};

// The state is made on first use and never destroyed, so code that logs from static constructors
// or during exit still finds it.
DiagnosticsState& State() {
  static DiagnosticsState* state = [] {
    auto* created = new DiagnosticsState();
    // Read once, when the state is first needed; unset, empty or non-numeric text leaves the stage
    // at 0.
    if (const char* value = std::getenv("QEL_DEVELOPMENT_STAGE"); value && *value)
      created->initialStage = std::atoi(value);
    created->stage = created->initialStage;
    return created;
  }();
  return *state;
}

void Log(bool abend, const char* text) {
  const std::string line = text ? text : "";
  HostNote(abend ? "QELSysLogAbend" : "QELSysLogError", JournalOn() ? line : std::string());
  // A null text is logged as an empty line rather than dropped, so the number of entries matches
  // the number of calls.
  State().log.push_back({abend, line});
  if (std::getenv("QEL_LOG_TO_STDERR")) {
    std::fprintf(stderr, "%s: %s%s", abend ? "abend" : "error", line.c_str(),
                 !line.empty() && line.back() == '\n' ? "" : "\n");
  }
}

}  // namespace

std::vector<LogEntry> DiagnosticLog() {
  return State().log;
}
void ClearDiagnosticLog() {
  State().log.clear();
}
void SetDevelopmentStage(int stage) {
  State().stage = stage;
}
// Goes back to the stage read from the environment at first use, not to 0; the variable is not
// read again.
void ResetDevelopmentStage() {
  State().stage = State().initialStage;
}

}  // namespace qelhost

const char* QELGetEnv(const char* name) {
  // When HostCall returns true the caller gets null, as for an unset variable.
  if (qelhost::HostCall("QELGetEnv", name ? name : "null")) return nullptr;
  return name ? std::getenv(name) : nullptr;
}

int QELDevelopmentStage(int /*reserved*/) {
  qelhost::HostNote("QELDevelopmentStage");
  return qelhost::State().stage;
}

void QELSysLogAbend(const char* text) {
  qelhost::Log(true, text);
}

void QELSysLogError(const char* text) {
  qelhost::Log(false, text);
}
