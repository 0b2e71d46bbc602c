#include "session/PageState.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "qelhost/Model.h"

namespace qelapp {

using qelhost::CellState;
using qelhost::ListState;
using qelhost::WidgetState;

// ---- LineChanges ---------------------------------------------------------------------------------------

void LineChanges::Reset(int lineCount) {
  countAtReset_ = std::max(lineCount, 0);
  kept_.clear();
  removed_.clear();
  written_.clear();
  appended_ = 0;
}

int LineChanges::LineAtReset(int line) const {
  if (kept_.empty()) return line;
  // The (line + 1)-th kept line: descend the tree by powers of two.
  const int size = countAtReset_;
  int step = 1;
  while (step * 2 <= size) step *= 2;
  int position = 0;
  int rest = line + 1;
  for (; step > 0; step /= 2) {
    if (position + step <= size && kept_[static_cast<std::size_t>(position + step)] < rest) {
      position += step;
      rest -= kept_[static_cast<std::size_t>(position)];
    }
  }
  return position;
}

int LineChanges::LineNow(int lineAtReset) const {
  if (kept_.empty()) return lineAtReset;
  int kept = 0;
  for (int i = lineAtReset + 1; i > 0; i -= i & -i) kept += kept_[static_cast<std::size_t>(i)];
  return kept - 1;
}

void LineChanges::Drop(int lineAtReset) {
  if (kept_.empty()) {
    // Built on the first removal only: a gesture that removes nothing pays nothing per line.
    kept_.assign(static_cast<std::size_t>(countAtReset_) + 1, 1);
    kept_[0] = 0;
    for (int i = 1; i <= countAtReset_; ++i) {
      const int parent = i + (i & -i);
      if (parent <= countAtReset_)
        kept_[static_cast<std::size_t>(parent)] += kept_[static_cast<std::size_t>(i)];
    }
  }
  for (int i = lineAtReset + 1; i <= countAtReset_; i += i & -i) --kept_[static_cast<std::size_t>(i)];
  removed_.push_back(lineAtReset);
  written_.erase(lineAtReset);
}

void LineChanges::LineWritten(const QELDlgMultiList&, int line) {
  ++revision_;
  if (line < 0) return;
  if (line < Kept())
    written_.insert(LineAtReset(line));
  else
    appended_ = std::max(appended_, line - Kept() + 1);
}

void LineChanges::LineRemoved(const QELDlgMultiList&, int line) {
  ++revision_;
  if (line < 0) return;
  if (line < Kept())
    Drop(LineAtReset(line));
  else if (appended_ > 0)
    --appended_;
}

std::vector<int> LineChanges::Removed() const {
  std::vector<int> lines = removed_;
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<int> LineChanges::Written() const {
  std::vector<int> lines;
  for (int line : written_) lines.push_back(LineNow(line));
  for (int i = 0; i < appended_; ++i) lines.push_back(Kept() + i);
  return lines;
}

// ---- Small helpers ---------------------------------------------------------------------------------------

std::vector<std::pair<int, int>> Ranges(const std::vector<int>& sortedLines) {
  std::vector<std::pair<int, int>> ranges;
  for (int line : sortedLines) {
    if (!ranges.empty() && ranges.back().second + 1 == line)
      ranges.back().second = line;
    else
      ranges.emplace_back(line, line);
  }
  return ranges;
}

std::string RangesText(const std::vector<int>& sortedLines) {
  std::string text = "{";
  for (const auto& [first, last] : Ranges(sortedLines)) {
    if (text.size() > 1) text += ",";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text + "}";
}

namespace {

const WidgetState* FindWidget(const WidgetState& root, const std::string& name) {
  if (root.name == name) return &root;
  for (const WidgetState& child : root.children)
    if (const WidgetState* found = FindWidget(child, name)) return found;
  return nullptr;
}

const WidgetState* FindType(const WidgetState& root, const std::string& type) {
  if (root.type == type) return &root;
  for (const WidgetState& child : root.children)
    if (const WidgetState* found = FindType(child, type)) return found;
  return nullptr;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

const WidgetState* PageSnapshot::ListWidget() const {
  if (!hasDialog) return nullptr;
  const WidgetState* list = FindWidget(window, "TPSList");
  return list && list->list ? list : nullptr;
}

// ---- Highlight ------------------------------------------------------------------------------------------

std::size_t Highlight::HashOf(const std::string* father, std::string_view leaf) {
  const std::size_t leafHash = std::hash<std::string_view>()(leaf);
  return father ? leafHash ^ (std::hash<std::string_view>()(*father) * 0x9e3779b97f4a7c15ull) : leafHash + 1;
}

std::vector<std::uint32_t> Highlight::TableOf(const Highlight& highlight, std::size_t count) {
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  std::vector<std::uint32_t> table(slots, kNoText);
  for (std::uint32_t text = 0; text < count; ++text) {
    std::size_t slot = highlight.HashOfText(text) & (slots - 1);
    while (table[slot] != kNoText) slot = (slot + 1) & (slots - 1);
    table[slot] = text;
  }
  return table;
}

void Highlight::Add(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::uint32_t father = kNoFather;
  if (slash != std::string_view::npos) {
    const std::string_view fatherText = path.substr(0, slash);
    auto it = fatherIndex_.find(fatherText);
    if (it == fatherIndex_.end()) {
      it = fatherIndex_.emplace(std::string(fatherText), static_cast<std::uint32_t>(fathers_.size())).first;
      fathers_.emplace_back(fatherText);
    }
    father = it->second;
  }
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Kept at most half full: grown before it would be more.
  if (2 * (texts_.size() + 1) > textIndex_.size()) textIndex_ = TableOf(*this, texts_.size());
  const std::size_t mask = textIndex_.size() - 1;
  std::size_t slot = HashOf(father == kNoFather ? nullptr : &fathers_[father], leaf) & mask;
  for (; textIndex_[slot] != kNoText; slot = (slot + 1) & mask) {
    const std::uint32_t text = textIndex_[slot];
    if (texts_[text].father == father && TextLeaf(text) == leaf) {
      paths_.push_back(text);
      return;
    }
  }
  const auto text = static_cast<std::uint32_t>(texts_.size());
  textIndex_[slot] = text;
  texts_.push_back({father, static_cast<std::uint32_t>(leaf.size()), leaves_.size()});
  leaves_ += leaf;
  paths_.push_back(text);
}

void Highlight::Finish() {
  decltype(fatherIndex_)().swap(fatherIndex_);
  std::vector<std::uint32_t>().swap(textIndex_);
  // The first text with each leaf (found in an open-addressed table of them), then the first path of each.
  std::size_t slots = 16;
  while (slots < 2 * texts_.size()) slots *= 2;
  std::vector<std::uint32_t> byLeaf(slots, kNoText);
  std::vector<std::uint32_t> firstWithLeaf(texts_.size());
  for (std::uint32_t text = 0; text < texts_.size(); ++text) {
    const std::string_view leaf = TextLeaf(text);
    std::size_t slot = std::hash<std::string_view>()(leaf) & (slots - 1);
    while (byLeaf[slot] != kNoText && TextLeaf(byLeaf[slot]) != leaf) slot = (slot + 1) & (slots - 1);
    if (byLeaf[slot] == kNoText) byLeaf[slot] = text;
    firstWithLeaf[text] = byLeaf[slot];
  }
  std::vector<bool> seen(texts_.size());
  targets_.clear();
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    const std::uint32_t first = firstWithLeaf[paths_[i]];
    if (!seen[first]) {
      seen[first] = true;
      targets_.push_back(static_cast<std::uint32_t>(i));
    }
  }
}

std::vector<std::uint32_t> Highlight::TextsIn(const Highlight& other) const {
  std::vector<std::uint32_t> same(texts_.size(), kNoText);
  if (other.texts_.empty()) return same;
  const std::vector<std::uint32_t> table = TableOf(other, other.texts_.size());
  const std::size_t mask = table.size() - 1;
  for (std::uint32_t text = 0; text < texts_.size(); ++text) {
    const std::string* father = TextFather(text);
    const std::string_view leaf = TextLeaf(text);
    for (std::size_t slot = HashOf(father, leaf) & mask; table[slot] != kNoText; slot = (slot + 1) & mask) {
      const std::uint32_t candidate = table[slot];
      const std::string* otherFather = other.TextFather(candidate);
      if (other.TextLeaf(candidate) == leaf && (father == nullptr) == (otherFather == nullptr) &&
          (!father || *father == *otherFather)) {
        same[text] = candidate;
        break;
      }
    }
  }
  return same;
}

void Highlight::AppendPath(std::size_t index, std::string& out) const {
  if (const std::string* father = Father(index)) {
    out += *father;
    out += '/';
  }
  out += Leaf(index);
}

std::string Highlight::Path(std::size_t index) const {
  std::string text;
  AppendPath(index, text);
  return text;
}

bool Highlight::SamePaths(const Highlight& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string* father = Father(i);
    const std::string* otherFather = other.Father(i);
    if ((father == nullptr) != (otherFather == nullptr) || (father && *father != *otherFather) ||
        Leaf(i) != other.Leaf(i))
      return false;
  }
  return true;
}

// ---- The widget dump and its changes --------------------------------------------------------------------

namespace {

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

std::string ListFieldChanges(const ListState& before, const ListState& after) {
  std::string out;
  if (before.lineCount != after.lineCount) out += " lines=" + std::to_string(after.lineCount);
  if (before.selection != after.selection) out += " selection=" + RangesText(after.selection);
  if (before.selectedColumn != after.selectedColumn)
    out += " selectedColumn=" + std::to_string(after.selectedColumn);
  if (before.contextualLine != after.contextualLine)
    out += " contextualLine=" + std::to_string(after.contextualLine);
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

bool SameColumns(const ListState& a, const ListState& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    const auto &x = a.columns[i], &y = b.columns[i];
    if (x.title != y.title || x.width != y.width || x.visibility != y.visibility) return false;
  }
  return true;
}

bool SameChildren(const WidgetState& a, const WidgetState& b) {
  if (a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (a.children[i].type != b.children[i].type || a.children[i].name != b.children[i].name) return false;
  return true;
}

std::string Indented(const std::string& text, const std::string& indent) {
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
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
    for (std::size_t column = 0; column < list.columns.size(); ++column) {
      const ListState::Column& info = list.columns[column];
      out += "  column " + std::to_string(column) + " " + qelhost::QuoteText(info.title) +
             " width=" + (info.width ? std::to_string(info.width) : std::string("-")) +
             " visibility=" + std::to_string(info.visibility) + "\n";
    }
  }
  if (lineChanges) {
    const std::vector<int> removed = lines->Removed();
    if (!removed.empty())
      out += "  removed lines " + RangesText(removed) + " of " + std::to_string(lines->CountAtReset()) + "\n";
    for (int line : lines->Written())
      if (line < after.list->lineCount)
        out += "  " + qelhost::RenderLine(*after.list, line, qelhost::LineCells(*after.list->widget, line)) +
               "\n";
  }
  if (childrenChanged) {
    for (const WidgetState& child : after.children) out += Indented(qelhost::Render(child), "  ");
    return;
  }
  for (std::size_t i = 0; i < after.children.size(); ++i)
    WidgetChanges(before.children[i], after.children[i], lines, out);
}

// Paths added and removed, each kind cut after `limit` with a count of the rest.
void HighlightChanges(const Highlight* before, const Highlight* after, std::string& out) {
  static const Highlight none;
  const Highlight& old = before ? *before : none;
  const Highlight& now = after ? *after : none;
  if (old.SamePaths(now)) return;
  // The count of each old text, less one for each new path of the same text: what is left over on either
  // side was added or removed. Paths are compared by the numbers of their texts; only the first ones of
  // each kind are kept to be printed.
  constexpr std::size_t kLimit = 100;
  const std::vector<std::uint32_t> inOld = now.TextsIn(old);
  std::vector<int> count(old.TextCount());
  for (std::size_t i = 0; i < old.size(); ++i) ++count[old.Text(i)];
  std::vector<std::size_t> added, removed;
  std::size_t addedCount = 0, removedCount = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::uint32_t text = inOld[now.Text(i)];
    if (text != Highlight::kNoText && count[text] > 0) {
      --count[text];
    } else if (addedCount++ < kLimit) {
      added.push_back(i);
    }
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    int& left = count[old.Text(i)];
    if (left > 0) {
      --left;
      if (removedCount++ < kLimit) removed.push_back(i);
    }
  }
  out += now.empty() ? std::string("highlighted in 3D: nothing\n")
                     : "highlighted in 3D (" + std::to_string(now.size()) + "):\n";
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
  if (!before.hasDialog || before.window.name != after.window.name) return WidgetsView(after);
  std::string out;
  WidgetChanges(before.window, after.window, &lines, out);
  if (before.stateName != after.stateName || before.stateMessage != after.stateMessage)
    out += "state " + after.stateName + ": " + qelhost::QuoteText(after.stateMessage) + "\n";
  if (before.window.sensitivity != after.window.sensitivity)
    out += "window sensitivity " + std::to_string(after.window.sensitivity) + "\n";
  if (before.highlight != after.highlight)
    HighlightChanges(before.highlight.get(), after.highlight.get(), out);
  return out.empty() ? "(the page did not change)\n" : out;
}

// ---- The table a person reads ------------------------------------------------------------------------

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
  return {"", ""};
}

namespace {

// Columns of code points: what a terminal gives most characters the page shows.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t used = Width(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

std::string IconText(const std::string& icon) {
  if (icon.empty()) return "";
  const IconWords words = DescribeIcon(icon);
  if (!*words.word) return "[" + icon + "]";
  return std::string(words.symbol) + " " + words.word;
}

struct Row {
  std::string mark;
  std::string line;
  std::string type;
  std::string name;
  std::string link;
};

Row TableRow(const ListState& list, int line, const PageFacts& facts) {
  const std::vector<CellState> cells = qelhost::LineCells(*list.widget, line);
  auto cell = [&](std::size_t column) { return column < cells.size() ? cells[column] : CellState{}; };
  Row row;
  const bool selected = std::binary_search(list.selection.begin(), list.selection.end(), line);
  row.mark = std::string(selected ? "*" : " ") + (line == list.contextualLine ? ">" : " ");
  row.line = std::to_string(line);
  row.type = IconText(cell(1).icon);
  row.name = cell(2).text;
  if (line == list.editingLine) row.name += " ✎";
  const CellState link = cell(3);
  const IconWords joint = DescribeIcon(link.icon);
  const std::string jointText = link.icon.empty() ? ""
                                : *joint.word     ? std::string(joint.word) + " joint"
                                                  : "[" + link.icon + "]";
  if (!facts.outdatedText.empty() && link.text == facts.outdatedText && link.icon.empty())
    row.link = "⚠ " + link.text;
  else if (link.text.empty())
    row.link = jointText;
  else
    row.link = jointText.empty() ? link.text : link.text + " (" + jointText + ")";
  return row;
}

std::string RowsText(const std::vector<Row>& rows, const ListState& list) {
  std::size_t lineWidth = 4, typeWidth = 4, nameWidth = 4;
  for (const Row& row : rows) {
    lineWidth = std::max(lineWidth, Width(row.line));
    typeWidth = std::max(typeWidth, Width(row.type));
    nameWidth = std::max(nameWidth, Width(row.name));
  }
  auto title = [&](std::size_t column, const char* fallback) {
    return column < list.columns.size() && !list.columns[column].title.empty() ? list.columns[column].title
                                                                               : std::string(fallback);
  };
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
  int next = 0;
  for (int line : shown) {
    if (line > next)
      rows.push_back(
          {"", "", "", "  … " + Plural(static_cast<std::size_t>(line - next), "line", "lines"), ""});
    rows.push_back(TableRow(list, line, facts));
    next = line + 1;
  }
  if (next < list.lineCount)
    rows.push_back(
        {"", "", "", "  … " + Plural(static_cast<std::size_t>(list.lineCount - next), "line", "lines"), ""});
  return rows;
}

std::string MenuText(const WidgetState& page) {
  const WidgetState* menu = FindType(page, "ContextualMenu");
  if (!menu || menu->menuLine < 0) return "";
  std::string out = "menu on line " + std::to_string(menu->menuLine) + ":";
  if (menu->children.empty()) return out + " (no items)\n";
  for (const WidgetState& item : menu->children) out += "  [" + item.text + "]";
  return out + "\n";
}

std::string HighlightSummary(const Highlight* highlight) {
  if (!highlight || highlight->empty()) return "highlighted in 3D: nothing\n";
  std::string out = "highlighted in 3D: " + Plural(highlight->size(), "path", "paths") + ", lighting ";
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
  for (std::size_t i = 0; i < facts.parts.size(); ++i) out += (i ? ", " : " (") + facts.parts[i];
  return out + (facts.parts.empty() ? "\n" : ")\n");
}

std::string StatusText(const PageSnapshot& page, const PageFacts& facts) {
  std::string out;
  if (const WidgetState* widget = page.ListWidget(); widget && widget->list->editingLine >= 0)
    out += "editing the name of line " + std::to_string(widget->list->editingLine) +
           ": type edit TEXT to commit it, cancel-edit to leave it\n";
  out += MenuText(page.window);
  out += page.stateMessage + "\n";
  if (page.AwaitsPick()) out += PickPrompt(facts);
  out += HighlightSummary(page.highlight.get());
  return out;
}

std::string TitleText(const PageSnapshot& page) {
  std::string out = page.window.text;
  if (const WidgetState* tab = FindType(page.window, "TabPage")) out += " › " + tab->text;
  if (page.window.sensitivity != 0)
    out += page.AwaitsPick() ? "   (waiting for a pick in 3D)"
                             : "   (sensitivity " + std::to_string(page.window.sensitivity) + ")";
  return out + "\n";
}

}  // namespace

std::string TableView(const PageSnapshot& page, const PageFacts& facts, std::size_t maxLines) {
  if (!page.hasDialog) return "(the command shows no dialog)\n";
  std::string out = TitleText(page);
  if (const WidgetState* widget = page.ListWidget()) {
    const ListState& list = *widget->list;
    std::vector<int> shown;
    for (int line = 0; line < list.lineCount && shown.size() < maxLines; ++line) shown.push_back(line);
    out += RowsText(Rows(list, shown, facts), list);
    out += Plural(static_cast<std::size_t>(list.lineCount), "line", "lines") + ", " +
           std::to_string(list.selection.size()) + " selected\n";
  }
  return out + StatusText(page, facts);
}

std::string TableChangesView(const PageSnapshot& before, const PageSnapshot& after, const LineChanges& lines,
                             const PageFacts& facts) {
  if (!after.hasDialog) return before.hasDialog ? "(the command shows no dialog)\n" : "";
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
    std::set<int> shown;
    if (lines.Any())
      for (int line : lines.Written()) shown.insert(line);
    const bool selectionChanged = !beforeList || beforeList->list->selection != list.selection;
    if (selectionChanged) {
      out += list.selection.empty() ? std::string("nothing selected\n")
                                    : "selected " + Plural(list.selection.size(), "line", "lines") + " " +
                                          RangesText(list.selection) + "\n";
      for (std::size_t i = 0; i < list.selection.size() && i < 10; ++i) shown.insert(list.selection[i]);
    }
    if (list.contextualLine >= 0 && (!beforeList || beforeList->list->contextualLine != list.contextualLine))
      shown.insert(list.contextualLine);
    if (list.editingLine >= 0) shown.insert(list.editingLine);
    std::vector<int> rows;
    for (int line : shown)
      if (line >= 0 && line < list.lineCount) rows.push_back(line);
    if (!rows.empty()) {
      std::vector<Row> table;
      for (int line : rows) table.push_back(TableRow(list, line, facts));
      out += RowsText(table, list);
    }
  }
  const std::string beforeMenu = MenuText(before.window);
  const std::string afterMenu = MenuText(after.window);
  if (beforeMenu != afterMenu) out += afterMenu.empty() ? std::string("menu closed\n") : afterMenu;
  const int beforeEditing = beforeList ? beforeList->list->editingLine : -1;
  const int afterEditing = afterList ? afterList->list->editingLine : -1;
  if (beforeEditing != afterEditing) {
    if (afterEditing >= 0)
      out += "editing the name of line " + std::to_string(afterEditing) +
             ": type edit TEXT to commit it, cancel-edit to leave it\n";
    else
      out += "editing closed\n";
  }
  if (before.stateMessage != after.stateMessage || before.stateName != after.stateName)
    out += after.stateMessage + "\n";
  if (before.window.sensitivity != after.window.sensitivity || before.AwaitsPick() != after.AwaitsPick()) {
    out += after.AwaitsPick() ? PickPrompt(facts) : std::string("the window takes gestures again\n");
  }
  if (before.highlight != after.highlight) {
    const Highlight* old = before.highlight.get();
    const Highlight* now = after.highlight.get();
    const bool same =
        (old ? old->size() : 0) == (now ? now->size() : 0) && (!old || !now || old->SamePaths(*now));
    if (!same) out += HighlightSummary(after.highlight.get());
  }
  return out.empty() ? "(the page did not change)\n" : out;
}

// ---- JSON ------------------------------------------------------------------------------------------------

namespace {

Json WidgetJson(const WidgetState& widget, std::uint64_t linesRevision) {
  Json json = {{"type", widget.type},
               {"name", widget.name},
               {"text", widget.text},
               {"icon", widget.icon},
               {"sensitivity", widget.sensitivity}};
  if (widget.type == "ContextualMenu") {
    json["open"] = widget.menuLine >= 0;
    json["line"] = widget.menuLine >= 0 ? Json(widget.menuLine) : Json(nullptr);
  }
  if (widget.list) {
    const ListState& list = *widget.list;
    Json columns = Json::array();
    for (const ListState::Column& column : list.columns)
      columns.push_back({{"title", column.title},
                         {"width", column.width ? Json(column.width) : Json(nullptr)},
                         {"visibility", column.visibility}});
    Json selection = Json::array();
    for (const auto& [first, last] : Ranges(list.selection)) selection.push_back({first, last});
    json["columns"] = std::move(columns);
    json["visibleColumnCount"] = list.visibleColumnCount;
    json["visibleLineCount"] = list.visibleLineCount;
    json["lineCount"] = list.lineCount;
    json["linesRevision"] = linesRevision;
    json["selection"] = std::move(selection);
    json["selectedCount"] = list.selection.size();
    json["selectedColumn"] = list.selectedColumn;
    json["contextualLine"] = list.contextualLine;
    json["editing"] = list.editingLine >= 0 ? Json{{"line", list.editingLine}, {"column", list.editingColumn}}
                                            : Json(nullptr);
  }
  Json children = Json::array();
  for (const WidgetState& child : widget.children) children.push_back(WidgetJson(child, linesRevision));
  json["children"] = std::move(children);
  return json;
}

}  // namespace

Json StateJson(const PageSnapshot& page, const PageFacts& facts) {
  constexpr std::size_t kPathsInFull = 1000;
  Json json;
  json["revision"] = page.revision;
  json["window"] = page.hasDialog ? WidgetJson(page.window, page.linesRevision) : Json(nullptr);
  json["state"] = {
      {"name", page.stateName}, {"message", page.stateMessage}, {"awaitsPick", page.AwaitsPick()}};
  json["sensitivity"] = page.hasDialog ? page.window.sensitivity : 0;
  const Highlight* highlight = page.highlight.get();
  const std::size_t count = highlight ? highlight->size() : 0;
  Json targets = Json::array();
  for (std::size_t i = 0; highlight && i < highlight->TargetCount(); ++i)
    targets.push_back(std::string(highlight->Target(i)));
  Json highlighted = {{"count", count}, {"targets", std::move(targets)}};
  Json paths = Json::array();
  for (std::size_t i = 0; count <= kPathsInFull && i < count; ++i) paths.push_back(highlight->Path(i));
  highlighted["paths"] = count <= kPathsInFull ? std::move(paths) : Json(nullptr);
  json["highlighted"] = std::move(highlighted);
  json["messages"] = facts.messages;
  if (facts.ended)
    json["ended"] = {{"by", facts.ended->by},
                     {"saved", facts.ended->saved ? Json(*facts.ended->saved) : Json(nullptr)},
                     {"bytes", facts.ended->bytes}};
  else
    json["ended"] = nullptr;
  json["generate"] = facts.generate;
  return json;
}

Json LinesJson(const PageSnapshot& page, int from, int count) {
  Json json = {{"linesRevision", page.linesRevision}, {"from", from}};
  Json lines = Json::array();
  if (const WidgetState* widget = page.ListWidget()) {
    const ListState& list = *widget->list;
    json["lineCount"] = list.lineCount;
    const int end = std::min(list.lineCount, from + std::max(count, 0));
    for (int line = std::max(from, 0); line < end; ++line) {
      Json cells = Json::array();
      for (const CellState& cell : qelhost::LineCells(*list.widget, line))
        cells.push_back({{"text", cell.text}, {"icon", cell.icon}});
      lines.push_back({{"cells", std::move(cells)}});
    }
  } else {
    json["lineCount"] = 0;
  }
  json["lines"] = std::move(lines);
  return json;
}

// ---- The model for the 3D view ---------------------------------------------------------------------------

namespace {

// Calls `visit` with each part and the ids of the products above it, top first. Products nest as deep as
// the document goes, so the walk keeps its own stack.
void WalkParts(const Document& document,
               const std::function<void(const Part& part, const std::vector<std::string>& above)>& visit) {
  struct Level {
    Span products;  // in document.indexes
    std::uint32_t next = 0;
  };
  std::vector<Level> levels{{document.topProducts}};
  std::vector<std::string> above;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.products.size) {
      levels.pop_back();
      if (!above.empty()) above.pop_back();
      continue;
    }
    const Product& product = document.products[document.indexes[level.products.begin + level.next++]];
    above.push_back(document.String(product.id));
    for (std::uint32_t p = product.parts.begin; p < product.parts.end(); ++p) visit(document.parts[p], above);
    levels.push_back({product.products});
  }
}

}  // namespace

std::vector<std::string> PartIds(const Document& document) {
  std::vector<std::string> ids;
  WalkParts(document, [&](const Part& part, const std::vector<std::string>&) {
    ids.push_back(document.String(part.id));
  });
  return ids;
}

Json SceneJson(const Document& document, const std::string& mesh) {
  Json parts = Json::array();
  WalkParts(document, [&](const Part& part, const std::vector<std::string>& above) {
    parts.push_back({{"id", document.String(part.id)}, {"path", above}});
  });
  const auto& kindNames = qelhost::model::GeometryKindNames();
  Json geometry = Json::array();
  for (const Geometry& object : document.geometry) {
    Json kinds = Json::array();
    for (std::uint32_t k = object.kinds.begin; k < object.kinds.end(); ++k)
      kinds.push_back(kindNames[document.geometryKinds[k]]);
    geometry.push_back(
        {{"id", document.String(object.id)},
         {"kinds", std::move(kinds)},
         {"alias", object.members.Has(Member::alias) ? Json(document.String(object.alias)) : Json(nullptr)},
         {"part",
          object.part != kNoIndex ? Json(document.String(document.parts[object.part].id)) : Json(nullptr)}});
  }
  return {{"mesh", mesh.empty() ? Json(nullptr) : Json(mesh)}, {"parts", parts}, {"geometry", geometry}};
}

}  // namespace qelapp
