// What the panel does when the user works with its list: chosen lines, group ranges, removal, the
// contextual menu, activation, renaming in place and the highlight of the selection.
#include <map>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace panel {
namespace {

using PanelInteractionTest = PanelTest;

// Calls GetChosenLines and copies its result into a vector, so that the tests can compare it with
// a plain list. The array belongs to the caller and is freed here. For a count of 0 the array
// pointer is also expected to be null.
std::vector<int> ChosenLines(QELDlgMultiList* list) {
  int* lines = nullptr;
  int count = -1;
  GetChosenLines(list, lines, count);
  // The count starts at -1 and may stay negative, and a negative length would give the vector an
  // end before its beginning. Anything not above 0 therefore becomes an empty range.
  std::vector<int> chosen(lines, lines + (count > 0 ? count : 0));
  if (count == 0) {
    EXPECT_EQ(lines, nullptr);
  }
  delete[] lines;
  return chosen;
}

// The arguments of each journalled call of `operation`, in order.
std::vector<std::string> CallArguments(const std::string& operation) {
  std::vector<std::string> arguments;
  for (const qelhost::JournalEntry& entry : qelhost::Journal()) {
    if (entry.operation == operation) arguments.push_back(entry.arguments);
  }
  return arguments;
}

// Each entry reads "TPSList, n" and the entries stand in call order, so comparing the whole vector
// checks the order of removal as well as the lines removed.
std::vector<std::string> ClearedLines() {
  return CallArguments("QELDlgMultiList::ClearLine");
}

// Selects `selection` and, when `contextual` is 0 or more, opens the contextual menu on that line.
void Choose(QELDlgMultiList* list, const std::vector<int>& selection, int contextual) {
  // A failed ASSERT in this helper leaves only the helper; the calling test goes on with the
  // failure recorded. A negative contextual line opens no menu and closes none either, so callers
  // that need a fresh state close the menu first.
  ASSERT_TRUE(qelhost::SelectLines(list, selection));
  if (contextual >= 0) {
    ASSERT_TRUE(qelhost::OpenContextualMenu(list, contextual));
  }
}

TEST_F(PanelInteractionTest, ChosenLinesAreTheSelectionThenTheContextualLine) {
  AddThreeGroups();
  struct Case {
    std::vector<int> selection;
    int contextual;
    std::vector<int> chosen;
  };
  // The contextual line is appended last, and only if the selection does not hold it already: {1,
  // 3} with 5 gives {1, 3, 5}, while {1, 3} with 3 stays {1, 3}. Without a selection the
  // contextual line stands alone.
  const Case cases[] = {
      {{}, -1, {}},           {{}, 4, {4}},         {{1, 3}, 3, {1, 3}},
      {{1, 3}, 5, {1, 3, 5}}, {{1, 3}, -1, {1, 3}}, {{0, 1, 2, 3, 4, 5}, 2, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    qelhost::CloseContextualMenu(list);
    Choose(list, c.selection, c.contextual);
    EXPECT_EQ(ChosenLines(list), c.chosen) << "contextual line " << c.contextual;
  }
  EXPECT_TRUE(RowModelHolds(*panel));
}

// The list is asked in a fixed order; whether the contextual line is selected is asked whenever there
// is a selection, also for a contextual line that is negative.
TEST_F(PanelInteractionTest, ChosenLinesAskTheListInOrder) {
  AddThreeGroups();
  struct Case {
    std::vector<int> selection;
    int contextual;
    std::vector<std::string> calls;
  };
  const std::string count = "QELDlgMultiList::GetSelectCount(TPSList)";
  const std::string contextual = "QELDlgMultiList::GetContextualLine(TPSList)";
  const Case cases[] = {
      {{}, -1, {count, contextual}},
      {{}, 4, {count, contextual}},
      {{1, 3},
       -1,
       {count, "QELDlgMultiList::GetSelect(TPSList, 2)", contextual,
        "QELDlgMultiList::IsSelect(TPSList, -1)"}},
      {{1, 3},
       5,
       {count, "QELDlgMultiList::GetSelect(TPSList, 2)", contextual,
        "QELDlgMultiList::IsSelect(TPSList, 5)"}},
  };
  for (const Case& c : cases) {
    qelhost::CloseContextualMenu(list);
    Choose(list, c.selection, c.contextual);
    // Cleared after Choose, so that the journal holds neither the calls of the case before nor
    // those made while selecting and opening the menu.
    qelhost::ClearJournal();
    qelhost::StartJournal();
    // The result is dropped because only the calls behind it matter here. With {1, 3} selected,
    // GetSelect is asked for 2 lines and IsSelect follows GetContextualLine; with nothing
    // selected, neither GetSelect nor IsSelect is called.
    ChosenLines(list);
    qelhost::StopJournal();
    EXPECT_EQ(qelhost::JournalLines({"QELDlgMultiList::"}), c.calls) << "contextual line " << c.contextual;
  }
}

TEST_F(PanelInteractionTest, ChosenLinesOfNoListAreNoneAndReported) {
  // AssertionCount is compared with an exact number below, so earlier reports must be gone before
  // the call under test.
  qelhost::ClearDiagnosticLog();
  EXPECT_TRUE(ChosenLines(nullptr).empty());
  EXPECT_EQ(AssertionCount(), 1);
}

// Every line of a group must give the same range, whether it is the annotation line or one of its
// geometry lines. Lines outside the list answer 1, which counts as a success in an HRESULT, so the
// test compares exact values instead of testing for failure.
TEST_F(PanelInteractionTest, GroupRangesFollowTheNameColumn) {
  AddThreeGroups();
  struct Case {
    int line;
    HRESULT result;
    int first;
    int last;
  };
  // AddThreeGroups fills six lines: A on 0 with its elements on 1 and 2, B alone on 3, and C on 4
  // with c1 on 5. The -7 pairs belong to lines outside the list, where both output arguments must
  // keep the value they had before the call.
  const Case cases[] = {{0, S_OK, 0, 2}, {1, S_OK, 0, 2}, {2, S_OK, 0, 2}, {3, S_OK, 3, 3},
                        {4, S_OK, 4, 5}, {5, S_OK, 4, 5}, {6, 1, -7, -7},  {-1, 1, -7, -7}};
  for (const Case& c : cases) {
    int first = -7;
    int last = -7;
    EXPECT_EQ(panel->GetTPSGroupRange(c.line, first, last), c.result) << "line " << c.line;
    EXPECT_EQ(first, c.first) << "line " << c.line;
    EXPECT_EQ(last, c.last) << "line " << c.line;
  }
  EXPECT_EQ(panel->RemoveTPSGroup(6), 1);
  EXPECT_EQ(list->GetLineCount(), 6);
  EXPECT_EQ(AssertionCount(), 0);
}

TEST_F(PanelInteractionTest, RemovingAGroupClearsItsLinesFromTheBottomUp) {
  AddThreeGroups();
  const unsigned long annotationRefs = Refs("A");
  const unsigned long elementRefs = Refs("a1");
  qelhost::StartJournal();
  ASSERT_EQ(panel->RemoveTPSGroup(1), S_OK);
  qelhost::StopJournal();
  EXPECT_EQ(ClearedLines(), (std::vector<std::string>{"TPSList, 2", "TPSList, 1", "TPSList, 0"}));
  EXPECT_TRUE(RowModelHolds(*panel));
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"B", "C", ""}));
  EXPECT_EQ(LineElements(), (std::vector<std::string>{"", "", "c1"}));
  EXPECT_EQ(Cell(2, 0), "B");
  EXPECT_EQ(Refs("A"), annotationRefs - 1);
  EXPECT_EQ(Refs("a1"), elementRefs - 1);
  // The rows' references, and only those, went back: one Release more than AddRef for each object of the
  // group's lines, as many as AddRef for every other object.
  std::map<std::string, int> given;
  for (const qelhost::JournalEntry& entry : qelhost::Journal())
    if (qelhost::IsReferenceCall(entry.operation))
      given[entry.arguments] += entry.operation == "QELBaseUnknown::Release" ? 1 : -1;
  // Objects whose AddRef and Release calls balance sum to 0 and drop out. What stays is the
  // surplus: A, a1 and a2 were each released once more than they were referenced, which is the
  // reference their row held.
  std::erase_if(given, [](const auto& object) { return object.second == 0; });
  EXPECT_EQ(given, (std::map<std::string, int>{{"A", 1}, {"a1", 1}, {"a2", 1}}));
}

TEST_F(PanelInteractionTest, RemoveSendsTheChosenAnnotationsAndTakesTheirGroupsOut) {
  struct Case {
    std::vector<int> selection;
    int contextual;
    std::vector<std::string> payload;
    std::vector<std::string> cleared;
    std::vector<std::string> remaining;
  };
  const Case cases[] = {
      // A geometry line of A chosen with C's annotation line: only C goes.
      {{1}, 4, {"C"}, {"TPSList, 5", "TPSList, 4"}, {"A", "", "", "B"}},
      // C's group leaves first, so that A's lines keep their numbers.
      {{0}, 4, {"A", "C"}, {"TPSList, 5", "TPSList, 4", "TPSList, 2", "TPSList, 1", "TPSList, 0"}, {"B"}},
      // A chosen geometry line adds nothing.
      {{3, 5}, 3, {"B"}, {"TPSList, 3"}, {"A", "", "", "C", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("contextual line " + std::to_string(c.contextual));
    AddThreeGroups();
    // Taken while the panel lists all three annotations, so each count includes the panel's own
    // reference. After the remove the count must be the same: a listed annotation keeps that
    // reference, and a removed one is held by the notification in its place.
    const unsigned long refsBefore[3] = {Refs("A"), Refs("B"), Refs("C")};
    father->received.clear();
    Choose(list, c.selection, c.contextual);
    qelhost::StartJournal();
    ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
    qelhost::StopJournal();

    ASSERT_EQ(father->received.size(), 1u);
    EXPECT_EQ(father->received[0].className, "QELTPSMCXEditionRemoveNotif");
    // The father receives the panel's own notification object and not a copy, so its payload can
    // still be read from the panel after the send.
    EXPECT_EQ(father->received[0].notification, panel->GetRemoveNotif());
    EXPECT_EQ(father->received[0].payload, c.payload);
    EXPECT_EQ(ClearedLines(), c.cleared);
    EXPECT_EQ(LineAnnotations(), c.remaining);
    EXPECT_TRUE(RowModelHolds(*panel));
    // A removed annotation traded the panel's reference for the notification's.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Refs(std::string(1, static_cast<char>('A' + i))), refsBefore[i]);

    // The cases name their lines by number, so each one needs the full six-line list again.
    Restart();
  }
}

// Both sends use the same notification object, so the second one must release the annotations of
// the first payload before it takes its own. A missing release would show as one reference too
// many on A.
TEST_F(PanelInteractionTest, ASecondSendGivesBackTheFirstPayload) {
  const ScopedEnv generate("TPSMCXEditionPanelGenerate", "1");
  struct Case {
    const char* item;
    std::vector<int> firstSelection;
    std::vector<std::string> firstPayload;
    std::vector<int> secondSelection;  // after the first send
    std::vector<std::string> secondPayload;
  };
  const Case cases[] = {
      {"TPSMCXEditionGenerate", {0, 3}, {"A", "B"}, {3}, {"B"}},
      {"TPSMCXEditionRemove", {0}, {"A"}, {0}, {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    AddThreeGroups();
    const unsigned long refsA = Refs("A");
    const unsigned long refsB = Refs("B");
    father->received.clear();

    // The contextual line is the last selected one, so it adds nothing to the choice. It has to be
    // an annotation line, because the menu offers no items on a geometry line.
    Choose(list, c.firstSelection, c.firstSelection.back());
    ASSERT_TRUE(qelhost::ClickMenuItem(list, c.item));
    Choose(list, c.secondSelection, c.secondSelection.back());
    ASSERT_TRUE(qelhost::ClickMenuItem(list, c.item));
    // The highlight holds paths of its own.
    ASSERT_TRUE(qelhost::SelectLines(list, {}));

    ASSERT_EQ(father->received.size(), 2u);
    EXPECT_EQ(father->received[0].payload, c.firstPayload);
    EXPECT_EQ(father->received[1].payload, c.secondPayload);
    EXPECT_EQ(father->received[0].notification, father->received[1].notification);
    const auto* notification = dynamic_cast<QELTPSMCXEditionNotif*>(father->received[1].notification);
    ASSERT_NE(notification, nullptr);
    // The father's record holds the labels seen on receipt; this reads what the notification
    // itself holds after both sends.
    EXPECT_EQ(PayloadLabels(notification), c.secondPayload);
    // A left the payload; B holds the notification's reference (and the panel's, while it is listed).
    const bool removes = std::string(c.item) == "TPSMCXEditionRemove";
    // After generate, A is back at its starting count, since the notification let it go and the
    // panel still lists it. After remove it is one lower, since the panel gave up its row as well.
    // B, on the next line, gains one reference from generate and none from remove, where the
    // panel's reference is traded for the notification's.
    EXPECT_EQ(Refs("A"), refsA - (removes ? 1 : 0));
    EXPECT_EQ(Refs("B"), refsB + (removes ? 0 : 1));
    EXPECT_TRUE(RowModelHolds(*panel));
    Restart();
  }
}

TEST_F(PanelInteractionTest, TheContextualMenuOffersItemsOnAnnotationLinesOnly) {
  AddThreeGroups();
  struct Case {
    int line;
    bool generate;
    std::vector<std::string> items;  // name|text|icon
  };
  const Case cases[] = {
      {1, false, {}},
      {1, true, {}},
      {5, true, {}},
      {0, false, {"TPSMCXEditionRemove|Remove|"}},
      {3, false, {"TPSMCXEditionRemove|Remove|"}},
      {4,
       true,
       {"TPSMCXEditionRemove|Remove|", "TPSMCXEditionGenerate|Generate dimensions|I_GenerateDimensions"}},
  };
  for (const Case& c : cases) {
    // Set inside the loop, so that each case decides for itself whether the Generate item may
    // appear.
    const ScopedEnv env("TPSMCXEditionPanelGenerate", c.generate ? "" : nullptr);
    // Opening twice shows each item once.
    for (int opening = 0; opening < 2; ++opening) {
      ASSERT_TRUE(qelhost::OpenContextualMenu(list, c.line));
      std::vector<std::string> items;
      for (const qelhost::MenuItem& item : qelhost::MenuItems(list))
        items.push_back(item.name + "|" + item.text + "|" + item.icon);
      EXPECT_EQ(items, c.items) << "line " << c.line << (c.generate ? " with" : " without") << " generation";
    }
  }
  ASSERT_TRUE(qelhost::CloseContextualMenu(list));
  EXPECT_TRUE(father->received.empty());
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, GenerateSendsTheChosenAnnotationsAndKeepsTheList) {
  const ScopedEnv generate("TPSMCXEditionPanelGenerate", "yes");
  AddThreeGroups();
  Choose(list, {1, 3}, 4);
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionGenerate"));
  ASSERT_EQ(father->received.size(), 1u);
  EXPECT_EQ(father->received[0].className, "QELTPSMCXEditionGenerateNotif");
  EXPECT_EQ(father->received[0].payload, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(list->GetLineCount(), 6);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, ActivationEditsNamesInColumnTwoAndSendsEditNotificationsElsewhere) {
  AddThreeGroups();
  struct Case {
    std::vector<int> selection;
    int column;
    std::vector<std::string> editedCells;
    std::size_t notifications;
    std::vector<std::string> payload;
  };
  // Column 2 opens the name cell of each selected annotation line and sends nothing. Any other
  // column sends one notification per selected annotation line, each with the full payload: {0, 1,
  // 3} in column 1 sends two, both with A and B. Geometry lines do neither.
  const Case cases[] = {
      {{0, 1, 3}, 2, {"TPSList, 0, 2, 1", "TPSList, 3, 2, 1"}, 0, {}},
      {{0, 1, 3}, 1, {}, 2, {"A", "B"}},
      {{4}, 3, {}, 1, {"C"}},
      {{1}, 2, {}, 0, {}},
      {{1, 2, 5}, 0, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    father->received.clear();
    ASSERT_TRUE(qelhost::SelectLines(list, c.selection));
    qelhost::StartJournal();
    ASSERT_TRUE(qelhost::Activate(list, c.column));
    qelhost::StopJournal();
    const std::vector<std::string> edited = CallArguments("QELDlgMultiList::EditCell");
    // The calls have been copied out above. Clearing them here keeps this case's EditCell entries
    // out of the next case's result.
    qelhost::ClearJournal();
    EXPECT_EQ(edited, c.editedCells);
    ASSERT_EQ(father->received.size(), c.notifications);
    for (const Received& entry : father->received) {
      EXPECT_EQ(entry.className, "QELTPSMCXEditionEditNotif");
      EXPECT_EQ(entry.payload, c.payload);
    }
    // Only the case with opened cells has an edit pending. It is cancelled so that the next
    // activation starts with no cell open; a negative line means that none is.
    if (list->GetEditingLine() >= 0) {
      ASSERT_TRUE(qelhost::CancelCellEdit(list));
    }
  }
  EXPECT_EQ(list->GetLineCount(), 6);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, RenamingWritesTheCellsTextIntoTheAnnotationsName) {
  AddThreeGroups();
  // The literal is split because a hex escape takes in every hex digit that follows it: "\x98"
  // directly before "12" would be read as one longer escape. The same holds for "\xB1" before
  // "0.05".
  const std::string text =
      "\xC3\x98"
      "12 H7 \xE2\x8C\x80 \xC2\xB1"
      "0.05";  // Ø12 H7 ⌀ ±0.05
  ASSERT_TRUE(qelhost::SelectLines(list, {3}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_EQ(list->GetEditingLine(), 3);
  ASSERT_TRUE(qelhost::CommitCellEdit(list, text));

  EXPECT_EQ(model->AttrString("B", "Name"), text);
  EXPECT_EQ(model->AttrString("A", "Name"), "A");
  EXPECT_EQ(model->AttrString("C", "Name"), "C");
  EXPECT_EQ(Cell(2, 3), text);
  EXPECT_TRUE(father->received.empty());
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, RenamingWithSeveralLinesSelectedNamesTheAnnotationWhoseCellWasEdited) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {0, 4}));
  // The panel opens editing on A's cell, then on C's: C's cell is the one being edited.
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_EQ(list->GetEditingLine(), 4);
  ASSERT_TRUE(qelhost::CommitCellEdit(list, "Datum C2"));

  EXPECT_EQ(model->AttrString("C", "Name"), "Datum C2");
  EXPECT_EQ(model->AttrString("A", "Name"), "A");
  EXPECT_EQ(Cell(2, 0), "A");
  EXPECT_EQ(Cell(2, 4), "Datum C2");
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, WithoutAModifiedCellTheFirstSelectedLineIsRenamed) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {3, 4}));
  ASSERT_EQ(list->SetColumnItem(2, "Renamed", 3, 64), S_OK);
  ASSERT_LT(list->GetModifiedLine(), 0);
  panel->OnCellModify(list, list->GetListCellModifyNotification(), nullptr);
  EXPECT_EQ(model->AttrString("B", "Name"), "Renamed");
  EXPECT_EQ(model->AttrString("C", "Name"), "C");

  // No selection and no modified cell: nothing is written.
  ASSERT_TRUE(qelhost::SelectLines(list, {}));
  // C's cell now differs from C's name, so a write that wrongly reached C would show in the check
  // below.
  ASSERT_EQ(list->SetColumnItem(2, "Other", 4, 64), S_OK);
  panel->OnCellModify(list, list->GetListCellModifyNotification(), nullptr);
  EXPECT_EQ(model->AttrString("C", "Name"), "C");
}

TEST_F(PanelInteractionTest, RenamingALineWithoutAttributeAccessIsReportedAndWritesNothing) {
  model->Annotation("N", "MCXTPSDatum").Name("N").NoAttribute("TTRS").NoAttributeAccess();
  ASSERT_EQ(AddGroup("N", ""), S_OK);
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  qelhost::ClearDiagnosticLog();
  // The list accepts the edit of its own cell; what fails is passing the text on to the
  // annotation. That gives one report, and the Name attribute stays as it was.
  ASSERT_TRUE(qelhost::CommitCellEdit(list, "Renamed"));
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_EQ(model->AttrString("N", "Name"), "N");

  // A geometry line has no annotation to rename.
  ASSERT_TRUE(qelhost::SelectLines(list, {2}));
  qelhost::ClearDiagnosticLog();
  panel->OnCellModify(list, list->GetListCellModifyNotification(), nullptr);
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_EQ(model->AttrString("A", "Name"), "A");
}

// Covers which paths a selection highlights and in which order. An annotation line brings all the
// elements of its annotation, a geometry line only its own element plus the annotation found
// through its group. Geometry paths come before annotation paths, and repeated ones are kept.
TEST_F(PanelInteractionTest, SelectionDrivesTheEditorsHighlight) {
  model->Part("Shaft");
  model->Geometry("gc").Alias("Face").In("Shaft");
  model->Element("c1").Refs({"gc"});
  model->Geometry("ga1").In("Shaft");
  model->Element("a1").Refs({"ga1"});
  // Left outside the part on purpose, so that its path is Root/ga2 while ga1's runs through Shaft.
  model->Geometry("ga2");
  model->Element("a2").Refs({"ga2"});
  AddThreeGroups();
  struct Case {
    std::vector<int> selection;
    std::vector<std::string> paths;  // geometry first, then annotations
  };
  const Case cases[] = {
      // An annotation line: the annotation with every element it reaches.
      {{4}, {"Root/Shaft/gc", "Root/C"}},
      // A geometry line: its element with the annotation of its group.
      {{5}, {"Root/Shaft/gc", "Root/C"}},
      {{3}, {"Root/B"}},
      // Two geometry lines of one group ask their annotation twice.
      {{1, 2}, {"Root/Shaft/ga1", "Root/ga2", "Root/A", "Root/A"}},
      {{0, 3}, {"Root/Shaft/ga1", "Root/ga2", "Root/A", "Root/B"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // Each selection replaces the highlight of the one before; the last case, an empty selection,
    // leaves nothing highlighted.
    ASSERT_TRUE(qelhost::SelectLines(list, c.selection));
    EXPECT_EQ(model->HighlightedPaths(), c.paths) << "selection of " << c.selection.size() << " lines";
  }

  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  ASSERT_FALSE(model->HighlightedPaths().empty());
  // Removal clears the highlight before the groups leave.
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
  EXPECT_TRUE(model->HighlightedPaths().empty());
  EXPECT_EQ(AssertionCount(), 0);
  EXPECT_TRUE(RowModelHolds(*panel));
}

// The groups leave the list before the missing father is noticed. The single report therefore
// comes with an empty list, and the notification still holds A.
TEST_F(PanelInteractionTest, WithoutAFatherTheRemoveIsReportedAfterTheGroupsLeft) {
  auto* lonely = new QELETPSMCXEditionPanel(nullptr, "FatherFrame", kPanelStyle);
  ASSERT_NE(lonely, nullptr);
  lonely->Build();
  lonely->SetHighlightEditor(agent);
  MakeAnnotation("A", "[aggA [a1]]", "A");
  ASSERT_EQ(lonely->AddTPSGroup(Unknown("A"), "I_A", "A"), S_OK);
  ASSERT_TRUE(qelhost::SelectLines(lonely->GetTPSList(), {0}));
  qelhost::ClearDiagnosticLog();
  lonely->SendEditionNotification(lonely->GetRemoveNotif());
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_EQ(lonely->GetTPSList()->GetLineCount(), 0);
  EXPECT_EQ(PayloadLabels(lonely->GetRemoveNotif()), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(RowModelHolds(*lonely));
  // Created by this test with new, so the test gives it up itself, after the last check that reads
  // its rows and payload.
  lonely->Release();
}

TEST_F(PanelInteractionTest, SendingNoNotificationIsReported) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  qelhost::ClearDiagnosticLog();
  panel->SendEditionNotification(nullptr);
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_TRUE(father->received.empty());
  EXPECT_EQ(list->GetLineCount(), 6);
}

// ---- Lines whose name cell is empty ---------------------------------------------------------------------

TEST_F(PanelInteractionTest, AnUnnamedAnnotationAtTheTopStaysWithinTheList) {
  // Tells the row check that an annotation line may have an empty name cell. Once the unnamed line
  // has left the list, the checks go back to the default rules.
  const RowRules unnamed{true};
  ASSERT_EQ(AddGroup("U", "[aggU [u1]]", ""), S_OK);
  ASSERT_EQ(AddGroup("A", "[aggA [a1, a2]]"), S_OK);
  ASSERT_TRUE(RowModelHolds(*panel, unnamed));

  int first = 0;
  int last = 0;
  ASSERT_EQ(panel->GetTPSGroupRange(1, first, last), S_OK);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, 1);

  // u1 has no group annotation to go with: reported, nothing highlighted.
  qelhost::ClearDiagnosticLog();
  ASSERT_TRUE(qelhost::SelectLines(list, {1}));
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_TRUE(model->HighlightedPaths().empty());
  // Its own annotation line still highlights U with u1.
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  EXPECT_EQ(model->HighlightedPaths().size(), 2u);

  const unsigned long refsU = Refs("U");
  const unsigned long refsU1 = Refs("u1");
  qelhost::StartJournal();
  ASSERT_EQ(panel->RemoveTPSGroup(1), S_OK);
  qelhost::StopJournal();
  EXPECT_EQ(ClearedLines(), (std::vector<std::string>{"TPSList, 1", "TPSList, 0"}));
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"A", "", ""}));
  EXPECT_EQ(Refs("U"), refsU - 1);
  EXPECT_EQ(Refs("u1"), refsU1 - 1);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, ANameEditedToEmptyAtTheTopKeepsRemovalAndSelectionInBounds) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_TRUE(qelhost::CommitCellEdit(list, ""));
  EXPECT_EQ(model->AttrString("A", "Name"), "");
  ASSERT_TRUE(RowModelHolds(*panel, RowRules{true}));

  qelhost::ClearDiagnosticLog();
  ASSERT_TRUE(qelhost::SelectLines(list, {2}));
  EXPECT_EQ(AssertionCount(), 1);

  // The contextual menu on A's line offers nothing any more; removal through a geometry line takes the
  // lines from the top of the list.
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  EXPECT_TRUE(qelhost::MenuItems(list).empty());
  ASSERT_TRUE(qelhost::CloseContextualMenu(list));
  const unsigned long refsA = Refs("A");
  ASSERT_EQ(panel->RemoveTPSGroup(2), S_OK);
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"B", "C", ""}));
  EXPECT_EQ(Refs("A"), refsA - 1);
  EXPECT_TRUE(RowModelHolds(*panel));
}

// B's line, renamed to empty, lies inside A's group: removing A and B together takes that group out once
// and leaves C, which nobody chose, in the list.
TEST_F(PanelInteractionTest, RemovingTwoAnnotationsOfOneGroupLeavesTheOtherGroups) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {3}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_TRUE(qelhost::CommitCellEdit(list, ""));
  const unsigned long refsC = Refs("C");
  const unsigned long refsC1 = Refs("c1");

  Choose(list, {0, 3}, 0);
  qelhost::StartJournal();
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
  qelhost::StopJournal();

  ASSERT_EQ(father->received.size(), 1u);
  EXPECT_EQ(father->received[0].payload, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ClearedLines(),
            (std::vector<std::string>{"TPSList, 3", "TPSList, 2", "TPSList, 1", "TPSList, 0"}));
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"C", ""}));
  EXPECT_EQ(LineElements(), (std::vector<std::string>{"", "c1"}));
  EXPECT_EQ(Cell(2, 0), "C");
  EXPECT_EQ(Refs("C"), refsC);
  EXPECT_EQ(Refs("c1"), refsC1);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelInteractionTest, ANameEditedToEmptyBelowJoinsTheGroupAbove) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {3}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_TRUE(qelhost::CommitCellEdit(list, ""));
  EXPECT_EQ(model->AttrString("B", "Name"), "");

  int first = -7;
  int last = -7;
  ASSERT_EQ(panel->GetTPSGroupRange(3, first, last), S_OK);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);

  // B's own line still highlights B.
  qelhost::ClearDiagnosticLog();
  ASSERT_TRUE(qelhost::SelectLines(list, {3}));
  EXPECT_EQ(AssertionCount(), 0);
  // An annotation line highlights its own annotation without a search for the group's name, so B
  // is found although its line now counts as part of A's group. B has no elements, hence the
  // single path.
  EXPECT_EQ(model->HighlightedPaths().size(), 1u);

  const unsigned long refsA = Refs("A");
  const unsigned long refsB = Refs("B");
  // Taking out A's group also takes B's line, so both annotations lose the reference their row
  // held, although only A's line was named.
  ASSERT_EQ(panel->RemoveTPSGroup(0), S_OK);
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"C", ""}));
  EXPECT_EQ(Refs("A"), refsA - 1);
  EXPECT_EQ(Refs("B"), refsB - 1);
  EXPECT_TRUE(RowModelHolds(*panel));
}

}  // namespace
}  // namespace panel
