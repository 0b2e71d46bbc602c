/*
 * Builds a one-line report in a fixed stack buffer, then routes it by development stage, keeping
 * no state between calls.
 */
#include "QELTPSMCXAssertion.h"

#include <cstdio>

#include "QELDiagnostics.h"

// A long path is cut to its first 128 characters, so the line number after it still fits.
const char* QELTPSMCXFormatAssertion(char (&buffer)[288], QELTPSMCXAssertionKind kind, const char* file,
                                     int line) {
  buffer[287] = '\0';
  const char* what = kind == QELTPSMCXAssertionKind::FalseCondition ? "BOOL IS FALSE" : "ON POINTER ";
  const char* detail = kind == QELTPSMCXAssertionKind::NullHandler ? "NULL handler" : "";
  // Room for 287 characters; the zero at index 287 ends the line also when the text is cut.
  std::snprintf(buffer, sizeof buffer, ">> ASSERTION FAILED %.32s: %.40s [File: %.128s:%4d].<<\n", what,
                detail, file ? file : "", line);
  return buffer;
}

void QELTPSMCXReportAssertion(QELTPSMCXAssertionKind kind, const char* file, int line) {
  char buffer[288];
  QELTPSMCXFormatAssertion(buffer, kind, file, line);
  if (QELDevelopmentStage(0) != 0) {
    // Printed through "%s" because a percent sign in the path would otherwise be read as a format.
    std::printf("%s", buffer);
    std::fflush(stdout);
    QELSysLogAbend(buffer);
  } else {
    QELSysLogError(buffer);
  }
}
