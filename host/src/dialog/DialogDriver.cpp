// The gesture driver and the text dump of a dialog tree.

#include "qelhost/DialogDriver.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "DialogJournal.h"

namespace qelhost {

namespace {

// Plays a user's gestures on a list and turns a dialog tree into text. A gesture first checks its
// input, then changes the widget's state with the journal quieted, and last sends the matching
// notification with the journal open again, so that what the callbacks do is recorded. A gesture
// that cannot be made returns a refusal with a message and sends nothing. For the dump, Snapshot
// copies the tree into plain state structs and Render writes them out, but list cells are read
// from the live list while rendering.
GestureResult Refuse(std::string message) {
  return GestureResult{false, std::move(message)};
}

// Keeps a widget alive across a dispatch that may release it.
class Hold {
 public:
  explicit Hold(QELBaseUnknown* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  ~Hold() {
    if (object_) object_->Release();
  }
  // A copy would release twice for a single AddRef.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  QELBaseUnknown* object_;
};

std::string ListName(const QELDlgMultiList* list) {
  return std::string("list \"") + list->GetName().CastToCharPtr() + "\"";
}

// Sends `notification` from `widget` as the toolkit does: the widget itself receives it first.
void Emit(QELDialog* widget, QELNotification* notification) {
  // Calls the receiver directly, not through SendNotification, which is journaled and can be made
  // to fail. If the widget has no matching binding and does not handle it, the notification climbs
  // to the father.
  widget->ReceiveNotification(widget, notification);
}

// Accepts -1 as "no particular column": with 3 columns, -1 to 2 pass and 3 is refused.
GestureResult CheckColumn(const QELDlgMultiList* list, int column) {
  if (column < -1 || column >= list->GetColumnCount())
    return Refuse(ListName(list) + " has no column " + std::to_string(column) + " (" +
                  std::to_string(list->GetColumnCount()) + " columns)");
  return {};
}

// Closes the menu without destroying it: the items go, the menu widget stays for the next opening,
// and a contextual line of -1 marks it closed.
void DropMenu(QELDlgMultiList* list) {
  qeldialog::Quiet quiet;
  if (QELDlgContextualMenu* menu = ContextualMenuOf(list)) menu->DestroyChildren();
  list->SetContextualLine(-1);
}

}  // namespace

GestureResult SelectLines(QELDlgMultiList* list, const std::vector<int>& lines, int column) {
  if (!list) return Refuse("no list");
  Hold hold(list);
  QELNotification* notification = nullptr;
  {
    qeldialog::Quiet quiet;
    if (GestureResult checked = CheckColumn(list, column); !checked) return checked;
    // All lines are checked before anything changes, so one bad number leaves the old selection in
    // place.
    for (int line : lines)
      if (line < 0 || line >= list->GetLineCount())
        return Refuse(ListName(list) + " has no line " + std::to_string(line) + " (" +
                      std::to_string(list->GetLineCount()) + " lines)");
    if (FAILED(list->ReplaceSelection(lines.data(), static_cast<int>(lines.size()))))
      return Refuse("the selection of " + ListName(list) + " was refused");
    // With -1 the previously selected column stays as it was.
    if (column >= 0) list->SetSelectedColumn(column);
    notification = list->GetListSelectNotification();
  }
  // Sent after the quiet block has ended; inside it, the callbacks' own calls would be missing
  // from the journal.
  Emit(list, notification);
  return {};
}

GestureResult ClickLine(QELDlgMultiList* list, int line, int column) {
  return SelectLines(list, {line}, column);
}

// Leaves the menu open on success, so that MenuItems and ClickMenuItem can follow. It stays so
// until an item is clicked, CloseContextualMenu is called or another opening replaces it.
GestureResult OpenContextualMenu(QELDlgMultiList* list, int line) {
  if (!list) return Refuse("no list");
  Hold hold(list);
  QELDlgContextualMenu* menu = ContextualMenuOf(list);
  if (!menu) return Refuse(ListName(list) + " has no contextual menu");
  QELNotification* notification = nullptr;
  {
    qeldialog::Quiet quiet;
    if (line < 0 || line >= list->GetLineCount())
      return Refuse(ListName(list) + " has no line " + std::to_string(line) + " (" +
                    std::to_string(list->GetLineCount()) + " lines)");
  }
  // A person cannot open a second menu over the first: the first one goes away.
  DropMenu(list);
  // The list's hold does not cover the menu: a callback could destroy the list's children while
  // the menu is still dispatching.
  Hold holdMenu(menu);
  {
    qeldialog::Quiet quiet;
    // Set before the notification, so that a callback filling the menu can ask which line it is
    // for.
    list->SetContextualLine(line);
    notification = menu->GetVisibilityNotification();
  }
  Emit(menu, notification);
  return {};
}

// Succeeds also when no menu is open or the list has none; only a null list is refused.
GestureResult CloseContextualMenu(QELDlgMultiList* list) {
  if (!list) return Refuse("no list");
  DropMenu(list);
  return {};
}

std::vector<MenuItem> MenuItems(QELDlgMultiList* list) {
  std::vector<MenuItem> items;
  if (!list) return items;
  qeldialog::Quiet quiet;
  QELDlgContextualMenu* menu = ContextualMenuOf(list);
  // A closed menu gives no items, even if it has children from being built up front.
  if (!menu || list->GetContextualLine() < 0) return items;
  for (int i = 0; i < menu->GetChildCount(); ++i) {
    auto* item = dynamic_cast<QELDlgPushItem*>(menu->GetChild(i));
    // Children that are not push items are left out, so positions in the result can differ from
    // child indexes.
    if (!item) continue;
    items.push_back(
        MenuItem{item->GetName().CastToCharPtr(), item->GetVisibleText().Utf8(), item->GetIconName(0)});
  }
  return items;
}

// Matches the item's name, not the text it shows; with duplicate names the first one wins. The
// menu is closed after the callbacks have run, whatever they did.
GestureResult ClickMenuItem(QELDlgMultiList* list, std::string_view itemName) {
  if (!list) return Refuse("no list");
  Hold hold(list);
  QELDlgPushItem* item = nullptr;
  QELNotification* notification = nullptr;
  {
    qeldialog::Quiet quiet;
    QELDlgContextualMenu* menu = ContextualMenuOf(list);
    if (!menu || list->GetContextualLine() < 0)
      return Refuse("no contextual menu is open on " + ListName(list));
    for (int i = 0; i < menu->GetChildCount() && !item; ++i) {
      auto* candidate = dynamic_cast<QELDlgPushItem*>(menu->GetChild(i));
      if (candidate && itemName == candidate->GetName().CastToCharPtr()) item = candidate;
    }
    if (!item)
      return Refuse("the contextual menu of " + ListName(list) + " has no item \"" + std::string(itemName) +
                    "\"");
    notification = item->GetMenuIActivateNotification();
  }
  {
    // A callback may close the menu and so release the item in the middle of its own dispatch. The
    // scope ends before DropMenu, so this hold does not keep the item alive past the closing.
    Hold holdItem(item);
    Emit(item, notification);
  }
  // Looks the menu up again instead of reusing the pointer from above, since a callback may have
  // destroyed it.
  DropMenu(list);
  return {};
}

// Acts on whatever is selected at the time: no line is taken or checked, so select first if the
// callback needs a line.
GestureResult Activate(QELDlgMultiList* list, int column) {
  if (!list) return Refuse("no list");
  Hold hold(list);
  QELNotification* notification = nullptr;
  {
    qeldialog::Quiet quiet;
    if (GestureResult checked = CheckColumn(list, column); !checked) return checked;
    if (column >= 0) list->SetSelectedColumn(column);
    notification = list->GetListActivateNotification();
  }
  Emit(list, notification);
  return {};
}

GestureResult CommitCellEdit(QELDlgMultiList* list, std::string_view text) {
  if (!list) return Refuse("no list");
  Hold hold(list);
  QELNotification* notification = nullptr;
  {
    qeldialog::Quiet quiet;
    if (list->GetEditingLine() < 0) return Refuse("no cell of " + ListName(list) + " is being edited");
    // The text goes into the cell before the notification, so callbacks read the new value. The
    // copy supplies the terminating null that a string_view need not have; text after an embedded
    // null is lost.
    if (FAILED(list->ApplyCellEdit(QELUnicodeString(std::string(text).c_str()))))
      return Refuse("the edited cell of " + ListName(list) + " is gone");
    notification = list->GetListCellModifyNotification();
  }
  Emit(list, notification);
  // Closed only after the dispatch, so that callbacks can still ask which cell was edited.
  list->CloseCellEdit();
  return {};
}

// Unlike a commit, it applies no text and sends no cell-modify notification.
GestureResult CancelCellEdit(QELDlgMultiList* list) {
  if (!list) return Refuse("no list");
  if (list->GetEditingLine() < 0) return Refuse("no cell of " + ListName(list) + " is being edited");
  list->CloseCellEdit();
  return {};
}

// Searches depth first, a widget before its children, so among equal names the first in dump order
// is found. The result is a borrowed pointer.
QELDialog* FindDialog(QELDialog* root, std::string_view name) {
  if (!root) return nullptr;
  if (name == root->GetName().CastToCharPtr()) return root;
  for (int i = 0; i < root->GetChildCount(); ++i)
    if (QELDialog* found = FindDialog(root->GetChild(i), name)) return found;
  return nullptr;
}

// Looks at direct children only and returns the first menu; further menus on the same list are out
// of the driver's reach.
QELDlgContextualMenu* ContextualMenuOf(QELDlgMultiList* list) {
  if (!list) return nullptr;
  for (int i = 0; i < list->GetChildCount(); ++i)
    if (auto* menu = dynamic_cast<QELDlgContextualMenu*>(list->GetChild(i))) return menu;
  return nullptr;
}

// ---- What a dialog tree shows ---------------------------------------------------------------------------

namespace {

// A class derived from one of these gets its base's kind. RenderWidgetLine compares against
// "Window" and "ContextualMenu", so those words must change in both places.
const char* KindOf(const QELDialog* dialog) {
  if (dynamic_cast<const QELDlgWindow*>(dialog)) return "Window";
  if (dynamic_cast<const QELDlgTabPage*>(dialog)) return "TabPage";
  if (dynamic_cast<const QELDlgFrame*>(dialog)) return "Frame";
  if (dynamic_cast<const QELDlgMultiList*>(dialog)) return "MultiList";
  if (dynamic_cast<const QELDlgContextualMenu*>(dialog)) return "ContextualMenu";
  if (dynamic_cast<const QELDlgPushItem*>(dialog)) return "PushItem";
  return "Dialog";
}

ListState ListOf(const QELDlgMultiList& list) {
  ListState state;
  // A borrowed pointer, read again when the lines are rendered: the list must outlive this state.
  state.widget = &list;
  for (int column = 0; column < list.GetColumnCount(); ++column)
    state.columns.push_back({list.GetColumnTitle(column).Utf8(), list.GetColumnTextWidth(column),
                             list.GetColumnVisibility(column)});
  state.visibleColumnCount = list.GetVisibleColumnCount();
  state.visibleLineCount = list.GetVisibleLineCount();
  state.lineCount = list.GetLineCount();
  state.selection.resize(static_cast<std::size_t>(list.GetSelectCount()));
  state.selection.resize(static_cast<std::size_t>(
      list.GetSelect(state.selection.data(), static_cast<int>(state.selection.size()))));
  state.selectedColumn = list.GetSelectedColumn();
  state.contextualLine = list.GetContextualLine();
  state.editingLine = list.GetEditingLine();
  state.editingColumn = list.GetEditingColumn();
  return state;
}

WidgetState SnapshotOf(const QELDialog* dialog) {
  WidgetState state;
  state.type = KindOf(dialog);
  state.name = dialog->GetName().CastToCharPtr();
  state.text = dialog->GetVisibleText().Utf8();
  state.icon = dialog->GetIconName(0);
  state.sensitivity = dialog->GetSensitivity();
  if (dynamic_cast<const QELDlgContextualMenu*>(dialog)) {
    // The open line is stored in the list, not in the menu, so it is fetched from the parent.
    if (const auto* owner = dynamic_cast<const QELDlgMultiList*>(dialog->GetParent()))
      state.menuLine = owner->GetContextualLine();
  }
  if (const auto* list = dynamic_cast<const QELDlgMultiList*>(dialog)) state.list = ListOf(*list);
  for (int i = 0; i < dialog->GetChildCount(); ++i) state.children.push_back(SnapshotOf(dialog->GetChild(i)));
  return state;
}

std::string LineSet(const std::vector<int>& lines) {
  std::string text = "{";
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "," : "") + std::to_string(lines[i]);
  return text + "}";
}

// The dump as it is made: kept whole, or handed to a stream each time a piece of it is ready.
struct RenderOut {
  static constexpr std::size_t kPiece = 1 << 20;
  std::string text;
  // Null means the whole text is kept in memory.
  std::ostream* sink = nullptr;

  // Flushes only at line ends and only once a full piece has gathered, so the buffer exceeds
  // kPiece by no more than the last addition.
  void LineDone() {
    if (sink && text.size() >= kPiece) Flush();
  }
  // Needs a sink; LineDone checks for one, and the stream version of Render sets it beforehand.
  void Flush() {
    sink->write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
  }
};

void RenderList(const ListState& list, const std::string& indent, RenderOut& render) {
  std::string& out = render.text;
  out += indent + "  lines=" + std::to_string(list.lineCount) + " selection=" + LineSet(list.selection) +
         " selectedColumn=" + std::to_string(list.selectedColumn) +
         " contextualLine=" + std::to_string(list.contextualLine);
  if (list.editingLine >= 0)
    out += " editing=" + std::to_string(list.editingLine) + ":" + std::to_string(list.editingColumn);
  out += " shows=" + std::to_string(list.visibleColumnCount) + "x" + std::to_string(list.visibleLineCount) +
         "\n";
  for (std::size_t column = 0; column < list.columns.size(); ++column) {
    const ListState::Column& info = list.columns[column];
    out += indent + "  column " + std::to_string(column) + " " + QuoteText(info.title);
    // A width of 0 is shown as a dash.
    out += " width=" + (info.width ? std::to_string(info.width) : std::string("-"));
    out += " visibility=" + std::to_string(info.visibility) + "\n";
  }
  for (int line = 0; line < list.lineCount; ++line) {
    // Cells are fetched one line at a time, so a long list is never held whole in the snapshot.
    out += indent + "  " + RenderLine(list, line, LineCells(*list.widget, line)) + "\n";
    render.LineDone();
  }
}

void RenderWidget(const WidgetState& widget, int depth, RenderOut& render) {
  // Two spaces per level; a list's columns and lines are indented like its children, which follow
  // them.
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  render.text += indent + RenderWidgetLine(widget) + "\n";
  if (widget.list) RenderList(*widget.list, indent, render);
  render.LineDone();
  for (const WidgetState& child : widget.children) RenderWidget(child, depth + 1, render);
}

}  // namespace

// Quoted so that every cell stays on its line and reads back unambiguously.
std::string QuoteText(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative, fall below 0x20 and get
  // escaped; they pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        // Other control characters become two hex digits: 0x1b splits into 1 and 11 and is written
        // as \x1b.
        if (c < 0x20) {
          static const char digits[] = "0123456789abcdef";
          quoted += "\\x";
          quoted += digits[c >> 4];
          quoted += digits[c & 0xF];
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

std::string RenderWidgetLine(const WidgetState& widget) {
  std::string out = widget.type + " " + QuoteText(widget.name);
  // Left out when it equals the name, which is also what GetVisibleText falls back to.
  if (widget.text != widget.name) out += " text=" + QuoteText(widget.text);
  if (!widget.icon.empty()) out += " icon=" + QuoteText(widget.icon);
  // A window always shows its sensitivity, other widgets only when it is not 0.
  if (widget.type == "Window" || widget.sensitivity != 0)
    out += " sensitivity=" + std::to_string(widget.sensitivity);
  if (widget.type == "ContextualMenu")
    out += widget.menuLine >= 0 ? " open on line " + std::to_string(widget.menuLine) : std::string(" closed");
  return out;
}

// Needs a non-null root; the Render that takes a dialog checks for that first.
WidgetState Snapshot(const QELDialog* root) {
  qeldialog::Quiet quiet;
  return SnapshotOf(root);
}

std::vector<CellState> LineCells(const QELDlgMultiList& list, int line) {
  // Quiets for itself, because rendering calls it after Snapshot's own quiet scope has ended.
  qeldialog::Quiet quiet;
  std::vector<CellState> cells(static_cast<std::size_t>(list.GetColumnCount()));
  for (std::size_t column = 0; column < cells.size(); ++column) {
    // Fresh for each column, so a cell that yields nothing stays empty instead of repeating its
    // neighbour.
    QELUnicodeString text;
    QELString icon;
    list.GetColumnItem(static_cast<int>(column), text, line);
    list.GetColumnIcon(static_cast<int>(column), icon, line);
    cells[column].text = text.Utf8();
    cells[column].icon = icon.CastToCharPtr();
  }
  return cells;
}

std::string RenderLine(const ListState& list, int line, const std::vector<CellState>& cells) {
  // The binary search needs the selection in ascending order; ListOf keeps the order GetSelect
  // gave.
  const bool selected = std::binary_search(list.selection.begin(), list.selection.end(), line);
  std::string out = std::string(selected ? "*" : " ") + (line == list.contextualLine ? ">" : " ") + " line " +
                    std::to_string(line) + ":";
  for (std::size_t column = 0; column < cells.size(); ++column) {
    out += (column ? " | " : " ") + QuoteText(cells[column].text);
    if (!cells[column].icon.empty()) out += " [" + cells[column].icon + "]";
  }
  return out;
}

std::string Render(const WidgetState& root) {
  RenderOut render;
  RenderWidget(root, 0, render);
  // A member of a local is not moved on return by itself; the explicit move avoids copying the
  // whole dump.
  return std::move(render.text);
}

void Render(const WidgetState& root, std::ostream& out) {
  RenderOut render;
  render.sink = &out;
  RenderWidget(root, 0, render);
  // Writes the remainder, which for a small tree is the entire dump.
  render.Flush();
}

std::string Render(const QELDialog* root) {
  if (!root) return "(no dialog)\n";
  // Snapshot and rendering happen in one call, so the list pointers inside the state are still
  // valid.
  return Render(Snapshot(root));
}

}  // namespace qelhost
