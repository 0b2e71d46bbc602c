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

}  // namespace
}  // namespace dialogtest
