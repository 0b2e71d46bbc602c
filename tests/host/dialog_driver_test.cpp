// The gesture driver: what each gesture changes, which notifications it sends and in what order, and the
// text dump of a tree.

#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

// Writes {3, 0} as "{3,0}" and an empty vector as "{}". The comma depends on the text so far being
// empty, which is true for the first number only.
std::string Join(const std::vector<int>& lines) {
  std::string text;
  for (int line : lines) text += (text.empty() ? "" : ",") + std::to_string(line);
  return "{" + text + "}";
}

// The panel records, with each notification, the list state its callback sees.
class DriverTest : public DialogTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the lines and bindings below need its panel, list
    // and menu.
    DialogTest::SetUp();
    // Four lines, numbered 0 to 3, so 4 is the first line past the end in the tests below.
    AddLines(4);
    panel->On(list, list->GetListSelectNotification(), "select", [this] { Snapshot(); });
    panel->On(list, list->GetListActivateNotification(), "activate", [this] { Snapshot(); });
    // The modified line and column are read inside the callback because they hold values only
    // while the notification goes out. The text is taken from column 2, whichever column was
    // modified.
    panel->On(list, list->GetListCellModifyNotification(), "modify", [this] {
      Snapshot();
      panel->events.back() += " modified=" + std::to_string(list->GetModifiedLine()) + ":" +
                              std::to_string(list->GetModifiedColumn()) +
                              " text=" + Cell(list->GetModifiedLine(), 2);
    });
    // As the module does: the menu's items are made each time it opens.
    panel->On(menu, menu->GetVisibilityNotification(), "menu", [this] {
      Snapshot();
      AddItem("Remove");
      AddItem("Generate");
    });
  }

  // Appends to the newest event, so it may run only from a callback whose name has just been
  // recorded; with no events, back() would have no element to return.
  void Snapshot() {
    panel->events.back() += " sel=" + Join(Selection()) +
                            " col=" + std::to_string(list->GetSelectedColumn()) +
                            " ctx=" + std::to_string(list->GetContextualLine());
  }

  // The menu owns the item, and each item brings one binding on the panel. Both go when the menu
  // drops its children.
  QELDlgPushItem* AddItem(const std::string& name) {
    auto* item = new QELDlgPushItem(menu, name.c_str());
    panel->On(item, item->GetMenuIActivateNotification(), "item " + name, [this] { Snapshot(); });
    return item;
  }

  // Asks the driver for the items, not the menu widget, so the tests see what a user of the driver
  // would see.
  std::vector<std::string> ItemNames() const {
    std::vector<std::string> names;
    for (const qelhost::MenuItem& item : qelhost::MenuItems(list)) names.push_back(item.name);
    return names;
  }
};

TEST_F(DriverTest, GesturesChangeTheStateBeforeTheirNotificationsGoOut) {
  ASSERT_TRUE(qelhost::ClickLine(list, 1, 2));
  // The lines are given as 3, 0 and reported as {0,3}. No column is passed, so column 2 stays
  // selected.
  ASSERT_TRUE(qelhost::SelectLines(list, {3, 0}));
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 2));
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "Generate"));
  // The number is a column here: the selection stays {0,3} and the column becomes 1. The
  // contextual line is back at -1 because clicking the item closed the menu.
  ASSERT_TRUE(qelhost::Activate(list, 1));
  EXPECT_EQ(panel->events, (std::vector<std::string>{
                               "select sel={1} col=2 ctx=-1",
                               "select sel={0,3} col=2 ctx=-1",
                               "menu sel={0,3} col=2 ctx=2",
                               "item Generate sel={0,3} col=2 ctx=2",
                               "activate sel={0,3} col=1 ctx=-1",
                           }));
  EXPECT_TRUE(sink->received.empty());
}

struct BadSelection {
  const char* label;
  std::vector<int> lines;
  // The list reports -1 when no column is selected, so the negative column case uses -2.
  int column;
};
// Names the case in test output.
void PrintTo(const BadSelection& c, std::ostream* os) {
  *os << c.label;
}

class BadSelectionTest : public DriverTest, public ::testing::WithParamInterface<BadSelection> {};

TEST_P(BadSelectionTest, IsRefusedWithAMessageAndSendsNothing) {
  ASSERT_TRUE(qelhost::ClickLine(list, 2, 1));
  panel->events.clear();
  const qelhost::GestureResult result = qelhost::SelectLines(list, GetParam().lines, GetParam().column);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.message.empty());
  EXPECT_TRUE(panel->events.empty());
  EXPECT_EQ(Selection(), std::vector<int>{2});
  EXPECT_EQ(list->GetSelectedColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Gestures, BadSelectionTest,
                         ::testing::Values(BadSelection{"LinePastTheEnd", {1, 4}, -1},
                                           BadSelection{"NegativeLine", {-1}, -1},
                                           BadSelection{"ColumnPastTheLast", {1}, 4},
                                           BadSelection{"NegativeColumn", {1}, -2}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(DriverTest, AnEmptySelectionClearsItAndIsSent) {
  ASSERT_TRUE(qelhost::SelectLines(list, {0, 1}));
  // An empty set of lines is a valid selection, not a refused one, so it sends a notification like
  // any other.
  ASSERT_TRUE(qelhost::SelectLines(list, {}));
  EXPECT_EQ(list->GetSelectCount(), 0);
  ASSERT_EQ(panel->events.size(), 2u);
  EXPECT_EQ(panel->events[1], "select sel={} col=-1 ctx=-1");
}

TEST_F(DriverTest, ClosingTheMenuDropsItsItems) {
  // Counted while the menu is closed, so that opening and closing it must lead back to exactly
  // this number.
  const std::size_t before = qelhost::LiveObjectCount();
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"Remove", "Generate"}));
  ASSERT_TRUE(qelhost::CloseContextualMenu(list));
  EXPECT_TRUE(ItemNames().empty());
  EXPECT_EQ(menu->GetChildCount(), 0);
  EXPECT_EQ(list->GetContextualLine(), -1);
  // The items, their notifications and the callbacks bound for them are gone.
  EXPECT_EQ(qelhost::LiveObjectCount(), before) << qelhost::AccountingReport();
  // The four left are those of the set-up: select, activate, modify and menu. The two items had
  // added one each.
  EXPECT_EQ(panel->GetBindingCount(), 4);
  // Opening again shows one item of each kind, not two.
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 3));
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"Remove", "Generate"}));
}

TEST_F(DriverTest, OpeningTheMenuAgainClosesTheFirstOne) {
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  // Opened without closing first. If the old items stayed, the callback would leave four names
  // instead of two.
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 1));
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"Remove", "Generate"}));
  EXPECT_EQ(list->GetContextualLine(), 1);
}

TEST_F(DriverTest, ClickingAnItemRunsItsCallbackThenClosesTheMenu) {
  ASSERT_TRUE(qelhost::SelectLines(list, {0}));
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 3));
  // Drops the records of the selection and of the opening menu, so that only the item's own event
  // is compared.
  panel->events.clear();
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "Remove"));
  // The contextual line is still 3 inside the callback, so the callback can tell which line the
  // menu was opened on. It becomes -1 only afterwards.
  EXPECT_EQ(panel->events, std::vector<std::string>{"item Remove sel={0} col=-1 ctx=3"});
  EXPECT_TRUE(ItemNames().empty());
  EXPECT_EQ(list->GetContextualLine(), -1);
  EXPECT_EQ(Selection(), std::vector<int>{0});
}

TEST_F(DriverTest, AnItemWhoseCallbackClearsLinesLeavesAConsistentList) {
  auto* remover = AddItem("RemoveNow");
  panel->On(remover, remover->GetMenuIActivateNotification(), "clear", [this] {
    list->ClearLine(list->GetContextualLine());
    list->ClearLine(0);
  });
  ASSERT_TRUE(qelhost::SelectLines(list, {0, 3}));
  // Sets the contextual line directly, which is enough for the driver to accept the click. The
  // menu was not opened by a gesture, so the item added above is the one to be clicked.
  ASSERT_EQ(list->SetContextualLine(2), S_OK);
  ASSERT_TRUE(qelhost::ClickMenuItem(list, "RemoveNow"));
  EXPECT_EQ(NameColumn(), (std::vector<std::string>{CellText(1, 2), CellText(3, 2)}));
  EXPECT_EQ(Selection(), std::vector<int>{1});
  EXPECT_EQ(list->GetContextualLine(), -1);
  EXPECT_EQ(menu->GetChildCount(), 0);
}

TEST_F(DriverTest, UnknownItemsAndClosedMenusAreRefused) {
  qelhost::GestureResult closed = qelhost::ClickMenuItem(list, "Remove");
  EXPECT_FALSE(closed.ok);
  EXPECT_FALSE(closed.message.empty());
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 1));
  panel->events.clear();
  // The menu is open but has no item of this name. The message must name it, and neither the panel
  // nor the sink may hear of the attempt.
  qelhost::GestureResult unknown = qelhost::ClickMenuItem(list, "Delete");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.message.find("Delete"), std::string::npos) << unknown.message;
  EXPECT_TRUE(panel->events.empty());
  EXPECT_TRUE(sink->received.empty());
  // The menu stays open.
  EXPECT_EQ(list->GetContextualLine(), 1);
  EXPECT_EQ(ItemNames().size(), 2u);
}

TEST_F(DriverTest, TheMenuOpensOnlyOnALineAndLeavesTheSelection) {
  ASSERT_TRUE(qelhost::SelectLines(list, {1, 2}));
  panel->events.clear();
  // Valid lines are 0 to 3, so 4 and -1 are the nearest values outside on either side.
  EXPECT_FALSE(qelhost::OpenContextualMenu(list, 4).ok);
  EXPECT_FALSE(qelhost::OpenContextualMenu(list, -1).ok);
  EXPECT_TRUE(panel->events.empty());
  EXPECT_EQ(list->GetContextualLine(), -1);
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  EXPECT_EQ(Selection(), (std::vector<int>{1, 2}));
  EXPECT_EQ(list->GetContextualLine(), 0);
}

TEST_F(DriverTest, AListWithoutAMenuCannotOpenOne) {
  auto* bare = new QELDlgMultiList(panel, "Bare");
  const qelhost::GestureResult result = qelhost::OpenContextualMenu(bare, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.message.empty());
}

TEST_F(DriverTest, CommittingAnEditWritesTheCellAndMarksItWhileTheNotificationGoesOut) {
  ASSERT_TRUE(qelhost::ClickLine(list, 2, 2));
  list->EditCell(2, 2, 1);
  panel->events.clear();
  // The escapes are the UTF-8 bytes of one character outside ASCII, so the text must come through
  // the cell unharmed. The space after the last escape also ends it.
  ASSERT_TRUE(qelhost::CommitCellEdit(list, "new \xE2\x9C\x93 name"));
  EXPECT_EQ(panel->events,
            std::vector<std::string>{"modify sel={2} col=2 ctx=-1 modified=2:2 text=new \xE2\x9C\x93 name"});
  EXPECT_EQ(Cell(2, 2), "new \xE2\x9C\x93 name");
  // The callback saw 2:2; once the notification has gone out the marks are reset, and the edit is
  // closed, so a second commit is refused.
  EXPECT_EQ(list->GetModifiedLine(), -1);
  EXPECT_EQ(list->GetModifiedColumn(), -1);
  EXPECT_EQ(list->GetEditingLine(), -1);
  EXPECT_FALSE(qelhost::CommitCellEdit(list, "again").ok);
}

TEST_F(DriverTest, CancellingAnEditSendsNothingAndKeepsTheText) {
  list->EditCell(1, 2, 1);
  ASSERT_TRUE(qelhost::CancelCellEdit(list));
  EXPECT_TRUE(panel->events.empty());
  EXPECT_EQ(Cell(1, 2), CellText(1, 2));
  EXPECT_EQ(list->GetEditingLine(), -1);
  // The first cancel ended the edit, so there is nothing left to cancel or to commit.
  EXPECT_FALSE(qelhost::CancelCellEdit(list).ok);
  EXPECT_FALSE(qelhost::CommitCellEdit(list, "x").ok);
}

TEST_F(DriverTest, AnEditOfALineClearedMeanwhileIsRefused) {
  list->EditCell(3, 2, 1);
  list->ClearLine(3);
  EXPECT_FALSE(qelhost::CommitCellEdit(list, "lost").ok);
  EXPECT_TRUE(panel->events.empty());
}

TEST_F(DriverTest, GesturesOnNoListAreRefused) {
  // Without a list every gesture reports failure through its result, and the item query returns an
  // empty vector.
  EXPECT_FALSE(qelhost::SelectLines(nullptr, {0}).ok);
  EXPECT_FALSE(qelhost::ClickLine(nullptr, 0, 0).ok);
  EXPECT_FALSE(qelhost::OpenContextualMenu(nullptr, 0).ok);
  EXPECT_FALSE(qelhost::CloseContextualMenu(nullptr).ok);
  EXPECT_FALSE(qelhost::ClickMenuItem(nullptr, "Remove").ok);
  EXPECT_FALSE(qelhost::Activate(nullptr, 0).ok);
  EXPECT_FALSE(qelhost::CommitCellEdit(nullptr, "x").ok);
  EXPECT_FALSE(qelhost::CancelCellEdit(nullptr).ok);
  EXPECT_TRUE(qelhost::MenuItems(nullptr).empty());
}

TEST_F(DriverTest, AnActivateNotificationNobodyTakesReachesTheCommand) {
  auto* lone = new QELDlgMultiList(panel, "Lone");
  const QELUnicodeString titles[2] = {"A", "B"};
  // Two titles give the list columns 0 and 1. Activating column 1 is therefore accepted, even
  // without any lines, and column 2 is refused at the end.
  lone->SetColumnTitles(2, titles);
  ASSERT_TRUE(qelhost::Activate(lone, 1));
  ASSERT_EQ(sink->received.size(), 1u);
  // The panel has no binding for this list, so the notification climbs to the sink with the list
  // still as its sender.
  EXPECT_EQ(sink->received[0].sender, lone);
  EXPECT_EQ(sink->received[0].notification, lone->GetListActivateNotification());
  EXPECT_EQ(lone->GetSelectedColumn(), 1);
  EXPECT_FALSE(qelhost::Activate(lone, 2).ok);
}

using RenderTest = DialogTest;

TEST_F(RenderTest, ShowsTheTreeTheListAndTheOpenMenu) {
  window->SetSensitivity(16);
  page->SetTitle("TPS");
  list->SetColumnVisibility(0, 4);
  list->SetColumnTextWidth(1, 3);
  list->SetVisibleColumnCount(3);
  list->SetVisibleLineCount(6);
  list->SetColumnItem(0, "");
  list->SetColumnItem(1, "", "I_Datum");
  list->SetColumnItem(2, "Datum \"A\"");
  list->SetColumnItem(3, "", "I_Joint");
  list->SetColumnItem(0, "");
  list->SetColumnItem(1, "", "");
  list->SetColumnItem(2, "");
  list->SetColumnItem(3, "Plane.1\tx", "I_Plane");
  const int selected = 1;
  list->ReplaceSelection(&selected, 1);
  // This fixture binds nothing for the menu itself, so the test adds its own item when the menu
  // opens.
  panel->On(menu, menu->GetVisibilityNotification(), "menu", [this] {
    auto* item = new QELDlgPushItem(menu, "Generate");
    item->SetIconName("I_Gen", "", "", "", 0);
    item->SetTitle("Generate dimensions");
  });
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 0));
  EXPECT_EQ(qelhost::Render(window),
            "Window \"Window\" sensitivity=16\n"
            "  TabPage \"Page\" text=\"TPS\"\n"
            "    Frame \"Panel\"\n"
            "      MultiList \"List\"\n"
            "        lines=2 selection={1} selectedColumn=-1 contextualLine=0 shows=3x6\n"
            "        column 0 \" \" width=- visibility=4\n"
            "        column 1 \"Type\" width=3 visibility=1\n"
            "        column 2 \"Name\" width=- visibility=1\n"
            "        column 3 \"Link\" width=- visibility=1\n"
            "         > line 0: \"\" | \"\" [I_Datum] | \"Datum \\\"A\\\"\" | \"\" [I_Joint]\n"
            "        *  line 1: \"\" | \"\" | \"\" | \"Plane.1\\tx\" [I_Plane]\n"
            "        ContextualMenu \"Menu\" open on line 0\n"
            "          PushItem \"Generate\" text=\"Generate dimensions\" icon=\"I_Gen\"\n");
  ASSERT_TRUE(qelhost::CloseContextualMenu(list));
  // A closed menu keeps its line in the dump, marked as closed.
  EXPECT_NE(qelhost::Render(window).find("ContextualMenu \"Menu\" closed\n"), std::string::npos);
  EXPECT_EQ(qelhost::Render(nullptr), "(no dialog)\n");
}

// A stream that keeps what it is given and the size of each write.
class PieceBuffer : public std::streambuf {
 public:
  std::string text;
  std::vector<std::size_t> writes;

 protected:
  // Returning the full count tells the stream that everything was written; a smaller number would
  // put it into an error state.
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    text.append(data, static_cast<std::size_t>(count));
    writes.push_back(static_cast<std::size_t>(count));
    return count;
  }
  // The buffer sets up no put area, so single characters arrive here and count as writes of size
  // 1. The end-of-file value carries no character and is not stored.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
};

TEST_F(RenderTest, WrittenToAStreamItIsTheSameDumpInPiecesOfAboutAMegabyte) {
  // About 3 MB of lines, then a widget after the list: the pieces must keep the dump's order.
  const std::string name(150, 'n');
  // The names alone give 20000 times 150, or 3,000,000 bytes, just short of the 3,145,728 checked
  // below. The digits, icons, quotes and line prefixes carry the dump over it.
  for (int line = 0; line < 20000; ++line) {
    list->SetColumnItem(0, "");
    list->SetColumnItem(1, "", "I_Datum");
    list->SetColumnItem(2, (name + std::to_string(line)).c_str());
    list->SetColumnItem(3, "");
  }
  panel->On(menu, menu->GetVisibilityNotification(), "menu",
            [this] { new QELDlgPushItem(menu, "Generate"); });
  ASSERT_TRUE(qelhost::OpenContextualMenu(list, 19999));
  // Rendered while the menu is open and before the snapshot is taken; nothing may change the tree
  // in between, or the two texts would differ.
  const std::string whole = qelhost::Render(window);
  ASSERT_GT(whole.size(), std::size_t{3} << 20);

  PieceBuffer buffer;
  std::ostream out(&buffer);
  qelhost::Render(qelhost::Snapshot(window), out);
  EXPECT_EQ(buffer.text, whole);
  // The dump must arrive in at least three writes, each below 2,097,152 bytes, so it cannot have
  // been handed over as one large string.
  EXPECT_GE(buffer.writes.size(), 3u);
  for (std::size_t size : buffer.writes) EXPECT_LT(size, std::size_t{1} << 21);
  ASSERT_TRUE(qelhost::CloseContextualMenu(list));
}

}  // namespace
}  // namespace dialogtest
