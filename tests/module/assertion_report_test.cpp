// The module's assertion report: its text for each kind, the cut of long file paths, and where it goes by
// development stage.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "QELTPSMCXAssertion.h"
#include "qelhost/Testing.h"

namespace {

// Some tests call the formatter directly on their own buffer. The others fire the assertion macros
// and compare captured standard output and the host's diagnostic log with what the formatter gives
// for the same file and line. The development stage outlives a test body, so teardown resets it.
class AssertionTest : public qelhost::testing::QELHostTest {
 protected:
  void TearDown() override {
    qelhost::ResetDevelopmentStage();
    QELHostTest::TearDown();
  }
};

struct FormatRow {
  QELTPSMCXAssertionKind kind;
  const char* file;
  int line;
  const char* expected;
};

TEST_F(AssertionTest, FormatsEachKind) {
  // The line number is right-aligned to four characters: 42 gets two spaces before it, 7 gets
  // three, 1234 fills the field and 123456 widens it uncut.
  const FormatRow rows[] = {
      {QELTPSMCXAssertionKind::NullPointer, "src/Dlg.cpp", 42,
       ">> ASSERTION FAILED ON POINTER :  [File: src/Dlg.cpp:  42].<<\n"},
      {QELTPSMCXAssertionKind::NullHandler, "src/Dlg.cpp", 7,
       ">> ASSERTION FAILED ON POINTER : NULL handler [File: src/Dlg.cpp:   7].<<\n"},
      {QELTPSMCXAssertionKind::FalseCondition, "a.cpp", 1234,
       ">> ASSERTION FAILED BOOL IS FALSE:  [File: a.cpp:1234].<<\n"},
      {QELTPSMCXAssertionKind::FalseCondition, "a.cpp", 123456,
       ">> ASSERTION FAILED BOOL IS FALSE:  [File: a.cpp:123456].<<\n"},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.expected);
    char buffer[288];
    // Filled with 'x' so that the check on buffer[287] shows the formatter itself wrote the last
    // byte, far past the end of these short texts.
    std::memset(buffer, 'x', sizeof buffer);
    const char* text = QELTPSMCXFormatAssertion(buffer, row.kind, row.file, row.line);
    EXPECT_EQ(text, buffer);
    EXPECT_STREQ(text, row.expected);
    EXPECT_EQ(buffer[287], '\0');
  }
}

TEST_F(AssertionTest, CutsAnOverlongPathAt128Characters) {
  std::string path;
  while (path.size() < 200) path += "folder/";
  // The loop stops at 203 characters, 29 times "folder/", so the path is 227 long. The cut keeps
  // its start: 18 whole folders and "fo", without the file name.
  path += "QELETPSMCXEditionDlg.cpp";
  char buffer[288];
  QELTPSMCXFormatAssertion(buffer, QELTPSMCXAssertionKind::NullHandler, path.c_str(), 99);
  const std::string expected =
      ">> ASSERTION FAILED ON POINTER : NULL handler [File: " + path.substr(0, 128) + ":  99].<<\n";
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_LT(std::strlen(buffer), sizeof buffer);
}

TEST_F(AssertionTest, DevelopmentStageWritesToStandardOutputAndAbend) {
  qelhost::SetDevelopmentStage(1);
  ::testing::internal::CaptureStdout();
  // The macro reports the line it stands on, so it must stay directly below this one; even a
  // comment between them would make the expected text wrong.
  const int line = __LINE__ + 1;
  QELTPSMCX_ASSERT_NULL_HANDLER();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  char buffer[288];
  const std::string expected =
      QELTPSMCXFormatAssertion(buffer, QELTPSMCXAssertionKind::NullHandler, __FILE__, line);
  EXPECT_EQ(printed, expected);
  const std::vector<qelhost::LogEntry> log = qelhost::DiagnosticLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].abend);
  EXPECT_EQ(log[0].text, expected);
  EXPECT_EQ(AssertionCount(), 1);
}

TEST_F(AssertionTest, ReleaseStageLogsAnErrorOnly) {
  qelhost::SetDevelopmentStage(0);
  ::testing::internal::CaptureStdout();
  // As above, the macro must directly follow this line.
  const int line = __LINE__ + 1;
  QELTPSMCX_ASSERT_FALSE_CONDITION();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  char buffer[288];
  const std::string expected =
      QELTPSMCXFormatAssertion(buffer, QELTPSMCXAssertionKind::FalseCondition, __FILE__, line);
  EXPECT_EQ(printed, "");
  const std::vector<qelhost::LogEntry> log = qelhost::DiagnosticLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].abend);
  EXPECT_EQ(log[0].text, expected);
}

TEST_F(AssertionTest, MacrosNameTheirKind) {
  QELTPSMCX_ASSERT_NULL_POINTER();
  QELTPSMCX_ASSERT_NULL_HANDLER();
  QELTPSMCX_ASSERT_FALSE_CONDITION();
  const std::vector<std::string> texts = DiagnosticTexts();
  ASSERT_EQ(texts.size(), 3u);
  // rfind with position 0 matches only at the start, so file and line are left out of the
  // comparison. The log keeps the order of the calls.
  EXPECT_EQ(texts[0].rfind(">> ASSERTION FAILED ON POINTER :  [File: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind(">> ASSERTION FAILED ON POINTER : NULL handler [File: ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2].rfind(">> ASSERTION FAILED BOOL IS FALSE:  [File: ", 0), 0u) << texts[2];
}

}  // namespace
