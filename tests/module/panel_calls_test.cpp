// What the panel asks of the host and in which order, where the host's outcome alone would not show a
// wrong call: the order of removal, the highlight cleared before a remove goes out, the cells' flags, the
// index of the name written, the selection taken as the contract gives it, a panel never built, and the
// groups a selection finds.
#include <string>
#include <vector>

#include "QELMsgCatalog.h"
#include "panel_fixture.h"
#include "services_fixture.h"

namespace panel {
namespace {

using services_test::Calls;
using services_test::Reports;

using PanelCallsTest = PanelTest;

const char* const kPanelFile = "QELETPSMCXEditionPanel.cpp";

std::vector<std::string> Arguments(const std::string& operation) {
  std::vector<std::string> arguments;
  for (const qelhost::JournalEntry& entry : qelhost::Journal())
    if (entry.operation == operation) arguments.push_back(entry.arguments);
  return arguments;
}

// The chosen lines are sorted before groups leave the list, so that every line still to be removed
// keeps its number: here the contextual line, A's, lies above the selected C.
TEST_F(PanelCallsTest, GroupsLeaveFromTheBottomUpWhateverOrderTheyWereChosenIn) {
  AddThreeGroups();
  const unsigned long refsA = Refs("A");
  const unsigned long refsC = Refs("C");
  ASSERT_TRUE(qelhost::SelectLines(list, {4}));
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  qelhost::StartJournal();
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
  qelhost::StopJournal();

  ASSERT_EQ(father->received.size(), 1u);
  // The payload keeps the order chosen: the selection, then the contextual line.
  EXPECT_EQ(father->received[0].payload, (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(Arguments("QELDlgMultiList::ClearLine"),
            (std::vector<std::string>{"TPSList, 5", "TPSList, 4", "TPSList, 2", "TPSList, 1", "TPSList, 0"}));
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(RowModelHolds(*panel));
  // Each removed annotation traded the panel's reference for the notification's.
  EXPECT_EQ(Refs("A"), refsA);
  EXPECT_EQ(Refs("C"), refsC);
}

// The father gets the remove while nothing is highlighted any more: the highlight is cleared first.
TEST_F(PanelCallsTest, RemoveClearsTheHighlightBeforeTheNotificationGoesOut) {
  AddThreeGroups();
  father->look = [this] { return model->HighlightedPaths(); };
  ASSERT_TRUE(qelhost::SelectLines(list, {0, 4}));
  ASSERT_FALSE(model->HighlightedPaths().empty());
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 4));
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
  ASSERT_EQ(father->received.size(), 1u);
  EXPECT_EQ(father->received[0].payload, (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(father->received[0].seen.empty()) << ::testing::PrintToString(father->received[0].seen);
}

// The selection callback answers what the highlight set's Highlight answered.
TEST_F(PanelCallsTest, SelectionAnswersTheStatusOfTheHighlight) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  EXPECT_EQ(panel->OnListSelect(list, list->GetListSelectNotification(), nullptr), S_OK);
  // The second GetHSO is Highlight's (the first is the clear's): without a highlight set it fails.
  qelhost::InjectFault("QELFrmEditor::GetHSO", 2);
  EXPECT_EQ(panel->OnListSelect(list, list->GetListSelectNotification(), nullptr), E_UNEXPECTED);
  qelhost::ClearFaults();
  EXPECT_EQ(Reports(), (std::vector<std::string>{services_test::NullPointerIn(services_test::kHighlight)}));
}

// Every cell is appended with line -1 and the flags 64, columns 0 to 3 in turn, each in the form its
// content needs (text, or text and icon).
TEST_F(PanelCallsTest, GroupsAreAppendedCellByCellWithLineMinusOneAndFlags64) {
  model->Annotation("Old", "MCXTPSDatum").Name("Old").Version(63499).Ttrs("[aggO [o1]]");
  qelhost::StartJournal();
  ASSERT_EQ(AddGroup("A", "[aggA [a1]]"), S_OK);
  ASSERT_EQ(panel->AddTPSGroup(Unknown("Old"), "I_Old", "Old"), S_OK);
  qelhost::StopJournal();
  const std::string badVersion =
      QELMsgCatalog::BuildMessage("QELETPSMCXEditionPanel", "BadVersion", nullptr, 0, QELUnicodeString())
          .Utf8();
  EXPECT_EQ(Calls({"QELDlgMultiList::SetColumnItem"}),
            (std::vector<std::string>{
                // A's annotation line, then its geometry line.
                "QELDlgMultiList::SetColumnItem(TPSList, 0, \"\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 1, \"\", \"I_A\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 2, \"A\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 3, \"\", \"I_McxSpherical\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 0, \"\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 1, \"\", \"\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 2, \"\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 3, \"Plane\", \"I_McxSpherical\", -1, 64)",
                // An outdated annotation: one line, the "BadVersion" text without icon.
                "QELDlgMultiList::SetColumnItem(TPSList, 0, \"\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 1, \"\", \"I_Old\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 2, \"Old\", -1, 64)",
                "QELDlgMultiList::SetColumnItem(TPSList, 3, \"" + badVersion + "\", -1, 64)",
            }));
}

// The new name is written at index 0 of the "Name" attribute.
TEST_F(PanelCallsTest, RenamingWritesTheNameAtIndexZero) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {3}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  qelhost::StartJournal();
  ASSERT_TRUE(qelhost::CommitCellEdit(list, "Datum B"));
  qelhost::StopJournal();
  EXPECT_EQ(Calls({"QELISpecAttrAccess::WriteString"}),
            (std::vector<std::string>{"QELISpecAttrAccess::WriteString(B, B.Name, Datum B, 0)"}));
}

// Without a selection and without a cell opened for editing, nothing is renamed: the line asked of the
// list starts as -1, no line, and the list writes none.
TEST_F(PanelCallsTest, ACellModifiedWithNothingSelectedOrOpenedRenamesNothing) {
  AddThreeGroups();
  ASSERT_EQ(list->SetColumnItem(2, "Changed", 0, 64), S_OK);
  qelhost::StartJournal();
  panel->OnCellModify(list, list->GetListCellModifyNotification(), nullptr);
  qelhost::StopJournal();
  EXPECT_EQ(model->AttrString("A", "Name"), "A");
  EXPECT_TRUE(Calls({"QELISpecAttrAccess::"}).empty());
  EXPECT_EQ(AssertionCount(), 0);
}

// The line opened for editing follows the lines up when a group above it leaves before the edit is
// committed, and the committed text names that annotation.
TEST_F(PanelCallsTest, TheEditedLineFollowsAGroupRemovedAboveIt) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {4}));
  ASSERT_TRUE(qelhost::Activate(list, 2));
  ASSERT_EQ(list->GetEditingLine(), 4);
  ASSERT_TRUE(qelhost::SelectLines(list, {}));
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionRemove"));
  ASSERT_EQ(list->GetEditingLine(), 1);
  ASSERT_TRUE(qelhost::CommitCellEdit(list, "Datum C2"));
  EXPECT_EQ(model->AttrString("C", "Name"), "Datum C2");
  EXPECT_EQ(model->AttrString("B", "Name"), "B");
  EXPECT_EQ(AssertionCount(), 0);
}

// The contract gives GetSelect no answer: the panel takes the count from GetSelectCount and reads the
// lines written into its array, whatever GetSelect answers.
TEST_F(PanelCallsTest, TheSelectionIsReadWithoutGetSelectsAnswer) {
  const ScopedEnv generate("TPSMCXEditionPanelGenerate", "1");
  for (const int answer : {0, -1}) {
    SCOPED_TRACE("GetSelect answers " + std::to_string(answer));
    AddThreeGroups();
    qelhost::SetUngivenAnswer(answer);
    ASSERT_TRUE(qelhost::SelectLines(list, {0, 3}));
    EXPECT_EQ(model->HighlightedPaths(),
              (std::vector<std::string>{"Root/a1.geo", "Root/a2.geo", "Root/A", "Root/B"}));
    ASSERT_TRUE(qelhost::Activate(list, 1));
    ASSERT_TRUE(qelhost::OpenContextualMenu(list, 4));
    ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionGenerate"));
    ASSERT_TRUE(qelhost::Activate(list, 2));
    EXPECT_EQ(list->GetEditingLine(), 3);
    ASSERT_TRUE(qelhost::CommitCellEdit(list, "Renamed B"));
    qelhost::ClearUngivenAnswer();

    std::vector<std::string> sent;
    for (const Received& entry : father->received)
      sent.push_back(entry.className + " " + ::testing::PrintToString(entry.payload));
    EXPECT_EQ(sent, (std::vector<std::string>{"QELTPSMCXEditionEditNotif { \"A\", \"B\" }",
                                              "QELTPSMCXEditionEditNotif { \"A\", \"B\" }",
                                              "QELTPSMCXEditionGenerateNotif { \"A\", \"B\", \"C\" }"}));
    EXPECT_EQ(model->AttrString("B", "Name"), "Renamed B");
    Restart();
  }
}

// The lines GetSelectCount promises are preset to -1, no line: a slot the list leaves unwritten chooses
// nothing (the arrays start zeroed, so without the preset it would read line 0, A's).
TEST_F(PanelCallsTest, ASlotTheListLeavesUnwrittenChoosesNoLine) {
  const ScopedEnv generate("TPSMCXEditionPanelGenerate", "1");
  AddThreeGroups();
  qelhost::SetSelectWriteLimit(1);
  ASSERT_TRUE(qelhost::SelectLines(list, {3, 4}));
  EXPECT_EQ(model->HighlightedPaths(), (std::vector<std::string>{"Root/B"}));
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 3));
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "TPSMCXEditionGenerate"));
  qelhost::ClearSelectWriteLimit();
  ASSERT_EQ(father->received.size(), 1u);
  EXPECT_EQ(father->received[0].payload, (std::vector<std::string>{"B"}));
}

// A remove or generate whose chosen lines hold no annotation line still carries an array, with a count
// of 0, and takes nothing out of the list.
TEST_F(PanelCallsTest, APayloadOfGeometryLinesOnlyHasAnArrayAndNoAnnotation) {
  AddThreeGroups();
  ASSERT_TRUE(qelhost::SelectLines(list, {1, 5}));
  for (QELTPSMCXEditionNotif* notification : {static_cast<QELTPSMCXEditionNotif*>(panel->GetGenerateNotif()),
                                              static_cast<QELTPSMCXEditionNotif*>(panel->GetRemoveNotif())}) {
    SCOPED_TRACE(notification->IsA());
    father->received.clear();
    panel->SendEditionNotification(notification);
    ASSERT_EQ(father->received.size(), 1u);
    QELBaseUnknown** array = nullptr;
    int count = -1;
    notification->GetTPS(array, count);
    EXPECT_NE(array, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list->GetLineCount(), 6);
  }
  EXPECT_TRUE(RowModelHolds(*panel));
}

// A panel whose Build never ran has no list: each operation refuses as its failure handling says and
// touches nothing.
TEST_F(PanelCallsTest, APanelNeverBuiltRefusesEveryOperation) {
  auto* unbuilt = new QELETPSMCXEditionPanel(nullptr, "Unbuilt", kPanelStyle);
  ASSERT_NE(unbuilt, nullptr);
  unbuilt->SetHighlightEditor(agent);
  MakeAnnotation("U", "[aggU [u1]]", "U");
  const unsigned long refsU = Refs("U");
  const std::string nullPointer = "null pointer in " + std::string(kPanelFile);
  const std::string falseCondition = "false condition in " + std::string(kPanelFile);

  qelhost::ClearDiagnosticLog();
  EXPECT_EQ(unbuilt->AddTPSGroup(Unknown("U"), "I_U", "U"), E_UNEXPECTED);
  EXPECT_EQ(Refs("U"), refsU);
  int first = -7;
  int last = -7;
  EXPECT_EQ(unbuilt->GetTPSGroupRange(0, first, last), E_UNEXPECTED);
  EXPECT_EQ(first, -7);
  EXPECT_EQ(last, -7);
  EXPECT_EQ(unbuilt->RemoveTPSGroup(0), 1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{nullPointer, nullPointer, nullPointer}));

  qelhost::ClearDiagnosticLog();
  unbuilt->SendEditionNotification(unbuilt->GetRemoveNotif());
  unbuilt->OnRemove(nullptr, nullptr, nullptr);
  unbuilt->OnGenerate(nullptr, nullptr, nullptr);
  EXPECT_EQ(Reports(), (std::vector<std::string>{falseCondition, falseCondition, falseCondition}));
  EXPECT_TRUE(father->received.empty());
  QELBaseUnknown** array = nullptr;
  int count = -1;
  unbuilt->GetRemoveNotif()->GetTPS(array, count);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(count, 0);

  // The callbacks without a list do nothing; the selection still answers its highlight's status.
  qelhost::ClearDiagnosticLog();
  unbuilt->OnMenuVisibility(nullptr, nullptr, nullptr);
  unbuilt->OnListActivate(nullptr, nullptr, nullptr);
  unbuilt->OnCellModify(nullptr, nullptr, nullptr);
  EXPECT_EQ(unbuilt->OnListSelect(nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(father->received.empty());
  EXPECT_EQ(unbuilt->GetChildCount(), 0);
  EXPECT_STREQ(unbuilt->GetResourceFilename(0), "QELETPSMCXEditionPanel");
  unbuilt->Release();
}

// ---- The groups of a selection -------------------------------------------------------------------------

// U (lines 0-1) has an empty name, so u1 has no group; A (2-4), B (5, renamed to empty: it joins A's
// group), C (6-7).
class SelectionGroupsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    model->Part("Shaft");
    for (const char* id : {"u1", "a1", "a2", "c1"}) {
      const std::string geometry = std::string("g") + id;
      model->Geometry(geometry).In("Shaft");
      model->Element(id).Refs({geometry});
    }
    ASSERT_EQ(AddGroup("U", "[aggU [u1]]", ""), S_OK);
    ASSERT_EQ(AddGroup("A", "[aggA [a1, a2]]"), S_OK);
    ASSERT_EQ(AddGroup("B", "[aggB []]"), S_OK);
    ASSERT_EQ(AddGroup("C", "[aggC [c1]]"), S_OK);
    ASSERT_EQ(list->SetColumnItem(2, "", 5, 64), S_OK);
    ASSERT_TRUE(RowModelHolds(*panel, RowRules{true}));
  }
};

// What a selection highlights and reports is that of each line's own group, however the lines are
// grouped and spread.
TEST_F(SelectionGroupsTest, EachGeometryLineGoesWithTheAnnotationOfItsGroup) {
  struct Case {
    std::vector<int> selection;
    std::vector<std::string> paths;  // geometry first, then annotations
    int reports;                     // geometry lines without a group
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7},
       {"Root/Shaft/gu1", "Root/Shaft/ga1", "Root/Shaft/ga2", "Root/Shaft/ga1", "Root/Shaft/ga2",
        "Root/Shaft/gc1", "Root/Shaft/gc1", "Root/U", "Root/A", "Root/A", "Root/A", "Root/B", "Root/C",
        "Root/C"},
       1},
      {{1}, {}, 1},
      {{1, 4}, {"Root/Shaft/ga2", "Root/A"}, 1},
      {{3, 7}, {"Root/Shaft/ga1", "Root/Shaft/gc1", "Root/A", "Root/C"}, 0},
      {{4, 5}, {"Root/Shaft/ga2", "Root/A", "Root/B"}, 0},
      {{7}, {"Root/Shaft/gc1", "Root/C"}, 0},
      {{0, 7}, {"Root/Shaft/gu1", "Root/Shaft/gc1", "Root/U", "Root/C"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.selection));
    qelhost::ClearDiagnosticLog();
    ASSERT_TRUE(qelhost::SelectLines(list, c.selection));
    EXPECT_EQ(model->HighlightedPaths(), c.paths);
    EXPECT_EQ(AssertionCount(), c.reports);
  }
}

// However long the groups, a selection reads each name cell at most once: the group of a line is not
// searched again from the line up to the list's top for every line.
TEST_F(SelectionGroupsTest, SelectingEveryLineReadsEachNameCellAtMostOnce) {
  ASSERT_EQ(AddGroup("L", "[aggL [l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15]]"), S_OK);
  std::vector<int> every;
  for (int line = 0; line < list->GetLineCount(); ++line) every.push_back(line);
  qelhost::StartJournal();
  ASSERT_TRUE(qelhost::SelectLines(list, every));
  qelhost::StopJournal();
  int nameReads = 0;
  for (const std::string& arguments : Arguments("QELDlgMultiList::GetColumnItem"))
    if (arguments.rfind("TPSList, 2, ", 0) == 0) ++nameReads;
  EXPECT_LE(nameReads, list->GetLineCount());
  // The first case's 14 paths of the full selection of SetUp's lines, then L: its annotation line gives its
  // 15 elements and itself, each of its geometry lines its element and L.
  EXPECT_EQ(model->HighlightedPaths().size(), 14u + 15 + 1 + 15 * 2);
}

}  // namespace
}  // namespace panel
