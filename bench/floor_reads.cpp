// What the floor's page reads of the model and of its list.
#include "floor_reads.h"

#include <algorithm>
#include <iterator>

#include "QELConnection.h"
#include "QELGeometryKinds.h"
#include "QELMsgCatalog.h"

namespace bench::reads {
namespace {

// Row i of this table pairs with row i of kGeometryKeys, so a kind added to one needs its key at
// the same position in the other. Order matters too: ElementName asks for every kind without
// stopping at a match, so the last row that matches decides the name.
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

// The elements below an aggregate, depth first, one reference each.
void CollectElements(QELIMAXBase* aggregate, QELListPtrQELIMSXBase& elements) {
  int count = 0;
  aggregate->GetChildCount(&count);
  // Host positions count from 1, so the last child sits at `count` itself.
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (!child) continue;
    // The aggregate view is asked first: a child that has it is descended into and is not listed
    // itself.
    if (auto* node = Query<QELIMAXBase>(child, IID_QELIMAXBase)) {
      CollectElements(node, elements);
      node->Release();
    } else if (auto* element = Query<QELIMSXBase>(child, IID_QELIMSXBase)) {
      // Unlike the node above, the element is not released here: the reference Query obtained
      // stays with its entry in the list.
      elements.Append(element);
    }
    child->Release();
  }
}

}  // namespace

// Codes 1 to 5 index the table directly and anything else falls back to entry 0: 3 gives
// "I_McxPlanar", while 0 and 6 both give "I_Complex".
const char* JointIcon(int code) {
  static const char* const icons[] = {"I_Complex",   "I_McxSpherical", "I_McxCylindrical",
                                      "I_McxPlanar", "I_McxPrismatic", "I_McxRevolute"};
  return code >= 1 && code <= 5 ? icons[code] : icons[0];
}

QELUnicodeString Message(const char* catalog, const char* key) {
  return QELMsgCatalog::BuildMessage(catalog, key, nullptr, 0, QELUnicodeString(), nullptr);
}

bool HasName(QELDlgMultiList* list, int line) {
  QELUnicodeString text;
  list->GetColumnItem(kNameColumn, text, line);
  return text.GetLengthInChar() != 0;
}

// `last` must come in null or holding a reference that may be released here. On return the caller
// owns whatever it holds, which is null if the final value read was not an aggregate.
void CollectAnnotationElements(QELBaseUnknown_var annotation, QELListPtrQELIMSXBase& elements,
                               QELIMAXBase*& last) {
  QELISpecAttrAccess_var access;
  access = annotation;
  if (!access) return;
  if (QELISpecAttrKey* key = access->LookupKey("TTRS")) {
    int position = 1;
    for (QELBaseUnknown* value = access->ReadListItem(key, position); value;) {
      if (last) {
        last->Release();
        last = nullptr;
      }
      last = Query<QELIMAXBase>(value, IID_QELIMAXBase);
      if (last) CollectElements(last, elements);
      value->Release();
      // A key that is not a list has its one value read once; only a list goes on to position 2
      // and beyond, until a null value ends the walk.
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      value = access->ReadListItem(key, ++position);
    }
    key->Release();
  }
}

// Only the first element of the assembly is consulted. Its alias wins; without one the name comes
// from the geometry's kind, and it stays empty when there is no assembly, reference, geometry or
// matching kind.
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
      QELIAlias_var alias;
      alias = geometry;
      if (alias) {
        name = alias->GetAliasText();
      } else {
        for (std::size_t kind = 0; kind < std::size(kGeometryKinds); ++kind) {
          // A kind view is the geometry itself: its reference goes back through the geometry.
          if (Query<QELBaseUnknown>(geometry.GetPointer(), *kGeometryKinds[kind])) {
            name = Message("QELETPSMCXEditionPanel", kGeometryKeys[kind]);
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

// The value is dropped because only the host calls matter here.
void ReadIconAttribute(QELIWEXMCXTPS* annotation, const char* attribute) {
  QELISpecAttrAccess_var access(annotation);
  if (!access) return;
  if (QELISpecAttrKey* key = access->LookupKey(attribute)) {
    (void)access->ReadInteger(key, 0);
    key->Release();
  }
}

// A count of zero or less gives an empty vector and skips GetSelect.
std::vector<int> Selection(QELDlgMultiList* list) {
  const int count = list->GetSelectCount();
  std::vector<int> lines(static_cast<std::size_t>(std::max(count, 0)), -1);
  if (count > 0) list->GetSelect(lines.data(), count);
  return lines;
}

// The line count is read once, so an instance must not outlive a change to the list's lines.
Groups::Groups(QELDlgMultiList* list) : list_(list), lineCount_(list->GetLineCount()) {}

int Groups::FirstOf(int line) {
  if (line < 0 || line >= lineCount_) return -1;
  const int floor = line >= known_ ? known_ : -1;
  int first = line >= known_ ? knownFirst_ : -1;
  for (int up = line; up > floor; --up) {
    if (HasName(list_, up)) {
      first = up;
      break;
    }
  }
  known_ = line;
  knownFirst_ = first;
  return first;
}

}  // namespace bench::reads
