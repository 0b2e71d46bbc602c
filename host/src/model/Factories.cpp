// Factories of the model's services: managers, versioning services and generation components.
#include "ModelSupport.h"
#include "qelhost/Model.h"

using qelhost::modelsupport::Call;

// The fault test comes before the argument check, so an injected fault returns E_FAIL even for a
// null argument, and otherwise leaves null in the caller's pointer. The other factories keep the
// same order.
HRESULT QELCreateMCXManager::CreateManager(QELIMCXManager** manager) {
  if (qelhost::HostCall("QELCreateMCXManager::CreateManager")) {
    if (manager) *manager = nullptr;
    return E_FAIL;
  }
  // Checked before the object is created, so a call without a place for the result allocates
  // nothing.
  if (!manager) return E_UNEXPECTED;
  *manager = ::new qelhost::model::MCXManager;
  qelhost::SetLabel(*manager, "MCXManager");
  return S_OK;
}

HRESULT QELCreateMCXAssemblyManager::CreateAssemblyManager(QELIPLMProducts* products,
                                                           QELIMCXAssemblyManager** manager) {
  if (Call("QELCreateMCXAssemblyManager::CreateAssemblyManager", products)) {
    if (manager) *manager = nullptr;
    return E_FAIL;
  }
  if (!manager) return E_UNEXPECTED;
  *manager = ::new qelhost::model::MCXAssemblyManager(products);
  qelhost::SetLabel(*manager, "MCXAssemblyManager");
  return S_OK;
}

HRESULT CreateQELITTRSVersionningServices(QELITTRSVersionningServices** services) {
  if (qelhost::HostCall("CreateQELITTRSVersionningServices")) {
    if (services) *services = nullptr;
    return E_FAIL;
  }
  if (!services) return E_UNEXPECTED;
  *services = ::new qelhost::model::VersioningServices;
  qelhost::SetLabel(*services, "VersioningServices");
  return S_OK;
}

// The result is untyped, so the caller must read it as the interface that belongs to the requested
// component. An unsupported component gives E_FAIL and a null result.
HRESULT QELWEXInstantiateComponent(QELWEXComponent component, void** out) {
  if (Call("QELWEXInstantiateComponent", static_cast<int>(component))) {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  if (!out) return E_UNEXPECTED;
  *out = nullptr;
  if (component != QELWEXComponentGenerationTargetResolver) return E_FAIL;
  // Converted to the interface type before it is stored as void*, because the interface's address
  // within the object may differ from the object's own.
  QELIWEXGenerationTargetResolver* resolver = ::new qelhost::model::GenerationTargetResolver;
  qelhost::SetLabel(resolver, "GenerationTargetResolver");
  *out = resolver;
  return S_OK;
}

HRESULT QELTPSInstantiateComponent(QELTPSComponent component, void** out) {
  if (Call("QELTPSInstantiateComponent", static_cast<int>(component))) {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  if (!out) return E_UNEXPECTED;
  *out = nullptr;
  if (component != QELTPSComponentGenerationDriver) return E_FAIL;
  // The interface pointer, not the class pointer, is what the caller will cast the void* back to.
  QELITPSGenerationDriver* driver = ::new qelhost::model::GenerationDriver;
  qelhost::SetLabel(driver, "GenerationDriver");
  *out = driver;
  return S_OK;
}
