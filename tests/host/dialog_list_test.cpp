// The multi-column list: appending cells, reading them back, removing lines and the selection.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

using ListTest = DialogTest;

// Each step appends one column with line -1 and the text "s<step>"; the expected lines list every cell.
struct AppendCase {
  // Serves as the test name suffix through the generator at the end of the suite, so it must be
  // unique among the cases and hold only characters that gtest accepts in a name.
  const char* label;
  std::vector<int> columns;
  // One inner vector for each expected line. Each needs four texts, because the check reads
  // columns 0 to 3; a column that no step wrote is given as an empty string.
  std::vector<std::vector<std::string>> lines;
};
// Names the case in test output.
void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.label;
}

// DialogTest already brings in the gtest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class AppendRuleTest : public DialogTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendRuleTest, AppendingColumnsFillsTheOpenLineUntilAColumnRepeats) {
  const AppendCase& param = GetParam();
  for (std::size_t step = 0; step < param.columns.size(); ++step)
    ASSERT_EQ(list->SetColumnItem(param.columns[step], ("s" + std::to_string(step)).c_str(), -1, 0x40), S_OK);
  // Has to stop the test on a mismatch, because the loop below indexes param.lines with the line
  // numbers of the list.
  ASSERT_EQ(list->GetLineCount(), static_cast<int>(param.lines.size()));
  for (int line = 0; line < list->GetLineCount(); ++line)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(Cell(line, column),
                param.lines[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)])
          << "line " << line << " column " << column;
}

// The sequence {3, 1, 0, 2} stays on one line although column 0 comes third: a filled column opens
// the next line, not column 0 as such.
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
  // The literal 0 is an int and matches the line parameter exactly, so this picks the overload
  // without an icon; it does not pass a null icon name. Only the text of cell (0, 1) is replaced.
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

// Both overloads are tried, without and with an icon. A refused write may neither open a line nor
// touch a cell: the count stays at 2 and all eight cells keep their texts.
TEST_P(BadCellTest, SettingABadCellFailsAndChangesNothing) {
  AddLines(2);
  EXPECT_TRUE(FAILED(list->SetColumnItem(GetParam().column, "bad", GetParam().line)));
  EXPECT_TRUE(FAILED(list->SetColumnItem(GetParam().column, "bad", "I_Bad", GetParam().line)));
  EXPECT_EQ(list->GetLineCount(), 2);
  for (int line = 0; line < 2; ++line)
    for (int column = 0; column < 4; ++column) EXPECT_EQ(Cell(line, column), CellText(line, column));
}

// The text is set beforehand so that a failed read which emptied or replaced its output would
// show.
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
  // Compared with the length of a string built from the same bytes, not with a fixed number, so
  // the test does not depend on how the class counts characters outside ASCII.
  EXPECT_EQ(read.GetLengthInChar(), QELUnicodeString(text.c_str()).GetLengthInChar());
  QELString icon;
  ASSERT_EQ(list->GetColumnIcon(2, icon, 0), S_OK);
  EXPECT_STREQ(icon.CastToCharPtr(), "I_\xC3\xA9");
}

// Lines 0..7 with the selection {1, 3, 5}, the contextual line 4 and the editing cell (6, 2).
struct ClearCase {
  const char* label;
  int cleared;
  // The selection after the removal, in rising order, since Selection() hands the lines over as
  // GetSelect wrote them.
  std::vector<int> selection;
  // One less than before when a line above was cleared, and -1 when the line itself was. The
  // editing line follows the same rule.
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
  // The order handed in is not rising while the expected selections are, so a list that merely
  // echoed the order of the call would fail.
  const std::vector<int> selected = {5, 1, 3};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 3), S_OK);
  ASSERT_EQ(list->SetContextualLine(4), S_OK);
  list->EditCell(6, 2, 1);
  ASSERT_EQ(list->GetEditingLine(), 6);

  list->ClearLine(param.cleared);

  // Each cell text carries its original line number, so the expected column is the original names
  // with the cleared one left out.
  std::vector<std::string> expected;
  for (int line = 0; line < 8; ++line)
    if (line != param.cleared) expected.push_back(CellText(line, 2));
  EXPECT_EQ(NameColumn(), expected);
  EXPECT_EQ(Selection(), param.selection);
  EXPECT_EQ(list->GetSelectCount(), static_cast<int>(param.selection.size()));
  // IsSelect is asked line by line as well, because an index that was shifted for GetSelect but
  // not for IsSelect would pass the checks above.
  for (int line = 0; line < list->GetLineCount(); ++line)
    EXPECT_EQ(list->IsSelect(line) != 0,
              std::find(param.selection.begin(), param.selection.end(), line) != param.selection.end())
        << "line " << line;
  EXPECT_EQ(list->GetContextualLine(), param.contextualLine);
  EXPECT_EQ(list->GetEditingLine(), param.editingLine);
  // Line and column are given up together: the column is -1 once the edited line is gone and
  // otherwise stays 2, as removing a line moves no column.
  EXPECT_EQ(list->GetEditingColumn(), param.editingLine < 0 ? -1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClearLineTest,
                         ::testing::Values(ClearCase{"TopLine", 0, {0, 2, 4}, 3, 5},
                                           ClearCase{"SelectedLine", 3, {1, 4}, 3, 5},
                                           ClearCase{"ContextualLine", 4, {1, 3, 4}, -1, 5},
                                           ClearCase{"EditingLine", 6, {1, 3, 5}, 4, -1},
                                           ClearCase{"LastLine", 7, {1, 3, 5}, 4, 6}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// Line -1 means append when writing a cell, but for ClearLine it is just a missing line, like 3,
// the first index past the end.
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

// ---- Many lines taken out ---------------------------------------------------------------------------

// Lines appended with ids (cell (line, column) reads "L<id>C<column>", icon "I<id % 3>" in column 1) and
// taken out in the page's patterns; beside the list, the same lines and selection in plain vectors.
class ManyLinesTest : public DialogTest {
 public:
  // The removal patterns below drive the list through these.
  using DialogTest::list;

  // Ids go on counting across calls and are not given out twice, so a cell text still tells which
  // line it came from after removals. Writing columns 0 to 3 in turn fills one line per round, as
  // the next column 0 finds its cell taken and opens a new line. An assertion that fails leaves
  // only this function, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
  void Append(int count) {
    for (int i = 0; i < count; ++i) {
      const int id = nextId++;
      for (int column = 0; column < 4; ++column) {
        const std::string text = CellText(id, column);
        if (column == 1)
          ASSERT_EQ(list->SetColumnItem(column, text.c_str(), ("I" + std::to_string(id % 3)).c_str()), S_OK);
        else
          ASSERT_EQ(list->SetColumnItem(column, text.c_str()), S_OK);
      }
      ids.push_back(id);
      selected.push_back(false);
    }
  }

  void Select(const std::vector<int>& lines) {
    // Comes before the vector is touched: a refused selection leaves the function here, before a
    // missing line could index the vector out of range.
    ASSERT_EQ(list->ReplaceSelection(lines.data(), static_cast<int>(lines.size())), S_OK);
    selected.assign(ids.size(), false);
    for (int line : lines) selected[static_cast<std::size_t>(line)] = true;
  }

  // The line must exist. The list ignores a missing line, but erasing past the end of a vector is
  // undefined behaviour.
  void Clear(int line) {
    list->ClearLine(line);
    ids.erase(ids.begin() + line);
    selected.erase(selected.begin() + line);
    contextual = contextual == line ? -1 : contextual > line ? contextual - 1 : contextual;
    ASSERT_NO_FATAL_FAILURE(Check());
  }

  // Cells, icons, selection and contextual line as the vectors have them.
  void Check() const {
    // The count is settled first, because the loop then reads the list at each index of ids.
    ASSERT_EQ(list->GetLineCount(), static_cast<int>(ids.size()));
    std::vector<int> expected;
    for (int line = 0; line < static_cast<int>(ids.size()); ++line) {
      const int id = ids[static_cast<std::size_t>(line)];
      ASSERT_EQ(Cell(line, 2), CellText(id, 2)) << "line " << line;
      ASSERT_EQ(Cell(line, 0), CellText(id, 0)) << "line " << line;
      QELString icon;
      ASSERT_EQ(list->GetColumnIcon(1, icon, line), S_OK);
      ASSERT_STREQ(icon.CastToCharPtr(), ("I" + std::to_string(id % 3)).c_str()) << "line " << line;
      ASSERT_EQ(list->IsSelect(line) != 0, selected[static_cast<std::size_t>(line)]) << "line " << line;
      // Gathered while walking down the list, so the expected lines are in rising order, the order
      // GetSelect gives.
      if (selected[static_cast<std::size_t>(line)]) expected.push_back(line);
    }
    ASSERT_EQ(list->GetSelectCount(), static_cast<int>(expected.size()));
    ASSERT_EQ(Selection(), expected);
    ASSERT_EQ(list->GetContextualLine(), contextual);
  }

  // Entry i of ids and entry i of selected describe the same line of the list, so a line added or
  // removed has to be added or removed in both.
  std::vector<int> ids;
  std::vector<bool> selected;
  // -1 stands for none. Nothing here sets the list's own contextual line, so a test that changes
  // this value must call SetContextualLine too.
  int contextual = -1;
  int nextId = 0;
};

struct RemovalPattern {
  const char* label;
  int lines;
  int selectEvery;  // every n-th line selected
  // Changes the lines through Append and Clear, which keep the list and the vectors in step; each
  // Clear also compares the whole list.
  std::function<void(ManyLinesTest&)> remove;
};
// Names the case in test output.
void PrintTo(const RemovalPattern& c, std::ostream* os) {
  *os << c.label;
}

class ManyLinesRemovalTest : public ManyLinesTest, public ::testing::WithParamInterface<RemovalPattern> {};

TEST_P(ManyLinesRemovalTest, CellsSelectionAndContextualLineFollowEveryRemoval) {
  const RemovalPattern& param = GetParam();
  ASSERT_NO_FATAL_FAILURE(Append(param.lines));
  std::vector<int> chosen;
  for (int line = 0; line < param.lines; line += param.selectEvery) chosen.push_back(line);
  ASSERT_NO_FATAL_FAILURE(Select(chosen));
  contextual = param.lines - 2;
  ASSERT_EQ(list->SetContextualLine(contextual), S_OK);
  // An assertion that fails inside the pattern only returns from the lambda; this wrapper is what
  // ends the test.
  ASSERT_NO_FATAL_FAILURE(param.remove(*this));
  ASSERT_NO_FATAL_FAILURE(Check());
  // The lines left take new lines, a new selection and more removals as a list that never lost a line.
  ASSERT_NO_FATAL_FAILURE(Append(12));
  ASSERT_NO_FATAL_FAILURE(Check());
  std::vector<int> again;
  for (int line = 0; line < list->GetLineCount(); line += 3) again.push_back(line);
  ASSERT_NO_FATAL_FAILURE(Select(again));
  ASSERT_NO_FATAL_FAILURE(Check());
  // Each case must still have twenty lines here. The smallest is MostLinesFromTheTop, with 20
  // lines left and 12 appended, so 12 remain at the end.
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(Clear(list->GetLineCount() / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ManyLinesRemovalTest,
    ::testing::Values(
        // Groups of nine lines, every tenth one taken out bottom up, each from its last line: the removal of
        // every tenth annotation. Every second line selected: GetSelect walks the lines.
        RemovalPattern{"EveryTenthGroupWithADenseSelection", 9 * 30, 2,
                       [](ManyLinesTest& test) {
                         for (int group = 20; group >= 0; group -= 10)
                           for (int line = 9 * group + 8; line >= 9 * group; --line)
                             ASSERT_NO_FATAL_FAILURE(test.Clear(line));
                       }},
        // Every 25th line selected: GetSelect looks each selected line up.
        RemovalPattern{"EveryTenthGroupWithASparseSelection", 9 * 60, 25,
                       [](ManyLinesTest& test) {
                         for (int group = 50; group >= 0; group -= 10)
                           for (int line = 9 * group + 8; line >= 9 * group; --line)
                             ASSERT_NO_FATAL_FAILURE(test.Clear(line));
                       }},
        // More than half the lines go: the list closes its gaps on the way.
        RemovalPattern{"MostLinesFromTheTop", 120, 3,
                       [](ManyLinesTest& test) {
                         for (int i = 0; i < 100; ++i) ASSERT_NO_FATAL_FAILURE(test.Clear(0));
                       }},
        // Selected lines taken from the end: the lines appended next are not selected.
        RemovalPattern{"SelectedLinesFromTheEnd", 40, 1,
                       [](ManyLinesTest& test) {
                         ASSERT_NO_FATAL_FAILURE(test.Clear(20));
                         for (int i = 0; i < 10; ++i)
                           ASSERT_NO_FATAL_FAILURE(test.Clear(test.list->GetLineCount() - 1));
                         ASSERT_NO_FATAL_FAILURE(test.Append(5));
                       }},
        RemovalPattern{"EveryOtherLineBottomUp", 200, 4,
                       [](ManyLinesTest& test) {
                         // Removing from below leaves the lines above in place, so steps of two
                         // take exactly the even original lines and 100 odd ones stay. Every
                         // fourth line was selected, all of them even, so the selection ends up
                         // empty.
                         for (int line = 198; line >= 0; line -= 2) ASSERT_NO_FATAL_FAILURE(test.Clear(line));
                       }}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(ManyLinesTest, MoreColumnsAfterTheLinesKeepTheirCellsAndAppendAfterThem) {
  ASSERT_NO_FATAL_FAILURE(Append(3));
  list->ClearLine(1);
  ids.erase(ids.begin() + 1);
  selected.erase(selected.begin() + 1);
  const QELUnicodeString titles[6] = {" ", "Type", "Name", "Link", "More", "Most"};
  list->SetColumnTitles(6, titles);
  ASSERT_NO_FATAL_FAILURE(Check());
  EXPECT_EQ(Cell(1, 5), "");
  ASSERT_EQ(list->SetColumnItem(5, "new", 0), S_OK);
  EXPECT_EQ(Cell(0, 5), "new");
  EXPECT_EQ(Cell(1, 5), "");
  ASSERT_NO_FATAL_FAILURE(Check());
}

// The list keeps its texts in one store and closes the room that texts replaced or removed leave behind:
// cells rewritten round after round (in place and by editing, long, short and empty texts) while lines
// go, read back their latest texts, and the untouched columns theirs.
TEST_F(ManyLinesTest, CellsRewrittenRoundAfterRoundReadTheirLatestTexts) {
  ASSERT_NO_FATAL_FAILURE(Append(200));
  std::vector<std::string> names;
  for (int id : ids) names.push_back(CellText(id, 2));
  for (int round = 0; round < 30; ++round) {
    for (int line = 0; line < list->GetLineCount(); ++line) {
      // Rounds 2, 5, 8 and so on write empty texts. In the other rounds even lines get the long
      // text and odd lines the short one, and the round number makes a text left over from an
      // earlier round show up.
      const std::string text = round % 3 == 2
                                   ? std::string()
                                   : "round " + std::to_string(round) + " of line " + std::to_string(line) +
                                         (line % 2 ? "" : ", a name too long to be kept in place");
      // Odd rounds write the cell directly, even rounds through an edit, where ApplyCellEdit
      // writes to the cell that EditCell named. Empty texts take both ways: by editing in rounds 2
      // and 8, directly in rounds 5 and 11.
      if (round % 2) {
        ASSERT_EQ(list->SetColumnItem(2, text.c_str(), line, 0), S_OK);
      } else {
        list->EditCell(line, 2, 1);
        ASSERT_EQ(list->ApplyCellEdit(text.c_str()), S_OK);
      }
      names[static_cast<std::size_t>(line)] = text;
    }
    // Ends the edit that an even round leaves open on the last line, before that line is cleared
    // below.
    list->CloseCellEdit();
    for (int pick = 0; pick < 2; ++pick) {
      const int line = pick == 0 ? round * 3 % list->GetLineCount() : list->GetLineCount() - 1;
      list->ClearLine(line);
      ids.erase(ids.begin() + line);
      names.erase(names.begin() + line);
    }
    ASSERT_EQ(NameColumn(), names) << "round " << round;
    for (int line = 0; line < list->GetLineCount(); ++line)
      ASSERT_EQ(Cell(line, 0), CellText(ids[static_cast<std::size_t>(line)], 0)) << "round " << round;
  }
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

// The selection {4, 0, 2} comes back in rising order, so a capacity of 2 gives {0, 2}: the first
// two in the list, not the first two handed in. A negative capacity acts like 0.
TEST_P(GetSelectCapacityTest, WritesAtMostCapacityLinesInListOrder) {
  AddLines(6);
  const std::vector<int> selected = {4, 0, 2};
  ASSERT_EQ(list->ReplaceSelection(selected.data(), 3), S_OK);
  // The marker -7 is no line number, and twelve entries exceed the largest capacity of 10, so a
  // write past the reported count stays inside the buffer and is seen.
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
                           // A minus sign is not allowed in a gtest name, so the negative capacity
                           // gets a word; the others become Of0, Of1, Of10 and so on.
                           const int capacity = testCase.param.capacity;
                           return capacity < 0 ? std::string("Negative") : "Of" + std::to_string(capacity);
                         });

// GetSelect returns the number of lines written, not the number selected: it is 0 without an array
// although one line is selected. The size to allocate has to come from GetSelectCount.
TEST_F(ListTest, GetSelectWithoutAnArrayWritesNothing) {
  AddLines(2);
  const int selected = 1;
  ASSERT_EQ(list->ReplaceSelection(&selected, 1), S_OK);
  EXPECT_EQ(list->GetSelect(nullptr, 5), 0);
  EXPECT_EQ(list->GetSelectCount(), 1);
}

// {1, 3} begins with a line that exists. If lines were taken over one at a time until the missing
// one, the selection would no longer be {0, 2}, so all of them must be checked before anything
// changes.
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

// Whether EditCell took a cell is read from the editing line and column. With two lines of four
// columns, (2, 2), (0, 4) and (-1, 0) each lie just outside.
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
  // Opening an edit changes no text, so no cell counts as modified yet.
  EXPECT_EQ(list->GetModifiedLine(), -1);
  EXPECT_EQ(list->GetModifiedColumn(), -1);
}

TEST_F(ListTest, EditCellFailsUnderAnInjectedFault) {
  AddLines(1);
  qelhost::InjectFault("QELDlgMultiList::EditCell");
  list->EditCell(0, 2, 1);
  EXPECT_EQ(list->GetEditingLine(), -1);
}

// Columns that were not set show the defaults, visibility 1 and text width 0. The visible column
// count of 3 is a separate setting and leaves the column count at 4.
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

// A callback is registered for a sender and a notification pointer. The three kinds therefore need
// three distinct pointers, and repeated calls must return the same one, or a callback bound
// earlier would no longer match.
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
