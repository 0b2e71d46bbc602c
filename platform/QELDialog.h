// The dialog toolkit: widgets of the host's dialog tree.
#pragma once

#include <cstdint>

#include "QELCommand.h"
#include "QELString.h"

class QELDlgWindow;

using QELDialogStyle = std::uint64_t;

// A widget. Its parent holds it: destroying a dialog destroys its children.
class QELDialog : public QELCommand {
 public:
  QELDialog(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDialog() override;

  void SetTitle(const QELUnicodeString& title);
  const QELUnicodeString& GetTitle() const;
  // The window that holds this widget (borrowed), or null.
  QELDlgWindow* GetFatherWindow() const;
  void SetSensitivity(int sensitivity);
  int GetSensitivity() const;
  void SetIconName(const char* normal, const char* selected, const char* focused, const char* disabled,
                   int flags);
  const char* GetIconName() const;
  QELNotification* GetVisibilityNotification();
  void SetGridConstraints(int row, int column, int rowSpan, int columnSpan, int flags);
  void SetGridColumnResizable(int column, int resizable);
  void SetGridRowResizable(int row, int resizable);
  // Resource files searched for this widget's texts, from index 0 on; null past the last one.
  virtual const char* GetResourceFilename(int index) const;

  QELDialog* GetParent() const;
  QELDialogStyle GetStyle() const;

  // Host side.
  // The text a person sees: the title when one was set, else the resource text "<Name>.Title" found
  // first in the resource files of this widget and then of each parent, else the name.
  QELUnicodeString GetVisibleText() const;
  int GetChildCount() const;
  // Children in creation order, from 0; null out of range.
  QELDialog* GetChild(int index) const;
  // Releases the children, last created first.
  void DestroyChildren();
  // Icon names in the order normal, selected, focused, disabled; "" when not set.
  const char* GetIconName(int which) const;
  int GetIconFlags() const;
  struct GridConstraints {
    bool set = false;
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    int flags = 0;
  };
  GridConstraints GetGridConstraints() const;
  // The resizable flag given for a grid column or row, 0 when none was given.
  int GetGridColumnResizable(int column) const;
  int GetGridRowResizable(int row) const;

 private:
  struct Private;
  Private* d_;
};

// A top-level window of the dialog tree.
class QELDlgWindow : public QELDialog {
 public:
  QELDlgWindow(QELCommand* father, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgWindow() override;
};

class QELDlgTabPage : public QELDialog {
 public:
  QELDlgTabPage(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgTabPage() override;
};

class QELDlgFrame : public QELDialog {
 public:
  QELDlgFrame(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgFrame() override;
};

class QELDlgMultiList;

// Host side: told of each change of a list's lines, after it was made, so that a view redraws only those.
class QELDlgListObserver {
 public:
  virtual ~QELDlgListObserver() = default;
  // A cell of `line` was written; the line may be a new last line.
  virtual void LineWritten(const QELDlgMultiList& list, int line) = 0;
  // `line` was removed; the lines below moved up by one.
  virtual void LineRemoved(const QELDlgMultiList& list, int line) = 0;
};

// A list of lines with several columns; each cell holds a text and an icon name. Lines count from 0.
class QELDlgMultiList : public QELDialog {
 public:
  QELDlgMultiList(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgMultiList() override;

  void SetColumnTitles(int count, const QELUnicodeString* titles);
  void SetColumnVisibility(int column, int visibility);
  void SetVisibleColumnCount(int count);
  void SetVisibleLineCount(int count);
  void SetColumnTextWidth(int column, int width);
  // Line -1 appends: setting columns 0 to n-1 in turn with line -1 fills one new line at the end.
  HRESULT SetColumnItem(int column, const QELUnicodeString& text, int line = -1, int flags = 0);
  HRESULT SetColumnItem(int column, const QELUnicodeString& text, const QELString& iconName, int line = -1,
                        int flags = 0);
  int GetLineCount() const;
  HRESULT GetColumnItem(int column, QELUnicodeString& text, int line) const;
  // Removes the line; the lines below move up by one.
  void ClearLine(int line);
  int GetSelectCount() const;
  // Fills `lines` with up to `capacity` selected lines, in list order. What it answers is the host's own
  // (how many it wrote): a caller of the contract takes the count from GetSelectCount.
  int GetSelect(int* lines, int capacity) const;
  int IsSelect(int line) const;
  // The line the contextual menu was opened on, or a negative value.
  int GetContextualLine() const;
  int GetSelectedColumn() const;
  // Opens in-place editing of a cell.
  void EditCell(int line, int column, int mode);
  QELNotification* GetListSelectNotification();
  QELNotification* GetListActivateNotification();
  QELNotification* GetListCellModifyNotification();

  // Host side: what the list shows.
  int GetColumnCount() const;
  QELUnicodeString GetColumnTitle(int column) const;
  // The visibility value given for a column, 1 when none was given.
  int GetColumnVisibility(int column) const;
  // The text width given for a column, 0 when none was given.
  int GetColumnTextWidth(int column) const;
  int GetVisibleColumnCount() const;
  int GetVisibleLineCount() const;
  HRESULT GetColumnIcon(int column, QELString& iconName, int line) const;
  // The cell open for in-place editing, or -1.
  int GetEditingLine() const;
  int GetEditingColumn() const;
  // The cell whose text the user changed last (during its cell-modify notification), or -1.
  int GetModifiedLine() const;
  int GetModifiedColumn() const;

  // Host side: what a person does to the list (the gesture driver sends the notifications).
  // Replaces the selection; fails and changes nothing when a line is out of range.
  HRESULT ReplaceSelection(const int* lines, int count);
  // A column of the list, or -1.
  HRESULT SetSelectedColumn(int column);
  // An existing line, or -1 when the contextual menu closes.
  HRESULT SetContextualLine(int line);
  // Writes the text into the cell open for editing and marks it as the modified cell.
  HRESULT ApplyCellEdit(const QELUnicodeString& text);
  // Closes in-place editing; the modified cell becomes -1.
  void CloseCellEdit();

  // Host side: the one observer of the lines (null: none); the list does not own it.
  void SetLineObserver(QELDlgListObserver* observer);

 private:
  struct Private;
  Private* d_;
};

class QELDlgContextualMenu : public QELDialog {
 public:
  QELDlgContextualMenu(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgContextualMenu() override;
};

class QELDlgPushItem : public QELDialog {
 public:
  QELDlgPushItem(QELDialog* parent, const QELString& name, QELDialogStyle style = 0);
  ~QELDlgPushItem() override;
  QELNotification* GetMenuIActivateNotification();

 private:
  QELNotification* activate_ = nullptr;
};

class QELApplicationFrame {
 public:
  static void SetBusyCursor();
  // Host side: how many times the busy cursor was asked for in this process.
  static int GetBusyCursorCount();
};
