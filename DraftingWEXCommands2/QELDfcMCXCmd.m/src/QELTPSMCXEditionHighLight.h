// The 3D highlight that follows the panel's selection.
#pragma once

#include "QELAnnotation.h"
#include "QELCollections.h"
#include "QELConnection.h"

class QELFrmEditor;

class QELTPSMCXEditionHighLight {
 public:
  QELTPSMCXEditionHighLight();
  ~QELTPSMCXEditionHighLight();
  QELTPSMCXEditionHighLight(const QELTPSMCXEditionHighLight&) = delete;
  QELTPSMCXEditionHighLight& operator=(const QELTPSMCXEditionHighLight&) = delete;

  HRESULT SetEditor(QELFrmEditor* newEditor);
  // Records the annotation and the element, or all the annotation's elements when `element` is null.
  HRESULT AddTPS(QELIWEXMCXTPS* annotation, QELIMSXBase* element);
  // Puts everything recorded since the last clear into the editor's highlight set.
  HRESULT Highlight();
  // Takes everything out of the highlight set and forgets what was recorded.
  HRESULT ClearHighlight();

  QELFrmEditor* GetEditor() const { return editor; }
  int GetHighlightedPathCount() const { return highlightedPaths.Size(); }
  int GetElementCount() const { return elements.Size(); }
  int GetTPSPathCount() const { return tpsPaths.Size(); }

 private:
  QELFrmEditor* editor = nullptr;
  QELRawCollPV highlightedPaths;
  QELListPtrQELIMSXBase elements;
  QELListValQELBaseUnknown_var tpsPaths;
};
