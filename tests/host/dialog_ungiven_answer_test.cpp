// What the list answers beyond the contract can be made another answer, so that a caller relying on it is
// seen; the host's own readers keep the true one.
#include <gtest/gtest.h>

#include <vector>

#include "dialog_fixture.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

using UngivenAnswerTest = DialogTest;

TEST_F(UngivenAnswerTest, GetSelectWritesTheLinesButAnswersWhatTheTestSet) {
  AddLines(5);
  const std::vector<int> selected = {1, 3};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 2), S_OK);
  qelhost::SetUngivenAnswer(0);
  std::vector<int> lines(2, -1);
  EXPECT_EQ(list->GetSelect(lines.data(), 2), 0);
  EXPECT_EQ(lines, selected);
  // The host's own view of the list still reads the true selection.
  EXPECT_NE(qelhost::Render(list).find("selection={1,3}"), std::string::npos) << qelhost::Render(list);

  qelhost::ClearUngivenAnswer();
  EXPECT_EQ(list->GetSelect(lines.data(), 2), 2);
  qelhost::SetUngivenAnswer(7);
  qelhost::ResetTestState();
  EXPECT_EQ(list->GetSelect(lines.data(), 2), 2);
}

// Under a write limit GetSelect leaves the slots beyond it as they were, for its callers only.
TEST_F(UngivenAnswerTest, GetSelectWritesNoMoreThanTheLimitSet) {
  AddLines(5);
  const std::vector<int> selected = {1, 3, 4};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 3), S_OK);
  struct Case {
    int limit;
    std::vector<int> written;
  };
  for (const Case& c :
       {Case{5, {1, 3, 4}}, Case{2, {1, 3, -1}}, Case{0, {-1, -1, -1}}, Case{1, {1, -1, -1}}}) {
    SCOPED_TRACE(c.limit);
    qelhost::SetSelectWriteLimit(c.limit);
    std::vector<int> lines(3, -1);
    list->GetSelect(lines.data(), 3);
    EXPECT_EQ(lines, c.written);
    EXPECT_EQ(list->GetSelectCount(), 3);
    EXPECT_NE(qelhost::Render(list).find("selection={1,3,4}"), std::string::npos) << qelhost::Render(list);
  }
  qelhost::ResetTestState();
  std::vector<int> lines(3, -1);
  list->GetSelect(lines.data(), 3);
  EXPECT_EQ(lines, selected);
}

}  // namespace
}  // namespace dialogtest
