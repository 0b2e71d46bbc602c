// The editor's highlight set and path building.
#pragma once

#include "QELBaseUnknown.h"

class QELPathElement;

inline constexpr IID IID_QELIBuildPath{"QELIBuildPath"};

// The set of path elements shown highlighted in 3D.
class QELHSO : public virtual QELBaseUnknown {
 public:
  QELHSO();
  ~QELHSO() override;

  // The set takes its own reference on each path it shows.
  HRESULT AddPath(QELPathElement* path);
  HRESULT FinishAdding();
  HRESULT RemovePath(QELPathElement* path);
  HRESULT FinishRemoving();

  // Host side: the paths shown now, in the order they were added (index from 0; null outside).
  int GetPathCount() const;
  QELPathElement* GetPath(int index) const;
  // Host side: how many runs of additions and of removals were ended.
  int GetFinishAddingCount() const;
  int GetFinishRemovingCount() const;

 private:
  struct Private;
  Private* d_;
};

class QELIBuildPath : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIBuildPath; }
  // The full path of the object under `root`, as a new reference.
  virtual HRESULT MakePath(QELPathElement& root, QELPathElement** path) = 0;
};

using QELIBuildPath_var = QELVar<QELIBuildPath>;
