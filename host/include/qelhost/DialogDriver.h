// Drives the dialog toolkit as a person does: every gesture changes the widgets' state and then sends the
// notifications a real toolkit sends, in the same order, the widget being the sender. Gestures report
// refusals through their result; they never throw.
#pragma once

#include <iosfwd>
#include <optional>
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

// ---- What a dialog tree shows ----

// A list as it stands, without its lines: those are read from `widget` on demand (a list may hold
// hundreds of thousands of them).
struct ListState {
  const QELDlgMultiList* widget = nullptr;
  struct Column {
    std::string title;
    int width = 0;  // 0: none given
    int visibility = 1;
  };
  std::vector<Column> columns;
  int visibleColumnCount = 0;
  int visibleLineCount = 0;
  int lineCount = 0;
  std::vector<int> selection;  // ascending
  int selectedColumn = -1;
  int contextualLine = -1;
  int editingLine = -1;
  int editingColumn = -1;
};

// One widget of a dialog tree as it stands, generic over widget types: every view of the tree (the text
// dump, the program's page) is made from it.
struct WidgetState {
  // "Window", "TabPage", "Frame", "MultiList", "ContextualMenu", "PushItem", or "Dialog" for another kind.
  std::string type;
  std::string name;
  std::string text;  // the visible text
  std::string icon;  // the normal icon name, "" when none
  int sensitivity = 0;
  int menuLine = -1;              // a contextual menu: the line its list opened it on, else -1
  std::optional<ListState> list;  // a MultiList
  std::vector<WidgetState> children;
};

struct CellState {
  std::string text;
  std::string icon;  // "" when none
};

// The tree under `root` as it stands now; `root` must not be null.
WidgetState Snapshot(const QELDialog* root);
// The cells of an existing line of the list, one per column.
std::vector<CellState> LineCells(const QELDlgMultiList& list, int line);

// A readable dump of the tree: one widget per line, indented by depth, with titles, list columns, lines
// with their cells, selection, contextual line, open menu items and window sensitivity.
std::string Render(const WidgetState& root);
// The same dump written to `out` a piece at a time, so that a page of a million lines is never held whole.
void Render(const WidgetState& root, std::ostream& out);
// Render(Snapshot(root)); "(no dialog)" for a null root.
std::string Render(const QELDialog* root);
// One widget's own line of the dump, without indentation: its type, name, text, icon, sensitivity and, for
// a contextual menu, the line it is open on.
std::string RenderWidgetLine(const WidgetState& widget);
// One line of a list as the dump shows it: its marks, its number and its cells quoted, icons in brackets.
std::string RenderLine(const ListState& list, int line, const std::vector<CellState>& cells);
// A text quoted as the dump quotes it: in double quotes, with \", \\ and escapes for control characters.
std::string QuoteText(const std::string& text);

}  // namespace qelhost
