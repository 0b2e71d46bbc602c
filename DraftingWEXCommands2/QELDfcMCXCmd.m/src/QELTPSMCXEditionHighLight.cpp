/*
 * Highlights annotations and their geometry in an editor and later takes them out again. AddTPS
 * records annotation paths in `tpsPaths` and counted elements in `elements`; Highlight turns both
 * into paths in the editor's highlight set and notes them, counted, in `highlightedPaths`;
 * ClearHighlight uses that list to undo the highlight and then empties the three lists. SetEditor
 * has to come first, because without an editor the other steps fail with E_UNEXPECTED. References
 * in `elements` and `highlightedPaths` are held through plain pointers and given back by hand.
 */
#include "QELTPSMCXEditionHighLight.h"

#include "QELHighlight.h"
#include "QELPathElement.h"
#include "QELTPSMCXAssertion.h"
#include "QELTPSMCXCmdServices.h"

namespace {

// Gives back the reference of every path still held; used when no highlight set can take them out.
void ReleasePaths(QELRawCollPV& paths) {
  // The collection counts from 1, so the loop includes Size() itself.
  int size = paths.Size();
  for (int position = 1; position <= size; ++position) {
    QELPathElement* path = static_cast<QELPathElement*>(paths[position]);
    if (path) path->Release();
  }
  // Emptying the list does not release its entries, hence the loop above; a second call finds size
  // 0 and releases nothing.
  paths.RemoveAll(QELCollec::ReleaseUnusedMemory);
}

void ReleaseElements(QELListPtrQELIMSXBase& elements) {
  int size = elements.Size();
  for (int position = 1; position <= size; ++position) {
    QELIMSXBase* element = elements.At(position);
    if (element) element->Release();
  }
  elements.RemoveAll(QELCollec::ReleaseUnusedMemory);
}

// Adds the paths of every geometric reference of one element.
void HighlightElement(QELIMSXBase* element, QELPathElement& root, QELHSO* hso,
                      QELRawCollPV& highlightedPaths) {
  QELIMSXAssemblyBase* assembly = nullptr;
  // An element without an assembly view adds no path and is passed over without an assertion.
  if (FAILED(element->QueryInterface(IID_QELIMSXAssemblyBase, reinterpret_cast<void**>(&assembly))) ||
      !assembly)
    return;

  int count = 0;
  assembly->GetElementCount(&count);
  for (int position = 1; position <= count; ++position) {
    QELIGeometricReference* reference = nullptr;
    assembly->GetElement(position, &reference);
    if (!reference) continue;
    QELIBuildPath_var builder;
    builder = reference;
    if (!builder) {
      QELTPSMCX_ASSERT_NULL_HANDLER();
    } else {
      QELPathElement* path = nullptr;
      builder->MakePath(root, &path);
      hso->AddPath(path);
      // Keeps the reference MakePath handed out until the path is taken out again.
      highlightedPaths.Append(path);
    }
    reference->Release();
    builder = static_cast<QELBaseUnknown*>(nullptr);
  }
  assembly->Release();
}

}  // namespace

QELTPSMCXEditionHighLight::QELTPSMCXEditionHighLight()
    : editor(nullptr), highlightedPaths(0), elements(0), tpsPaths(0) {}

QELTPSMCXEditionHighLight::~QELTPSMCXEditionHighLight() {
  // Runs while `editor` is still set, since taking the paths out needs the editor's highlight set.
  ClearHighlight();
  editor = nullptr;
  // Without an editor the clear took nothing back: the references held are given back all the same.
  tpsPaths.RemoveAll(QELCollec::ReleaseUnusedMemory);
  ReleaseElements(elements);
  ReleasePaths(highlightedPaths);
}

HRESULT QELTPSMCXEditionHighLight::SetEditor(QELFrmEditor* newEditor) {
  // Stores the pointer without taking a reference. ClearHighlight works on the current editor's
  // set, so it has to run before the editor is changed.
  editor = newEditor;
  return S_OK;
}

HRESULT QELTPSMCXEditionHighLight::AddTPS(QELIWEXMCXTPS* annotation, QELIMSXBase* element) {
  if (!editor) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  QELPathElement root(editor->GetRootPath());
  if (!annotation) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  annotation->AppendPathElements(root, tpsPaths);

  if (element) {
    // Pairs with the Release in ReleaseElements; the caller keeps its own reference.
    element->AddRef();
    elements.Append(element);
  } else {
    QELListPtrQELIMSXBase found(0);
    QELIMAXBase* lastAggregate = nullptr;
    CollectTPSElements(QELBaseUnknown_var(annotation), found, lastAggregate);
    int size = found.Size();
    for (int position = 1; position <= size; ++position) {
      // `elements` takes over the reference the gathering handed out.
      QELIMSXBase* foundElement = found.At(position);
      if (foundElement) elements.Append(foundElement);
    }
    // The gathering also hands out an aggregate, which is not needed here and is only given back.
    if (lastAggregate) lastAggregate->Release();
    // Drops the pointers alone: their references now belong to `elements`.
    found.RemoveAll(QELCollec::ReleaseUnusedMemory);
  }
  return S_OK;
}

HRESULT QELTPSMCXEditionHighLight::Highlight() {
  if (!editor) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  QELHSO* hso = editor->GetHSO();
  if (!hso) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  QELPathElement root(editor->GetRootPath());

  // Geometry first, then the annotations themselves.
  int elementCount = elements.Size();
  for (int position = 1; position <= elementCount; ++position) {
    QELIMSXBase* element = elements.At(position);
    if (element) HighlightElement(element, root, hso, highlightedPaths);
  }

  int pathCount = tpsPaths.Size();
  for (int position = 1; position <= pathCount; ++position) {
    // The entries are generic handles, so each is checked to be a path; one that is not is
    // reported and skipped.
    QELBaseUnknown* object = QELSysDynamicCast(QELPathElement::MetaObject(), tpsPaths[position].GetPointer());
    QELPathElement* path = object ? dynamic_cast<QELPathElement*>(object) : nullptr;
    if (!path) {
      QELTPSMCX_ASSERT_NULL_POINTER();
      continue;
    }
    hso->AddPath(path);
    // The handle in `tpsPaths` keeps its own reference; this one is for `highlightedPaths`, whose
    // entries ClearHighlight releases.
    path->AddRef();
    highlightedPaths.Append(path);
  }

  hso->FinishAdding();
  return S_OK;
}

HRESULT QELTPSMCXEditionHighLight::ClearHighlight() {
  if (!editor) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }
  QELHSO* hso = editor->GetHSO();

  int size = highlightedPaths.Size();
  for (int position = 1; position <= size; ++position) {
    QELPathElement* path = static_cast<QELPathElement*>(highlightedPaths[position]);
    // The path leaves the set before its reference is given back, since that may be the last one.
    // Without a set the reference is still given back.
    if (hso) hso->RemovePath(path);
    if (path) path->Release();
  }
  if (hso) hso->FinishRemoving();
  highlightedPaths.RemoveAll(QELCollec::ReleaseUnusedMemory);

  ReleaseElements(elements);
  tpsPaths.RemoveAll(QELCollec::ReleaseUnusedMemory);
  return S_OK;
}
