#include "QELHostTest.h"

#include "qelhost/Host.h"

namespace qelhost::testing {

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
    if (entry.text.rfind(">> ASSERTION FAILED ", 0) == 0) ++count;
  }
  return count;
}

}  // namespace qelhost::testing
