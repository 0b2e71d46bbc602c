// The widget dump of a page, whole or as the changes since the page before.
#include <ostream>

#include "session/PageState.h"
#include "session/PageStateInternal.h"

namespace qelapp {

using qelhost::ListState;
using qelhost::WidgetState;

namespace {

// Appends to `out` and lists the paths without a limit, unlike HighlightChanges, which cuts long
// lists.
void HighlightText(const Highlight* highlight, std::string& out) {
  if (!highlight || highlight->empty()) {
    out += "highlighted in 3D: nothing\n";
    return;
  }
  out += "highlighted in 3D (" + std::to_string(highlight->size()) + "):\n";
  for (std::size_t i = 0; i < highlight->size(); ++i) {
    out += "  ";
    highlight->AppendPath(i, out);
    out += '\n';
  }
}

// Each piece begins with a space, so the result can be put straight after the widget's own line.
// An empty result means that no field changed, and WidgetChanges tests for that. Column details
// are left to SameColumns.
std::string ListFieldChanges(const ListState& before, const ListState& after) {
  std::string out;
  if (before.lineCount != after.lineCount) out += " lines=" + std::to_string(after.lineCount);
  if (before.selection != after.selection) out += " selection=" + RangesText(after.selection);
  if (before.selectedColumn != after.selectedColumn)
    out += " selectedColumn=" + std::to_string(after.selectedColumn);
  if (before.contextualLine != after.contextualLine)
    out += " contextualLine=" + std::to_string(after.contextualLine);
  // Line and column are told together, as "editing=4:2", even if only one of them changed; a
  // negative line means that nothing is being edited.
  if (before.editingLine != after.editingLine || before.editingColumn != after.editingColumn)
    out += after.editingLine >= 0
               ? " editing=" + std::to_string(after.editingLine) + ":" + std::to_string(after.editingColumn)
               : std::string(" editing=none");
  if (before.visibleColumnCount != after.visibleColumnCount ||
      before.visibleLineCount != after.visibleLineCount)
    out +=
        " shows=" + std::to_string(after.visibleColumnCount) + "x" + std::to_string(after.visibleLineCount);
  return out;
}

// Compares position by position, so two columns that swapped places count as a change.
bool SameColumns(const ListState& a, const ListState& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    const auto &x = a.columns[i], &y = b.columns[i];
    if (x.title != y.title || x.width != y.width || x.visibility != y.visibility) return false;
  }
  return true;
}

// Looks only at the type and name of the direct children. Changes inside a child are found when
// WidgetChanges descends into it, which needs the equal counts that a true result guarantees.
bool SameChildren(const WidgetState& a, const WidgetState& b) {
  if (a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (a.children[i].type != b.children[i].type || a.children[i].name != b.children[i].name) return false;
  return true;
}

// Ends each line with a newline, including a last one that had none: "a\nb" gives two full lines.
// A newline at the end of the text adds no blank line, and an empty text stays empty.
std::string Indented(const std::string& text, const std::string& indent) {
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // On a last line without a newline `end` is npos, and substr then takes everything that is
    // left.
    out += indent + text.substr(begin, end - begin) + "\n";
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return out;
}

// Each widget that changed, by its own line; a widget whose children changed is followed by its new
// children whole; a list by its changed fields and lines.
void WidgetChanges(const WidgetState& before, const WidgetState& after, const LineChanges* lines,
                   std::string& out) {
  // The widget's own line is rendered for both pages and compared as text, so whatever that line
  // shows is covered without a test for each property.
  const std::string header = qelhost::RenderWidgetLine(after);
  std::string fields;
  bool columnsChanged = false;
  if (before.list && after.list) {
    fields = ListFieldChanges(*before.list, *after.list);
    columnsChanged = !SameColumns(*before.list, *after.list);
  }
  const bool lineChanges = after.list && lines && lines->Any();
  const bool childrenChanged = !SameChildren(before, after);
  if (header != qelhost::RenderWidgetLine(before) || !fields.empty() || columnsChanged || lineChanges ||
      childrenChanged)
    out += header + fields + "\n";
  if (columnsChanged) {
    const ListState& list = *after.list;
    // One changed column prints them all, which lets a reader see the new layout without the
    // earlier dump. A width of 0 is written as "-".
    for (std::size_t column = 0; column < list.columns.size(); ++column) {
      const ListState::Column& info = list.columns[column];
      out += "  column " + std::to_string(column) + " " + qelhost::QuoteText(info.title) +
             " width=" + (info.width ? std::to_string(info.width) : std::string("-")) +
             " visibility=" + std::to_string(info.visibility) + "\n";
    }
  }
  if (lineChanges) {
    // Removed lines are given out of the count at the last reset, since they are no longer part of
    // the present one.
    const std::vector<int> removed = lines->Removed();
    if (!removed.empty())
      out += "  removed lines " + RangesText(removed) + " of " + std::to_string(lines->CountAtReset()) + "\n";
    // Written lines are read from the live widget, so a number at or beyond the present line count
    // is skipped.
    for (int line : lines->Written())
      if (line < after.list->lineCount)
        out += "  " + qelhost::RenderLine(*after.list, line, qelhost::LineCells(*after.list->widget, line)) +
               "\n";
  }
  // Once the children differ in number or identity they can no longer be paired by index, so the
  // new ones are printed whole and the descent stops here.
  if (childrenChanged) {
    for (const WidgetState& child : after.children) out += Indented(qelhost::Render(child), "  ");
    return;
  }
  for (std::size_t i = 0; i < after.children.size(); ++i)
    WidgetChanges(before.children[i], after.children[i], lines, out);
}

// Paths added and removed, each kind cut after `limit` with a count of the rest.
void HighlightChanges(const Highlight* before, const Highlight* after, std::string& out) {
  // Stands in for a missing highlight, so that the rest can work with references and treat null as
  // having no paths.
  static const Highlight none;
  const Highlight& old = before ? *before : none;
  const Highlight& now = after ? *after : none;
  if (old.SamePaths(now)) return;
  // The count of each old text, less one for each new path of the same text: what is left over on either
  // side was added or removed. Paths are compared by the numbers of their texts; only the first ones of
  // each kind are kept to be printed.
  constexpr std::size_t kLimit = 100;
  // Gives, for each text number in `now`, the number of the same text in `old`, or kNoText. The
  // two highlights number their texts separately, so their numbers cannot be compared directly.
  const std::vector<std::uint32_t> inOld = now.TextsIn(old);
  // Counting, rather than a set, keeps duplicates right. Old A, A, B against new A, C: A starts at
  // 2 and B at 1, the new A leaves 1, and C is added. One A and B are left over, so both are
  // removed.
  std::vector<int> count(old.TextCount());
  for (std::size_t i = 0; i < old.size(); ++i) ++count[old.Text(i)];
  std::vector<std::size_t> added, removed;
  std::size_t addedCount = 0, removedCount = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    // kNoText has to be ruled out before the number is used as an index into `count`.
    const std::uint32_t text = inOld[now.Text(i)];
    if (text != Highlight::kNoText && count[text] > 0) {
      --count[text];
    } else if (addedCount++ < kLimit) {
      added.push_back(i);
    }
  }
  // Uses up what is left of each count, so a text that lost one of two copies is listed once, not
  // twice.
  for (std::size_t i = 0; i < old.size(); ++i) {
    int& left = count[old.Text(i)];
    if (left > 0) {
      --left;
      // The counter goes on past the limit while the kept indexes stop: 250 removed paths print
      // 100 and then "… and 150 more removed".
      if (removedCount++ < kLimit) removed.push_back(i);
    }
  }
  // The number in the heading is the new total, not the number of changes below it.
  out += now.empty() ? std::string("highlighted in 3D: nothing\n")
                     : "highlighted in 3D (" + std::to_string(now.size()) + "):\n";
  // The indexes mean something only in the highlight they were collected from, so `in` must be
  // `now` for the added paths and `old` for the removed ones.
  auto list = [&](const Highlight& in, const std::vector<std::size_t>& paths, std::size_t total,
                  const char* sign, const char* what) {
    for (std::size_t i : paths) {
      out += std::string("  ") + sign + " ";
      in.AppendPath(i, out);
      out += "\n";
    }
    if (total > kLimit)
      out += "  " + std::string(sign) + " … and " + std::to_string(total - kLimit) + " more " + what + "\n";
  };
  list(now, added, addedCount, "+", "added");
  list(old, removed, removedCount, "-", "removed");
}

}  // namespace

namespace {

// What follows the widgets in the whole view: the state, the window's sensitivity and the highlight.
std::string ViewFooter(const PageSnapshot& page) {
  std::string out = "state " + page.stateName + ": " + qelhost::QuoteText(page.stateMessage) + "\n";
  out += "window sensitivity " + std::to_string(page.window.sensitivity) + "\n";
  HighlightText(page.highlight.get(), out);
  return out;
}

}  // namespace

std::string WidgetsView(const PageSnapshot& page) {
  if (!page.hasDialog) return "(the command shows no dialog)\n";
  return qelhost::Render(page.window) + ViewFooter(page);
}

// Gives the same text as WidgetsView, but hands the stream to Render instead of joining the dump
// and the footer into one string here. A change to either function has to be made in both.
void WriteWidgetsView(std::ostream& out, const PageSnapshot& page) {
  if (!page.hasDialog) {
    out << "(the command shows no dialog)\n";
    return;
  }
  qelhost::Render(page.window, out);
  out << ViewFooter(page);
}

std::string ChangesView(const PageSnapshot& before, const PageSnapshot& after, const LineChanges& lines) {
  if (!after.hasDialog) return before.hasDialog ? "(the command shows no dialog)\n" : "";
  // A window with another name is a different dialog, so comparing it widget by widget would be of
  // no use and it is shown whole.
  if (!before.hasDialog || before.window.name != after.window.name) return WidgetsView(after);
  std::string out;
  WidgetChanges(before.window, after.window, &lines, out);
  if (before.stateName != after.stateName || before.stateMessage != after.stateMessage)
    out += "state " + after.stateName + ": " + qelhost::QuoteText(after.stateMessage) + "\n";
  if (before.window.sensitivity != after.window.sensitivity)
    out += "window sensitivity " + std::to_string(after.window.sensitivity) + "\n";
  // The pointer test is a quick way out for a shared highlight. A new object with the same paths
  // passes it, but HighlightChanges then adds nothing.
  if (before.highlight != after.highlight)
    HighlightChanges(before.highlight.get(), after.highlight.get(), out);
  // Empty output means that no comparison found a difference, and the reader is told so.
  return out.empty() ? "(the page did not change)\n" : out;
}

}  // namespace qelapp
