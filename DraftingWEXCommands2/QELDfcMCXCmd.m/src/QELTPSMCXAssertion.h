// The module's assertion report: one line, formatted the same way at every failed precondition.
#pragma once

enum class QELTPSMCXAssertionKind {
  NullPointer,     // a pointer that must not be null is null
  NullHandler,     // a smart-pointer cast gave null
  FalseCondition,  // a condition that must hold is false
};

// Formats the report into `buffer` (288 bytes, always zero-terminated) and returns it.
const char* QELTPSMCXFormatAssertion(char (&buffer)[288], QELTPSMCXAssertionKind kind, const char* file,
                                     int line);

// Formats the report and routes it: in a development stage to standard output and QELSysLogAbend,
// otherwise to QELSysLogError. The caller carries on.
void QELTPSMCXReportAssertion(QELTPSMCXAssertionKind kind, const char* file, int line);

#define QELTPSMCX_ASSERT_NULL_POINTER() \
  QELTPSMCXReportAssertion(QELTPSMCXAssertionKind::NullPointer, __FILE__, __LINE__)
#define QELTPSMCX_ASSERT_NULL_HANDLER() \
  QELTPSMCXReportAssertion(QELTPSMCXAssertionKind::NullHandler, __FILE__, __LINE__)
#define QELTPSMCX_ASSERT_FALSE_CONDITION() \
  QELTPSMCXReportAssertion(QELTPSMCXAssertionKind::FalseCondition, __FILE__, __LINE__)
