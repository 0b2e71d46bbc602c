// What the floor's page reads of the model and of its list, as the page reads it: the "TTRS" walk of an
// annotation, an element's name, the attribute that chooses a kind's icon, the selection and the group of
// each selected line.
#pragma once

#include <vector>

#include "QELAnnotation.h"
#include "QELCollections.h"
#include "QELConnection.h"
#include "QELDialog.h"

namespace bench::reads {

inline constexpr int kNameColumn = 2;
inline constexpr int kCellFlags = 64;

template <class I>
I* Query(QELBaseUnknown* object, const IID& iid) {
  void* view = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &view))) return nullptr;
  return static_cast<I*>(view);
}

const char* JointIcon(int code);
QELUnicodeString Message(const char* catalog, const char* key);
// Whether the name column of `line` holds a name (an annotation's line).
bool HasName(QELDlgMultiList* list, int line);
// The "TTRS" walk of an annotation: its elements (one reference each) and its last aggregate.
void CollectAnnotationElements(QELBaseUnknown_var annotation, QELListPtrQELIMSXBase& elements,
                               QELIMAXBase*& last);
QELUnicodeString ElementName(QELIMSXBase* element);
// The integer attribute that chooses a kind's icon.
void ReadIconAttribute(QELIWEXMCXTPS* annotation, const char* attribute);
// The selected lines, count first, into an array preset to -1.
std::vector<int> Selection(QELDlgMultiList* list);

// The first line of the group of each line of one selection: the nearest named line at or above it,
// reading up only to the line asked before.
class Groups {
 public:
  explicit Groups(QELDlgMultiList* list);
  int FirstOf(int line);

 private:
  QELDlgMultiList* list_;
  int lineCount_;
  int known_ = -1;
  int knownFirst_ = -1;
};

}  // namespace bench::reads
