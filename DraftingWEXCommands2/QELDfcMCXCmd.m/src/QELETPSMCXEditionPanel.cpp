#include "QELETPSMCXEditionPanel.h"

#include <algorithm>
#include <new>

#include "QELAnnotation.h"
#include "QELCleaner.h"
#include "QELConnection.h"
#include "QELDataVersion.h"
#include "QELDiagnostics.h"
#include "QELDialogEngine.h"
#include "QELMsgCatalog.h"
#include "QELTPSMCXAssertion.h"
#include "QELTPSMCXCmdServices.h"
#include "QELTPSMCXEditionNotif.h"

namespace {

const char* const kPanelCatalog = "QELETPSMCXEditionPanel";
const char* const kPanelResourceFile = "QELETPSMCXEditionPanel";
const char* const kGenerateVariable = "TPSMCXEditionPanelGenerate";

constexpr QELDialogStyle kListStyle = 0x40000;
constexpr QELDialogStyle kMenuStyle = 0x20000;
constexpr int kGridFlags = 30;
constexpr int kCellFlags = 64;
constexpr int kAppendLine = -1;
constexpr int kTypeColumn = 1;
constexpr int kNameColumn = 2;
constexpr int kLinkColumn = 3;

QELUnicodeString PanelMessage(const char* key) {
  return QELMsgCatalog::BuildMessage(kPanelCatalog, key, nullptr, 0, QELUnicodeString(), nullptr);
}

// Column 2 holds the annotation's name on an annotation line and nothing on a geometry line.
bool HasName(QELDlgMultiList* list, int line) {
  QELUnicodeString text;
  list->GetColumnItem(kNameColumn, text, line);
  return text.GetLengthInChar() != 0;
}

// The annotation at a line (position line + 1), borrowed; null for a geometry line or a line outside
// the row model.
QELBaseUnknown* AnnotationAt(const QELRawCollPV& lineTPS, int line) {
  if (line < 0 || line >= lineTPS.Size()) return nullptr;
  return static_cast<QELBaseUnknown*>(lineTPS[line + 1]);
}

QELIMSXBase* ElementAt(const QELListPtrQELIMSXBase& lineMSX, int line) {
  if (line < 0 || line >= lineMSX.Size()) return nullptr;
  return lineMSX.At(line + 1);
}

bool IsTaken(QELBaseUnknown* const* payload, int count, const QELBaseUnknown* annotation) {
  if (!annotation) return false;
  for (int i = 0; i < count; ++i)
    if (payload[i] == annotation) return true;
  return false;
}

// The selected lines, as many as GetSelectCount gives, in the list's order (null and 0 without a
// selection); a slot the list leaves unwritten holds -1, no line. False, after a report, when there is
// no memory for them.
bool SelectedLines(QELDlgMultiList* list, int*& lines, int& count) {
  lines = nullptr;
  count = list->GetSelectCount();
  if (count <= 0) {
    count = 0;
    return true;
  }
  lines = new (std::nothrow) int[static_cast<unsigned>(count)];
  if (!lines) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    count = 0;
    return false;
  }
  std::fill_n(lines, count, -1);
  list->GetSelect(lines, count);
  return true;
}

// The first line of the group of a line, as GetTPSGroupRange finds it (the nearest named line at or
// above it, -1 when there is none), for the lines of one selection. Lines asked in ascending order (the
// list's order) go up only to the line asked before, so a selection reads each line of the list once,
// however long its groups are.
class GroupFirstLines {
 public:
  explicit GroupFirstLines(QELDlgMultiList* list) : list_(list), lineCount_(list->GetLineCount()) {}

  // False for a line outside the list.
  bool Find(int line, int& first) {
    if (line < 0 || line >= lineCount_) return false;
    const int floor = line >= known_ ? known_ : -1;
    first = line >= known_ ? knownFirst_ : -1;
    for (int up = line; up > floor; --up) {
      if (HasName(list_, up)) {
        first = up;
        break;
      }
    }
    known_ = line;
    knownFirst_ = first;
    return true;
  }

 private:
  QELDlgMultiList* list_;
  int lineCount_;
  int known_ = -1;       // the last line asked, -1 before the first
  int knownFirst_ = -1;  // the first line of its group
};

}  // namespace

void GetChosenLines(QELDlgMultiList* list, int*& lines, int& count) {
  lines = nullptr;
  count = 0;
  if (!list) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return;
  }
  int* selection = nullptr;
  int selected = 0;
  if (!SelectedLines(list, selection, selected)) return;
  const int contextual = list->GetContextualLine();

  if (selected > 0) {
    if (list->IsSelect(contextual) != 0 || contextual < 0) {
      lines = selection;
      count = selected;
      return;
    }
    int* chosen = new (std::nothrow) int[static_cast<unsigned>(selected) + 1];
    if (!chosen) {
      QELTPSMCX_ASSERT_NULL_POINTER();
      delete[] selection;
      return;
    }
    for (int i = 0; i < selected; ++i) chosen[i] = selection[i];
    chosen[selected] = contextual;
    delete[] selection;
    lines = chosen;
    count = selected + 1;
    return;
  }

  delete[] selection;
  if (contextual >= 0) {
    lines = new (std::nothrow) int[1];
    if (!lines) {
      QELTPSMCX_ASSERT_NULL_POINTER();
      return;
    }
    lines[0] = contextual;
    count = 1;
  }
}

QELETPSMCXEditionPanel::QELETPSMCXEditionPanel(QELDialog* parent, const QELString& name, QELDialogStyle style)
    : QELDlgFrame(parent, name, style), tpsList(nullptr), lineTPS(0), lineMSX(0), contextualMenu(nullptr) {
  editNotif = new QELTPSMCXEditionEditNotif();
  generateNotif = new QELTPSMCXEditionGenerateNotif();
  removeNotif = new QELTPSMCXEditionRemoveNotif();
  versionServices = nullptr;
  CreateQELITTRSVersionningServices(&versionServices);
}

QELETPSMCXEditionPanel::~QELETPSMCXEditionPanel() {
  // The widgets belong to the dialog tree, which destroys them after this frame.
  tpsList = nullptr;
  contextualMenu = nullptr;

  // A receiver may still hold a payload of this send; the notifications outlive the current dispatch.
  if (editNotif) QELCleaner::DeleteOnTransactionEnd(editNotif);
  editNotif = nullptr;
  if (generateNotif) QELCleaner::DeleteOnTransactionEnd(generateNotif);
  generateNotif = nullptr;
  if (removeNotif) QELCleaner::DeleteOnTransactionEnd(removeNotif);
  removeNotif = nullptr;

  for (int position = 1; position <= lineTPS.Size(); ++position) {
    if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS[position])) annotation->Release();
  }
  for (int position = 1; position <= lineMSX.Size(); ++position) {
    if (QELIMSXBase* element = lineMSX.At(position)) element->Release();
  }
  if (versionServices) {
    versionServices->Release();
    versionServices = nullptr;
  }
}

HRESULT QELETPSMCXEditionPanel::Build() {
  SetGridConstraints(0, 0, 1, 1, kGridFlags);
  SetGridColumnResizable(0, 1);
  SetGridRowResizable(0, 1);

  tpsList = new QELDlgMultiList(this, "TPSList", kListStyle);
  if (!tpsList) {
    // Without its list the panel stays empty: every row operation refuses.
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  const QELUnicodeString titles[4] = {
      QELUnicodeString(" "),
      PanelMessage("TPSList.ColumnTypeIdent"),
      PanelMessage("TPSList.ColumnNameIdent"),
      PanelMessage("TPSList.ColumnLinkIdent"),
  };
  tpsList->SetColumnTitles(4, titles);
  tpsList->SetColumnVisibility(0, 4);
  tpsList->SetVisibleColumnCount(3);
  tpsList->SetVisibleLineCount(6);
  tpsList->SetGridConstraints(0, 0, 1, 1, kGridFlags);
  tpsList->SetColumnTextWidth(kTypeColumn, 3);
  tpsList->SetColumnTextWidth(kNameColumn, 9);
  tpsList->SetColumnTextWidth(kLinkColumn, 9);

  contextualMenu = new QELDlgContextualMenu(tpsList, "ContextualMenu", kMenuStyle);
  if (contextualMenu) {
    AddAnalyseNotificationCB(contextualMenu, contextualMenu->GetVisibilityNotification(),
                             &QELETPSMCXEditionPanel::OnMenuVisibility, nullptr);
  } else {
    QELTPSMCX_ASSERT_NULL_POINTER();
  }
  AddAnalyseNotificationCB(tpsList, tpsList->GetListSelectNotification(),
                           &QELETPSMCXEditionPanel::OnListSelect, nullptr);
  AddAnalyseNotificationCB(tpsList, tpsList->GetListActivateNotification(),
                           &QELETPSMCXEditionPanel::OnListActivate, nullptr);
  AddAnalyseNotificationCB(tpsList, tpsList->GetListCellModifyNotification(),
                           &QELETPSMCXEditionPanel::OnCellModify, nullptr);
  return contextualMenu ? S_OK : E_UNEXPECTED;
}

const char* QELETPSMCXEditionPanel::GetResourceFilename(int index) const {
  if (index <= 0) return kPanelResourceFile;
  return QELDialog::GetResourceFilename(index - 1);
}

// ---- Row model
// ---------------------------------------------------------------------------------------------

HRESULT QELETPSMCXEditionPanel::AddTPSGroup(QELBaseUnknown* annotation, const QELString& iconName,
                                            const QELUnicodeString& name) {
  if (!tpsList) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  if (!versionServices) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  if (!annotation) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  static const QELUnicodeString emptyText;

  int version = 0;
  versionServices->GetTTRSVersion(annotation, &version, 0);
  const bool current = version >= QELTTRSCurrentVersion;

  QELListPtrQELIMSXBase elements(0);
  QELIMAXBase* lastAggregate = nullptr;
  if (current) CollectTPSElements(QELBaseUnknown_var(annotation), elements, lastAggregate);

  int jointType = 0;
  if (lastAggregate) lastAggregate->GetJointType(&jointType);
  QELString jointIcon;
  GetJointIconName(jointType, jointIcon);

  const int elementCount = elements.Size();

  tpsList->SetColumnItem(0, emptyText, kAppendLine, kCellFlags);
  tpsList->SetColumnItem(kTypeColumn, emptyText, iconName, kAppendLine, kCellFlags);
  tpsList->SetColumnItem(kNameColumn, name, kAppendLine, kCellFlags);
  if (current) {
    tpsList->SetColumnItem(kLinkColumn, emptyText, jointIcon, kAppendLine, kCellFlags);
  } else {
    tpsList->SetColumnItem(kLinkColumn, PanelMessage("BadVersion"), kAppendLine, kCellFlags);
  }
  lineTPS.Append(annotation);
  annotation->AddRef();
  lineMSX.Append(nullptr);

  for (int position = 1; position <= elementCount; ++position) {
    QELString elementIcon;
    QELUnicodeString elementName;
    QELIMSXBase* element = elements.At(position);
    GetMSXRowContent(element, elementIcon, elementName);
    tpsList->SetColumnItem(0, emptyText, kAppendLine, kCellFlags);
    tpsList->SetColumnItem(kTypeColumn, emptyText, QELString(""), kAppendLine, kCellFlags);
    tpsList->SetColumnItem(kNameColumn, emptyText, kAppendLine, kCellFlags);
    tpsList->SetColumnItem(kLinkColumn, elementName, elementIcon, kAppendLine, kCellFlags);
    // The line takes over the reference the gathering handed out.
    lineTPS.Append(nullptr);
    lineMSX.Append(element);
  }
  if (lastAggregate) lastAggregate->Release();

  const int lineCount = tpsList->GetLineCount();
  if (lineCount != lineTPS.Size()) {
    QELTPSMCX_ASSERT_FALSE_CONDITION();
    return E_UNEXPECTED;
  }
  if (lineCount != lineMSX.Size()) {
    QELTPSMCX_ASSERT_FALSE_CONDITION();
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT QELETPSMCXEditionPanel::GetMSXRowContent(QELIMSXBase* element, QELString& iconName,
                                                 QELUnicodeString& displayName) {
  if (!element) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  int jointType = 0;
  element->GetJointType(&jointType);
  GetJointIconName(jointType, iconName);
  GetMSXElementName(element, displayName);
  return S_OK;
}

HRESULT QELETPSMCXEditionPanel::GetJointIconName(int jointType, QELString& iconName) {
  switch (jointType) {
    case 1:
      iconName = "I_McxSpherical";
      break;
    case 2:
      iconName = "I_McxCylindrical";
      break;
    case 3:
      iconName = "I_McxPlanar";
      break;
    case 4:
      iconName = "I_McxPrismatic";
      break;
    case 5:
      iconName = "I_McxRevolute";
      break;
    default:
      iconName = "I_Complex";
      break;
  }
  return S_OK;
}

// ---- Interactions
// ------------------------------------------------------------------------------------------

HRESULT QELETPSMCXEditionPanel::GetTPSGroupRange(int line, int& first, int& last) {
  if (!tpsList) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  const int lineCount = tpsList->GetLineCount();
  if (line < 0 || line >= lineCount) return 1;

  // A line whose name is empty joins the group above; at the top of the list it has none (first -1).
  first = -1;
  for (int up = line; up >= 0; --up) {
    if (HasName(tpsList, up)) {
      first = up;
      break;
    }
  }
  last = lineCount - 1;
  for (int down = line + 1; down < lineCount; ++down) {
    if (HasName(tpsList, down)) {
      last = down - 1;
      break;
    }
  }
  return S_OK;
}

HRESULT QELETPSMCXEditionPanel::RemoveTPSGroup(int line) {
  int first = -1;
  int last = -1;
  if (GetTPSGroupRange(line, first, last) != S_OK) return 1;

  const int lineCount = tpsList->GetLineCount();
  if (lineCount != lineTPS.Size() || lineCount != lineMSX.Size()) {
    QELTPSMCX_ASSERT_FALSE_CONDITION();
    return E_UNEXPECTED;
  }
  // Lines above the first named line still belong to the list: they go with the group from line 0.
  const int top = first < 0 ? 0 : first;
  // The line open for editing follows the lines below the group up, and is lost with the group.
  if (editLine > last) {
    editLine -= last - top + 1;
  } else if (editLine >= top) {
    editLine = -1;
  }
  for (int current = last; current >= top; --current) {
    tpsList->ClearLine(current);
    if (QELIMSXBase* element = lineMSX.At(current + 1)) element->Release();
    lineMSX.RemovePosition(current + 1);
    if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS[current + 1])) annotation->Release();
    lineTPS.RemovePosition(current + 1);
  }
  return S_OK;
}

void QELETPSMCXEditionPanel::SendEditionNotification(QELTPSMCXEditionNotif* notification) {
  if (!notification) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return;
  }
  if (!tpsList || tpsList->GetLineCount() != lineTPS.Size()) {
    QELTPSMCX_ASSERT_FALSE_CONDITION();
    return;
  }
  if (tpsList->GetLineCount() != lineMSX.Size()) {
    QELTPSMCX_ASSERT_FALSE_CONDITION();
    return;
  }

  int* chosen = nullptr;
  int chosenCount = 0;
  GetChosenLines(tpsList, chosen, chosenCount);

  auto** payload = new (std::nothrow) QELBaseUnknown*[static_cast<unsigned>(chosenCount)];
  if (!payload) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    delete[] chosen;
    return;
  }
  QELRawCollint annotationLines(0);
  int taken = 0;
  for (int i = 0; i < chosenCount; ++i) {
    // The contextual line is the list's own; it is read only where the row model has it.
    QELBaseUnknown* annotation = AnnotationAt(lineTPS, chosen[i]);
    if (!annotation) continue;
    payload[taken++] = annotation;
    annotation->AddRef();
    annotationLines.Append(chosen[i]);
  }

  if (notification->IsAKindOf(QELTPSMCXEditionRemoveNotif::ClassName())) {
    // From the bottom up, so that the lines still to be removed keep their numbers.
    annotationLines.QuickSort();
    // An unnamed annotation line belongs to the group above it, which then leaves with it: a line
    // that no longer shows the annotation taken from it shows a group nobody chose.
    const int lineCount = annotationLines.Size();
    auto** shown = new (std::nothrow) QELBaseUnknown*[static_cast<unsigned>(lineCount)];
    if (!shown) QELTPSMCX_ASSERT_NULL_POINTER();
    for (int position = 1; shown && position <= lineCount; ++position)
      shown[position - 1] = AnnotationAt(lineTPS, annotationLines[position]);
    for (int position = lineCount; position >= 1; --position) {
      const int line = annotationLines[position];
      QELBaseUnknown* now = AnnotationAt(lineTPS, line);
      if (shown ? now != shown[position - 1] : !IsTaken(payload, taken, now)) continue;
      RemoveTPSGroup(line);
    }
    delete[] shown;
  }
  delete[] chosen;

  notification->ReplaceTPS(payload, taken);

  if (QELCommand* father = GetFather()) {
    SendNotification(father, notification);
  } else {
    QELTPSMCX_ASSERT_NULL_POINTER();
  }
}

HRESULT QELETPSMCXEditionPanel::SetHighlightEditor(QELDialogAgent* agent) {
  if (!agent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  highlight.SetEditor(agent->GetEditor());
  return S_OK;
}

void QELETPSMCXEditionPanel::OnMenuVisibility(QELCommand*, QELNotification*, QELCommandClientData) {
  if (!tpsList || !contextualMenu) return;
  const int contextual = tpsList->GetContextualLine();
  if (contextual < 0) return;
  if (!HasName(tpsList, contextual)) return;

  if (auto* remove = new QELDlgPushItem(contextualMenu, "TPSMCXEditionRemove", 0)) {
    AddAnalyseNotificationCB(remove, remove->GetMenuIActivateNotification(),
                             &QELETPSMCXEditionPanel::OnRemove, nullptr);
  } else {
    QELTPSMCX_ASSERT_NULL_POINTER();
  }
  if (QELGetEnv(kGenerateVariable)) {
    if (auto* generate = new QELDlgPushItem(contextualMenu, "TPSMCXEditionGenerate", 0)) {
      generate->SetIconName("I_GenerateDimensions", "", "", "", 0);
      AddAnalyseNotificationCB(generate, generate->GetMenuIActivateNotification(),
                               &QELETPSMCXEditionPanel::OnGenerate, nullptr);
    } else {
      QELTPSMCX_ASSERT_NULL_POINTER();
    }
  }
}

void QELETPSMCXEditionPanel::OnRemove(QELCommand*, QELNotification*, QELCommandClientData) {
  highlight.ClearHighlight();
  SendEditionNotification(removeNotif);
}

void QELETPSMCXEditionPanel::OnGenerate(QELCommand*, QELNotification*, QELCommandClientData) {
  SendEditionNotification(generateNotif);
}

void QELETPSMCXEditionPanel::OnListActivate(QELCommand*, QELNotification*, QELCommandClientData) {
  if (!tpsList) return;
  int* lines = nullptr;
  int count = 0;
  if (!SelectedLines(tpsList, lines, count) || count == 0) return;
  for (int i = 0; i < count; ++i) {
    if (lines[i] < 0 || !HasName(tpsList, lines[i])) continue;
    if (tpsList->GetSelectedColumn() == kNameColumn) {
      tpsList->EditCell(lines[i], kNameColumn, 1);
      // Each opening replaces the one before: the last line opened is the one being edited.
      editLine = lines[i];
    } else {
      SendEditionNotification(editNotif);
    }
  }
  delete[] lines;
}

void QELETPSMCXEditionPanel::OnCellModify(QELCommand*, QELNotification*, QELCommandClientData) {
  if (!tpsList) return;
  // The cell being committed is the one this panel opened for editing; the first selected line stands in
  // for it when none was opened.
  int line = editLine;
  if (line < 0) {
    line = -1;
    tpsList->GetSelect(&line, 1);
  }
  if (line < 0) return;

  QELUnicodeString text;
  // A cell that cannot be read must not blank the annotation's name.
  if (FAILED(tpsList->GetColumnItem(kNameColumn, text, line))) return;

  QELISpecAttrAccess_var access;
  access = AnnotationAt(lineTPS, line);
  if (!access) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    return;
  }
  if (QELISpecAttrKey* key = access->LookupKey("Name")) {
    access->WriteString(key, text, 0);
    key->Release();
  }
}

HRESULT QELETPSMCXEditionPanel::OnListSelect(QELCommand*, QELNotification*, QELCommandClientData) {
  highlight.ClearHighlight();
  if (tpsList) {
    int* lines = nullptr;
    int count = 0;
    SelectedLines(tpsList, lines, count);
    // The group of every geometry line of the selection, found in one walk up the list.
    GroupFirstLines groups(tpsList);
    for (int i = 0; i < count; ++i) {
      const int line = lines[i];
      if (QELBaseUnknown* annotation = AnnotationAt(lineTPS, line)) {
        QELIWEXMCXTPS_var tps;
        tps = annotation;
        highlight.AddTPS(tps.GetTyped(), nullptr);
      } else if (QELIMSXBase* element = ElementAt(lineMSX, line)) {
        int first = -1;
        QELIWEXMCXTPS_var tps;
        // A geometry line with no named line above it has no group annotation to go with.
        if (groups.Find(line, first) && first >= 0) tps = AnnotationAt(lineTPS, first);
        highlight.AddTPS(tps.GetTyped(), element);
      }
    }
    delete[] lines;
  }
  return highlight.Highlight();
}
