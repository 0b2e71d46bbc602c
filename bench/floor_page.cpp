// The floor of the page: an extension whose panel, state graph, rows and highlight are made of host calls.
#include "floor_page.h"

#include <algorithm>
#include <new>
#include <vector>

#include "QELAnnotation.h"
#include "QELCleaner.h"
#include "QELCollections.h"
#include "QELConnection.h"
#include "QELDataVersion.h"
#include "QELDiagnostics.h"
#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELGeometryKinds.h"
#include "QELHighlight.h"
#include "QELIMcxAssemblyUIExtend.h"
#include "QELMetaClass.h"
#include "QELMsgCatalog.h"
#include "QELPathElement.h"
#include "QELProduct.h"
#include "floor_reads.h"
#include "floors.h"

namespace bench {
namespace {

using namespace reads;  // NOLINT(google-build-using-namespace): the page's reads, made for it

// Catalog of the tab page's title and the two states' messages; the panel's catalog below has the
// column titles and the text for an outdated annotation.
constexpr const char* kDialogCatalog = "QELETPSMCXEditionDlg";
constexpr const char* kPanelCatalog = "QELETPSMCXEditionPanel";

// Attaches the agent to `state` and returns it with the creator's reference, which the extension
// gives back in its destructor. `arm` makes it ready at once; an agent made without it is armed by
// its first action.
QELDialogAgent* MakeAgent(const char* name, QELDialogState* state, bool arm) {
  auto* agent = new QELDialogAgent(name, 0, 3);
  state->AttachAgent(agent);
  if (arm) agent->InitializeAcquisition();
  return agent;
}

// Adds a transition taken when `agent` has its output set, and runs `function` with `data` on the
// way. The functions passed here are static, so `data` carries the extension.
void Then(QELStateCommand& command, QELDialogState* from, QELDialogState* to, QELDialogAgent* agent,
          QELActionFunction function, void* data) {
  QELDiaAction* action = command.Action(function, nullptr, nullptr, data);
  command.AddStateTransition(from, to, command.IsOutputSetCondition(agent), action);
}

// Clearing the pointer after the release makes a second call on the same member do nothing, and a
// null member is accepted.
template <class T>
void Drop(T*& member) {
  if (member) member->Release();
  member = nullptr;
}

// The notification that carries the chosen annotations to the state graph, one reference each; agents
// accept it by its class, as they accept the page's.
class Payload : public QELNotification {
 public:
  // Gives back the references of the last send, if any.
  ~Payload() override { Replace({}); }
  // Takes over one reference per entry, so the caller must have added it. The previous annotations
  // are released first, last to first, and the pointers got from Annotations before this call are
  // no longer backed by the payload.
  void Replace(std::vector<QELBaseUnknown*> annotations) {
    for (auto it = annotations_.rbegin(); it != annotations_.rend(); ++it) (*it)->Release();
    annotations_ = std::move(annotations);
  }
  const std::vector<QELBaseUnknown*>& Annotations() const { return annotations_; }

 private:
  std::vector<QELBaseUnknown*> annotations_;
};

// The name is a template argument, so each notification becomes a class of its own with its own
// metaclass. The argument must be an array with static storage, as the constants below are.
template <const char* kName>
class PayloadOf : public Payload {
 public:
  // Looked up on the first call and kept for the rest of the process.
  static QELMetaClass* MetaObject() {
    static QELMetaClass* const metaclass =
        fct_RetrieveMetaObject(kName, QELTypeOfClassImplementation, QELNotification::MetaObject(), "QELNull",
                               "Bench", sizeof(PayloadOf));
    return metaclass;
  }
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }
};

// The same constant names the metaclass and is given to AcceptOnNotify, so sender and agent cannot
// drift apart.
constexpr char kEditNotification[] = "QELBenchFloorEditNotif";
constexpr char kGenerateNotification[] = "QELBenchFloorGenerateNotif";
constexpr char kRemoveNotification[] = "QELBenchFloorRemoveNotif";

// The filter of the part a generation goes into; it keeps the connection, as the page's does.
class PartFilter : public QELAcquisitionFilter {
 public:
  // Owns the reference that SetMCXContext adds for the filter, apart from the extension's own.
  ~PartFilter() override { Drop(connection); }
  QELIMCXConnection* connection = nullptr;
};

// The panel: the list of four columns, its contextual menu, the rows' mirrors and the highlight.
class Panel : public QELDlgFrame {
 public:
  // The editor may be null here: BuildTabPage makes the panel before the state graph exists, and
  // SetEditor supplies the editor later.
  Panel(QELDialog* parent, QELFrmEditor* editor)
      : QELDlgFrame(parent, "FatherFrame", 0xC0001),
        editor_(editor),
        lineTPS_(0),
        lineMSX_(0),
        tpsPaths_(0),
        elements_(0),
        shown_(0) {
    editNotification = new PayloadOf<kEditNotification>();
    generateNotification = new PayloadOf<kGenerateNotification>();
    removeNotification = new PayloadOf<kRemoveNotification>();
    CreateQELITTRSVersionningServices(&versions_);
  }

  ~Panel() override {
    // A receiver may still hold a payload of this send: the notifications outlive the dispatch.
    QELCleaner::DeleteOnTransactionEnd(editNotification);
    QELCleaner::DeleteOnTransactionEnd(generateNotification);
    QELCleaner::DeleteOnTransactionEnd(removeNotification);
    // The host's collections count from 1. Each position is null in one of the two mirrors, hence
    // the tests.
    for (int position = 1; position <= lineTPS_.Size(); ++position)
      if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS_[position])) annotation->Release();
    for (int position = 1; position <= lineMSX_.Size(); ++position)
      if (QELIMSXBase* element = lineMSX_.At(position)) element->Release();
    Drop(versions_);
    // The collections are members and still exist here; they are destroyed after this body.
    // Without an editor the call returns at once.
    ClearHighlight();
  }

  void Build() {
    SetGridConstraints(0, 0, 1, 1, 30);
    SetGridColumnResizable(0, 1);
    SetGridRowResizable(0, 1);
    list_ = new QELDlgMultiList(this, "TPSList", 0x40000);
    // Four titles for columns 0 to 3, the first of them blank. AddGroup fills the same four on
    // each line.
    const QELUnicodeString titles[4] = {
        QELUnicodeString(" "), Message(kPanelCatalog, "TPSList.ColumnTypeIdent"),
        Message(kPanelCatalog, "TPSList.ColumnNameIdent"), Message(kPanelCatalog, "TPSList.ColumnLinkIdent")};
    list_->SetColumnTitles(4, titles);
    list_->SetColumnVisibility(0, 4);
    list_->SetVisibleColumnCount(3);
    list_->SetVisibleLineCount(6);
    list_->SetGridConstraints(0, 0, 1, 1, 30);
    list_->SetColumnTextWidth(1, 3);
    list_->SetColumnTextWidth(2, 9);
    list_->SetColumnTextWidth(3, 9);
    // The menu starts empty; its item is made by OnMenuVisibility, when the line under it is
    // known.
    menu_ = new QELDlgContextualMenu(list_, "ContextualMenu", 0x20000);
    AddAnalyseNotificationCB(menu_, menu_->GetVisibilityNotification(), &Panel::OnMenuVisibility, nullptr);
    AddAnalyseNotificationCB(list_, list_->GetListSelectNotification(), &Panel::OnSelect, nullptr);
    AddAnalyseNotificationCB(list_, list_->GetListActivateNotification(), &Panel::OnActivate, nullptr);
    AddAnalyseNotificationCB(list_, list_->GetListCellModifyNotification(), &Panel::OnCellModify, nullptr);
  }

  // Must come before the first selection, since OnSelect and Highlight use the editor without a
  // test.
  void SetEditor(QELFrmEditor* editor) { editor_ = editor; }

  // One annotation's group of lines, as the page lists it.
  void AddGroup(QELIWEXMCXTPS* annotation, const QELUnicodeString& name) {
    static const QELUnicodeString empty;
    // Stays 0 if the service sets nothing.
    int version = 0;
    versions_->GetTTRSVersion(annotation, &version, 0);
    // An annotation of an older version gets a single line with a text in place of its link, and
    // its elements are not collected.
    const bool current = version >= QELTTRSCurrentVersion;
    QELListPtrQELIMSXBase elements(0);
    // Set by the walk when it finds one; its joint type chooses the icon of the annotation's own
    // line, and 0 is used without it. The reference is given back at the end of the group.
    QELIMAXBase* last = nullptr;
    if (current) CollectAnnotationElements(QELBaseUnknown_var(annotation), elements, last);
    int joint = 0;
    if (last) last->GetJointType(&joint);
    list_->SetColumnItem(0, empty, -1, kCellFlags);
    list_->SetColumnItem(1, empty, "I_D3M_StfDatum.bmp", -1, kCellFlags);
    list_->SetColumnItem(2, name, -1, kCellFlags);
    if (current)
      list_->SetColumnItem(3, empty, JointIcon(joint), -1, kCellFlags);
    else
      list_->SetColumnItem(3, Message(kPanelCatalog, "BadVersion"), -1, kCellFlags);
    // The mirrors grow with the list, one entry each per line. A group of 8 elements adds 9
    // entries: the annotation and 8 nulls here, a null and 8 elements in the other. The list line
    // and its mirrors must change together, or later lines would lead to the wrong object.
    lineTPS_.Append(static_cast<QELBaseUnknown*>(annotation));
    // The collection holds bare pointers, so the row's reference is added by hand; RemoveGroupAt
    // or the destructor releases it.
    annotation->AddRef();
    lineMSX_.Append(nullptr);
    for (int position = 1; position <= elements.Size(); ++position) {
      QELIMSXBase* element = elements.At(position);
      int code = 0;
      element->GetJointType(&code);
      const QELUnicodeString elementName = ElementName(element);
      list_->SetColumnItem(0, empty, -1, kCellFlags);
      list_->SetColumnItem(1, empty, "", -1, kCellFlags);
      // The name stays empty on an element's line: RemoveGroupAt takes a line with a name as the
      // start of a group.
      list_->SetColumnItem(2, empty, -1, kCellFlags);
      list_->SetColumnItem(3, elementName, JointIcon(code), -1, kCellFlags);
      lineTPS_.Append(nullptr);
      lineMSX_.Append(element);  // keeps the walk's reference
    }
    if (last) last->Release();
    (void)list_->GetLineCount();
  }

  // Made once and reused for each send, with the annotations replaced each time.
  Payload* editNotification = nullptr;
  Payload* generateNotification = nullptr;
  Payload* removeNotification = nullptr;

 private:
  // Turns a list line, counted from 0, into a position counted from 1. The result is null outside
  // the list and on an element's line, and no reference is added for the caller.
  QELBaseUnknown* AnnotationAt(int line) const {
    if (line < 0 || line >= lineTPS_.Size()) return nullptr;
    return static_cast<QELBaseUnknown*>(lineTPS_[line + 1]);
  }
  // The counterpart for elements: null on an annotation's line.
  QELIMSXBase* ElementAt(int line) const {
    if (line < 0 || line >= lineMSX_.Size()) return nullptr;
    return lineMSX_.At(line + 1);
  }

  // Takes the shown paths out of the highlight and releases what the last selection gathered.
  // Without an editor nothing can have been highlighted, as Highlight needs one.
  void ClearHighlight() {
    if (!editor_) return;
    QELHSO* hso = editor_->GetHSO();
    for (int position = 1; position <= shown_.Size(); ++position) {
      auto* path = static_cast<QELPathElement*>(shown_[position]);
      // Out of the highlight first, then our reference, so the path is still valid when it is
      // removed.
      hso->RemovePath(path);
      path->Release();
    }
    // Called once after all the paths, not once for each.
    hso->FinishRemoving();
    shown_.RemoveAll(QELCollec::ReleaseUnusedMemory);
    // The list holds bare pointers, so each reference goes back before the list is emptied. The
    // list of smart pointers below needs no such loop.
    for (int position = 1; position <= elements_.Size(); ++position)
      if (QELIMSXBase* element = elements_.At(position)) element->Release();
    elements_.RemoveAll(QELCollec::ReleaseUnusedMemory);
    tpsPaths_.RemoveAll(QELCollec::ReleaseUnusedMemory);
  }

  // Shows two kinds of paths: those built from the geometry of `elements_`, and those the
  // annotations themselves appended to `tpsPaths_`. Each path shown is also kept in `shown_`,
  // which is how ClearHighlight finds it again.
  void Highlight() {
    QELHSO* hso = editor_->GetHSO();
    QELPathElement root(editor_->GetRootPath());
    for (int position = 1; position <= elements_.Size(); ++position) {
      // An element without this interface has no geometric references to show and is passed over.
      // The interface obtained is released at the end of the turn.
      auto* assembly = Query<QELIMSXAssemblyBase>(elements_.At(position), IID_QELIMSXAssemblyBase);
      if (!assembly) continue;
      int count = 0;
      assembly->GetElementCount(&count);
      // References are numbered from 1 to the count.
      for (int reference = 1; reference <= count; ++reference) {
        QELIGeometricReference* geometric = nullptr;
        assembly->GetElement(reference, &geometric);
        if (!geometric) continue;
        QELIBuildPath_var builder;
        builder = geometric;
        if (builder) {
          QELPathElement* path = nullptr;
          builder->MakePath(root, &path);
          hso->AddPath(path);
          // The reference that came with the new path passes to `shown_`; ClearHighlight gives it
          // back.
          shown_.Append(path);
        }
        geometric->Release();
        builder = static_cast<QELBaseUnknown*>(nullptr);
      }
      assembly->Release();
    }
    for (int position = 1; position <= tpsPaths_.Size(); ++position) {
      // The list is typed for general objects, so each entry is checked by the host's cast and
      // then by the language's; one that is not a path is left out.
      auto* path = dynamic_cast<QELPathElement*>(
          QELSysDynamicCast(QELPathElement::MetaObject(), tpsPaths_[position].GetPointer()));
      if (!path) continue;
      hso->AddPath(path);
      // `tpsPaths_` keeps its own reference, so `shown_` needs another: ClearHighlight releases
      // each path in it once.
      path->AddRef();
      shown_.Append(path);
    }
    hso->FinishAdding();
  }

  // Rebuilds the highlight from nothing at each change of selection: the old one is cleared, the
  // selected lines are turned into elements and paths, and Highlight shows them together.
  void OnSelect(QELCommand*, QELNotification*, QELCommandClientData) {
    ClearHighlight();
    const std::vector<int> lines = Selection(list_);
    Groups groups(list_);
    for (int line : lines) {
      QELIWEXMCXTPS_var tps;
      QELIMSXBase* element = nullptr;
      // An annotation's line stands for itself. An element's line leads to the first line of its
      // group, where the annotation is; a line with neither is skipped.
      if (QELBaseUnknown* annotation = AnnotationAt(line)) {
        tps = annotation;
      } else if ((element = ElementAt(line))) {
        const int first = groups.FirstOf(line);
        if (first >= 0) tps = AnnotationAt(first);
      } else {
        continue;
      }
      if (!tps) continue;
      QELPathElement root(editor_->GetRootPath());
      // Appended for an element's line too, so choosing one element also shows its annotation's
      // own paths.
      tps->AppendPathElements(root, tpsPaths_);
      if (element) {
        // The row keeps its reference, so the highlight takes one more.
        element->AddRef();
        elements_.Append(element);
      } else {
        QELListPtrQELIMSXBase found(0);
        QELIMAXBase* last = nullptr;
        CollectAnnotationElements(QELBaseUnknown_var(tps.GetTyped()), found, last);
        // The walk's references move into `elements_`, and `found` is then emptied without
        // releasing them. Selecting an annotation with 8 elements and one of its element lines
        // gives 9 entries, the repeated element with a reference for each.
        for (int position = 1; position <= found.Size(); ++position) elements_.Append(found.At(position));
        if (last) last->Release();
        found.RemoveAll(QELCollec::ReleaseUnusedMemory);
      }
    }
    Highlight();
  }

  void OnMenuVisibility(QELCommand*, QELNotification*, QELCommandClientData) {
    const int contextual = list_->GetContextualLine();
    // On an element's line, or away from the lines, the menu gets no item, so a removal starts
    // from an annotation's line.
    if (contextual < 0 || !HasName(list_, contextual)) return;
    auto* remove = new QELDlgPushItem(menu_, "TPSMCXEditionRemove", 0);
    AddAnalyseNotificationCB(remove, remove->GetMenuIActivateNotification(), &Panel::OnRemove, nullptr);
    (void)QELGetEnv("TPSMCXEditionPanelGenerate");
  }

  // The lines of the group at `line` taken out bottom up, with the rows' references.
  void RemoveGroupAt(int line) {
    const int lineCount = list_->GetLineCount();
    int first = -1;
    for (int up = line; up >= 0; --up)
      if (HasName(list_, up)) {
        first = up;
        break;
      }
    // Holds for the last group, which has no name after it.
    int last = lineCount - 1;
    for (int down = line + 1; down < lineCount; ++down)
      if (HasName(list_, down)) {
        last = down - 1;
        break;
      }
    (void)list_->GetLineCount();
    for (int current = last; current >= std::max(first, 0); --current) {
      list_->ClearLine(current);
      if (QELIMSXBase* element = lineMSX_.At(current + 1)) element->Release();
      // The list and both mirrors lose the same line in one turn, which keeps them in step.
      lineMSX_.RemovePosition(current + 1);
      if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS_[current + 1])) annotation->Release();
      lineTPS_.RemovePosition(current + 1);
    }
  }

  // The chosen annotations to `notification`, their groups out of the list first when it is the removal.
  void Send(Payload* notification) {
    (void)list_->GetLineCount();
    (void)list_->GetLineCount();
    // The chosen lines: the selection, and the contextual line when it is not one of them.
    std::vector<int> chosen = Selection(list_);
    const int contextual = list_->GetContextualLine();
    if (!chosen.empty()) {
      if (list_->IsSelect(contextual) == 0 && contextual >= 0) chosen.push_back(contextual);
    } else if (contextual >= 0) {
      chosen.push_back(contextual);
    }
    std::vector<QELBaseUnknown*> payload;
    std::vector<int> lines;
    for (int line : chosen) {
      QELBaseUnknown* annotation = AnnotationAt(line);
      // Element lines are dropped here: only whole annotations are sent.
      if (!annotation) continue;
      // This reference is the payload's. It also keeps the annotation alive when RemoveGroupAt
      // releases the row's below.
      annotation->AddRef();
      payload.push_back(annotation);
      lines.push_back(line);
    }
    if (notification == removeNotification) {
      // The contextual line was added at the end and may be out of order, while the removal has to
      // go from the last line to the first.
      std::sort(lines.begin(), lines.end());
      // Remembers which annotation each line showed before anything moves. If a line were listed
      // twice, its group would go once: the next group would have moved up to that line, and the
      // comparison would fail.
      std::vector<QELBaseUnknown*> shown;
      shown.reserve(lines.size());
      for (int line : lines) shown.push_back(AnnotationAt(line));
      for (std::size_t i = lines.size(); i-- > 0;)
        if (AnnotationAt(lines[i]) == shown[i]) RemoveGroupAt(lines[i]);
    }
    // Releases the annotations of the previous send. Without a father nothing is sent, and the
    // payload keeps these until the next send or its own destruction.
    notification->Replace(std::move(payload));
    if (QELCommand* father = GetFather()) SendNotification(father, notification);
  }

  void OnRemove(QELCommand*, QELNotification*, QELCommandClientData) {
    // The highlight goes first, so it no longer holds paths and elements of the annotations about
    // to leave the list.
    ClearHighlight();
    Send(removeNotification);
  }

  void OnActivate(QELCommand*, QELNotification*, QELCommandClientData) {
    for (int line : Selection(list_)) {
      if (line < 0 || !HasName(list_, line)) continue;
      // Activating the name opens the cell for editing and remembers its line for OnCellModify;
      // any other column sends the annotations to the edit agent instead.
      if (list_->GetSelectedColumn() == kNameColumn) {
        list_->EditCell(line, kNameColumn, 1);
        editLine_ = line;
      } else {
        Send(editNotification);
      }
    }
  }

  // Writes the text now in the cell to the annotation's `Name` attribute. The line is that of the
  // last cell opened by OnActivate, or the selected one when none has been opened.
  void OnCellModify(QELCommand*, QELNotification*, QELCommandClientData) {
    int line = editLine_;
    if (line < 0) list_->GetSelect(&line, 1);
    if (line < 0) return;
    QELUnicodeString text;
    if (FAILED(list_->GetColumnItem(kNameColumn, text, line))) return;
    QELISpecAttrAccess_var access;
    access = AnnotationAt(line);
    // Null on an element's line, which has no annotation, so text entered there is written
    // nowhere.
    if (!access) return;
    // Without the attribute the model stays unchanged; a key found comes with a reference that is
    // released after the write.
    if (QELISpecAttrKey* key = access->LookupKey("Name")) {
      access->WriteString(key, text, 0);
      key->Release();
    }
  }

  // Borrowed from the command: the panel never releases it.
  QELFrmEditor* editor_;
  QELDlgMultiList* list_ = nullptr;
  QELDlgContextualMenu* menu_ = nullptr;
  QELITTRSVersionningServices* versions_ = nullptr;
  // One entry per list line in both mirrors, with null in the one that does not apply, and one
  // reference for each object held.
  QELRawCollPV lineTPS_;
  QELListPtrQELIMSXBase lineMSX_;
  int editLine_ = -1;
  // The highlight: the annotations' own paths, the elements whose geometry is lit, the paths shown.
  QELListValQELBaseUnknown_var tpsPaths_;
  // One reference per entry, repeats included; ClearHighlight gives them back, as it does for the
  // paths in `shown_`.
  QELListPtrQELIMSXBase elements_;
  QELRawCollPV shown_;
};

// The extension: the panel on the command's tab page, the sub-graph of the page's states and agents, the
// listing of the connection and OK's removals.
class Edition : public QELAdapterIMcxAssemblyUIExtend {
 public:
  // The name must be the one FloorImplementation returns.
  static QELMetaClass* MetaObject() {
    static QELMetaClass* const metaclass =
        fct_RetrieveMetaObject("QELBenchFloorEdition", QELTypeOfClassExtension,
                               QELIMcxAssemblyUIExtend::MetaObject(), "QELNull", "Bench", sizeof(Edition));
    return metaclass;
  }
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }

  // Drop accepts null, so an extension whose state graph was never built is destroyed the same
  // way. The panel is not released here.
  ~Edition() override {
    for (QELDialogAgent** agent : {&ok_, &cancel_, &switch_, &edit_, &generate_, &remove_}) Drop(*agent);
    Drop(shape_);
    Drop(connection_);
    Drop(filter_);
  }

  // The first of the three steps. BuildExtendedSubGraph then uses the panel made here, and
  // SetMCXContext needs both the panel and the filter of the second step.
  HRESULT BuildTabPage(QELDlgTabPage* tabPage) override {
    tabPage->SetTitle(Message(kDialogCatalog, "TabPageName"));
    tabPage->SetGridColumnResizable(0, 1);
    tabPage->SetGridRowResizable(0, 1);
    panel_ = new Panel(tabPage, nullptr);
    panel_->Build();
    return S_OK;
  }

  // Adds two states to the command's graph: the main one, where the page is used, and the one
  // where a part is chosen. The states and notifications passed in belong to the command and are
  // where the page joins its graph.
  HRESULT BuildExtendedSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                                QELNotification*& cancelNotification, QELNotification*& switchNotification,
                                QELNotification*& secondCancelNotification, QELDialogState*& linkedState,
                                QELDialogState*& switchState, QELDialogState*& okState,
                                QELDialogState*& cancelState) override {
    QELDialogState* main = command.CreateState("TPSMCXEditionMainState");
    QELDialogState* generate = command.CreateState("TPSMCXEditionGenerateState");
    main->SetMessage(QELMsgCatalog::BuildMessage(kDialogCatalog, "TPSMCXEditionMainState", nullptr, 0,
                                                 QELUnicodeString()));
    generate->SetMessage(QELMsgCatalog::BuildMessage(kDialogCatalog, "TPSMCXEditionGenerateState", nullptr, 0,
                                                     QELUnicodeString()));
    // The command knows the editor, which the panel had to do without until now.
    panel_->SetEditor(command.GetEditor());
    ok_ = MakeAgent("OKAgent", main, true);
    // OK, cancel and switch accept the very notification objects the command passes, while the
    // page's own agents below accept by class name.
    ok_->AcceptOnNotify(nullptr, okNotification);
    cancel_ = MakeAgent("CancelAgent", main, true);
    cancel_->AcceptOnNotify(nullptr, cancelNotification);
    // Either notification leads to the same exit.
    cancel_->AcceptOnNotify(nullptr, secondCancelNotification);
    switch_ = MakeAgent("SwitchAgent", main, true);
    switch_->AcceptOnNotify(nullptr, switchNotification);
    command.LinkStates(linkedState, main);
    Then(command, main, okState, ok_, &Edition::OnOK, this);
    // No action on this way out: removals still waiting are dropped with the extension, and the
    // model keeps the annotations.
    command.AddStateTransition(main, cancelState, command.IsOutputSetCondition(cancel_));
    Then(command, main, switchState, switch_, &Edition::OnSwitch, this);
    // The page's agents are made without arming.
    edit_ = MakeAgent("EditAgent", main, false);
    edit_->AcceptOnNotify(nullptr, kEditNotification);
    remove_ = MakeAgent("RemoveAgent", main, false);
    remove_->AcceptOnNotify(nullptr, kRemoveNotification);
    generate_ = MakeAgent("GenerateAgent", main, false);
    generate_->AcceptOnNotify(nullptr, kGenerateNotification);
    shape_ = new QELPathElementAgent("ShapeAgent", nullptr, 0x800824);
    shape_->SetElementType(QELIPrtPart::ClassName());
    filter_ = new PartFilter();
    // The filter is still without a connection here; SetMCXContext gives it one.
    shape_->SetFilter(filter_);
    generate->AttachAgent(shape_);
    // Edit and remove come back to the main state, so the page can take the next gesture.
    Then(command, main, main, edit_, &Edition::OnEdit, this);
    Then(command, main, main, remove_, &Edition::OnRemove, this);
    Then(command, main, generate, generate_, &Edition::OnEdit, this);
    Then(command, generate, main, shape_, &Edition::OnShape, this);
    return S_OK;
  }

  HRESULT SetMCXContext(QELIMCXConnection* connection) override {
    Drop(connection_);
    Drop(filter_->connection);
    connection_ = connection;
    filter_->connection = connection;
    // Two references, one for this extension and one for the filter, since each releases its own.
    connection->AddRef();
    connection->AddRef();
    QELIMCXContentIterator* iterator = nullptr;
    connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown);
    // A connection that gives no iterator is listed as empty, not reported as a failure.
    if (!iterator) return S_OK;
    int count = 0;
    iterator->GetCount(&count);
    for (int step = 1; step <= count; ++step) {
      QELBaseUnknown* object = nullptr;
      // A failed step is skipped and the walk goes on to the counted end.
      if (FAILED(iterator->Next(&object)) || !object) continue;
      // Content that is not an annotation is passed over. The row took its own reference in
      // AddGroup, so both of the walk's are released here.
      if (auto* annotation = Query<QELIWEXMCXTPS>(object, IID_QELIWEXMCXTPS)) {
        Add(annotation);
        annotation->Release();
      }
      object->Release();
    }
    iterator->Release();
    return S_OK;
  }

 private:
  // Makes the reads of one annotation's listing, then hands it to the panel with its name.
  void Add(QELIWEXMCXTPS* annotation) {
    // The kinds whose icon an attribute chooses.
    if (QELBaseUnknown* impl = annotation->GetImpl(0)) {
      // At most one attribute is read, and its value goes no further: AddGroup gives each
      // annotation's line the same icon.
      if (impl->IsAKindOf("MCXTPSDimension"))
        ReadIconAttribute(annotation, "DimensionType");
      else if (impl->IsAKindOf("MCXTPSToleranceWithDRF") || impl->IsAKindOf("MCXTPSToleranceWithoutDRF"))
        ReadIconAttribute(annotation, "ToleranceType");
    }
    QELISpecAttrAccess_var access(annotation);
    QELUnicodeString name;
    // Without the attribute the annotation is listed with an empty name.
    if (QELISpecAttrKey* key = access->LookupKey("Name")) {
      name = access->ReadString(key, 0);
      key->Release();
    }
    panel_->AddGroup(annotation, name);
  }

  // Carries out the removals gathered by OnRemove, in the order they were sent. This is the only
  // place where the extension takes annotations out of the model.
  static QELBoolean OnOK(void* data) {
    auto* self = static_cast<Edition*>(data);
    for (int position = 1; position <= self->removals_.Size(); ++position) {
      // The removal holds each annotation while it takes it out, and views it as one, as the page's does.
      QELBaseUnknown_var annotation(self->removals_[position]);
      if (annotation) RemoveDirectly(annotation.GetPointer(), self->connection_);
    }
    // Emptied so that another OK does not remove the same annotations again.
    self->removals_.RemoveAll(QELCollec::ReleaseUnusedMemory);
    // Readies the agent for its next notification; the other actions end in the same way.
    self->ok_->InitializeAcquisition();
    return TRUE;
  }
  static QELBoolean OnSwitch(void* data) {
    static_cast<Edition*>(data)->switch_->InitializeAcquisition();
    return TRUE;
  }
  static QELBoolean OnEdit(void* data) {
    static_cast<Edition*>(data)->edit_->InitializeAcquisition();
    return TRUE;
  }
  // Only notes the annotations for OnOK; the rows are already gone, but the model is untouched.
  // Each entry takes a reference of its own, because the payload gives up its references at the
  // next send.
  static QELBoolean OnRemove(void* data) {
    auto* self = static_cast<Edition*>(data);
    if (auto* payload = dynamic_cast<Payload*>(self->remove_->GetCurrentNotification()))
      for (QELBaseUnknown* annotation : payload->Annotations())
        if (annotation) self->removals_.Append(QELBaseUnknown_var(annotation));
    self->remove_->InitializeAcquisition();
    return TRUE;
  }
  // The chosen part is not read: the floor generates nothing from it and goes back to the main
  // state.
  static QELBoolean OnShape(void* data) {
    static_cast<Edition*>(data)->shape_->InitializeAcquisition();
    return TRUE;
  }

  Panel* panel_ = nullptr;  // held by the tab page
  // One reference for each agent, from its creation in BuildExtendedSubGraph to the destructor.
  QELDialogAgent* ok_ = nullptr;
  QELDialogAgent* cancel_ = nullptr;
  QELDialogAgent* switch_ = nullptr;
  QELDialogAgent* edit_ = nullptr;
  QELDialogAgent* remove_ = nullptr;
  QELDialogAgent* generate_ = nullptr;
  QELPathElementAgent* shape_ = nullptr;
  PartFilter* filter_ = nullptr;
  QELIMCXConnection* connection_ = nullptr;
  // Annotations removed from the list and waiting for OK, held so that they stay valid until then.
  QELListValQELBaseUnknown_var removals_{0};
};

QELBaseUnknown* CreateEdition() {
  return new Edition();
}

// The creation function registered for the interface; it passes on the metaclass and the factory
// above, through which the extension is made.
IUnknown* CreateEditionView(QELBaseUnknown* first, QELBaseUnknown* second) {
  return ToCreateBOA(first, second, Edition::MetaObject(), IID_QELIMcxAssemblyUIExtend, &CreateEdition);
}

}  // namespace

// The registration is a static, so it happens on the first call and not again. The floor's
// extension can be found only after that call.
const char* FloorImplementation() {
  static const QELFillDictionary entry(Edition::MetaObject(), QELIMcxAssemblyUIExtend::MetaObject(),
                                       &CreateEditionView, nullptr, 1);
  return "QELBenchFloorEdition";
}

}  // namespace bench
