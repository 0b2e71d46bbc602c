// The widget tree: ownership by parents, windows, visible texts from resource files, recorded layout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

using TreeTest = DialogTest;

// The notifications are requested and a callback is bound first, so that whatever objects stand
// behind them are part of the count. Releasing the window alone must then bring all of it down.
TEST_F(TreeTest, ReleasingTheWindowDestroysEveryWidgetAndTheirNotifications) {
  AddLines(3);
  auto* item = new QELDlgPushItem(menu, "Item");
  (void)item->GetMenuIActivateNotification();
  (void)menu->GetVisibilityNotification();
  (void)list->GetListSelectNotification();
  (void)list->GetListActivateNotification();
  (void)list->GetListCellModifyNotification();
  (void)panel->GetVisibilityNotification();
  panel->On(list, list->GetListSelectNotification(), "select");
  ASSERT_GT(qelhost::LiveObjectCount(), 2u);
  window->Release();
  // TearDown releases the window unless this pointer is null, so leaving it set would release the
  // window twice.
  window = nullptr;
  // Only the command the window belonged to is left.
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u) << qelhost::AccountingReport();
}

// The extra reference keeps the list alive after its panel is destroyed, so its links up the tree
// must be cleared or they would point to freed widgets. The last Release takes the list and its
// menu, and only the command is left.
TEST_F(TreeTest, AChildHeldElsewhereLeavesTheTreeWhenItsParentGoes) {
  list->AddRef();
  QELDlgMultiList* held = list;
  window->Release();
  window = nullptr;
  EXPECT_EQ(held->GetParent(), nullptr);
  EXPECT_EQ(held->GetFather(), nullptr);
  EXPECT_EQ(held->GetFatherWindow(), nullptr);
  // Its own children stay with it until it goes.
  EXPECT_EQ(held->GetChildCount(), 1);
  held->Release();
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u) << qelhost::AccountingReport();
}

// An index outside 0 to 1 gives null. FindDialog includes the widget it starts from, so "Window"
// finds the window itself, and it gives null for an unknown name or a null start.
TEST_F(TreeTest, ChildrenAreKeptInCreationOrder) {
  auto* second = new QELDlgFrame(panel, "Second");
  ASSERT_EQ(panel->GetChildCount(), 2);
  EXPECT_EQ(panel->GetChild(0), list);
  EXPECT_EQ(panel->GetChild(1), second);
  EXPECT_EQ(panel->GetChild(2), nullptr);
  EXPECT_EQ(panel->GetChild(-1), nullptr);
  EXPECT_EQ(qelhost::FindDialog(window, "Second"), second);
  EXPECT_EQ(qelhost::FindDialog(window, "Menu"), menu);
  EXPECT_EQ(qelhost::FindDialog(window, "Window"), window);
  EXPECT_EQ(qelhost::FindDialog(window, "Nowhere"), nullptr);
  EXPECT_EQ(qelhost::FindDialog(nullptr, "Menu"), nullptr);
}

// A window counts as its own father window. The loose frame has no parent to release it, so the
// test must do so, and that takes the inner frame along.
TEST_F(TreeTest, TheFatherWindowIsTheNearestWindowUpTheTree) {
  EXPECT_EQ(menu->GetFatherWindow(), window);
  EXPECT_EQ(panel->GetFatherWindow(), window);
  EXPECT_EQ(window->GetFatherWindow(), window);
  auto* loose = new QELDlgFrame(nullptr, "Loose");
  auto* inside = new QELDlgFrame(loose, "Inside");
  EXPECT_EQ(inside->GetFatherWindow(), nullptr);
  loose->Release();
}

TEST_F(TreeTest, SensitivityIconsAndGridAreRecorded) {
  panel->GetFatherWindow()->SetSensitivity(16);
  EXPECT_EQ(window->GetSensitivity(), 16);
  auto* item = new QELDlgPushItem(menu, "Item");
  // The four names are read back by index 0 to 3, with 0 as the default. The null given for the
  // third comes back as an empty string, which is why it can be compared as text.
  item->SetIconName("I_Normal", "I_Selected", nullptr, "I_Disabled", 3);
  EXPECT_STREQ(item->GetIconName(), "I_Normal");
  EXPECT_STREQ(item->GetIconName(1), "I_Selected");
  EXPECT_STREQ(item->GetIconName(2), "");
  EXPECT_STREQ(item->GetIconName(3), "I_Disabled");
  EXPECT_EQ(item->GetIconFlags(), 3);
  panel->SetGridConstraints(1, 2, 3, 4, 30);
  const QELDialog::GridConstraints grid = panel->GetGridConstraints();
  EXPECT_TRUE(grid.set);
  EXPECT_EQ(grid.row, 1);
  EXPECT_EQ(grid.column, 2);
  EXPECT_EQ(grid.rowSpan, 3);
  EXPECT_EQ(grid.columnSpan, 4);
  EXPECT_EQ(grid.flags, 30);
  EXPECT_FALSE(list->GetGridConstraints().set);
  page->SetGridColumnResizable(0, 1);
  page->SetGridRowResizable(2, 1);
  EXPECT_EQ(page->GetGridColumnResizable(0), 1);
  EXPECT_EQ(page->GetGridColumnResizable(2), 0);
  EXPECT_EQ(page->GetGridRowResizable(2), 1);
  EXPECT_EQ(page->GetGridRowResizable(0), 0);
}

TEST_F(TreeTest, EachDialogHasOneVisibilityNotification) {
  QELNotification* ofMenu = menu->GetVisibilityNotification();
  ASSERT_NE(ofMenu, nullptr);
  EXPECT_EQ(menu->GetVisibilityNotification(), ofMenu);
  EXPECT_NE(panel->GetVisibilityNotification(), ofMenu);
}

// The count is static and belongs to no widget of the fixture, so the test measures the difference
// from its starting value.
TEST_F(TreeTest, TheBusyCursorIsCounted) {
  const int before = QELApplicationFrame::GetBusyCursorCount();
  QELApplicationFrame::SetBusyCursor();
  QELApplicationFrame::SetBusyCursor();
  EXPECT_EQ(QELApplicationFrame::GetBusyCursorCount(), before + 2);
}

// The test's own GetLineCount call is journaled like any module call. Render and MenuItems look at
// the same widgets but must add no entry, so the count stays at three.
TEST_F(TreeTest, ModuleCallsAreJournaledAndTheDriversReadsAreNot) {
  qelhost::StartJournal();
  list->SetColumnItem(0, "a", "I_A", -1, 0x40);
  (void)list->GetLineCount();
  window->SetSensitivity(8);
  const std::vector<std::string> module = qelhost::JournalLines({"QELDlgMultiList::", "QELDialog::"});
  ASSERT_EQ(module.size(), 3u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(module[0].rfind("QELDlgMultiList::SetColumnItem(", 0), 0u) << module[0];
  EXPECT_NE(module[0].find("I_A"), std::string::npos) << module[0];
  EXPECT_EQ(module[1].rfind("QELDlgMultiList::GetLineCount(", 0), 0u) << module[1];
  EXPECT_EQ(module[2].rfind("QELDialog::SetSensitivity(", 0), 0u) << module[2];
  EXPECT_NE(module[2].find("8"), std::string::npos) << module[2];
  (void)qelhost::Render(window);
  (void)qelhost::MenuItems(list);
  EXPECT_EQ(qelhost::JournalLines({"QELDlgMultiList::", "QELDialog::"}).size(), 3u);
}

// Setting the selection and the contextual line is journalled when a caller does it, not when the driver
// does it for a person's gesture.
TEST_F(TreeTest, SelectionAndContextualLineAreJournaledUnlessTheDriverSetsThem) {
  list->SetColumnItem(0, "a", "I_A", -1, 0x40);
  list->SetColumnItem(0, "b", "I_A", -1, 0x40);
  qelhost::StartJournal();
  const int lines[] = {1, 0};
  EXPECT_EQ(list->ReplaceSelection(lines, 2), S_OK);
  EXPECT_EQ(list->SetContextualLine(1), S_OK);
  const std::vector<std::string> direct = qelhost::JournalLines({"QELDlgMultiList::"});
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct[0].rfind("QELDlgMultiList::ReplaceSelection(", 0), 0u) << direct[0];
  EXPECT_EQ(direct[0].substr(direct[0].size() - 4), ", 2)") << direct[0];
  EXPECT_EQ(direct[1].rfind("QELDlgMultiList::SetContextualLine(", 0), 0u) << direct[1];
  EXPECT_EQ(direct[1].substr(direct[1].size() - 4), ", 1)") << direct[1];
  qelhost::ClearJournal();
  EXPECT_TRUE(qelhost::SelectLines(list, {0}));
  EXPECT_THAT(
      qelhost::JournalLines({"QELDlgMultiList::ReplaceSelection", "QELDlgMultiList::SetContextualLine"}),
      ::testing::IsEmpty());
}

// A frame whose own resource file comes ahead of those of the toolkit, as the module's panel does it.
class ResourceFrame : public QELDlgFrame {
 public:
  ResourceFrame(QELDialog* parent, const QELString& name) : QELDlgFrame(parent, name) {}
  const char* GetResourceFilename(int index) const override {
    // Higher indices are handed on reduced by one: index 1 asks the base for its index 0, and the
    // null the base gives after its last file ends the chain here too.
    return index <= 0 ? "DialogTestPanel" : QELDialog::GetResourceFilename(index - 1);
  }
};

// A folder of resource files put ahead of the build's resources for one test.
class ResourceTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The process id and the test name keep the folders apart when several tests run at the same
    // time.
    folder_ = std::filesystem::temp_directory_path() /
              ("qel-dialog-resources-" + std::to_string(static_cast<long>(::getpid())) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    const char* previous = std::getenv("QEL_RESOURCE_PATH");
    hadPrevious_ = previous != nullptr;
    // Copied at once, because the pointer from getenv may become invalid with the setenv below.
    if (previous) previous_ = previous;
    const std::string path = folder_.string() + (hadPrevious_ ? ":" + previous_ : std::string());
    ::setenv("QEL_RESOURCE_PATH", path.c_str(), 1);
    // Must follow the setenv, so that the lookup works with the new path.
    qelhost::ReloadResources();
  }
  // Puts the variable back and reloads, so that later tests do not see these texts. If it was
  // unset before, it is unset again, not left as an empty string.
  void TearDown() override {
    if (hadPrevious_)
      ::setenv("QEL_RESOURCE_PATH", previous_.c_str(), 1);
    else
      ::unsetenv("QEL_RESOURCE_PATH");
    qelhost::ReloadResources();
    std::error_code ignored;
    // The overload with an error code reports a failed removal without throwing, so the base
    // TearDown below still runs.
    std::filesystem::remove_all(folder_, ignored);
    DialogTest::TearDown();
  }
  void Write(const std::string& file, const std::string& content) {
    // The stream is a temporary that is destroyed at the end of this statement. That writes out
    // and closes the file before the reload reads it.
    std::ofstream(folder_ / (file + ".resource")) << content;
    qelhost::ReloadResources();
  }

 private:
  std::filesystem::path folder_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// The search climbs from the item through its parents. "Shared" is in both files and the nearer
// frame wins, "OuterOnly" is found one frame further up, and "Unknown" is in neither and falls
// back to the widget's name.
TEST_F(ResourceTest, TheWidgetsOwnResourceFileComesFirstThenTheParents) {
  Write("DialogTestPanel",
        "# the panel's texts\nRemove.Title = Remove from list\nShared.Title = From the panel\n");
  Write("DialogTestOuter", "Shared.Title = From the outer frame\nOuterOnly.Title = Outer text\n");
  class OuterFrame : public QELDlgFrame {
   public:
    OuterFrame(QELDialog* parent, const QELString& name) : QELDlgFrame(parent, name) {}
    const char* GetResourceFilename(int index) const override {
      return index == 0 ? "DialogTestOuter" : QELDialog::GetResourceFilename(index - 1);
    }
  };
  auto* outer = new OuterFrame(page, "Outer");
  auto* frame = new ResourceFrame(outer, "Frame");
  auto* innerList = new QELDlgMultiList(frame, "InnerList");
  auto* innerMenu = new QELDlgContextualMenu(innerList, "ContextualMenu");
  auto* remove = new QELDlgPushItem(innerMenu, "Remove");
  auto* shared = new QELDlgPushItem(innerMenu, "Shared");
  auto* outerOnly = new QELDlgPushItem(innerMenu, "OuterOnly");
  auto* unknown = new QELDlgPushItem(innerMenu, "Unknown");
  EXPECT_EQ(remove->GetVisibleText().Utf8(), "Remove from list");
  EXPECT_EQ(shared->GetVisibleText().Utf8(), "From the panel");
  EXPECT_EQ(outerOnly->GetVisibleText().Utf8(), "Outer text");
  EXPECT_EQ(unknown->GetVisibleText().Utf8(), "Unknown");
  // A title that was set wins over the resources.
  remove->SetTitle("Set by code");
  EXPECT_EQ(remove->GetVisibleText().Utf8(), "Set by code");
}

// The order goes widget by widget: the item asks all its own files before its parent is asked at
// all. That is why "Shared" gets the toolkit's text although the frame's file has one too.
TEST_F(ResourceTest, EachWidgetsFilesAreSearchedInTheirOrderBeforeItsParents) {
  Write("DialogTestPanel", "Frame.Title = Frame from the panel\nShared.Title = From the panel\n");
  Write("QELDialog",
        "Frame.Title = Frame from the toolkit\nShared.Title = From the toolkit\n"
        "ToolkitOnly.Title = Toolkit text\n");
  auto* frame = new ResourceFrame(page, "Frame");
  auto* shared = new QELDlgPushItem(frame, "Shared");
  auto* toolkitOnly = new QELDlgPushItem(frame, "ToolkitOnly");
  // The frame's own file stands ahead of the toolkit's.
  EXPECT_EQ(frame->GetVisibleText().Utf8(), "Frame from the panel");
  // A plain item's own file is the toolkit's, searched before its parent's files.
  EXPECT_EQ(shared->GetVisibleText().Utf8(), "From the toolkit");
  EXPECT_EQ(toolkitOnly->GetVisibleText().Utf8(), "Toolkit text");
  EXPECT_STREQ(shared->GetResourceFilename(0), "QELDialog");
  EXPECT_EQ(shared->GetResourceFilename(1), nullptr);
  EXPECT_STREQ(frame->GetResourceFilename(0), "DialogTestPanel");
  EXPECT_STREQ(frame->GetResourceFilename(1), "QELDialog");
  EXPECT_EQ(frame->GetResourceFilename(2), nullptr);
}

// A frame whose chain of resource files never ends.
class EndlessFrame : public QELDlgFrame {
 public:
  EndlessFrame(QELDialog* parent, const QELString& name) : QELDlgFrame(parent, name) {}
  const char* GetResourceFilename(int) const override { return "DialogTestMissing"; }
};

// The endless frame names a file for every index, so the search has to stop asking it at some
// point or GetVisibleText would not return. It must then still go on to the parent, whose file
// holds the text.
TEST_F(ResourceTest, AResourceChainThatNeverEndsStillGivesAText) {
  Write("DialogTestPanel", "Item.Title = Found above\n");
  auto* outer = new ResourceFrame(page, "Outer");
  auto* endless = new EndlessFrame(outer, "Endless");
  auto* item = new QELDlgPushItem(endless, "Item");
  EXPECT_EQ(item->GetVisibleText().Utf8(), "Found above");
}

// Uses the plain fixture, so the text comes from the resources already in place. It differs from
// the widget's name, which shows that it is not the fallback.
TEST_F(TreeTest, TheToolkitsButtonsTakeTheirTextsFromItsResourceFile) {
  auto* cancel = new QELDlgPushItem(panel, "CancelButton");
  EXPECT_EQ(cancel->GetVisibleText().Utf8(), "Cancel");
}

}  // namespace
}  // namespace dialogtest
