// The multi-column list: lines of cells, the selection, the contextual line and in-place editing.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DialogJournal.h"
#include "QELDialog.h"
#include "qelhost/LargeTable.h"
#include "qelhost/PositionIndex.h"
#include "qelhost/Testing.h"

using qeldialog::Args;
using qeldialog::Name;
using qeldialog::Quoted;

namespace {

// A line costs its cells and their texts: a cell holds where its text starts in the list's store of texts
// and the index of its icon name, 8 bytes in all.
struct Cell {
  std::uint32_t text = 0;       // in TextStore; 0 is the empty text
  std::uint32_t icon : 31 = 0;  // in the list's table of icon names; 0 is none
  // Written since the line was started; an appending write to a written column starts a new line.
  std::uint32_t written : 1 = 0;
};

// The texts of the cells, each ended by a NUL (a host string holds none inside), one after the other in
// one block. A text replaced or dropped leaves its bytes behind until they outweigh the texts in use; then
// the owner copies the texts in use into a new store.
class TextStore {
 public:
  TextStore() : bytes_(1, '\0') {}
  const char* At(std::uint32_t text) const { return bytes_.data() + text; }
  std::size_t Size() const { return bytes_.size(); }
  // Whether `size` more bytes still fit under 32-bit offsets.
  bool Fits(std::size_t size) const { return size < UINT32_MAX - bytes_.size(); }
  std::uint32_t Add(std::string_view text) {
    if (text.empty()) return 0;
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    qelhost::MakeRoomToAppend(bytes_, text.size() + 1);
    bytes_.append(text);
    bytes_.push_back('\0');
    return at;
  }
  void Drop(std::uint32_t text) {
    if (text != 0) dropped_ += std::char_traits<char>::length(At(text)) + 1;
  }
  bool WantsCompaction() const { return dropped_ > 4096 && dropped_ > bytes_.size() / 2; }

 private:
  std::string bytes_;
  std::size_t dropped_ = 0;
};

// Follows a line number across the removal of `removed`: lines below move up, the removed one is lost.
int FollowRemoval(int line, int removed) {
  if (line < 0 || line < removed) return line;
  return line == removed ? -1 : line - 1;
}

}  // namespace

struct QELDlgMultiList::Private {
  std::vector<QELUnicodeString> titles;
  std::map<int, int> visibility;
  std::map<int, int> widths;
  int visibleColumns = 0;
  int visibleLines = 0;
  // The cells of every line, `stride` a line, by the line's slot: a line taken out leaves a gap and
  // nothing moves (the index turns line numbers into slots), so that removing k lines anywhere costs
  // O(k log n). One block of cells for all lines keeps a line's memory to its cells.
  std::deque<Cell> cells;
  std::size_t stride = 0;  // the most columns the list ever had
  TextStore texts;
  qelhost::PositionIndex lines;
  // Icon names are few and repeat on every line: a cell holds the index of its own.
  std::vector<std::string> iconNames{std::string()};
  std::unordered_map<std::string, std::uint32_t> iconIds;
  // The last line while it was started by an appending write and may take more appending writes.
  int openLine = -1;
  // The slots of the selected lines, ascending. A selected line taken out leaves its slot behind (a gap
  // of `lines`, which no line number reaches) until the gaps are closed; `selected` counts the others.
  std::vector<std::uint32_t> selection;
  std::size_t selected = 0;
  int contextualLine = -1;
  int selectedColumn = -1;
  int editLine = -1;
  int editColumn = -1;
  int modifiedLine = -1;
  int modifiedColumn = -1;
  QELNotification* selectNotification = nullptr;
  QELNotification* activateNotification = nullptr;
  QELNotification* cellModifyNotification = nullptr;
  QELDlgListObserver* observer = nullptr;
  const QELDlgMultiList* self = nullptr;

  int ColumnCount() const { return static_cast<int>(titles.size()); }
  int LineCount() const { return static_cast<int>(lines.Count()); }
  bool HasLine(int line) const { return line >= 0 && line < LineCount(); }
  bool HasColumn(int column) const { return column >= 0 && column < ColumnCount(); }
  std::size_t SlotOf(int line) const { return lines.SlotOf(static_cast<std::size_t>(line)); }

  Cell& CellAt(int line, int column) {
    return cells[SlotOf(line) * stride + static_cast<std::size_t>(column)];
  }
  const Cell& CellAt(int line, int column) const {
    return cells[SlotOf(line) * stride + static_cast<std::size_t>(column)];
  }

  std::uint32_t IconId(const std::string& name) {
    if (name.empty()) return 0;
    auto [it, added] = iconIds.try_emplace(name, static_cast<std::uint32_t>(iconNames.size()));
    if (added) iconNames.push_back(name);
    return it->second;
  }

  // Lines keep at least as many cells as the list has columns.
  void Widen(std::size_t columns) {
    if (columns <= stride) return;
    std::deque<Cell> wider;
    for (std::size_t slot = 0; slot < lines.Slots(); ++slot) {
      for (std::size_t column = 0; column < stride; ++column)
        wider.push_back(std::move(cells[slot * stride + column]));
      wider.resize(wider.size() + columns - stride);
    }
    cells.swap(wider);
    stride = columns;
  }

  void AppendLine() {
    lines.Append();
    cells.resize(cells.size() + stride);
  }

  // Whether the store takes a text of `size` bytes more, after closing its gaps if need be.
  bool Room(std::size_t size) {
    if (!texts.Fits(size)) CompactTexts();
    return texts.Fits(size);
  }

  // Room() said yes.
  void SetText(Cell& cell, const QELUnicodeString& text) {
    texts.Drop(cell.text);
    cell.text = texts.Add(text.Utf8());
    if (texts.WantsCompaction()) CompactTexts();
  }

  void CompactTexts() {
    TextStore kept;
    for (Cell& cell : cells) cell.text = kept.Add(texts.At(cell.text));
    texts = std::move(kept);
  }

  void RemoveLine(int line) {
    const std::size_t slot = SlotOf(line);
    auto selectedAt = std::lower_bound(selection.begin(), selection.end(), slot);
    if (selectedAt != selection.end() && *selectedAt == slot) --selected;
    for (std::size_t column = 0; column < stride; ++column) {
      texts.Drop(cells[slot * stride + column].text);
      cells[slot * stride + column] = Cell();
    }
    lines.Remove(slot);
    cells.resize(lines.Slots() * stride);
    // Slots dropped from the end are made again by the next lines: their selection goes with them.
    while (!selection.empty() && selection.back() >= lines.Slots()) selection.pop_back();
    if (lines.WantsCompaction()) {
      CloseGaps();
    } else if (selection.size() - selected > selected) {
      std::erase_if(selection, [this](std::uint32_t entry) { return lines.IsGap(entry); });
    }
  }

  // Moves every line down over the gaps; the selection follows its lines and forgets the lines gone.
  void CloseGaps() {
    std::size_t next = 0;
    std::size_t kept = 0;
    lines.Compact([&](std::size_t from, std::size_t to) {
      if (from != to)
        for (std::size_t column = 0; column < stride; ++column)
          cells[to * stride + column] = std::move(cells[from * stride + column]);
      while (next < selection.size() && selection[next] < from) ++next;
      if (next < selection.size() && selection[next] == from) {
        selection[kept++] = static_cast<std::uint32_t>(to);
        ++next;
      }
    });
    selection.resize(kept);
    cells.resize(lines.Slots() * stride);
  }

  HRESULT Set(int column, const QELUnicodeString& text, const std::string* icon, int line) {
    if (!HasColumn(column) || !Room(text.Utf8().size())) return E_FAIL;
    if (line == -1) {
      const bool fits = openLine >= 0 && openLine == LineCount() - 1 && !CellAt(openLine, column).written;
      if (!fits) {
        AppendLine();
        openLine = LineCount() - 1;
      }
      line = openLine;
    } else if (!HasLine(line)) {
      return E_FAIL;
    }
    Cell& cell = CellAt(line, column);
    SetText(cell, text);
    if (icon) cell.icon = IconId(*icon);
    cell.written = 1;
    if (observer) observer->LineWritten(*self, line);
    return S_OK;
  }
};

QELDlgMultiList::QELDlgMultiList(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDialog(parent, name, style), d_(::new Private) {
  d_->self = this;
  qeldialog::Note("QELDlgMultiList::QELDlgMultiList",
                  [&] { return std::string(Args(Name(parent), Quoted(name), qeldialog::Hex(style))); });
}

QELDlgMultiList::~QELDlgMultiList() {
  for (QELNotification* notification :
       {d_->selectNotification, d_->activateNotification, d_->cellModifyNotification})
    if (notification) notification->Release();
  ::delete d_;
  d_ = nullptr;
}

void QELDlgMultiList::SetColumnTitles(int count, const QELUnicodeString* titles) {
  qeldialog::Note("QELDlgMultiList::SetColumnTitles",
                  [&] { return std::string(Args(Name(this), std::to_string(count))); });
  if (count < 0) return;
  d_->titles.assign(static_cast<std::size_t>(count), QELUnicodeString());
  d_->Widen(static_cast<std::size_t>(count));
  if (titles)
    for (int i = 0; i < count; ++i) d_->titles[static_cast<std::size_t>(i)] = titles[i];
}

void QELDlgMultiList::SetColumnVisibility(int column, int visibility) {
  qeldialog::Note("QELDlgMultiList::SetColumnVisibility", [&] {
    return std::string(Args(Name(this), std::to_string(column), std::to_string(visibility)));
  });
  d_->visibility[column] = visibility;
}

void QELDlgMultiList::SetVisibleColumnCount(int count) {
  qeldialog::Note("QELDlgMultiList::SetVisibleColumnCount",
                  [&] { return std::string(Args(Name(this), std::to_string(count))); });
  d_->visibleColumns = count;
}

void QELDlgMultiList::SetVisibleLineCount(int count) {
  qeldialog::Note("QELDlgMultiList::SetVisibleLineCount",
                  [&] { return std::string(Args(Name(this), std::to_string(count))); });
  d_->visibleLines = count;
}

void QELDlgMultiList::SetColumnTextWidth(int column, int width) {
  qeldialog::Note("QELDlgMultiList::SetColumnTextWidth", [&] {
    return std::string(Args(Name(this), std::to_string(column), std::to_string(width)));
  });
  d_->widths[column] = width;
}

HRESULT QELDlgMultiList::SetColumnItem(int column, const QELUnicodeString& text, int line, int flags) {
  if (qeldialog::Call("QELDlgMultiList::SetColumnItem", [&] {
        return std::string(Args(Name(this), std::to_string(column), Quoted(text.ConvertToChar()),
                                std::to_string(line), std::to_string(flags)));
      }))
    return E_FAIL;
  return d_->Set(column, text, nullptr, line);
}

HRESULT QELDlgMultiList::SetColumnItem(int column, const QELUnicodeString& text, const QELString& iconName,
                                       int line, int flags) {
  if (qeldialog::Call("QELDlgMultiList::SetColumnItem", [&] {
        return std::string(Args(Name(this), std::to_string(column), Quoted(text.ConvertToChar()),
                                Quoted(iconName), std::to_string(line), std::to_string(flags)));
      }))
    return E_FAIL;
  const std::string icon = iconName.CastToCharPtr();
  return d_->Set(column, text, &icon, line);
}

int QELDlgMultiList::GetLineCount() const {
  qeldialog::Note("QELDlgMultiList::GetLineCount", [&] { return std::string(Name(this)); });
  return d_->LineCount();
}

HRESULT QELDlgMultiList::GetColumnItem(int column, QELUnicodeString& text, int line) const {
  if (qeldialog::Call("QELDlgMultiList::GetColumnItem", [&] {
        return std::string(Args(Name(this), std::to_string(column), std::to_string(line)));
      }))
    return E_FAIL;
  if (!d_->HasLine(line) || !d_->HasColumn(column)) return E_FAIL;
  text = d_->texts.At(d_->CellAt(line, column).text);
  return S_OK;
}

void QELDlgMultiList::ClearLine(int line) {
  qeldialog::Note("QELDlgMultiList::ClearLine",
                  [&] { return std::string(Args(Name(this), std::to_string(line))); });
  if (!d_->HasLine(line)) return;
  d_->RemoveLine(line);

  d_->contextualLine = FollowRemoval(d_->contextualLine, line);
  d_->openLine = FollowRemoval(d_->openLine, line);
  d_->modifiedLine = FollowRemoval(d_->modifiedLine, line);
  if (d_->modifiedLine < 0) d_->modifiedColumn = -1;
  d_->editLine = FollowRemoval(d_->editLine, line);
  if (d_->editLine < 0) d_->editColumn = -1;
  if (d_->observer) d_->observer->LineRemoved(*this, line);
}

int QELDlgMultiList::GetSelectCount() const {
  qeldialog::Note("QELDlgMultiList::GetSelectCount", [&] { return std::string(Name(this)); });
  return static_cast<int>(d_->selected);
}

int QELDlgMultiList::GetSelect(int* lines, int capacity) const {
  qeldialog::Note("QELDlgMultiList::GetSelect",
                  [&] { return std::string(Args(Name(this), std::to_string(capacity))); });
  if (!lines || capacity <= 0) return 0;
  int count = std::min(capacity, static_cast<int>(d_->selected));
  if (qeldialog::QuietDepth() == 0) count = qelhost::SelectWriteLimit(count);
  const qelhost::PositionIndex& index = d_->lines;
  int written = 0;
  if (!index.HasGaps()) {
    for (; written < count; ++written) lines[written] = static_cast<int>(d_->selection[written]);
  } else if (static_cast<std::size_t>(count) * 16 < index.Slots()) {
    for (std::size_t entry = 0; written < count; ++entry)
      if (!index.IsGap(d_->selection[entry]))
        lines[written++] = static_cast<int>(index.PositionOf(d_->selection[entry]));
  } else {
    // Many lines: one walk over the slots counts the positions.
    std::size_t entry = 0;
    int position = 0;
    for (std::size_t slot = 0; written < count; ++slot) {
      if (index.IsGap(slot)) continue;
      while (d_->selection[entry] < slot) ++entry;
      if (d_->selection[entry] == slot) lines[written++] = position;
      ++position;
    }
  }
  // The count is the host's own: callers of the contract get no answer (a test may make it another).
  return qeldialog::QuietDepth() == 0 ? qelhost::UngivenAnswer(written) : written;
}

int QELDlgMultiList::IsSelect(int line) const {
  qeldialog::Note("QELDlgMultiList::IsSelect",
                  [&] { return std::string(Args(Name(this), std::to_string(line))); });
  if (!d_->HasLine(line)) return 0;
  const auto slot = static_cast<std::uint32_t>(d_->SlotOf(line));
  return std::binary_search(d_->selection.begin(), d_->selection.end(), slot) ? 1 : 0;
}

int QELDlgMultiList::GetContextualLine() const {
  qeldialog::Note("QELDlgMultiList::GetContextualLine", [&] { return std::string(Name(this)); });
  return d_->contextualLine;
}

int QELDlgMultiList::GetSelectedColumn() const {
  qeldialog::Note("QELDlgMultiList::GetSelectedColumn", [&] { return std::string(Name(this)); });
  return d_->selectedColumn;
}

void QELDlgMultiList::EditCell(int line, int column, int mode) {
  if (qeldialog::Call("QELDlgMultiList::EditCell", [&] {
        return std::string(
            Args(Name(this), std::to_string(line), std::to_string(column), std::to_string(mode)));
      }))
    return;
  if (!d_->HasLine(line) || !d_->HasColumn(column)) return;
  d_->editLine = line;
  d_->editColumn = column;
}

int QELDlgMultiList::GetModifiedLine() const {
  qeldialog::Note("QELDlgMultiList::GetModifiedLine", [&] { return std::string(Name(this)); });
  return d_->modifiedLine;
}

int QELDlgMultiList::GetModifiedColumn() const {
  qeldialog::Note("QELDlgMultiList::GetModifiedColumn", [&] { return std::string(Name(this)); });
  return d_->modifiedColumn;
}

QELNotification* QELDlgMultiList::GetListSelectNotification() {
  qeldialog::Note("QELDlgMultiList::GetListSelectNotification", [&] { return std::string(Name(this)); });
  if (!d_->selectNotification) {
    qeldialog::Quiet quiet;
    d_->selectNotification = ::new QELNotification(0);
    qelhost::SetLabel(d_->selectNotification, std::string(GetName().CastToCharPtr()) + ".ListSelect");
  }
  return d_->selectNotification;
}

QELNotification* QELDlgMultiList::GetListActivateNotification() {
  qeldialog::Note("QELDlgMultiList::GetListActivateNotification", [&] { return std::string(Name(this)); });
  if (!d_->activateNotification) {
    qeldialog::Quiet quiet;
    d_->activateNotification = ::new QELNotification(0);
    qelhost::SetLabel(d_->activateNotification, std::string(GetName().CastToCharPtr()) + ".ListActivate");
  }
  return d_->activateNotification;
}

QELNotification* QELDlgMultiList::GetListCellModifyNotification() {
  qeldialog::Note("QELDlgMultiList::GetListCellModifyNotification", [&] { return std::string(Name(this)); });
  if (!d_->cellModifyNotification) {
    qeldialog::Quiet quiet;
    d_->cellModifyNotification = ::new QELNotification(0);
    qelhost::SetLabel(d_->cellModifyNotification, std::string(GetName().CastToCharPtr()) + ".ListCellModify");
  }
  return d_->cellModifyNotification;
}

// ---- Host side ----------------------------------------------------------------------------------------

int QELDlgMultiList::GetColumnCount() const {
  return d_->ColumnCount();
}

QELUnicodeString QELDlgMultiList::GetColumnTitle(int column) const {
  return d_->HasColumn(column) ? d_->titles[static_cast<std::size_t>(column)] : QELUnicodeString();
}

int QELDlgMultiList::GetColumnVisibility(int column) const {
  auto it = d_->visibility.find(column);
  return it == d_->visibility.end() ? 1 : it->second;
}

int QELDlgMultiList::GetColumnTextWidth(int column) const {
  auto it = d_->widths.find(column);
  return it == d_->widths.end() ? 0 : it->second;
}

int QELDlgMultiList::GetVisibleColumnCount() const {
  return d_->visibleColumns;
}

int QELDlgMultiList::GetVisibleLineCount() const {
  return d_->visibleLines;
}

HRESULT QELDlgMultiList::GetColumnIcon(int column, QELString& iconName, int line) const {
  if (!d_->HasLine(line) || !d_->HasColumn(column)) return E_FAIL;
  iconName = d_->iconNames[d_->CellAt(line, column).icon].c_str();
  return S_OK;
}

int QELDlgMultiList::GetEditingLine() const {
  return d_->editLine;
}

int QELDlgMultiList::GetEditingColumn() const {
  return d_->editColumn;
}

HRESULT QELDlgMultiList::ReplaceSelection(const int* lines, int count) {
  qeldialog::Note("QELDlgMultiList::ReplaceSelection",
                  [&] { return Args(Name(this), std::to_string(count)); });
  if (count < 0 || (count > 0 && !lines)) return E_FAIL;
  std::vector<int> chosen(lines, lines + count);
  for (int line : chosen)
    if (!d_->HasLine(line)) return E_FAIL;
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // In ascending order, neighbouring lines find their slots by stepping.
  std::vector<std::uint32_t> selection(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i)
    selection[i] = static_cast<std::uint32_t>(d_->SlotOf(chosen[i]));
  d_->selection = std::move(selection);
  d_->selected = d_->selection.size();
  return S_OK;
}

HRESULT QELDlgMultiList::SetSelectedColumn(int column) {
  if (column != -1 && !d_->HasColumn(column)) return E_FAIL;
  d_->selectedColumn = column;
  return S_OK;
}

HRESULT QELDlgMultiList::SetContextualLine(int line) {
  qeldialog::Note("QELDlgMultiList::SetContextualLine",
                  [&] { return Args(Name(this), std::to_string(line)); });
  if (line != -1 && !d_->HasLine(line)) return E_FAIL;
  d_->contextualLine = line;
  return S_OK;
}

HRESULT QELDlgMultiList::ApplyCellEdit(const QELUnicodeString& text) {
  if (!d_->HasLine(d_->editLine) || !d_->HasColumn(d_->editColumn) || !d_->Room(text.Utf8().size()))
    return E_FAIL;
  d_->SetText(d_->CellAt(d_->editLine, d_->editColumn), text);
  d_->modifiedLine = d_->editLine;
  d_->modifiedColumn = d_->editColumn;
  if (d_->observer) d_->observer->LineWritten(*this, d_->editLine);
  return S_OK;
}

void QELDlgMultiList::CloseCellEdit() {
  d_->editLine = -1;
  d_->editColumn = -1;
  d_->modifiedLine = -1;
  d_->modifiedColumn = -1;
}

void QELDlgMultiList::SetLineObserver(QELDlgListObserver* observer) {
  d_->observer = observer;
}
