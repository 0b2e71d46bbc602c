// A small dialog tree as the connection command holds it: command <- window <- page <- panel <- list <- menu.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QELDialog.h"
#include "QELHostTest.h"

namespace dialogtest {

// The command the window belongs to; it records what reaches it and, unless told otherwise, takes it.
class Sink : public QELCommand {
 public:
  Sink() : QELCommand(nullptr, "Connection") {}

  struct Received {
    QELCommand* sender;
    QELNotification* notification;
  };
  std::vector<Received> received;
  bool takes = true;

 protected:
  bool AnalyseNotification(QELCommand* sender, QELNotification* notification) override {
    received.push_back({sender, notification});
    return takes;
  }
};

// A frame whose callbacks record tags, as the module's panel binds its own.
class Panel : public QELDlgFrame {
 public:
  Panel(QELDialog* parent, const QELString& name) : QELDlgFrame(parent, name) {}

  std::vector<std::string> events;

  void On(QELCommand* sender, QELNotification* notification, std::string tag,
          std::function<void()> then = {}) {
    AddAnalyseNotificationCallback(
        sender, notification,
        [this, tag = std::move(tag), then = std::move(then)](QELCommand*, QELNotification*,
                                                             QELCommandClientData) {
          events.push_back(tag);
          if (then) then();
        },
        nullptr);
  }
};

class DialogTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    sink = new Sink;
    window = new QELDlgWindow(sink, "Window");
    page = new QELDlgTabPage(window, "Page");
    panel = new Panel(page, "Panel");
    list = new QELDlgMultiList(panel, "List");
    menu = new QELDlgContextualMenu(list, "Menu");
    const QELUnicodeString titles[4] = {" ", "Type", "Name", "Link"};
    list->SetColumnTitles(4, titles);
  }

  void TearDown() override {
    if (window) window->Release();
    if (sink) sink->Release();
    QELHostTest::TearDown();
  }

  // Appends `count` full lines; cell (line, column) reads "L<line>C<column>".
  void AddLines(int count) {
    const int first = list->GetLineCount();
    for (int line = first; line < first + count; ++line)
      for (int column = 0; column < 4; ++column)
        ASSERT_EQ(list->SetColumnItem(column, CellText(line, column).c_str()), S_OK);
  }

  static std::string CellText(int line, int column) {
    return "L" + std::to_string(line) + "C" + std::to_string(column);
  }

  std::string Cell(int line, int column) const {
    QELUnicodeString text("<unread>");
    if (FAILED(list->GetColumnItem(column, text, line))) return "<failed>";
    return text.Utf8();
  }

  // Column 2 of every line, top to bottom.
  std::vector<std::string> NameColumn() const {
    std::vector<std::string> names;
    for (int line = 0; line < list->GetLineCount(); ++line) names.push_back(Cell(line, 2));
    return names;
  }

  std::vector<int> Selection() const {
    std::vector<int> lines(static_cast<std::size_t>(list->GetSelectCount()) + 1, -7);
    lines.resize(static_cast<std::size_t>(list->GetSelect(lines.data(), static_cast<int>(lines.size()))));
    return lines;
  }

  Sink* sink = nullptr;
  QELDlgWindow* window = nullptr;
  QELDlgTabPage* page = nullptr;
  Panel* panel = nullptr;
  QELDlgMultiList* list = nullptr;
  QELDlgContextualMenu* menu = nullptr;
};

}  // namespace dialogtest
