// The page as a person reads it on a terminal: a table of its lines in words, whole or as changes.
#include <algorithm>

#include "session/PageState.h"
#include "session/PageStateInternal.h"

namespace qelapp {

using page::FindType;
using page::Plural;
using qelhost::CellState;
using qelhost::ListState;
using qelhost::WidgetState;

// Looks the icon up by its full name, so an entry with ".bmp" matches only a name that ends that
// way. Some symbols serve two entries (↔ is both "linear dimension" and "dimension"), so the word,
// not the symbol, tells them apart.
IconWords DescribeIcon(const std::string& icon) {
  struct Entry {
    const char* icon;
    IconWords words;
  };
  // The GD&T symbols as ISO 1101 and ASME Y14.5 draw them, where Unicode has them.
  static const Entry table[] = {
      {"I_D3M_StfDatum.bmp", {"Ⓐ", "datum"}},
      {"I_D3M_StfDatumTarget.bmp", {"⊖", "datum target"}},
      {"I_D3M_StfReferenceFrame.bmp", {"⊞", "reference frame"}},
      {"I_D3M_StfBasicDim.bmp", {"▭", "basic dimension"}},
      {"I_TPSStfLinear", {"↔", "linear dimension"}},
      {"I_TPSStfAngular", {"∠", "angular dimension"}},
      {"I_TPSStfOrientedLinear", {"⤢", "oriented linear dimension"}},
      {"I_TPSStfOrientedAngular", {"∡", "oriented angular dimension"}},
      {"I_TPSStfAngularity", {"∠", "angularity"}},
      {"I_TPSStfPerpendicularity", {"⟂", "perpendicularity"}},
      {"I_TPSStfParallelism", {"∥", "parallelism"}},
      {"I_TPSStfPosition", {"⌖", "position"}},
      {"I_TPSStfConcentricity", {"◎", "concentricity"}},
      {"I_TPSStfSymmetry", {"⌯", "symmetry"}},
      {"I_TPSStfProfline", {"⌒", "profile of a line"}},
      {"I_TPSStfProfsurf", {"⌓", "profile of a surface"}},
      {"I_TPSStfCircularRO", {"↗", "circular run-out"}},
      {"I_TPSStfTotalRO", {"⌰", "total run-out"}},
      {"I_TPSStfStraightness", {"⏤", "straightness"}},
      {"I_TPSStfAxis", {"⏤", "straightness of an axis"}},
      {"I_TPSStfFlatness", {"⏥", "flatness"}},
      {"I_TPSStfCircularity", {"○", "circularity"}},
      {"I_TPSStfCylindricity", {"⌭", "cylindricity"}},
      {"I_D3M_StfFlagNote.bmp", {"⚑", "flag note"}},
      {"I_D3M_StfNOA.bmp", {"✎", "note"}},
      {"I_D3M_StfDimension.bmp", {"↔", "dimension"}},
      {"I_D3M_StfNonSemanticGDT.bmp", {"▢", "GD&T (non-semantic)"}},
      {"I_D3M_StfText.bmp", {"T", "text"}},
      {"I_D3M_StfWeld.bmp", {"◺", "weld"}},
      {"I_D3M_StfRoughness.bmp", {"√", "roughness"}},
      {"I_TPSCGCircle", {"◯", "construction circle"}},
      {"I_TPSCGCurve", {"∿", "construction curve"}},
      {"I_TPSCGCylinder", {"⌭", "construction cylinder"}},
      {"I_TPSCGLine", {"╱", "construction line"}},
      {"I_TPSCGPlane", {"▱", "construction plane"}},
      {"I_TPSCGPoint", {"•", "construction point"}},
      {"I_TPSCGThread", {"⌇", "construction thread"}},
      {"I_D3M_CaptureAnnotations.bmp", {"⧉", "capture"}},
      {"I_D3M_RestrictedArea.bmp", {"▨", "restricted area"}},
      {"I_McxSpherical", {"◉", "spherical"}},
      {"I_McxCylindrical", {"◫", "cylindrical"}},
      {"I_McxPlanar", {"▬", "planar"}},
      {"I_McxPrismatic", {"▤", "prismatic"}},
      {"I_McxRevolute", {"↻", "revolute"}},
      {"I_Complex", {"✱", "complex"}},
      {"I_GenerateDimensions", {"⚙", "generate dimensions"}},
  };
  for (const Entry& entry : table)
    if (icon == entry.icon) return entry.words;
  // An unknown or empty icon gives empty strings, not null pointers: callers test `*words.word`
  // and would crash on null.
  return {"", ""};
}

namespace {

// Columns of code points: what a terminal gives most characters the page shows.
std::size_t Width(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
  // character. "⌖ position" is 12 bytes but 10 columns, so size() would misalign the table.
  std::size_t width = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

// Pads on the right by displayed width and never cuts: text that is already wide enough comes back
// unchanged.
std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t used = Width(text);
  // The comparison comes first because the widths are unsigned: `width - used` would wrap to a
  // huge count for a longer text.
  return used >= width ? text : text + std::string(width - used, ' ');
}

std::string IconText(const std::string& icon) {
  if (icon.empty()) return "";
  const IconWords words = DescribeIcon(icon);
  // An icon the table does not know stays visible under its raw name in brackets, so a new icon
  // shows up in the output instead of leaving a blank cell.
  if (!*words.word) return "[" + icon + "]";
  return std::string(words.symbol) + " " + words.word;
}

// One printed row, already in words. An empty `line` marks an elision, whose text is then in
// `name`; RowsText relies on this.
struct Row {
  std::string mark;
  std::string line;
  std::string type;
  std::string name;
  std::string link;
};

// Builds a row from two sources: the marks come from the snapshot's list state, the cells from the
// widget it points to. The widget must therefore still exist, and `line` must be one of its lines.
Row TableRow(const ListState& list, int line, const PageFacts& facts) {
  const std::vector<CellState> cells = qelhost::LineCells(*list.widget, line);
  // A line may have fewer cells than the table has columns; a missing one reads as a default cell
  // instead of past the end of the vector.
  auto cell = [&](std::size_t column) { return column < cells.size() ? cells[column] : CellState{}; };
  Row row;
  // The binary search is right only while the selection is in ascending order.
  const bool selected = std::binary_search(list.selection.begin(), list.selection.end(), line);
  // The mark takes two columns whatever the state, so rows stay aligned: "*>" is a selected line
  // that also has the contextual menu, " >" one with the menu only.
  row.mark = std::string(selected ? "*" : " ") + (line == list.contextualLine ? ">" : " ");
  row.line = std::to_string(line);
  row.type = IconText(cell(1).icon);
  row.name = cell(2).text;
  if (line == list.editingLine) row.name += " ✎";
  const CellState link = cell(3);
  const IconWords joint = DescribeIcon(link.icon);
  // The icon in the link cell is told as a joint: "I_McxPlanar" becomes "planar joint", an unknown
  // icon its bracketed name, and no icon an empty text.
  const std::string jointText = link.icon.empty() ? ""
                                : *joint.word     ? std::string(joint.word) + " joint"
                                                  : "[" + link.icon + "]";
  // Without the check for an empty `outdatedText`, each blank link cell would equal it and get the
  // warning sign. With an icon present the text is taken as a normal link, such as "Name (planar
  // joint)".
  if (!facts.outdatedText.empty() && link.text == facts.outdatedText && link.icon.empty())
    row.link = "⚠ " + link.text;
  else if (link.text.empty())
    row.link = jointText;
  else
    row.link = jointText.empty() ? link.text : link.text + " (" + jointText + ")";
  return row;
}

// Works in two passes, as a column's width is known only once its widest cell has been seen.
// Elision rows are measured too, so their text can widen the name column.
std::string RowsText(const std::vector<Row>& rows, const ListState& list) {
  // Each width starts at 4, the length of "line", "Type" and "Name". The heading below subtracts 4
  // from `lineWidth`, which therefore cannot go below zero.
  std::size_t lineWidth = 4, typeWidth = 4, nameWidth = 4;
  for (const Row& row : rows) {
    lineWidth = std::max(lineWidth, Width(row.line));
    typeWidth = std::max(typeWidth, Width(row.type));
    nameWidth = std::max(nameWidth, Width(row.name));
  }
  // Uses the list's own column title, or the fallback where the list has fewer columns or leaves
  // the title empty.
  auto title = [&](std::size_t column, const char* fallback) {
    return column < list.columns.size() && !list.columns[column].title.empty() ? list.columns[column].title
                                                                               : std::string(fallback);
  };
  // The two leading spaces stand above the rows' two-character mark.
  std::string out = "  " + std::string(lineWidth - 4, ' ') + "line  " + Pad(title(1, "Type"), typeWidth) +
                    "  " + Pad(title(2, "Name"), nameWidth) + "  " + title(3, "Link") + "\n";
  for (const Row& row : rows) {
    if (row.line.empty()) {
      out += row.name + "\n";  // an elision
      continue;
    }
    std::string text = row.mark + std::string(lineWidth - row.line.size(), ' ') + row.line + "  " +
                       Pad(row.type, typeWidth) + "  " + Pad(row.name, nameWidth) + "  " + row.link;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

// Rows for the lines of `shown` (ascending), with an elision line for each gap.
std::vector<Row> Rows(const ListState& list, const std::vector<int>& shown, const PageFacts& facts) {
  std::vector<Row> rows;
  // The first line not yet accounted for, by a row or by an elision. With 8 lines and `shown` {0,
  // 1, 5}, the result is rows 0 and 1, "… 3 lines" (2 to 4), row 5 and "… 2 lines" (6 and 7).
  int next = 0;
  for (int line : shown) {
    if (line > next)
      rows.push_back(
          {"", "", "", "  … " + Plural(static_cast<std::size_t>(line - next), "line", "lines"), ""});
    rows.push_back(TableRow(list, line, facts));
    next = line + 1;
  }
  // The lines after the last shown one get their elision here, since the loop only sees gaps in
  // front of a shown line. With nothing shown, this one row stands for the whole list.
  if (next < list.lineCount)
    rows.push_back(
        {"", "", "", "  … " + Plural(static_cast<std::size_t>(list.lineCount - next), "line", "lines"), ""});
  return rows;
}

// Returns "" when there is no menu or it belongs to no line. TableChangesView compares these texts
// to learn whether the menu opened, moved or closed.
std::string MenuText(const WidgetState& page) {
  const WidgetState* menu = FindType(page, "ContextualMenu");
  if (!menu || menu->menuLine < 0) return "";
  std::string out = "menu on line " + std::to_string(menu->menuLine) + ":";
  if (menu->children.empty()) return out + " (no items)\n";
  for (const WidgetState& item : menu->children) out += "  [" + item.text + "]";
  return out + "\n";
}

// A missing highlight and an empty one read the same. The first number counts paths, while the
// names and the "more" count are of targets, so the two need not agree.
std::string HighlightSummary(const Highlight* highlight) {
  if (!highlight || highlight->empty()) return "highlighted in 3D: nothing\n";
  std::string out = "highlighted in 3D: " + Plural(highlight->size(), "path", "paths") + ", lighting ";
  // Keeps the summary to one line of moderate length: with 11 targets it names 8 and ends in "and
  // 3 more".
  constexpr std::size_t kNamed = 8;
  for (std::size_t i = 0; i < highlight->TargetCount() && i < kNamed; ++i) {
    if (i) out += ", ";
    out += highlight->Target(i);
  }
  if (highlight->TargetCount() > kNamed)
    out += " and " + std::to_string(highlight->TargetCount() - kNamed) + " more";
  return out + "\n";
}

// What the command waits for while Generate wants a part, and how to give it.
std::string PickPrompt(const PageFacts& facts) {
  std::string out = "pick a part in 3D: pick PART";
  // The first part opens the parenthesis and later ones follow a comma: "pick PART (A, B)". The
  // return below closes it only when there were parts.
  for (std::size_t i = 0; i < facts.parts.size(); ++i) out += (i ? ", " : " (") + facts.parts[i];
  return out + (facts.parts.empty() ? "\n" : ")\n");
}

std::string StatusText(const PageSnapshot& page, const PageFacts& facts) {
  std::string out;
  // The dialog may have no list, so the widget is tested before its list is read.
  if (const WidgetState* widget = page.ListWidget(); widget && widget->list->editingLine >= 0)
    out += "editing the name of line " + std::to_string(widget->list->editingLine) +
           ": type edit TEXT to commit it, cancel-edit to leave it\n";
  out += MenuText(page.window);
  out += page.stateMessage + "\n";
  if (page.AwaitsPick()) out += PickPrompt(facts);
  out += HighlightSummary(page.highlight.get());
  return out;
}

// The removals waiting for OK, in the words of the page's status, with their names, which the page gives in
// a tooltip; "" when none wait.
std::string RemovalsText(const PageFacts& facts) {
  if (facts.removals == 0) return "";
  std::string out = Plural(facts.removals, "annotation", "annotations") +
                    " will be removed when you press OK" +
                    (facts.removals == 1 ? " (Cancel keeps it)" : " (Cancel keeps them)");
  // There may be fewer names than removals: 5 removals with 3 names end in "and 2 more". With no
  // names at all the count at the start says enough, so nothing is added.
  for (std::size_t i = 0; i < facts.removalNames.size(); ++i)
    out += (i ? ", " : ": ") + facts.removalNames[i];
  if (!facts.removalNames.empty() && facts.removals > facts.removalNames.size())
    out += " and " + std::to_string(facts.removals - facts.removalNames.size()) + " more";
  return out + "\n";
}

std::string TitleText(const PageSnapshot& page) {
  std::string out = page.window.text;
  if (const WidgetState* tab = FindType(page.window, "TabPage")) out += " › " + tab->text;
  // Sensitivity 0 is the ordinary case and goes unmentioned. Otherwise the title explains it by
  // the awaited pick, or gives the bare number.
  if (page.window.sensitivity != 0)
    out += page.AwaitsPick() ? "   (waiting for a pick in 3D)"
                             : "   (sensitivity " + std::to_string(page.window.sensitivity) + ")";
  return out + "\n";
}

}  // namespace

// The whole page: title, table, counts, waiting removals, status. `maxLines` limits the rows only;
// the counts below the table cover the whole list.
std::string TableView(const PageSnapshot& page, const PageFacts& facts, std::size_t maxLines) {
  if (!page.hasDialog) return "(the command shows no dialog)\n";
  std::string out = TitleText(page);
  if (const WidgetState* widget = page.ListWidget()) {
    const ListState& list = *widget->list;
    std::vector<int> shown;
    // Takes lines from the top. With a limit of 200 and 1000 lines, rows 0 to 199 are followed by
    // "… 800 lines" from Rows.
    for (int line = 0; line < list.lineCount && shown.size() < maxLines; ++line) shown.push_back(line);
    out += RowsText(Rows(list, shown, facts), list);
    out += Plural(static_cast<std::size_t>(list.lineCount), "line", "lines") + ", " +
           std::to_string(list.selection.size()) + " selected\n";
  }
  return out + RemovalsText(facts) + StatusText(page, facts);
}

// Tells the differences as short messages, and gathers the lines worth seeing into one table so
// that each is printed once. `lines` must cover the same span as the two snapshots, or the rows
// and the messages would disagree.
std::string TableChangesView(const PageSnapshot& before, const PageSnapshot& after, const LineChanges& lines,
                             const PageFacts& facts) {
  // The loss of the dialog is told once; while it stays away the result is empty.
  if (!after.hasDialog) return before.hasDialog ? "(the command shows no dialog)\n" : "";
  // With no earlier page to compare against, the page is shown whole, up to 200 lines.
  if (!before.hasDialog) return TableView(after, facts, 200);
  std::string out;
  const WidgetState* beforeList = before.ListWidget();
  const WidgetState* afterList = after.ListWidget();
  if (afterList) {
    const ListState& list = *afterList->list;
    const std::vector<int> removed = lines.Any() ? lines.Removed() : std::vector<int>();
    if (!removed.empty())
      out += "removed " + Plural(removed.size(), "line", "lines") + " " + RangesText(removed) + " (" +
             Plural(static_cast<std::size_t>(list.lineCount), "line", "lines") + " now)\n";
    // Lines leave the list only by Remove, which adds to the removals waiting for OK.
    if (!removed.empty()) out += RemovalsText(facts);
    // A set, because one line may be written, selected and being edited at once; it also puts the
    // rows in ascending order.
    std::set<int> shown;
    if (lines.Any())
      for (int line : lines.Written()) shown.insert(line);
    const bool selectionChanged = !beforeList || beforeList->list->selection != list.selection;
    if (selectionChanged) {
      out += list.selection.empty() ? std::string("nothing selected\n")
                                    : "selected " + Plural(list.selection.size(), "line", "lines") + " " +
                                          RangesText(list.selection) + "\n";
      // The message above gives the full selection as ranges; only its first ten lines become
      // rows, so selecting a long list does not print it all.
      for (std::size_t i = 0; i < list.selection.size() && i < 10; ++i) shown.insert(list.selection[i]);
    }
    if (list.contextualLine >= 0 && (!beforeList || beforeList->list->contextualLine != list.contextualLine))
      shown.insert(list.contextualLine);
    // Added whether or not the edit is new, so the line being edited stays in view after each
    // gesture.
    if (list.editingLine >= 0) shown.insert(list.editingLine);
    std::vector<int> rows;
    // Drops numbers outside the list as it is now, since TableRow reads the cells from the live
    // widget.
    for (int line : shown)
      if (line >= 0 && line < list.lineCount) rows.push_back(line);
    if (!rows.empty()) {
      std::vector<Row> table;
      for (int line : rows) table.push_back(TableRow(list, line, facts));
      out += RowsText(table, list);
    }
  }
  // Comparing the rendered texts catches a menu that moved to another line or got other items, as
  // well as one that opened or closed.
  const std::string beforeMenu = MenuText(before.window);
  const std::string afterMenu = MenuText(after.window);
  if (beforeMenu != afterMenu) out += afterMenu.empty() ? std::string("menu closed\n") : afterMenu;
  // A page without a list counts as not editing, so a list that disappears during an edit is told
  // as "editing closed".
  const int beforeEditing = beforeList ? beforeList->list->editingLine : -1;
  const int afterEditing = afterList ? afterList->list->editingLine : -1;
  if (beforeEditing != afterEditing) {
    if (afterEditing >= 0)
      out += "editing the name of line " + std::to_string(afterEditing) +
             ": type edit TEXT to commit it, cancel-edit to leave it\n";
    else
      out += "editing closed\n";
  }
  // A new state name alone also repeats the message, although the name itself is not printed.
  if (before.stateMessage != after.stateMessage || before.stateName != after.stateName)
    out += after.stateMessage + "\n";
  if (before.window.sensitivity != after.window.sensitivity || before.AwaitsPick() != after.AwaitsPick()) {
    out += after.AwaitsPick() ? PickPrompt(facts) : std::string("the window takes gestures again\n");
  }
  // Different pointers may still hold equal highlights, so the contents decide. Sizes are compared
  // first, with null as 0: null against an empty highlight is the same, null against 3 paths is
  // not.
  if (before.highlight != after.highlight) {
    const Highlight* old = before.highlight.get();
    const Highlight* now = after.highlight.get();
    const bool same =
        (old ? old->size() : 0) == (now ? now->size() : 0) && (!old || !now || old->SamePaths(*now));
    if (!same) out += HighlightSummary(after.highlight.get());
  }
  return out.empty() ? "(the page did not change)\n" : out;
}

}  // namespace qelapp
