// Path elements and the editor that shows a document in 3D.
#pragma once

#include "QELBaseUnknown.h"

class QELHSO;

// A path of objects from the root of a document down to one object (the leaf).
class QELPathElement : public virtual QELBaseUnknown {
 public:
  QELPathElement();
  QELPathElement(const QELPathElement& other);
  QELPathElement& operator=(const QELPathElement& other);
  ~QELPathElement() override;

  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  // Starts a walk at the leaf; NextFatherElement then gives the leaf, its father, and so on up to the
  // root (borrowed), and null past the root.
  void InitToLeafElement();
  QELBaseUnknown* NextFatherElement();

  // Host side: the objects of the path, root first; each holds a reference of the path.
  void AddChildElement(QELBaseUnknown* object);
  int GetSize() const;
  QELBaseUnknown* GetItem(int indexFromRoot) const;
  // Host side: the path's label in journals and reports is worked out from its items when asked (their
  // labels joined by "/"), not kept with it. A copy does not take it.
  void LabelByItems();
  bool LabelledByItems() const;
  // Host side: the path of `root`'s items then the `count` objects of `below` (nulls skipped), labelled by
  // its items, as a new reference: the live path made so before for the same items when there is one (a
  // highlight of every element asks for each path two or three times), else a new one.
  static QELPathElement* Shared(const QELPathElement& root, QELBaseUnknown* const* below, int count);

 private:
  struct Private;
  Private* d_;
};

// The editor of the document that a command works in.
class QELFrmEditor : public virtual QELBaseUnknown {
 public:
  QELFrmEditor();
  ~QELFrmEditor() override;

  // The editor's root path; callers copy it.
  QELPathElement& GetRootPath();
  // The editor's highlight set (borrowed), or null.
  QELHSO* GetHSO();

  // Host side.
  void SetHSO(QELHSO* hso);

 private:
  struct Private;
  Private* d_;
};
