// Drives the dialog toolkit as a person does: every gesture changes the widgets' state and then sends the
// notifications a real toolkit sends, in the same order, the widget being the sender. Gestures report
// refusals through their result; they never throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QELDialog.h"

namespace qelhost {

struct GestureResult {
  bool ok = true;
  std::string message;  // why the gesture was refused; empty when it was done

  explicit operator bool() const { return ok; }
};

// Replaces the selection with `lines` and, when `column` is 0 or more, sets the selected column; then the
// list sends its select notification. A line or column out of range refuses the gesture: nothing changes.
GestureResult SelectLines(QELDlgMultiList* list, const std::vector<int>& lines, int column = -1);
// Selects just `line`, clicked in `column`.
GestureResult ClickLine(QELDlgMultiList* list, int line, int column);

// Opens the list's contextual menu on an existing line (a menu already open closes first); the selection
// stays. The menu sends its visibility notification, on which its items are usually created.
GestureResult OpenContextualMenu(QELDlgMultiList* list, int line);
// The menu drops its items and the contextual line becomes -1.
GestureResult CloseContextualMenu(QELDlgMultiList* list);

struct MenuItem {
  std::string name;
  std::string text;  // the visible text
  std::string icon;  // "" when none
};
// The items of the open contextual menu; empty when no menu is open.
std::vector<MenuItem> MenuItems(QELDlgMultiList* list);
// The item sends its menu activate notification, then the menu closes. An unknown item sends nothing.
GestureResult ClickMenuItem(QELDlgMultiList* list, std::string_view itemName);

// Double-click or Enter on the selection: sets the selected column (when 0 or more) and the list sends its
// activate notification.
GestureResult Activate(QELDlgMultiList* list, int column);

// Ends the in-place editing the module opened with EditCell: the text goes into the cell, which is the
// modified cell while the list sends its cell-modify notification; then editing closes.
GestureResult CommitCellEdit(QELDlgMultiList* list, std::string_view text);
GestureResult CancelCellEdit(QELDlgMultiList* list);

// The first widget named `name` in the tree under `root` (root included, depth first), or null.
QELDialog* FindDialog(QELDialog* root, std::string_view name);
// The list's contextual menu (its first child of that class), or null.
QELDlgContextualMenu* ContextualMenuOf(QELDlgMultiList* list);

// A readable dump of the tree under `root`: one widget per line, indented by depth, with titles, list
// columns, lines with their cells, selection, contextual line, open menu items and window sensitivity.
std::string Render(const QELDialog* root);

}  // namespace qelhost
