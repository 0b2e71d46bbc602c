/*
 * Brackets a test between a reset of the host and a check that its references balance. SetUp
 * demands that no object is alive, so leftovers are not blamed on the test about to run. TearDown
 * ends the transaction before it asks for the report, then clears faults and stops the journal
 * whether or not the check passed.
 */
#include "QELHostTest.h"

#include <cstdlib>

#include "qelhost/Host.h"

namespace qelhost::testing {

namespace {

// Every test program sees the folders of its own build unless the caller chose others.
const bool kEnvironmentSet = [] {
  ::setenv("QEL_MODULE_PATH", QEL_TEST_MODULE_PATH, 0);
  ::setenv("QEL_RESOURCE_PATH", QEL_TEST_RESOURCE_PATH, 0);
  ::setenv("QEL_SOURCE_DIR", QEL_TEST_SOURCE_DIR, 0);
  ::setenv("QEL_BINARY_DIR", QEL_TEST_BINARY_DIR, 0);
  // The zero passed to setenv keeps values that are already set.
  return true;
}();

}  // namespace

void QELHostTest::SetUp() {
  qelhost::ResetTestState();
  ASSERT_EQ(qelhost::LiveObjectCount(), 0u) << "objects alive before the test:\n"
                                            << qelhost::AccountingReport();
}

void QELHostTest::TearDown() {
  // Deferred deletions belong to the test's transaction.
  qelhost::EndTransaction();
  std::string report = qelhost::AccountingReport();
  EXPECT_TRUE(report.empty()) << "reference accounting is not balanced at the end of the test:\n" << report;
  // The failure is already recorded here, and the next SetUp expects a count of zero.
  if (!report.empty()) qelhost::AbandonLiveObjects();
  qelhost::ClearFaults();
  qelhost::StopJournal();
}

std::vector<std::string> QELHostTest::DiagnosticTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : qelhost::DiagnosticLog()) texts.push_back(entry.text);
  return texts;
}

int QELHostTest::AssertionCount() {
  int count = 0;
  for (const auto& entry : qelhost::DiagnosticLog()) {
    // Searching from position 0 matches the prefix alone, not the same words later in a text.
    if (entry.text.rfind(">> ASSERTION FAILED ", 0) == 0) ++count;
  }
  return count;
}

}  // namespace qelhost::testing
