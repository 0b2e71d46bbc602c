// Small host objects for the cases the model does not make: a geometric reference that cannot build a
// path, and an element whose assembly view lists such references.
#pragma once

#include <string>
#include <vector>

#include "QELConnection.h"
#include "qelhost/Testing.h"

namespace services_test {

// A geometric reference without QELIBuildPath.
class ReferenceWithoutPath : public QELIGeometricReference {
 public:
  explicit ReferenceWithoutPath(const std::string& label) { qelhost::SetLabel(this, label); }
  HRESULT GetGeometry(QELBaseUnknown_var& geometry) override {
    geometry = static_cast<QELBaseUnknown*>(nullptr);
    return E_FAIL;
  }

 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_QELIGeometricReference) return static_cast<QELIGeometricReference*>(this);
    return QELBaseUnknown::FindInterface(iid);
  }
};

// A geometry element listing the references it is given (one reference held on each).
class ListedElement : public QELIMSXBase, public QELIMSXAssemblyBase {
 public:
  ListedElement(const std::string& label, const std::vector<QELIGeometricReference*>& references)
      : references_(references) {
    qelhost::SetLabel(this, label);
    for (QELIGeometricReference* reference : references_) reference->AddRef();
  }
  ~ListedElement() override {
    for (QELIGeometricReference* reference : references_) reference->Release();
  }
  HRESULT GetJointType(int* jointType) override {
    *jointType = 1;
    return S_OK;
  }
  HRESULT GetElementCount(int* count) override {
    *count = static_cast<int>(references_.size());
    return S_OK;
  }
  HRESULT GetElement(int position, QELIGeometricReference** reference) override {
    *reference = nullptr;
    if (position < 1 || position > static_cast<int>(references_.size())) return E_FAIL;
    *reference = references_[static_cast<std::size_t>(position - 1)];
    (*reference)->AddRef();
    return S_OK;
  }
  HRESULT RemoveElement(int) override { return E_NOTIMPL; }

 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_QELIMSXBase) return static_cast<QELIMSXBase*>(this);
    if (iid == IID_QELIMSXAssemblyBase) return static_cast<QELIMSXAssemblyBase*>(this);
    return QELBaseUnknown::FindInterface(iid);
  }

 private:
  std::vector<QELIGeometricReference*> references_;
};

}  // namespace services_test
