// The multi-column list: appending cells, reading them back, removing lines and the selection.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

using ListTest = DialogTest;

// Each step appends one column with line -1 and the text "s<step>"; the expected lines list every cell.
struct AppendCase {
  const char* label;
  std::vector<int> columns;
  std::vector<std::vector<std::string>> lines;
};
// Names the case in test output.
void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.label;
}

class AppendRuleTest : public DialogTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendRuleTest, AppendingColumnsFillsTheOpenLineUntilAColumnRepeats) {
  const AppendCase& param = GetParam();
  for (std::size_t step = 0; step < param.columns.size(); ++step)
    ASSERT_EQ(list->SetColumnItem(param.columns[step], ("s" + std::to_string(step)).c_str(), -1, 0x40), S_OK);
  ASSERT_EQ(list->GetLineCount(), static_cast<int>(param.lines.size()));
  for (int line = 0; line < list->GetLineCount(); ++line)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(Cell(line, column),
                param.lines[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)])
          << "line " << line << " column " << column;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AppendRuleTest,
    ::testing::Values(
        AppendCase{"FourColumnsMakeOneLine", {0, 1, 2, 3}, {{"s0", "s1", "s2", "s3"}}},
        AppendCase{"ColumnZeroAgainStartsTheNextLine",
                   {0, 1, 2, 3, 0, 1, 2, 3},
                   {{"s0", "s1", "s2", "s3"}, {"s4", "s5", "s6", "s7"}}},
        AppendCase{"ARepeatedColumnStartsANewLine", {0, 1, 1}, {{"s0", "s1", "", ""}, {"", "s2", "", ""}}},
        AppendCase{"AShortLineIsFollowedByTheNext",
                   {0, 1, 0, 1, 2, 3},
                   {{"s0", "s1", "", ""}, {"s2", "s3", "s4", "s5"}}},
        AppendCase{"ColumnsMayComeInAnyOrder", {3, 1, 0, 2}, {{"s2", "s1", "s3", "s0"}}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(ListTest, AnExplicitLineIsSetInPlaceAndDoesNotReopenItForAppending) {
  AddLines(2);
  ASSERT_EQ(list->SetColumnItem(2, "renamed", "I_Icon", 0, 0), S_OK);
  EXPECT_EQ(Cell(0, 2), "renamed");
  QELString icon;
  ASSERT_EQ(list->GetColumnIcon(2, icon, 0), S_OK);
  EXPECT_STREQ(icon.CastToCharPtr(), "I_Icon");
  // The next appended column 0 opens line 2, not a cell of line 0 or 1.
  ASSERT_EQ(list->SetColumnItem(0, "next"), S_OK);
  EXPECT_EQ(list->GetLineCount(), 3);
  EXPECT_EQ(Cell(2, 0), "next");
  EXPECT_EQ(Cell(1, 0), CellText(1, 0));
}

TEST_F(ListTest, TextOnlySetKeepsTheCellIcon) {
  ASSERT_EQ(list->SetColumnItem(1, "", "I_Type"), S_OK);
  ASSERT_EQ(list->SetColumnItem(1, "text", 0), S_OK);
  QELString icon;
  ASSERT_EQ(list->GetColumnIcon(1, icon, 0), S_OK);
  EXPECT_STREQ(icon.CastToCharPtr(), "I_Type");
  EXPECT_EQ(Cell(0, 1), "text");
}

TEST_F(ListTest, ClearingTheOpenLineClosesItForAppending) {
  ASSERT_EQ(list->SetColumnItem(0, "a"), S_OK);
  list->ClearLine(0);
  ASSERT_EQ(list->SetColumnItem(1, "b"), S_OK);
  ASSERT_EQ(list->GetLineCount(), 1);
  EXPECT_EQ(Cell(0, 0), "");
  EXPECT_EQ(Cell(0, 1), "b");
}

TEST_F(ListTest, ClearingALineAboveKeepsTheOpenLineOpen) {
  AddLines(1);
  ASSERT_EQ(list->SetColumnItem(0, "x0"), S_OK);
  ASSERT_EQ(list->SetColumnItem(1, "x1"), S_OK);
  list->ClearLine(0);
  ASSERT_EQ(list->SetColumnItem(2, "x2"), S_OK);
  ASSERT_EQ(list->GetLineCount(), 1);
  EXPECT_EQ(Cell(0, 0), "x0");
  EXPECT_EQ(Cell(0, 2), "x2");
}

struct BadCell {
  const char* label;
  int column;
  int line;
};
// Names the case in test output.
void PrintTo(const BadCell& c, std::ostream* os) {
  *os << c.label;
}

class BadCellTest : public DialogTest, public ::testing::WithParamInterface<BadCell> {};

TEST_P(BadCellTest, SettingABadCellFailsAndChangesNothing) {
  AddLines(2);
  EXPECT_TRUE(FAILED(list->SetColumnItem(GetParam().column, "bad", GetParam().line)));
  EXPECT_TRUE(FAILED(list->SetColumnItem(GetParam().column, "bad", "I_Bad", GetParam().line)));
  EXPECT_EQ(list->GetLineCount(), 2);
  for (int line = 0; line < 2; ++line)
    for (int column = 0; column < 4; ++column) EXPECT_EQ(Cell(line, column), CellText(line, column));
}

TEST_P(BadCellTest, ReadingABadCellFailsAndLeavesTheTextAlone) {
  AddLines(2);
  QELUnicodeString text("untouched");
  EXPECT_TRUE(FAILED(list->GetColumnItem(GetParam().column, text, GetParam().line)));
  EXPECT_EQ(text.Utf8(), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cells, BadCellTest,
                         ::testing::Values(BadCell{"NegativeColumn", -1, 0},
                                           BadCell{"ColumnPastTheLast", 4, 0},
                                           BadCell{"LinePastTheLast", 1, 2}, BadCell{"NegativeLine", 1, -2},
                                           BadCell{"AppendToAMissingColumn", 7, -1}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(ListTest, AnInjectedFaultFailsTheWriteAndWritesNothing) {
  qelhost::InjectFault("QELDlgMultiList::SetColumnItem");
  EXPECT_TRUE(FAILED(list->SetColumnItem(0, "lost")));
  EXPECT_EQ(list->GetLineCount(), 0);
  EXPECT_EQ(list->SetColumnItem(0, "kept"), S_OK);
  EXPECT_EQ(Cell(0, 0), "kept");
}

TEST_F(ListTest, UnicodeCellTextRoundTrips) {
  const std::string text =
      "\xCE\xA9mega \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x99\x82 \"q\"";
  ASSERT_EQ(list->SetColumnItem(2, text.c_str(), "I_\xC3\xA9", -1, 0x40), S_OK);
  QELUnicodeString read;
  ASSERT_EQ(list->GetColumnItem(2, read, 0), S_OK);
  EXPECT_EQ(read.Utf8(), text);
  EXPECT_EQ(read.GetLengthInChar(), QELUnicodeString(text.c_str()).GetLengthInChar());
  QELString icon;
  ASSERT_EQ(list->GetColumnIcon(2, icon, 0), S_OK);
  EXPECT_STREQ(icon.CastToCharPtr(), "I_\xC3\xA9");
}

// Lines 0..7 with the selection {1, 3, 5}, the contextual line 4 and the editing cell (6, 2).
struct ClearCase {
  const char* label;
  int cleared;
  std::vector<int> selection;
  int contextualLine;
  int editingLine;
};
// Names the case in test output.
void PrintTo(const ClearCase& c, std::ostream* os) {
  *os << c.label;
}

class ClearLineTest : public DialogTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearLineTest, LinesSelectionContextualAndEditingLinesFollow) {
  const ClearCase& param = GetParam();
  AddLines(8);
  const std::vector<int> selected = {5, 1, 3};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 3), S_OK);
  ASSERT_EQ(list->SetContextualLine(4), S_OK);
  list->EditCell(6, 2, 1);
  ASSERT_EQ(list->GetEditingLine(), 6);

  list->ClearLine(param.cleared);

  std::vector<std::string> expected;
  for (int line = 0; line < 8; ++line)
    if (line != param.cleared) expected.push_back(CellText(line, 2));
  EXPECT_EQ(NameColumn(), expected);
  EXPECT_EQ(Selection(), param.selection);
  EXPECT_EQ(list->GetSelectCount(), static_cast<int>(param.selection.size()));
  for (int line = 0; line < list->GetLineCount(); ++line)
    EXPECT_EQ(list->IsSelect(line) != 0,
              std::find(param.selection.begin(), param.selection.end(), line) != param.selection.end())
        << "line " << line;
  EXPECT_EQ(list->GetContextualLine(), param.contextualLine);
  EXPECT_EQ(list->GetEditingLine(), param.editingLine);
  EXPECT_EQ(list->GetEditingColumn(), param.editingLine < 0 ? -1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClearLineTest,
                         ::testing::Values(ClearCase{"TopLine", 0, {0, 2, 4}, 3, 5},
                                           ClearCase{"SelectedLine", 3, {1, 4}, 3, 5},
                                           ClearCase{"ContextualLine", 4, {1, 3, 4}, -1, 5},
                                           ClearCase{"EditingLine", 6, {1, 3, 5}, 4, -1},
                                           ClearCase{"LastLine", 7, {1, 3, 5}, 4, 6}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(ListTest, ClearingAMissingLineChangesNothing) {
  AddLines(3);
  const int selected = 2;
  ASSERT_EQ(list->ReplaceSelection(&selected, 1), S_OK);
  for (int line : {-1, 3, 100}) list->ClearLine(line);
  EXPECT_EQ(list->GetLineCount(), 3);
  EXPECT_EQ(Selection(), std::vector<int>{2});
}

TEST_F(ListTest, ClearingEveryLineFromTheTopEmptiesListAndSelection) {
  AddLines(50);
  std::vector<int> all;
  for (int line = 0; line < 50; line += 2) all.push_back(line);
  ASSERT_EQ(list->ReplaceSelection(all.data(), static_cast<int>(all.size())), S_OK);
  while (list->GetLineCount() > 0) {
    // The line now on top was line 50 - count of the original list; its selection followed it.
    const int original = 50 - list->GetLineCount();
    EXPECT_EQ(list->IsSelect(0) != 0, original % 2 == 0) << "original line " << original;
    EXPECT_EQ(Cell(0, 2), CellText(original, 2));
    list->ClearLine(0);
  }
  EXPECT_EQ(list->GetSelectCount(), 0);
}

struct CapacityCase {
  int capacity;
  std::vector<int> written;
};
// Names the case in test output.
void PrintTo(const CapacityCase& c, std::ostream* os) {
  *os << "capacity " << c.capacity;
}

class GetSelectCapacityTest : public DialogTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(GetSelectCapacityTest, WritesAtMostCapacityLinesInListOrder) {
  AddLines(6);
  const std::vector<int> selected = {4, 0, 2};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 3), S_OK);
  std::vector<int> buffer(12, -7);
  const int written = list->GetSelect(buffer.data(), GetParam().capacity);
  ASSERT_EQ(written, static_cast<int>(GetParam().written.size()));
  EXPECT_EQ(std::vector<int>(buffer.begin(), buffer.begin() + written), GetParam().written);
  // Nothing is written past what was reported.
  for (std::size_t i = static_cast<std::size_t>(written); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], -7);
}

INSTANTIATE_TEST_SUITE_P(Capacities, GetSelectCapacityTest,
                         ::testing::Values(CapacityCase{-1, {}}, CapacityCase{0, {}}, CapacityCase{1, {0}},
                                           CapacityCase{2, {0, 2}}, CapacityCase{3, {0, 2, 4}},
                                           CapacityCase{10, {0, 2, 4}}),
                         [](const auto& testCase) {
                           const int capacity = testCase.param.capacity;
                           return capacity < 0 ? std::string("Negative") : "Of" + std::to_string(capacity);
                         });

TEST_F(ListTest, GetSelectWithoutAnArrayWritesNothing) {
  AddLines(2);
  const int selected = 1;
  ASSERT_EQ(list->ReplaceSelection(&selected, 1), S_OK);
  EXPECT_EQ(list->GetSelect(nullptr, 5), 0);
  EXPECT_EQ(list->GetSelectCount(), 1);
}

TEST_F(ListTest, ASelectionWithAMissingLineIsRefusedWhole) {
  AddLines(3);
  const std::vector<int> first = {0, 2};
  ASSERT_EQ(list->ReplaceSelection(first.data(), 2), S_OK);
  for (const std::vector<int>& bad :
       {std::vector<int>{1, 3}, std::vector<int>{-1}, std::vector<int>{0, 1, 9}}) {
    EXPECT_TRUE(FAILED(list->ReplaceSelection(bad.data(), static_cast<int>(bad.size()))));
    EXPECT_EQ(Selection(), first);
  }
  EXPECT_TRUE(FAILED(list->ReplaceSelection(nullptr, 1)));
  EXPECT_EQ(Selection(), first);
}

TEST_F(ListTest, EditCellRecordsAnExistingCellOnly) {
  AddLines(2);
  list->EditCell(2, 2, 1);
  list->EditCell(0, 4, 1);
  list->EditCell(-1, 0, 1);
  EXPECT_EQ(list->GetEditingLine(), -1);
  EXPECT_EQ(list->GetEditingColumn(), -1);
  list->EditCell(1, 2, 1);
  EXPECT_EQ(list->GetEditingLine(), 1);
  EXPECT_EQ(list->GetEditingColumn(), 2);
  EXPECT_EQ(list->GetModifiedLine(), -1);
  EXPECT_EQ(list->GetModifiedColumn(), -1);
}

TEST_F(ListTest, EditCellFailsUnderAnInjectedFault) {
  AddLines(1);
  qelhost::InjectFault("QELDlgMultiList::EditCell");
  list->EditCell(0, 2, 1);
  EXPECT_EQ(list->GetEditingLine(), -1);
}

TEST_F(ListTest, ColumnsKeepTitlesWidthsAndVisibility) {
  list->SetColumnVisibility(0, 4);
  list->SetColumnTextWidth(1, 3);
  list->SetColumnTextWidth(2, 9);
  list->SetVisibleColumnCount(3);
  list->SetVisibleLineCount(6);
  EXPECT_EQ(list->GetColumnCount(), 4);
  EXPECT_EQ(list->GetColumnTitle(2).Utf8(), "Name");
  EXPECT_EQ(list->GetColumnVisibility(0), 4);
  EXPECT_EQ(list->GetColumnVisibility(1), 1);
  EXPECT_EQ(list->GetColumnTextWidth(0), 0);
  EXPECT_EQ(list->GetColumnTextWidth(2), 9);
  EXPECT_EQ(list->GetVisibleColumnCount(), 3);
  EXPECT_EQ(list->GetVisibleLineCount(), 6);
}

TEST_F(ListTest, ListNotificationsAreDistinctAndStable) {
  QELNotification* select = list->GetListSelectNotification();
  QELNotification* activate = list->GetListActivateNotification();
  QELNotification* modify = list->GetListCellModifyNotification();
  ASSERT_NE(select, nullptr);
  EXPECT_NE(select, activate);
  EXPECT_NE(activate, modify);
  EXPECT_NE(select, modify);
  EXPECT_EQ(list->GetListSelectNotification(), select);
  EXPECT_EQ(list->GetListActivateNotification(), activate);
  EXPECT_EQ(list->GetListCellModifyNotification(), modify);
}

}  // namespace
}  // namespace dialogtest
