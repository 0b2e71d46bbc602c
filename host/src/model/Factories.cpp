// Factories of the model's services: managers, versioning services and generation components.
#include "ModelSupport.h"
#include "QELConnection.h"
#include "QELDataVersion.h"
#include "QELGenerationComponents.h"
#include "QELProduct.h"

HRESULT QELCreateMCXManager::CreateManager(QELIMCXManager** manager) {
  if (manager) *manager = nullptr;
  qelhost::HostCall("QELCreateMCXManager::CreateManager");
  return E_FAIL;
}

HRESULT QELCreateMCXAssemblyManager::CreateAssemblyManager(QELIPLMProducts* products,
                                                           QELIMCXAssemblyManager** manager) {
  if (manager) *manager = nullptr;
  qelhost::HostCall("QELCreateMCXAssemblyManager::CreateAssemblyManager",
                    qelhost::modelsupport::Args(products));
  return E_FAIL;
}

HRESULT CreateQELITTRSVersionningServices(QELITTRSVersionningServices** services) {
  if (services) *services = nullptr;
  qelhost::HostCall("CreateQELITTRSVersionningServices");
  return E_FAIL;
}

HRESULT QELWEXInstantiateComponent(QELWEXComponent component, void** out) {
  if (out) *out = nullptr;
  qelhost::HostCall("QELWEXInstantiateComponent", qelhost::modelsupport::Args(static_cast<int>(component)));
  return E_FAIL;
}

HRESULT QELTPSInstantiateComponent(QELTPSComponent component, void** out) {
  if (out) *out = nullptr;
  qelhost::HostCall("QELTPSInstantiateComponent", qelhost::modelsupport::Args(static_cast<int>(component)));
  return E_FAIL;
}
