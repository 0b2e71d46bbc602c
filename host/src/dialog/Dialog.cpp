// Widgets of the dialog tree: a parent holds its children and destroys them with itself.

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "DialogJournal.h"
#include "QELDialog.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

using qeldialog::Args;
using qeldialog::Hex;
using qeldialog::Name;
using qeldialog::Quoted;

namespace {

// Implements the widget tree and the state each widget stores. A widget belongs to its parent's
// child list, and the same parent is normally its father as a command, so ownership runs down the
// tree while notifications climb it; a window has a father but no parent widget. Calls the module
// makes are noted in the journal first, whereas the plain accessors the host uses for inspection
// are silent. Notifications are created on first request and owned by their widget.
void NoteConstruction(const char* operation, const QELCommand* father, const QELString& name,
                      QELDialogStyle style) {
  qeldialog::Note(operation, [&] { return std::string(Args(Name(father), Quoted(name), Hex(style))); });
}

// Resource files of one widget are few; a chain that never ends is a faulty override.
constexpr int kMaxResourceFiles = 64;

}  // namespace

struct QELDialog::Private {
  QELDialog* parent = nullptr;
  QELDialogStyle style = 0;
  // Each entry stands for one reference, given back in DestroyChildren; the constructor adds the
  // child without an AddRef of its own.
  std::vector<QELDialog*> children;
  QELUnicodeString title;
  // Tells whether SetTitle was ever called. An empty title still counts as none in GetVisibleText.
  bool titleSet = false;
  int sensitivity = 0;
  std::string icons[4];
  int iconFlags = 0;
  // Null until first asked for; then this widget holds one reference, released in the destructor.
  QELNotification* visibility = nullptr;
  GridConstraints grid;
  std::map<int, int> resizableColumns;
  std::map<int, int> resizableRows;
};

// The parent goes to the base as father too, so an unhandled notification climbs the same tree.
// The parent must outlive this call, since its child list is written here.
QELDialog::QELDialog(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELCommand(parent, name), d_(::new Private) {
  d_->parent = parent;
  d_->style = style;
  qelhost::SetLabel(this, name.CastToCharPtr());
  if (parent) parent->d_->children.push_back(this);
}

QELDialog::~QELDialog() {
  // Children go first, while this widget's own data still exists.
  DestroyChildren();
  if (d_->parent) {
    auto& siblings = d_->parent->d_->children;
    // Found only when the widget dies by some other way than its parent's DestroyChildren, which
    // unlinks it beforehand. Without this erase the parent would keep a dangling pointer and
    // release it later.
    auto pos = std::find(siblings.begin(), siblings.end(), this);
    if (pos != siblings.end()) siblings.erase(pos);
    d_->parent = nullptr;
  }
  if (d_->visibility) d_->visibility->Release();
  ::delete d_;
  d_ = nullptr;
}

// Empties the list from the back, so children A, B, C go as C, B, A. The list is read afresh on
// each turn and the child is taken out before its release, so a destructor that changes the list
// does not upset the loop. The widget itself stays usable, which is how a menu is emptied and
// filled again.
void QELDialog::DestroyChildren() {
  while (!d_->children.empty()) {
    QELDialog* child = d_->children.back();
    d_->children.pop_back();
    // A child kept alive by someone else's reference leaves the tree for good.
    child->d_->parent = nullptr;
    child->SetFather(nullptr);
    // Drops the bindings the child holds as receiver, so a surviving child runs no more callbacks.
    // Bindings that others hold on it are not touched here.
    child->DropBindings();
    child->Release();
  }
}

void QELDialog::SetTitle(const QELUnicodeString& title) {
  qeldialog::Note("QELDialog::SetTitle",
                  [&] { return std::string(Args(Name(this), Quoted(title.ConvertToChar()))); });
  d_->title = title;
  d_->titleSet = true;
}

const QELUnicodeString& QELDialog::GetTitle() const {
  qeldialog::Note("QELDialog::GetTitle", [&] { return std::string(Name(this)); });
  return d_->title;
}

// Starts at the widget itself, so a window returns itself. Only parent widgets are followed, not
// fathers; a widget detached from its tree gets null.
QELDlgWindow* QELDialog::GetFatherWindow() const {
  qeldialog::Note("QELDialog::GetFatherWindow", [&] { return std::string(Name(this)); });
  for (const QELDialog* dialog = this; dialog; dialog = dialog->d_->parent) {
    if (auto* window = dynamic_cast<const QELDlgWindow*>(dialog)) return const_cast<QELDlgWindow*>(window);
  }
  return nullptr;
}

void QELDialog::SetSensitivity(int sensitivity) {
  qeldialog::Note("QELDialog::SetSensitivity",
                  [&] { return std::string(Args(Name(this), std::to_string(sensitivity))); });
  d_->sensitivity = sensitivity;
}

int QELDialog::GetSensitivity() const {
  qeldialog::Note("QELDialog::GetSensitivity", [&] { return std::string(Name(this)); });
  return d_->sensitivity;
}

void QELDialog::SetIconName(const char* normal, const char* selected, const char* focused,
                            const char* disabled, int flags) {
  qeldialog::Note("QELDialog::SetIconName", [&] {
    return std::string(Args(Name(this), Quoted(normal), Quoted(selected), Quoted(focused), Quoted(disabled),
                            std::to_string(flags)));
  });
  // The order fixes the indexes of the indexed GetIconName: 0 normal, 1 selected, 2 focused, 3
  // disabled. Null names are stored as empty strings.
  const char* names[4] = {normal, selected, focused, disabled};
  for (int i = 0; i < 4; ++i) d_->icons[i] = names[i] ? names[i] : "";
  d_->iconFlags = flags;
}

const char* QELDialog::GetIconName() const {
  qeldialog::Note("QELDialog::GetIconName", [&] { return std::string(Name(this)); });
  // Points into the stored string, so it is valid only until the next SetIconName or the widget's
  // end.
  return d_->icons[0].c_str();
}

// Returns the same object on each call, which matters because bindings match notifications by
// address. The caller gets no reference of its own.
QELNotification* QELDialog::GetVisibilityNotification() {
  qeldialog::Note("QELDialog::GetVisibilityNotification", [&] { return std::string(Name(this)); });
  if (!d_->visibility) {
    // Creating the notification is the host's doing, so its constructor must not add a journal
    // entry.
    qeldialog::Quiet quiet;
    d_->visibility = ::new QELNotification(0);
    qelhost::SetLabel(d_->visibility, std::string(GetName().CastToCharPtr()) + ".Visibility");
  }
  return d_->visibility;
}

void QELDialog::SetGridConstraints(int row, int column, int rowSpan, int columnSpan, int flags) {
  qeldialog::Note("QELDialog::SetGridConstraints", [&] {
    return std::string(Args(Name(this), std::to_string(row), std::to_string(column), std::to_string(rowSpan),
                            std::to_string(columnSpan), std::to_string(flags)));
  });
  d_->grid = GridConstraints{true, row, column, rowSpan, columnSpan, flags};
}

void QELDialog::SetGridColumnResizable(int column, int resizable) {
  qeldialog::Note("QELDialog::SetGridColumnResizable", [&] {
    return std::string(Args(Name(this), std::to_string(column), std::to_string(resizable)));
  });
  d_->resizableColumns[column] = resizable;
}

void QELDialog::SetGridRowResizable(int row, int resizable) {
  qeldialog::Note("QELDialog::SetGridRowResizable", [&] {
    return std::string(Args(Name(this), std::to_string(row), std::to_string(resizable)));
  });
  d_->resizableRows[row] = resizable;
}

const char* QELDialog::GetResourceFilename(int index) const {
  qeldialog::Note("QELDialog::GetResourceFilename",
                  [&] { return std::string(Args(Name(this), std::to_string(index))); });
  // Callers count up from index 0 until null ends the list; an override has to keep that ending.
  return index == 0 ? "QELDialog" : nullptr;
}

QELDialog* QELDialog::GetParent() const {
  return d_->parent;
}

QELDialogStyle QELDialog::GetStyle() const {
  return d_->style;
}

// Tries the title, then resource texts, then the name. For a widget "Ok" on a page "Main", the key
// "Ok.Title" is looked up in the files of "Ok", then under the same key in those of "Main" and
// further up; if none has it, the text is "Ok".
QELUnicodeString QELDialog::GetVisibleText() const {
  // The host asks this, not the module: the resource file queries stay out of the journal.
  qeldialog::Quiet quiet;
  if (d_->titleSet && d_->title.GetLengthInChar() > 0) return d_->title;
  const std::string key = std::string(GetName().CastToCharPtr()) + ".Title";
  for (const QELDialog* dialog = this; dialog; dialog = dialog->d_->parent) {
    for (int index = 0; index < kMaxResourceFiles; ++index) {
      const char* file = dialog->GetResourceFilename(index);
      // Null ends this widget's files only; the search goes on with the parent.
      if (!file) break;
      if (const std::string* text = qelhost::FindResourceText(file, key))
        return QELUnicodeString(text->c_str());
    }
  }
  return QELUnicodeString(GetName().CastToCharPtr());
}

int QELDialog::GetChildCount() const {
  return static_cast<int>(d_->children.size());
}

// The pointer is borrowed, and a child's index shifts when an earlier sibling leaves.
QELDialog* QELDialog::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return d_->children[static_cast<std::size_t>(index)];
}

const char* QELDialog::GetIconName(int which) const {
  if (which < 0 || which > 3) return "";
  return d_->icons[which].c_str();
}

int QELDialog::GetIconFlags() const {
  return d_->iconFlags;
}

QELDialog::GridConstraints QELDialog::GetGridConstraints() const {
  return d_->grid;
}

// A column never set reads as 0, the same as one set to 0.
int QELDialog::GetGridColumnResizable(int column) const {
  auto it = d_->resizableColumns.find(column);
  return it == d_->resizableColumns.end() ? 0 : it->second;
}

int QELDialog::GetGridRowResizable(int row) const {
  auto it = d_->resizableRows.find(row);
  return it == d_->resizableRows.end() ? 0 : it->second;
}

// ---- Containers and menus ------------------------------------------------------------------------------

QELDlgWindow::QELDlgWindow(QELCommand* father, const QELString& name, QELDialogStyle style)
    : QELDialog(nullptr, name, style) {
  // A top window has no parent widget; its father is the command it belongs to.
  SetFather(father);
  // Being in no child list, the window is not destroyed along with its father; the father's end
  // only clears the link.
  NoteConstruction("QELDlgWindow::QELDlgWindow", father, name, style);
}

QELDlgWindow::~QELDlgWindow() = default;

QELDlgTabPage::QELDlgTabPage(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDialog(parent, name, style) {
  NoteConstruction("QELDlgTabPage::QELDlgTabPage", parent, name, style);
}

QELDlgTabPage::~QELDlgTabPage() = default;

QELDlgFrame::QELDlgFrame(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDialog(parent, name, style) {
  NoteConstruction("QELDlgFrame::QELDlgFrame", parent, name, style);
}

QELDlgFrame::~QELDlgFrame() = default;

QELDlgContextualMenu::QELDlgContextualMenu(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDialog(parent, name, style) {
  NoteConstruction("QELDlgContextualMenu::QELDlgContextualMenu", parent, name, style);
}

QELDlgContextualMenu::~QELDlgContextualMenu() = default;

QELDlgPushItem::QELDlgPushItem(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDialog(parent, name, style) {
  NoteConstruction("QELDlgPushItem::QELDlgPushItem", parent, name, style);
}

// Releases only its own notification; the base destructor, which runs afterwards, handles the
// visibility one and the tree links.
QELDlgPushItem::~QELDlgPushItem() {
  if (activate_) activate_->Release();
  activate_ = nullptr;
}

// Created on first request and then kept, for the same reasons as the visibility notification.
QELNotification* QELDlgPushItem::GetMenuIActivateNotification() {
  qeldialog::Note("QELDlgPushItem::GetMenuIActivateNotification", [&] { return std::string(Name(this)); });
  if (!activate_) {
    qeldialog::Quiet quiet;
    activate_ = ::new QELNotification(0);
    qelhost::SetLabel(activate_, std::string(GetName().CastToCharPtr()) + ".MenuActivate");
  }
  return activate_;
}

// ---- Application frame -----------------------------------------------------------------------------------

namespace {
std::atomic<int> busyCursorCount{0};
}

void QELApplicationFrame::SetBusyCursor() {
  qeldialog::Note("QELApplicationFrame::SetBusyCursor");
  ++busyCursorCount;
}

// A running total for the whole process: to count the calls in a stretch of code, compare two
// readings.
int QELApplicationFrame::GetBusyCursorCount() {
  return busyCursorCount.load();
}
