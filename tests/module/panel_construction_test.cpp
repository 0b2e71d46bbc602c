// Building the edition panel: its list, menu and bindings, its resource files, and what its destruction
// gives back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "panel_fixture.h"
#include "qelhost/Host.h"

namespace panel {
namespace {

// Compares addresses and never dereferences the object, so it can be asked about one that is
// already destroyed.
bool IsAlive(const QELBaseUnknown* object) {
  const auto live = qelhost::LiveObjects();
  return std::any_of(live.begin(), live.end(),
                     [object](const qelhost::LiveObject& entry) { return entry.object == object; });
}

// std::string must not be built from a null pointer; the marker lets a null filename be compared
// and printed like any other text.
std::string Text(const char* text) {
  return text ? text : "<null>";
}

using PanelConstructionTest = PanelTest;

TEST_F(PanelConstructionTest, BuildGivesAnEmptyFourColumnListWithCatalogTitlesAndAnEmptyMenu) {
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qelhost::FindDialog(panel, "TPSList"), list);
  EXPECT_EQ(list->GetParent(), panel);
  EXPECT_EQ(list->GetStyle(), 0x40000u);

  ASSERT_EQ(list->GetColumnCount(), 4);
  const std::vector<std::string> titles = {" ", "Type", "Name", "Link"};
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(std::string(list->GetColumnTitle(column).ConvertToChar()), titles[column])
        << "column " << column;
  EXPECT_EQ(list->GetColumnVisibility(0), 4);
  const int widths[4] = {0, 3, 9, 9};
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(list->GetColumnTextWidth(column), widths[column]) << "column " << column;
  EXPECT_EQ(list->GetVisibleColumnCount(), 3);
  EXPECT_EQ(list->GetVisibleLineCount(), 6);
  EXPECT_EQ(list->GetLineCount(), 0);

  // Panel and list carry equal constraints, each for the single cell at row 0, column 0. The casts
  // give the braced list the one element type it needs.
  for (QELDialog* dialog : {static_cast<QELDialog*>(panel), static_cast<QELDialog*>(list)}) {
    const QELDialog::GridConstraints grid = dialog->GetGridConstraints();
    EXPECT_TRUE(grid.set);
    EXPECT_EQ(grid.row, 0);
    EXPECT_EQ(grid.column, 0);
    EXPECT_EQ(grid.rowSpan, 1);
    EXPECT_EQ(grid.columnSpan, 1);
    EXPECT_EQ(grid.flags, 30);
  }
  EXPECT_EQ(panel->GetGridColumnResizable(0), 1);
  EXPECT_EQ(panel->GetGridRowResizable(0), 1);

  // The menu is reached once through the list and once through the panel, and both ways must lead
  // to the same object.
  QELDlgContextualMenu* menu = qelhost::ContextualMenuOf(list);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(panel->GetContextualMenu(), menu);
  EXPECT_EQ(std::string(menu->GetName().CastToCharPtr()), "ContextualMenu");
  EXPECT_EQ(menu->GetStyle(), 0x20000u);
  EXPECT_EQ(menu->GetChildCount(), 0);

  // The menu's visibility and the list's select, activate and cell-modify notifications.
  EXPECT_EQ(panel->GetBindingCount(), 4);
  EXPECT_NE(panel->GetEditNotif(), nullptr);
  EXPECT_NE(panel->GetGenerateNotif(), nullptr);
  EXPECT_NE(panel->GetRemoveNotif(), nullptr);
  EXPECT_EQ(AssertionCount(), 0);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelConstructionTest, BuildCreatesTheListBeforeItsMenuUnderTheRightParents) {
  // The fixture has built a panel by now, so it is destroyed and built again while the journal
  // runs; otherwise the constructors would not be recorded.
  DestroyPanel();
  qelhost::StartJournal();
  MakePanel();
  qelhost::StopJournal();
  const std::vector<std::string> expected = {
      "QELDlgFrame::QELDlgFrame(TabPage, \"FatherFrame\", 0xC0001)",
      "QELDlgMultiList::QELDlgMultiList(FatherFrame, \"TPSList\", 0x40000)",
      "QELDlgContextualMenu::QELDlgContextualMenu(TPSList, \"ContextualMenu\", 0x20000)",
  };
  EXPECT_EQ(qelhost::JournalLines({"QELDlgFrame::QELDlgFrame", "QELDlgMultiList::QELDlgMultiList",
                                   "QELDlgContextualMenu::QELDlgContextualMenu"}),
            expected);
}

TEST_F(PanelConstructionTest, ResourceFilenamesPutThePanelsOwnFileFirst) {
  struct Case {
    int index;
    int baseIndex;  // -1: the panel's own file
  };
  // Index 0 and the negative ones give the panel's own file. A positive index n is passed on as n
  // - 1, so 2 gives what the base class has at 1.
  const Case cases[] = {{0, -1}, {-1, -1}, {-40, -1}, {1, 0}, {2, 1}, {3, 2}};
  for (const Case& c : cases) {
    // The qualified call skips virtual dispatch and reaches the base class; a plain call would
    // compare the override with itself.
    const std::string expected =
        c.baseIndex < 0 ? "QELETPSMCXEditionPanel" : Text(panel->QELDialog::GetResourceFilename(c.baseIndex));
    EXPECT_EQ(Text(panel->GetResourceFilename(c.index)), expected) << "index " << c.index;
  }
}

TEST_F(PanelConstructionTest, DestroyingThePanelReleasesEveryRowOnceAndDefersTheNotifications) {
  const std::vector<std::string> ids = {"A", "a1", "a2", "C", "c1"};
  std::vector<unsigned long> before;
  ASSERT_EQ(AddGroup("A", "[aggA [a1, a2]]"), S_OK);
  ASSERT_EQ(AddGroup("C", "[aggC [c1]]"), S_OK);
  ASSERT_TRUE(RowModelHolds(*panel));
  // Counted while the rows are listed, so each value includes the panel's reference. The order
  // follows ids, which makes before[3] the count of C.
  for (const std::string& id : ids) before.push_back(Refs(id));

  // The last generate payload still holds C when the panel goes.
  // Chosen without a select notification, so that no highlight holds C.
  const int line = 3;
  ASSERT_EQ(list->ReplaceSelection(&line, 1), S_OK);
  panel->SendEditionNotification(panel->GetGenerateNotif());
  ASSERT_EQ(father->received.size(), 1u);
  ASSERT_EQ(Refs("C"), before[3] + 1);

  // The addresses are read now because the panel can't be asked for them once it is destroyed.
  const QELBaseUnknown* notifications[3] = {panel->GetEditNotif(), panel->GetGenerateNotif(),
                                            panel->GetRemoveNotif()};
  const std::size_t pendingBefore = qelhost::PendingDeletions();
  DestroyPanel();

  EXPECT_EQ(Refs("A"), before[0] - 1);
  EXPECT_EQ(Refs("a1"), before[1] - 1);
  EXPECT_EQ(Refs("a2"), before[2] - 1);
  EXPECT_EQ(Refs("c1"), before[4] - 1);
  // The panel's reference on C is gone; the generate notification's is not, until the transaction ends.
  EXPECT_EQ(Refs("C"), before[3]);
  // The three notifications are queued for deletion instead of being destroyed with the panel, so
  // they are still alive here.
  EXPECT_EQ(qelhost::PendingDeletions(), pendingBefore + 3);
  for (const QELBaseUnknown* notification : notifications) EXPECT_TRUE(IsAlive(notification));

  // Ending the transaction deletes the notifications, and the payload gives back C. Its count has
  // gone from before[3] + 1 through before[3] to before[3] - 1.
  qelhost::EndTransaction();
  for (const QELBaseUnknown* notification : notifications) EXPECT_FALSE(IsAlive(notification));
  EXPECT_EQ(Refs("C"), before[3] - 1);
  EXPECT_TRUE(qelhost::OverReleases().empty());
}

TEST_F(PanelConstructionTest, DestroyingAnEmptyPanelReleasesOnlyItsVersioningServices) {
  const QELBaseUnknown* services = panel->GetVersionServices();
  ASSERT_NE(services, nullptr);
  ASSERT_TRUE(IsAlive(services));
  const std::size_t pendingBefore = qelhost::PendingDeletions();

  DestroyPanel();

  // The services are destroyed at once with the panel; only the three notifications join the
  // pending deletions.
  EXPECT_FALSE(IsAlive(services));
  EXPECT_EQ(qelhost::PendingDeletions(), pendingBefore + 3);
  EXPECT_TRUE(qelhost::OverReleases().empty());
}

TEST_F(PanelConstructionTest, WithoutVersioningServicesThePanelIsBuiltButRefusesEveryGroup) {
  DestroyPanel();
  // The fault has to be set between the two steps: the fixture's first panel already has its
  // services, and the new one asks for them while it is made.
  qelhost::InjectFault("CreateQELITTRSVersionningServices");
  MakePanel();
  ASSERT_EQ(panel->GetVersionServices(), nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetColumnCount(), 4);

  MakeAnnotation("A", "[aggA [a1]]", "A");
  MakeAnnotation("B", "", "B");
  const unsigned long before = Refs("A");
  qelhost::ClearDiagnosticLog();
  // An annotation with an element and one without are both refused, with one assertion each. The
  // refusal leaves no line in the list and no extra reference on A.
  EXPECT_EQ(AddGroup("A", ""), E_UNEXPECTED);
  EXPECT_EQ(AddGroup("B", ""), E_UNEXPECTED);
  EXPECT_EQ(AssertionCount(), 2);
  EXPECT_EQ(list->GetLineCount(), 0);
  EXPECT_EQ(Refs("A"), before);
  EXPECT_TRUE(RowModelHolds(*panel));
}

}  // namespace
}  // namespace panel
