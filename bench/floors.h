// Floors: the host calls of a gesture made directly, with no module logic in between, so that a gesture's
// time over its floor's shows what the module itself adds.
#pragma once

#include <vector>

#include "QELCollections.h"
#include "QELDialog.h"
#include "scene.h"

class QELHSO;
class QELPathElement;
class QELFrmEditor;

namespace bench {

// A list of four columns outside any dialog, with the same row mirrors as the page (one reference per
// non-null entry).
class FloorList {
 public:
  FloorList();
  ~FloorList();
  FloorList(const FloorList&) = delete;
  FloorList& operator=(const FloorList&) = delete;

  // Lists the connection as the page does: iteration, name, version, the "TTRS" walk, element naming
  // and the four cells of every line, without the kind-icon table.
  void Fill(QELIMCXConnection* connection);
  // The lines of one group from `line` on, taken out bottom up, as the page's removal does.
  void RemoveGroupAt(int line, int groupSize);

  QELDlgMultiList* List() const { return list_; }
  QELBaseUnknown* AnnotationAt(int line) const;
  QELIMSXBase* ElementAt(int line) const;

 private:
  QELDlgMultiList* list_;
  QELRawCollPV lineTPS_;
  QELListPtrQELIMSXBase lineMSX_;
};

// The paths one selection puts into a highlight set, each holding one reference.
class FloorHighlight {
 public:
  FloorHighlight() = default;
  ~FloorHighlight();
  FloorHighlight(const FloorHighlight&) = delete;
  FloorHighlight& operator=(const FloorHighlight&) = delete;

  // For every line selected in the rows' list (read from the list, count first): the annotation's own
  // paths (for a geometry line, the group's annotation, found by reading the name column up the list to
  // the nearest named line, each line read once per selection), its elements (all of them for an
  // annotation line), and the path of each geometric reference. The root path and the highlight set are
  // asked of the editor.
  void Add(const FloorList& rows, QELFrmEditor* editor);
  // Takes every path out of the editor's set, in the order added, and gives back their references.
  void Clear(QELFrmEditor* editor);
  std::size_t Size() const { return paths_.size(); }

 private:
  std::vector<QELPathElement*> paths_;
};

// The host calls that take one annotation and its aggregate out of the connection, as Remove and OK do.
void RemoveDirectly(QELBaseUnknown* annotation, QELIMCXConnection* connection);

}  // namespace bench
