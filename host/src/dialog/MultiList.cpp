// The multi-column list: lines of cells, the selection, the contextual line and in-place editing.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogJournal.h"
#include "QELDialog.h"
#include "qelhost/Testing.h"

using qeldialog::Args;
using qeldialog::Name;
using qeldialog::Quoted;

namespace {

struct Cell {
  QELUnicodeString text;
  std::string icon;
  // Written since the line was started; an appending write to a written column starts a new line.
  bool written = false;
};

struct Line {
  std::vector<Cell> cells;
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
  // Lines leave from anywhere: a deque moves the shorter side on removal, and moving a line moves only
  // its pointer.
  std::deque<std::unique_ptr<Line>> lines;
  // The last line while it was started by an appending write and may take more appending writes.
  int openLine = -1;
  std::vector<int> selection;  // ascending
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
  int LineCount() const { return static_cast<int>(lines.size()); }
  bool HasLine(int line) const { return line >= 0 && line < LineCount(); }
  bool HasColumn(int column) const { return column >= 0 && column < ColumnCount(); }

  Cell& CellAt(int line, int column) {
    auto& cells = lines[static_cast<std::size_t>(line)]->cells;
    if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
    return cells[static_cast<std::size_t>(column)];
  }
  const Cell* FindCell(int line, int column) const {
    const auto& cells = lines[static_cast<std::size_t>(line)]->cells;
    return static_cast<std::size_t>(column) < cells.size() ? &cells[static_cast<std::size_t>(column)]
                                                           : nullptr;
  }

  HRESULT Set(int column, const QELUnicodeString& text, const std::string* icon, int line) {
    if (!HasColumn(column)) return E_FAIL;
    if (line == -1) {
      const bool fits = openLine >= 0 && openLine == LineCount() - 1 && !CellAt(openLine, column).written;
      if (!fits) {
        lines.push_back(std::make_unique<Line>(Line{std::vector<Cell>(titles.size())}));
        openLine = LineCount() - 1;
      }
      line = openLine;
    } else if (!HasLine(line)) {
      return E_FAIL;
    }
    Cell& cell = CellAt(line, column);
    cell.text = text;
    if (icon) cell.icon = *icon;
    cell.written = true;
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
  const Cell* cell = d_->FindCell(line, column);
  text = cell ? cell->text : QELUnicodeString();
  return S_OK;
}

void QELDlgMultiList::ClearLine(int line) {
  qeldialog::Note("QELDlgMultiList::ClearLine",
                  [&] { return std::string(Args(Name(this), std::to_string(line))); });
  if (!d_->HasLine(line)) return;
  d_->lines.erase(d_->lines.begin() + line);

  auto& selection = d_->selection;
  auto pos = std::lower_bound(selection.begin(), selection.end(), line);
  if (pos != selection.end() && *pos == line) pos = selection.erase(pos);
  for (; pos != selection.end(); ++pos) --*pos;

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
  return static_cast<int>(d_->selection.size());
}

int QELDlgMultiList::GetSelect(int* lines, int capacity) const {
  qeldialog::Note("QELDlgMultiList::GetSelect",
                  [&] { return std::string(Args(Name(this), std::to_string(capacity))); });
  if (!lines || capacity <= 0) return 0;
  int count = std::min(capacity, static_cast<int>(d_->selection.size()));
  if (qeldialog::QuietDepth() == 0) count = qelhost::SelectWriteLimit(count);
  std::copy_n(d_->selection.begin(), count, lines);
  // The count is the host's own: callers of the contract get no answer (a test may make it another).
  return qeldialog::QuietDepth() == 0 ? qelhost::UngivenAnswer(count) : count;
}

int QELDlgMultiList::IsSelect(int line) const {
  qeldialog::Note("QELDlgMultiList::IsSelect",
                  [&] { return std::string(Args(Name(this), std::to_string(line))); });
  return std::binary_search(d_->selection.begin(), d_->selection.end(), line) ? 1 : 0;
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
  const Cell* cell = d_->FindCell(line, column);
  iconName = cell ? cell->icon.c_str() : "";
  return S_OK;
}

int QELDlgMultiList::GetEditingLine() const {
  return d_->editLine;
}

int QELDlgMultiList::GetEditingColumn() const {
  return d_->editColumn;
}

HRESULT QELDlgMultiList::ReplaceSelection(const int* lines, int count) {
  if (count < 0 || (count > 0 && !lines)) return E_FAIL;
  std::vector<int> selection(lines, lines + count);
  for (int line : selection)
    if (!d_->HasLine(line)) return E_FAIL;
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  d_->selection = std::move(selection);
  return S_OK;
}

HRESULT QELDlgMultiList::SetSelectedColumn(int column) {
  if (column != -1 && !d_->HasColumn(column)) return E_FAIL;
  d_->selectedColumn = column;
  return S_OK;
}

HRESULT QELDlgMultiList::SetContextualLine(int line) {
  if (line != -1 && !d_->HasLine(line)) return E_FAIL;
  d_->contextualLine = line;
  return S_OK;
}

HRESULT QELDlgMultiList::ApplyCellEdit(const QELUnicodeString& text) {
  if (!d_->HasLine(d_->editLine) || !d_->HasColumn(d_->editColumn)) return E_FAIL;
  Cell& cell = d_->CellAt(d_->editLine, d_->editColumn);
  cell.text = text;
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
