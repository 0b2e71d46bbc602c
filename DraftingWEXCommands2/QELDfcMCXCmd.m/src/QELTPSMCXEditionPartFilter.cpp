/*
 * Decides whether a picked object lies in the connection being edited. AcceptValue takes the path
 * from the acquisition agent, finds the picked product on it, resolves that product and looks it
 * up among the products of the connection's assembly. A missing agent, path, product or assembly
 * refuses the pick after an assertion.
 */
#include "QELTPSMCXEditionPartFilter.h"

#include "QELConnection.h"
#include "QELPathElement.h"
#include "QELProduct.h"
#include "QELTPSMCXAssertion.h"

namespace {

// The first element of the path, from the leaf up, that is a product and not a representation
// occurrence, as a new reference of its QELIPrdObject view; null when there is none.
QELIPrdObject* FindPickedProduct(QELPathElement* path) {
  path->InitToLeafElement();
  for (QELBaseUnknown* element = path->NextFatherElement(); element; element = path->NextFatherElement()) {
    void* occurrence = nullptr;
    // Tested before the product view, so that an occurrence that also answers to QELIPrdObject is
    // still passed over.
    if (SUCCEEDED(element->QueryInterface(IID_QELIPLMNavRepOccurrence, &occurrence)) && occurrence) {
      static_cast<QELIPLMNavRepOccurrence*>(occurrence)->Release();
      continue;
    }
    void* product = nullptr;
    if (SUCCEEDED(element->QueryInterface(IID_QELIPrdObject, &product)) && product)
      return static_cast<QELIPrdObject*>(product);
  }
  return nullptr;
}

}  // namespace

QELTPSMCXEditionPartFilter::QELTPSMCXEditionPartFilter() = default;

QELTPSMCXEditionPartFilter::~QELTPSMCXEditionPartFilter() {
  // A plain pointer that holds one reference: assigning another connection does not release the
  // former one.
  if (connection) {
    connection->Release();
    connection = nullptr;
  }
}

QELBoolean QELTPSMCXEditionPartFilter::AcceptValue() {
  QELPathElementAgent* agent = GetCommand();
  if (!agent) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return FALSE;
  }
  QELPathElement* path = agent->GetValue();
  if (!path) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return FALSE;
  }
  QELIPrdObject* picked = FindPickedProduct(path);
  if (!picked) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return FALSE;
  }

  void* resolvedView = nullptr;
  picked->ResolveProduct(&resolvedView, IID_QELIPrdObject);
  picked->Release();
  picked = nullptr;
  auto* resolved = static_cast<QELIPrdObject*>(resolvedView);

  QELIMCXAssemblyBase_var assembly(connection);
  if (!assembly) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    if (resolved) resolved->Release();
    return FALSE;
  }
  QELIPLMProducts* rawProducts = nullptr;
  assembly->GetProducts(&rawProducts);
  QELIPrdObject_var products(rawProducts);
  // The handle keeps its own reference, so the raw one can go at once.
  if (rawProducts) rawProducts->Release();
  if (!products) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    if (resolved) resolved->Release();
    return FALSE;
  }

  void* found = nullptr;
  // The return code alone decides; `found` is only given back.
  const bool accepted = SUCCEEDED(products->FindProduct(resolved, &found, IID_QELIPrdObject));
  if (accepted && found) static_cast<QELIPrdObject*>(found)->Release();
  if (resolved) resolved->Release();
  return accepted ? TRUE : FALSE;
}
