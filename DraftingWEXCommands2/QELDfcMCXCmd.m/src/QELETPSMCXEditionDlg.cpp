/*
 * Puts a page of annotations into the connection command's dialog and carries out what the user
 * does on it. BuildTabPage makes the panel and has to run first: SetMCXContext fills that panel
 * with one group per annotation of the connection, and BuildExtendedSubGraph refuses to wire the
 * states without it. The panel's notifications then reach dialog agents, whose transitions run the
 * static On... actions with the extension as their data. Removal is collected in removalList and
 * applied to the connection on OK, while generation is held in generationList until a part is
 * picked.
 */
#include "QELETPSMCXEditionDlg.h"

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELETPSMCXEditionPanel.h"
#include "QELGenerationComponents.h"
#include "QELMetaClass.h"
#include "QELMsgCatalog.h"
#include "QELPathElement.h"
#include "QELProduct.h"
#include "QELTPSMCXAssertion.h"
#include "QELTPSMCXCmdServices.h"
#include "QELTPSMCXEditionNotif.h"
#include "QELTPSMCXEditionPartFilter.h"

namespace {

constexpr const char* kCatalog = "QELETPSMCXEditionDlg";
// Serves both as the state's name and as the key of its prompt in the catalogue, so renaming one
// means renaming the message too.
constexpr const char* kMainState = "TPSMCXEditionMainState";
constexpr const char* kGenerateState = "TPSMCXEditionGenerateState";
constexpr QELDialogStyle kPanelStyle = 0xC0001;
constexpr std::uint64_t kShapeAgentBehavior = 0x800824;
// Given to the panel's father window when a Generate is accepted; kDoneSensitivity takes its place
// once the generation has run.
constexpr int kGenerateSensitivity = 16;
constexpr int kDoneSensitivity = 8;

// Filled on first need and kept for the life of the module.
QELMetaClass* extensionMetaClass = nullptr;

// Read by MCXTPSBehaveAsTPS; nothing in the module changes it.
int behaveAsTPS = 0;

// Asks for the metaclass on the first call and reuses it afterwards. The first call comes while
// factoryEntry is being initialised; the cached pointer has a constant initialiser, so it is
// already null by then. A failed retrieval leaves it null and is tried again on the next call.
QELMetaClass* RetrieveExtensionMetaClass() {
  if (!extensionMetaClass) {
    extensionMetaClass = fct_RetrieveMetaObject(
        "QELETPSMCXEditionDlg", static_cast<ENUMTypeOfClass>(2), QELIMcxAssemblyUIExtend::MetaObject(),
        "QELMcxAssemblyUIExtendWEX", "DraftingWEXCommands2", sizeof(QELETPSMCXEditionDlg));
  }
  return extensionMetaClass;
}

// Handed to ToCreateBOA as the function that makes the instance. The null test lets a failed
// allocation reach the caller as null.
QELBaseUnknown* CreateExtension() {
  // The module's allocator gives null rather than throwing.
  QELETPSMCXEditionDlg* extension = new QELETPSMCXEditionDlg;
  if (!extension) return nullptr;
  return extension;
}

// Ties the metaclass and the interface to the exported creation function. It runs during static
// initialisation, so it must not depend on objects defined further down.
QELFillDictionary MakeFactoryEntry() {
  QELMetaClass* metaclass = RetrieveExtensionMetaClass();
  return QELFillDictionary(metaclass, QELIMcxAssemblyUIExtend::MetaObject(),
                           &CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg, nullptr, 1);
}

// Registered at load, in this order.
QELFillDictionary factoryEntry = MakeFactoryEntry();
// Names the late type and the interface as text and gives no creation function; the creator is
// registered by factoryEntry above. Objects in one source file are initialised in the order they
// are written, so moving this line changes the registration order.
QELFillDictionary lateTypeEntry("QELMcxAssemblyUIExtendWEX", "QELIMcxAssemblyUIExtend", nullptr, nullptr);

// ---- Annotation kinds and their icons ------------------------------------------------------------

enum class IconRule { Fixed, DimensionType, ToleranceWithDRF, ToleranceWithoutDRF };

// One annotation kind and the way to its icon. The icon is null for the rules that work it out
// from an integer attribute, so a row with such a rule must not be read as Fixed.
struct KindRow {
  const char* lateType;
  IconRule rule;
  const char* icon;  // for IconRule::Fixed
};

// Tried in order; the first kind that matches decides, even when it yields no icon.
constexpr KindRow kKindTable[] = {
    {"MCXTPSDatum", IconRule::Fixed, "I_D3M_StfDatum.bmp"},
    {"MCXTPSTarget", IconRule::Fixed, "I_D3M_StfDatumTarget.bmp"},
    {"MCXTPSReferenceFrame", IconRule::Fixed, "I_D3M_StfReferenceFrame.bmp"},
    {"MCXTPSBasicDim", IconRule::Fixed, "I_D3M_StfBasicDim.bmp"},
    {"MCXTPSDimension", IconRule::DimensionType, nullptr},
    {"MCXTPSToleranceWithDRF", IconRule::ToleranceWithDRF, nullptr},
    {"MCXTPSToleranceWithoutDRF", IconRule::ToleranceWithoutDRF, nullptr},
    {"MCXTPSFlagNote", IconRule::Fixed, "I_D3M_StfFlagNote.bmp"},
    {"MCXTPSNoa", IconRule::Fixed, "I_D3M_StfNOA.bmp"},
    {"MCXTPSNonSemanticDatum", IconRule::Fixed, "I_D3M_StfDatum.bmp"},
    {"MCXTPSNonSemanticDimension", IconRule::Fixed, "I_D3M_StfDimension.bmp"},
    {"MCXTPSNonSemanticGDT", IconRule::Fixed, "I_D3M_StfNonSemanticGDT.bmp"},
    {"MCXTPSNonSemanticTarget", IconRule::Fixed, "I_D3M_StfDatumTarget.bmp"},
    {"MCXTPSText", IconRule::Fixed, "I_D3M_StfText.bmp"},
    {"MCXTPSWeld", IconRule::Fixed, "I_D3M_StfWeld.bmp"},
    {"MCXTPSCGCircle", IconRule::Fixed, "I_TPSCGCircle"},
    {"MCXTPSCGCurve", IconRule::Fixed, "I_TPSCGCurve"},
    {"MCXTPSCGCylinder", IconRule::Fixed, "I_TPSCGCylinder"},
    {"MCXTPSCGLine", IconRule::Fixed, "I_TPSCGLine"},
    {"MCXTPSCGPlane", IconRule::Fixed, "I_TPSCGPlane"},
    {"MCXTPSCGPoint", IconRule::Fixed, "I_TPSCGPoint"},
    {"MCXTPSCGThread", IconRule::Fixed, "I_TPSCGThread"},
    {"MCXTPSCapture", IconRule::Fixed, "I_D3M_CaptureAnnotations.bmp"},
    {"MCXTPSRestrictedArea", IconRule::Fixed, "I_D3M_RestrictedArea.bmp"},
    {"MCXTPSRoughness", IconRule::Fixed, "I_D3M_StfRoughness.bmp"},
};

// Several types share an icon: 1, 3 and 4 all give the linear one. Type 0, which is also what
// ReadIntegerAttribute returns for a missing attribute, falls to the default and gives no icon.
const char* DimensionIcon(int dimensionType) {
  switch (dimensionType) {
    case 1:
    case 3:
    case 4:
      return "I_TPSStfLinear";
    case 2:
      return "I_TPSStfAngular";
    case 5:
      return "I_TPSStfOrientedLinear";
    case 6:
      return "I_TPSStfOrientedAngular";
    default:
      return "";
  }
}

// The tests climb through the ranges, each relying on the ones before it having returned, so they
// cannot be reordered freely. Types 27 to 31 are extra members of earlier groups: 28 fails the
// first two tests and matches the parallelism one, while 25 passes through them all to the last
// return.
const char* ToleranceWithDRFIcon(int toleranceType) {
  // Must stay first: a negative type such as -1 would otherwise satisfy the <= 2 test and get an
  // icon.
  if (toleranceType < 0 || toleranceType > 31) return "";
  if (toleranceType <= 2 || toleranceType == 31) return "I_TPSStfAngularity";
  if (toleranceType <= 5 || toleranceType == 27) return "I_TPSStfPerpendicularity";
  if (toleranceType <= 8 || toleranceType == 28) return "I_TPSStfParallelism";
  if (toleranceType <= 13 || toleranceType == 29 || toleranceType == 30) return "I_TPSStfPosition";
  if (toleranceType <= 15) return "I_TPSStfConcentricity";
  if (toleranceType <= 18) return "I_TPSStfSymmetry";
  if (toleranceType <= 20) return "I_TPSStfProfline";
  if (toleranceType <= 22) return "I_TPSStfProfsurf";
  if (toleranceType <= 24) return "I_TPSStfCircularRO";
  return "I_TPSStfTotalRO";  // 25, 26
}

// Uses its own numbering, so the two tolerance tables are not interchangeable: type 7 is flatness
// here and parallelism in ToleranceWithDRFIcon. Types 5 and 19 lie inside the accepted range but
// have no icon, and each must be caught before the wider test or return that follows it.
const char* ToleranceWithoutDRFIcon(int toleranceType) {
  if (toleranceType < 0 || toleranceType > 20) return "";
  if (toleranceType <= 2) return "I_TPSStfStraightness";
  if (toleranceType <= 4) return "I_TPSStfAxis";
  if (toleranceType == 5) return "";
  if (toleranceType <= 8) return "I_TPSStfFlatness";
  if (toleranceType <= 10) return "I_TPSStfCircularity";
  if (toleranceType <= 12) return "I_TPSStfCylindricity";
  if (toleranceType <= 14) return "I_TPSStfProfline";
  if (toleranceType <= 16) return "I_TPSStfProfsurf";
  if (toleranceType == 19) return "";
  return "I_TPSStfPosition";  // 17, 18, 20
}

QELUnicodeString StateMessage(const char* key) {
  return QELMsgCatalog::BuildMessage(kCatalog, key, nullptr, 0, QELUnicodeString());
}

// A new dialog agent attached to `state`; null (after a report) when none could be made.
QELDialogAgent* MakeAgent(const char* name, QELDialogState* state, bool arm) {
  // The caller keeps the returned pointer in a member, and the destructor releases it from there.
  QELDialogAgent* agent = new QELDialogAgent(name, 0, 3);
  if (!agent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return nullptr;
  }
  state->AttachAgent(agent);
  // The OK, Cancel and Switch agents are armed here; Edit, Remove and Generate are created with
  // arm false and first initialised in their own actions.
  if (arm) agent->InitializeAcquisition();
  return agent;
}

// Adds a transition that is taken when the agent's output is set and runs the function on the way.
// The data pointer is kept by the action, so the extension passed as data must still exist when
// the transition fires.
void AddActionTransition(QELStateCommand& command, QELDialogState* from, QELDialogState* to,
                         QELDialogAgent* agent, QELActionFunction function, void* data) {
  QELDiaAction* action = command.Action(function, nullptr, nullptr, data);
  QELStateCondition* condition = command.IsOutputSetCondition(agent);
  command.AddStateTransition(from, to, condition, action);
}

// Clearing the pointer makes a second call harmless, which OnShapeAgent relies on when it stops
// after some references have already been given back.
template <class T>
void ReleaseMember(T*& member) {
  if (member) {
    member->Release();
    member = nullptr;
  }
}

// The payload of the agent's current notification when it is of class `className`; false otherwise.
bool CurrentPayload(QELDialogAgent* agent, const char* className, QELBaseUnknown**& array, int& count) {
  // Cleared before the checks, so a caller that gets false also has a null array and a zero count.
  array = nullptr;
  count = 0;
  QELNotification* notification = agent->GetCurrentNotification();
  // The class name tells a Remove from a Generate notification; the cast below then gives access
  // to the base type that carries the payload.
  if (!notification || !notification->IsAKindOf(className)) return false;
  auto* edition = dynamic_cast<QELTPSMCXEditionNotif*>(notification);
  if (!edition) return false;
  edition->GetTPS(array, count);
  return true;
}

// Adds to what the list already holds and does not look for duplicates. Null slots are dropped: a
// payload of three with a null in the middle adds two entries.
void AppendPayload(QELListValQELBaseUnknown_var& list, QELBaseUnknown** array, int count) {
  if (!array || count <= 0) return;
  for (int index = 0; index < count; ++index) {
    if (array[index]) list.Append(QELBaseUnknown_var(array[index]));
  }
}

// A panel without a father window is left as it is. The panel itself must not be null, so callers
// test it first.
void SetWindowSensitivity(QELETPSMCXEditionPanel* panel, int sensitivity) {
  if (QELDlgWindow* window = panel->GetFatherWindow()) window->SetSensitivity(sensitivity);
}

}  // namespace

// ---- Exports ---------------------------------------------------------------------------------------

extern "C" IUnknown* CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg(QELBaseUnknown* first,
                                                                          QELBaseUnknown* second) {
  // The address of this function is what factoryEntry registers. The metaclass goes along with
  // CreateExtension, so the new object is tied to the same metaclass that the registration used.
  QELMetaClass* metaclass = RetrieveExtensionMetaClass();
  return ToCreateBOA(first, second, metaclass, IID_QELIMcxAssemblyUIExtend, &CreateExtension);
}

// Reduces the setting to 0 or 1; zero and negative values both give 0.
extern "C" int MCXTPSBehaveAsTPS() {
  return behaveAsTPS > 0 ? 1 : 0;
}

// ---- Object ----------------------------------------------------------------------------------------

QELETPSMCXEditionDlg::QELETPSMCXEditionDlg() = default;

// Members that were never set, for instance when the state graph was not built, are null here and
// ReleaseMember passes over them.
QELETPSMCXEditionDlg::~QELETPSMCXEditionDlg() {
  ReleaseMember(okAgent);
  ReleaseMember(cancelAgent);
  ReleaseMember(switchAgent);
  ReleaseMember(editAgent);
  ReleaseMember(generateAgent);
  ReleaseMember(removeAgent);
  ReleaseMember(shapeAgent);
  ReleaseMember(connection);
  ReleaseMember(partFilter);
  // The panel belongs to the host's dialog tree.
  panel = nullptr;
}

QELMetaClass* QELETPSMCXEditionDlg::MetaObject() {
  return RetrieveExtensionMetaClass();
}

const char* QELETPSMCXEditionDlg::ClassName() {
  QELMetaClass* metaclass = RetrieveExtensionMetaClass();
  return metaclass ? metaclass->GetClassName() : nullptr;
}

QELMetaClass* QELETPSMCXEditionDlg::GetMetaObject() const {
  return RetrieveExtensionMetaClass();
}

const char* QELETPSMCXEditionDlg::IsA() const {
  QELMetaClass* metaclass = RetrieveExtensionMetaClass();
  return metaclass ? metaclass->GetClassName() : nullptr;
}

// Without a metaclass the answer is 0, so the object then claims no type, not even its own.
int QELETPSMCXEditionDlg::IsAKindOf(const char* name) const {
  QELMetaClass* metaclass = RetrieveExtensionMetaClass();
  return metaclass ? metaclass->IsAKindOf(name) : 0;
}

HRESULT QELETPSMCXEditionDlg::ReservedEntry1(QELBaseUnknown* /*object*/, int /*value*/) {
  return 0;
}
HRESULT QELETPSMCXEditionDlg::ReservedEntry2(QELBaseUnknown* /*object*/, int /*value*/) {
  return 0;
}
HRESULT QELETPSMCXEditionDlg::ReservedEntry3(QELBaseUnknown* /*object*/, int /*value*/) {
  return 0;
}
// Ignores its arguments like the three entries above, but answers TRUE where they answer 0.
QELBoolean QELETPSMCXEditionDlg::ReservedEntry4(QELBaseUnknown* /*object*/, int /*value*/) {
  return TRUE;
}

// ---- Tab page --------------------------------------------------------------------------------------

HRESULT QELETPSMCXEditionDlg::BuildTabPage(QELDlgTabPage* tabPage) {
  if (!tabPage) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  tabPage->SetTitle(
      QELMsgCatalog::BuildMessage(kCatalog, "TabPageName", nullptr, 0, QELUnicodeString(), nullptr));
  // Column 0 and row 0 take up the free space, so the panel can grow with the page.
  tabPage->SetGridColumnResizable(0, 1);
  tabPage->SetGridRowResizable(0, 1);
  // The tab page holds the panel; the extension only points at it.
  panel = new QELETPSMCXEditionPanel(tabPage, "FatherFrame", kPanelStyle);
  if (!panel) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  panel->Build();
  return 0;
}

// ---- Context ---------------------------------------------------------------------------------------

HRESULT QELETPSMCXEditionDlg::SetMCXContext(QELIMCXConnection* newConnection) {
  // A null context is reported but still returns 0, and the earlier connection stays in place.
  if (!newConnection) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return 0;
  }
  // A later context replaces the earlier one: its references are given back first.
  ReleaseMember(connection);
  if (partFilter) ReleaseMember(partFilter->connection);

  // The extension and the filter each hold a counted reference of their own, hence two AddRef
  // calls when a filter exists and one when it does not. Dropping the second would leave the
  // release of the filter's pointer, at the next context, without a matching count.
  connection = newConnection;
  if (partFilter) partFilter->connection = newConnection;
  connection->AddRef();
  if (partFilter) connection->AddRef();

  QELIMCXContentIterator* iterator = nullptr;
  connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown);
  if (!iterator) return 0;
  int count = 0;
  iterator->GetCount(&count);
  // The count is read once, and a failed or empty Next still uses up its turn, so the loop ends
  // after that many steps.
  for (int step = 1; step <= count; ++step) {
    QELBaseUnknown* object = nullptr;
    if (FAILED(iterator->Next(&object))) continue;
    if (!object) continue;
    void* view = nullptr;
    // Objects of the connection that do not offer the annotation interface are passed over. On
    // success the query gives a reference of its own, returned below once the panel has taken
    // another for its line.
    if (SUCCEEDED(object->QueryInterface(IID_QELIWEXMCXTPS, &view)) && view) {
      auto* annotation = static_cast<QELIWEXMCXTPS*>(view);
      AddAnnotationToPanel(annotation);
      annotation->Release();
    }
    object->Release();
  }
  iterator->Release();
  return 0;
}

// Works out the icon, then the name, and hands both to the panel. An annotation that matches no
// kind, or whose type has no icon, still gets its line with an empty icon name.
HRESULT QELETPSMCXEditionDlg::AddAnnotationToPanel(QELIWEXMCXTPS* annotation) {
  if (!annotation) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  QELString iconName;
  if (QELBaseUnknown* impl = annotation->GetImpl(0)) {
    for (const KindRow& row : kKindTable) {
      if (!impl->IsAKindOf(row.lateType)) continue;
      switch (row.rule) {
        case IconRule::Fixed:
          iconName = row.icon;
          break;
        case IconRule::DimensionType:
          iconName = DimensionIcon(ReadIntegerAttribute(annotation, "DimensionType"));
          break;
        case IconRule::ToleranceWithDRF:
          iconName = ToleranceWithDRFIcon(ReadIntegerAttribute(annotation, "ToleranceType"));
          break;
        case IconRule::ToleranceWithoutDRF:
          iconName = ToleranceWithoutDRFIcon(ReadIntegerAttribute(annotation, "ToleranceType"));
          break;
      }
      // Leaves the loop over the kinds; the breaks above only leave the switch. Without it a later
      // row that also matches would overwrite the icon.
      break;
    }
  }

  // The name is read through this view, so an annotation without it is refused before anything is
  // added to the panel.
  QELISpecAttrAccess_var access(annotation);
  if (!access) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    return E_UNEXPECTED;
  }
  QELUnicodeString displayName;
  if (QELISpecAttrKey* key = access->LookupKey("Name")) {
    displayName = access->ReadString(key, 0);
    key->Release();
  }
  // The panel takes a line with an empty name for part of the group above it, so the alias stands
  // in when the Name attribute is absent or empty.
  if (displayName.GetLengthInChar() == 0) {
    QELIAlias_var alias(annotation);
    if (alias) displayName = alias->GetAliasText();
  }

  if (!panel) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  panel->AddTPSGroup(annotation, iconName, displayName);
  return 0;
}

// Returns 0 when the attribute cannot be reached, which callers cannot tell from a stored 0. That
// 0 gives no icon for a dimension, the angularity icon for a tolerance with DRF and the
// straightness icon for one without.
int QELETPSMCXEditionDlg::ReadIntegerAttribute(QELIWEXMCXTPS* annotation, const char* attributeName) {
  QELISpecAttrAccess_var access(annotation);
  if (!access) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    return 0;
  }
  QELISpecAttrKey* key = access->LookupKey(attributeName);
  if (!key) return 0;
  // The value is read before the key is released, since the key came with a reference that ends
  // here.
  const int value = access->ReadInteger(key, 0);
  key->Release();
  return value;
}

// ---- State graph -----------------------------------------------------------------------------------

HRESULT QELETPSMCXEditionDlg::BuildExtendedSubGraph(
    QELStateCommand& command, QELNotification*& okNotification, QELNotification*& cancelNotification,
    QELNotification*& switchNotification, QELNotification*& secondCancelNotification,
    QELDialogState*& linkedState, QELDialogState*& switchState, QELDialogState*& okState,
    QELDialogState*& cancelState) {
  // The host's linkedState leads into the main state. From there OK, Cancel and Switch go to the
  // host's states, Edit and Remove come back to the main state, and Generate goes to the generate
  // state, which a picked part leaves again.
  QELDialogState* mainState = command.CreateState(kMainState);
  QELDialogState* generateState = command.CreateState(kGenerateState);
  if (mainState) mainState->SetMessage(StateMessage(kMainState));
  if (generateState) generateState->SetMessage(StateMessage(kGenerateState));

  if (!panel) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  if (!mainState || !generateState) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  // The command is passed as the agent from which the panel takes the editor for its highlighting.
  panel->SetHighlightEditor(&command);

  // Each agent goes straight into its member, so those made before a later failure are still
  // released by the destructor.
  okAgent = MakeAgent("OKAgent", mainState, true);
  if (!okAgent) return E_UNEXPECTED;
  okAgent->AcceptOnNotify(nullptr, okNotification);

  cancelAgent = MakeAgent("CancelAgent", mainState, true);
  if (!cancelAgent) return E_UNEXPECTED;
  cancelAgent->AcceptOnNotify(nullptr, cancelNotification);
  // Two different notifications end in the same agent, so either one takes the cancel transition.
  cancelAgent->AcceptOnNotify(nullptr, secondCancelNotification);

  switchAgent = MakeAgent("SwitchAgent", mainState, true);
  if (!switchAgent) return E_UNEXPECTED;
  switchAgent->AcceptOnNotify(nullptr, switchNotification);

  command.LinkStates(linkedState, mainState);

  AddActionTransition(command, mainState, okState, okAgent, &QELETPSMCXEditionDlg::OnOKAgent, this);
  // This transition carries no action, so none of the extension's code runs on cancel.
  command.AddStateTransition(mainState, cancelState, command.IsOutputSetCondition(cancelAgent));
  AddActionTransition(command, mainState, switchState, switchAgent, &QELETPSMCXEditionDlg::OnSwitchAgent,
                      this);

  editAgent = MakeAgent("EditAgent", mainState, false);
  if (!editAgent) return E_UNEXPECTED;
  // Accepted by class name, unlike the host's notifications above, because the panel creates and
  // sends its own instances.
  editAgent->AcceptOnNotify(nullptr, QELTPSMCXEditionEditNotif::ClassName());

  removeAgent = MakeAgent("RemoveAgent", mainState, false);
  if (!removeAgent) return E_UNEXPECTED;
  removeAgent->AcceptOnNotify(nullptr, QELTPSMCXEditionRemoveNotif::ClassName());

  generateAgent = MakeAgent("GenerateAgent", mainState, false);
  if (!generateAgent) return E_UNEXPECTED;
  generateAgent->AcceptOnNotify(nullptr, QELTPSMCXEditionGenerateNotif::ClassName());

  // Not made by MakeAgent: it is a path element agent, belongs to the generate state, and gets its
  // element type and filter before it is attached.
  shapeAgent = new QELPathElementAgent("ShapeAgent", nullptr, kShapeAgentBehavior);
  if (!shapeAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  // OnShapeAgent asks the picked element for this same interface, so the two must be changed
  // together.
  shapeAgent->SetElementType(QELIPrtPart::ClassName());

  partFilter = new QELTPSMCXEditionPartFilter;
  if (!partFilter) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  shapeAgent->SetFilter(partFilter);
  generateState->AttachAgent(shapeAgent);

  AddActionTransition(command, mainState, mainState, editAgent, &QELETPSMCXEditionDlg::OnEditAgent, this);
  AddActionTransition(command, mainState, mainState, removeAgent, &QELETPSMCXEditionDlg::OnRemoveAgent, this);
  AddActionTransition(command, mainState, generateState, generateAgent,
                      &QELETPSMCXEditionDlg::OnGenerateAgent, this);
  AddActionTransition(command, generateState, mainState, shapeAgent, &QELETPSMCXEditionDlg::OnShapeAgent,
                      this);
  return 0;
}

// ---- Transition actions ----------------------------------------------------------------------------

QELBoolean QELETPSMCXEditionDlg::OnOKAgent(void* data) {
  // Applies the removals collected since the list was last emptied. The panel has already dropped
  // the lines; the connection changes only now.
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  const int size = self->removalList.Size();
  for (int position = 1; position <= size; ++position) {
    // Positions start at 1. An entry that is not an annotation is reported and skipped, so the
    // remaining ones are still removed.
    QELIWEXMCXTPS_var annotation(self->removalList[position]);
    if (!annotation) {
      QELTPSMCX_ASSERT_NULL_HANDLER();
      continue;
    }
    RemoveTPSFromMCX(annotation, self->connection);
  }
  // Emptied so that a further OK does not remove the same annotations again.
  self->removalList.RemoveAll(QELCollec::ReleaseUnusedMemory);
  if (!self->okAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  self->okAgent->InitializeAcquisition();
  return TRUE;
}

QELBoolean QELETPSMCXEditionDlg::OnSwitchAgent(void* data) {
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  if (!self->switchAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  self->switchAgent->InitializeAcquisition();
  return TRUE;
}

// Only rearms the agent so that the next Edit is noticed; a changed name is written by the panel
// itself when the cell is committed.
QELBoolean QELETPSMCXEditionDlg::OnEditAgent(void* data) {
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  if (!self->editAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  self->editAgent->InitializeAcquisition();
  return TRUE;
}

QELBoolean QELETPSMCXEditionDlg::OnRemoveAgent(void* data) {
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  if (!self->removeAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  QELBaseUnknown** array = nullptr;
  int count = 0;
  // The payload is read while the notification is still the agent's current one, before the agent
  // is initialised again. Entries add up over several removals: two, then three, leave five
  // waiting for OK.
  if (CurrentPayload(self->removeAgent, QELTPSMCXEditionRemoveNotif::ClassName(), array, count))
    AppendPayload(self->removalList, array, count);
  self->removeAgent->InitializeAcquisition();
  return TRUE;
}

QELBoolean QELETPSMCXEditionDlg::OnGenerateAgent(void* data) {
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  if (!self->generateAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  QELBaseUnknown** array = nullptr;
  int count = 0;
  // A notification without a usable payload leaves the list and the window as they were and just
  // rearms the agent.
  if (!CurrentPayload(self->generateAgent, QELTPSMCXEditionGenerateNotif::ClassName(), array, count)) {
    self->generateAgent->InitializeAcquisition();
    return TRUE;
  }
  // What a stopped generation left behind belongs to an earlier pick, not to this Generate.
  self->generationList.RemoveAll(QELCollec::ReleaseUnusedMemory);
  // Unlike removalList, this list is replaced: a Generate with three annotations followed by one
  // with two leaves two.
  AppendPayload(self->generationList, array, count);
  if (!self->panel) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  SetWindowSensitivity(self->panel, kGenerateSensitivity);
  self->generateAgent->InitializeAcquisition();
  return TRUE;
}

QELBoolean QELETPSMCXEditionDlg::OnShapeAgent(void* data) {
  QELApplicationFrame::SetBusyCursor();
  auto* self = static_cast<QELETPSMCXEditionDlg*>(data);
  if (!self) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  if (!self->shapeAgent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  // Both forms of the pick are needed: the element leads to the part, and the path is passed on to
  // each generation.
  QELPathElement* pickedPath = self->shapeAgent->GetValue();
  QELBaseUnknown* picked = self->shapeAgent->GetElementValue();
  if (!pickedPath || !picked) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return TRUE;
  }
  QELIPrtPart_var partView(picked);
  if (!partView) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    return TRUE;
  }
  void* partUnknown = nullptr;
  // The query adds a reference to the part, which is given back by stop or at the end of the
  // action.
  partView->QueryInterface(IID_IUnknown, &partUnknown);
  auto* part = static_cast<IUnknown*>(partUnknown);

  // Everything taken so far is given back on every stop.
  QELIWEXGenerationTargetResolver* resolver = nullptr;
  QELBaseUnknown* target = nullptr;
  QELITPSGenerationDriver* driver = nullptr;
  // Reported with the line of the failed check.
  auto stop = [&](int line) {
    // The line comes in as an argument because __LINE__ written here would name this line for
    // every failure.
    QELTPSMCXReportAssertion(QELTPSMCXAssertionKind::NullPointer, __FILE__, line);
    // The captures are by reference and the pointers start out null, so whatever has been obtained
    // by the time of the stop is released and the rest is skipped.
    ReleaseMember(driver);
    ReleaseMember(target);
    ReleaseMember(part);
    ReleaseMember(resolver);
    return QELBoolean{TRUE};
  };

  void* resolverOut = nullptr;
  QELWEXInstantiateComponent(QELWEXComponentGenerationTargetResolver, &resolverOut);
  resolver = static_cast<QELIWEXGenerationTargetResolver*>(resolverOut);
  // The pointer, not the result code, decides whether the component was made.
  if (!resolver) return stop(__LINE__);

  resolver->ResolveGenerationTarget(part, nullptr, &target, 0);
  if (!target) return stop(__LINE__);

  void* driverOut = nullptr;
  QELTPSInstantiateComponent(QELTPSComponentGenerationDriver, &driverOut);
  driver = static_cast<QELITPSGenerationDriver*>(driverOut);
  if (!driver) return stop(__LINE__);

  // The target is prepared once before the loop and updated after it, not per annotation: five
  // annotations mean one preparation, five generations and two updates.
  driver->PrepareGenerationTarget(target, 1, 1, 0);
  const int size = self->generationList.Size();
  for (int position = 1; position <= size; ++position) {
    QELIWEXMCXTPS_var annotation(self->generationList[position]);
    if (!annotation) {
      QELTPSMCX_ASSERT_NULL_HANDLER();
      continue;
    }
    QELBaseUnknown* created = nullptr;
    annotation->GenerateIntoTarget(target, pickedPath, &created, 0);
    // The created object is not used here, so its reference is given back at once.
    if (created) created->Release();
  }
  driver->UpdateGenerationTarget(target, 1);
  driver->UpdateGenerationTarget(target, 0);
  // Released and cleared before the panel check, so a stop there passes over both and gives back
  // just the part and the resolver.
  ReleaseMember(target);
  ReleaseMember(driver);
  self->generationList.RemoveAll(QELCollec::ReleaseUnusedMemory);

  if (!self->panel) return stop(__LINE__);
  SetWindowSensitivity(self->panel, kDoneSensitivity);
  ReleaseMember(part);
  ReleaseMember(resolver);
  // Rearmed so that the next Generate can take a new pick.
  self->shapeAgent->InitializeAcquisition();
  return TRUE;
}
