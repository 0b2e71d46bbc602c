// The floors' host calls.
#include "floors.h"

#include <algorithm>
#include <new>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELGeometryKinds.h"
#include "QELHighlight.h"
#include "QELMsgCatalog.h"
#include "QELPathElement.h"

namespace bench {
namespace {

const IID* const kGeometryKinds[] = {&IID_QELPlane,
                                     &IID_QELCylinder,
                                     &IID_QELCircle,
                                     &IID_QELCone,
                                     &IID_QELRevolutionSurface,
                                     &IID_QELLine,
                                     &IID_QELPoint,
                                     &IID_QELTabulatedCylinder,
                                     &IID_QELSphere,
                                     &IID_QELTorus,
                                     &IID_QELCurve,
                                     &IID_QELSurface};
const char* const kGeometryKeys[] = {"MSXElementName.Plane",
                                     "MSXElementName.Cylinder",
                                     "MSXElementName.Circle",
                                     "MSXElementName.Cone",
                                     "MSXElementName.RevolutionSurface",
                                     "MSXElementName.Line",
                                     "MSXElementName.Point",
                                     "MSXElementName.TabulatedCylinder",
                                     "MSXElementName.Sphere",
                                     "MSXElementName.Torus",
                                     "MSXElementName.Curve",
                                     "MSXElementName.Surface"};

template <class I>
I* Query(QELBaseUnknown* object, const IID& iid) {
  void* view = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &view))) return nullptr;
  return static_cast<I*>(view);
}

// The elements below an aggregate, depth first, one reference each.
void CollectElements(QELIMAXBase* aggregate, QELRawCollPV& elements) {
  int count = 0;
  aggregate->GetChildCount(&count);
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (!child) continue;
    if (auto* node = Query<QELIMAXBase>(child, IID_QELIMAXBase)) {
      CollectElements(node, elements);
      node->Release();
    } else if (auto* element = Query<QELIMSXBase>(child, IID_QELIMSXBase)) {
      elements.Append(element);
    }
    child->Release();
  }
}

// The "TTRS" walk of an annotation: its elements (one reference each) and its last aggregate.
QELIMAXBase* CollectAnnotationElements(QELBaseUnknown* annotation, QELRawCollPV& elements) {
  QELIMAXBase* last = nullptr;
  auto* access = Query<QELISpecAttrAccess>(annotation, IID_QELISpecAttrAccess);
  if (!access) return nullptr;
  if (QELISpecAttrKey* key = access->LookupKey("TTRS")) {
    int position = 1;
    for (QELBaseUnknown* value = access->ReadListItem(key, position); value;) {
      if (last) last->Release();
      last = Query<QELIMAXBase>(value, IID_QELIMAXBase);
      if (last) CollectElements(last, elements);
      value->Release();
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      value = access->ReadListItem(key, ++position);
    }
    key->Release();
  }
  access->Release();
  return last;
}

const char* JointIcon(int code) {
  switch (code) {
    case 1:
      return "I_McxSpherical";
    case 2:
      return "I_McxCylindrical";
    case 3:
      return "I_McxPlanar";
    case 4:
      return "I_McxPrismatic";
    case 5:
      return "I_McxRevolute";
    default:
      return "I_Complex";
  }
}

QELUnicodeString ElementName(QELIMSXBase* element) {
  QELUnicodeString name;
  auto* assembly = Query<QELIMSXAssemblyBase>(element, IID_QELIMSXAssemblyBase);
  if (!assembly) return name;
  int count = 0;
  assembly->GetElementCount(&count);
  QELIGeometricReference* reference = nullptr;
  if (count > 0) assembly->GetElement(1, &reference);
  if (reference) {
    QELBaseUnknown_var geometry;
    if (SUCCEEDED(reference->GetGeometry(geometry)) && geometry) {
      if (auto* alias = Query<QELIAlias>(geometry.GetPointer(), IID_QELIAlias)) {
        name = alias->GetAliasText();
        alias->Release();
      } else {
        for (std::size_t kind = 0; kind < std::size(kGeometryKinds); ++kind) {
          // A kind view is the geometry itself: its reference goes back through the geometry.
          if (Query<QELBaseUnknown>(geometry.GetPointer(), *kGeometryKinds[kind])) {
            name = QELMsgCatalog::BuildMessage("QELETPSMCXEditionPanel", kGeometryKeys[kind], nullptr, 0,
                                               QELUnicodeString(), nullptr);
            geometry->Release();
          }
        }
      }
    }
    reference->Release();
  }
  assembly->Release();
  return name;
}

}  // namespace

// ---- FloorList ---------------------------------------------------------------------------------------

FloorList::FloorList() : list_(::new QELDlgMultiList(nullptr, "FloorList", 0)), lineTPS_(0), lineMSX_(0) {
  const QELUnicodeString titles[4];
  list_->SetColumnTitles(4, titles);
}

FloorList::~FloorList() {
  for (int position = 1; position <= lineTPS_.Size(); ++position)
    if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS_[position])) annotation->Release();
  for (int position = 1; position <= lineMSX_.Size(); ++position)
    if (QELIMSXBase* element = lineMSX_.At(position)) element->Release();
  list_->Release();
}

void FloorList::Fill(QELIMCXConnection* connection) {
  const QELUnicodeString empty;
  QELITTRSVersionningServices* versions = nullptr;
  CreateQELITTRSVersionningServices(&versions);
  QELIMCXContentIterator* iterator = nullptr;
  connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown);
  int count = 0;
  if (iterator) iterator->GetCount(&count);
  for (int step = 1; step <= count; ++step) {
    QELBaseUnknown* object = nullptr;
    if (FAILED(iterator->Next(&object)) || !object) continue;
    auto* annotation = Query<QELIWEXMCXTPS>(object, IID_QELIWEXMCXTPS);
    object->Release();
    if (!annotation) continue;

    QELUnicodeString name;
    if (auto* access = Query<QELISpecAttrAccess>(annotation, IID_QELISpecAttrAccess)) {
      if (QELISpecAttrKey* key = access->LookupKey("Name")) {
        name = access->ReadString(key, 0);
        key->Release();
      }
      access->Release();
    }
    int version = 0;
    versions->GetTTRSVersion(annotation, &version, 0);
    QELRawCollPV elements(0);
    QELIMAXBase* last = CollectAnnotationElements(annotation, elements);
    int joint = 0;
    if (last) {
      last->GetJointType(&joint);
      last->Release();
    }
    list_->SetColumnItem(0, empty, -1, 64);
    list_->SetColumnItem(1, empty, "I_D3M_StfDatum.bmp", -1, 64);
    list_->SetColumnItem(2, name, -1, 64);
    list_->SetColumnItem(3, empty, JointIcon(joint), -1, 64);
    lineTPS_.Append(static_cast<QELBaseUnknown*>(annotation));  // keeps the query's reference
    lineMSX_.Append(nullptr);

    for (int position = 1; position <= elements.Size(); ++position) {
      auto* element = static_cast<QELIMSXBase*>(elements[position]);
      int code = 0;
      element->GetJointType(&code);
      const QELUnicodeString elementName = ElementName(element);
      list_->SetColumnItem(0, empty, -1, 64);
      list_->SetColumnItem(1, empty, "", -1, 64);
      list_->SetColumnItem(2, empty, -1, 64);
      list_->SetColumnItem(3, elementName, JointIcon(code), -1, 64);
      lineTPS_.Append(nullptr);
      lineMSX_.Append(element);  // keeps the walk's reference
    }
  }
  if (iterator) iterator->Release();
  if (versions) versions->Release();
}

void FloorList::RemoveGroupAt(int line, int groupSize) {
  // The reads that find the group's end.
  QELUnicodeString text;
  for (int below = line; below <= line + groupSize && below < list_->GetLineCount(); ++below)
    list_->GetColumnItem(2, text, below);
  for (int current = line + groupSize - 1; current >= line; --current) {
    list_->ClearLine(current);
    if (QELIMSXBase* element = lineMSX_.At(current + 1)) element->Release();
    lineMSX_.RemovePosition(current + 1);
    if (auto* annotation = static_cast<QELBaseUnknown*>(lineTPS_[current + 1])) annotation->Release();
    lineTPS_.RemovePosition(current + 1);
  }
}

QELBaseUnknown* FloorList::AnnotationAt(int line) const {
  return static_cast<QELBaseUnknown*>(lineTPS_[line + 1]);
}

QELIMSXBase* FloorList::ElementAt(int line) const {
  return lineMSX_.At(line + 1);
}

// ---- FloorHighlight ----------------------------------------------------------------------------------

FloorHighlight::~FloorHighlight() {
  for (QELPathElement* path : paths_) path->Release();
}

namespace {

// The first line of the group of each line of one selection, as the panel finds it: the nearest line at or
// above it whose name column is not empty, reading up only to the line asked before (the selection comes
// in the list's order), so that one selection reads each line of the list once.
class FloorGroups {
 public:
  explicit FloorGroups(QELDlgMultiList* list) : list_(list), lineCount_(list->GetLineCount()) {}

  int FirstOf(int line) {
    if (line < 0 || line >= lineCount_) return -1;
    const int floor = line >= known_ ? known_ : -1;
    int first = line >= known_ ? knownFirst_ : -1;
    QELUnicodeString text;
    for (int up = line; up > floor; --up) {
      list_->GetColumnItem(2, text, up);
      if (text.GetLengthInChar() != 0) {
        first = up;
        break;
      }
    }
    known_ = line;
    knownFirst_ = first;
    return first;
  }

 private:
  QELDlgMultiList* list_;
  int lineCount_;
  int known_ = -1;
  int knownFirst_ = -1;
};

}  // namespace

void FloorHighlight::Add(const FloorList& rows, QELFrmEditor* editor) {
  QELDlgMultiList* list = rows.List();
  const int count = list->GetSelectCount();
  int* lines = count > 0 ? new (std::nothrow) int[static_cast<unsigned>(count)] : nullptr;
  if (count > 0 && !lines) return;
  std::fill_n(lines, std::max(count, 0), -1);
  if (lines) list->GetSelect(lines, count);
  FloorGroups groups(list);
  QELListValQELBaseUnknown_var tpsPaths(0);
  QELRawCollPV elements(0);
  for (int i = 0; i < count; ++i) {
    const int line = lines[i];
    QELBaseUnknown* annotation = rows.AnnotationAt(line);
    QELIMSXBase* element = annotation ? nullptr : rows.ElementAt(line);
    if (!annotation && element) {
      const int first = groups.FirstOf(line);
      annotation = first >= 0 ? rows.AnnotationAt(first) : nullptr;
    }
    auto* tps = Query<QELIWEXMCXTPS>(annotation, IID_QELIWEXMCXTPS);
    if (!tps) continue;
    QELPathElement root(editor->GetRootPath());
    tps->AppendPathElements(root, tpsPaths);
    if (element) {
      element->AddRef();
      elements.Append(element);
    } else if (QELIMAXBase* last = CollectAnnotationElements(tps, elements)) {
      last->Release();
    }
    tps->Release();
  }
  delete[] lines;
  QELHSO* hso = editor->GetHSO();
  QELPathElement root(editor->GetRootPath());
  for (int position = 1; position <= elements.Size(); ++position) {
    auto* element = static_cast<QELIMSXBase*>(elements[position]);
    if (auto* assembly = Query<QELIMSXAssemblyBase>(element, IID_QELIMSXAssemblyBase)) {
      int referenceCount = 0;
      assembly->GetElementCount(&referenceCount);
      for (int reference = 1; reference <= referenceCount; ++reference) {
        QELIGeometricReference* geometric = nullptr;
        assembly->GetElement(reference, &geometric);
        if (!geometric) continue;
        if (auto* builder = Query<QELIBuildPath>(geometric, IID_QELIBuildPath)) {
          QELPathElement* path = nullptr;
          builder->MakePath(root, &path);
          if (path) {
            hso->AddPath(path);
            paths_.push_back(path);
          }
          builder->Release();
        }
        geometric->Release();
      }
      assembly->Release();
    }
    element->Release();
  }
  for (int position = 1; position <= tpsPaths.Size(); ++position) {
    auto* path = dynamic_cast<QELPathElement*>(
        QELSysDynamicCast(QELPathElement::MetaObject(), tpsPaths[position].GetPointer()));
    if (!path) continue;
    hso->AddPath(path);
    path->AddRef();
    paths_.push_back(path);
  }
  hso->FinishAdding();
}

void FloorHighlight::Clear(QELFrmEditor* editor) {
  QELHSO* hso = editor->GetHSO();
  for (QELPathElement* path : paths_) {
    hso->RemovePath(path);
    path->Release();
  }
  hso->FinishRemoving();
  paths_.clear();
}

// ---- Removal from the model --------------------------------------------------------------------------

namespace {

// An aggregate's children, taken before the first detachment (detaching closes the gap behind a child),
// each asked first whether it is an aggregate of its own, then deleted with the aggregate.
void DeleteAggregateTree(QELIMAXBase* aggregate, QELIMCXManager* manager,
                         QELIMCXAssemblyManager* assemblyManager, QELBaseUnknown* own) {
  int count = 0;
  aggregate->GetChildCount(&count);
  std::vector<QELBaseUnknown*> children;
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (child) children.push_back(child);
  }
  for (QELBaseUnknown* child : children) {
    if (auto* node = Query<QELIMAXBase>(child, IID_QELIMAXBase)) {
      aggregate->RemoveChildAggregate(node);
      if (!own || !own->IsEqual(node)) DeleteAggregateTree(node, manager, assemblyManager, own);
      node->Release();
    } else if (auto* element = Query<QELIMSXBase>(child, IID_QELIMSXBase)) {
      QELIMSXAssemblyBase_var references(element);
      int referenceCount = 0;
      if (references) references->GetElementCount(&referenceCount);
      for (int reference = referenceCount; reference >= 1; --reference) references->RemoveElement(reference);
      aggregate->RemoveChildElement(element);
      assemblyManager->DeleteAssemblyElement(references.GetTyped());
      element->Release();
    }
    child->Release();
  }
  manager->DeleteAggregate(aggregate);
}

}  // namespace

// The host calls that take one annotation and its aggregates out of the connection: the annotation viewed
// as one, every "TTRS" value read before the first is taken out, each aggregate deleted with its tree.
void RemoveDirectly(QELBaseUnknown* annotation, QELIMCXConnection* connection) {
  QELIWEXMCXTPS_var tps(annotation);
  QELIMCXAssemblyBase_var assembly(connection);
  QELIPLMProducts* products = nullptr;
  assembly->GetProducts(&products);
  QELIMCXManager* manager = nullptr;
  QELIMCXAssemblyManager* assemblyManager = nullptr;
  QELCreateMCXManager::CreateManager(&manager);
  QELCreateMCXAssemblyManager::CreateAssemblyManager(products, &assemblyManager);
  QELISpecAttrAccess_var access(tps);
  if (QELISpecAttrKey* key = access->LookupKey("TTRS")) {
    QELBaseUnknown* value = access->ReadListItem(key, 1);
    QELBaseUnknown* own = nullptr;
    connection->GetConnectionAggregate(&own);
    std::vector<QELBaseUnknown*> values;
    for (int position = 1; value; ++position) {
      values.push_back(value);
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      value = access->ReadListItem(key, position + 1);
    }
    for (QELBaseUnknown* taken : values) {
      access->RemoveListItem(key, QELBaseUnknown_var(taken));
      if (auto* aggregate = Query<QELIMAXBase>(taken, IID_QELIMAXBase)) {
        if (!own || !own->IsEqual(aggregate)) DeleteAggregateTree(aggregate, manager, assemblyManager, own);
        aggregate->Release();
      }
      taken->Release();
    }
    key->Release();
    if (own) own->Release();
  }
  manager->Release();
  assemblyManager->Release();
  if (products) products->Release();
  QELISpecObject_var object(tps);
  if (QELISpecObject* owner = object->GetOwner()) {
    owner->RemoveOwnedObject(object, 0);
    owner->Release();
  }
}

}  // namespace bench
