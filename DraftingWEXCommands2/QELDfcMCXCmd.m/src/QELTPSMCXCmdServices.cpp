#include "QELTPSMCXCmdServices.h"

#include "QELGeometryKinds.h"
#include "QELMsgCatalog.h"
#include "QELProduct.h"
#include "QELTPSMCXAssertion.h"

namespace {

const char* const kAnnotationLinkAttribute = "TTRS";
const char* const kPanelCatalog = "QELETPSMCXEditionPanel";

struct GeometryKindName {
  const IID* kind;
  const char* key;
};

// Tested in this order: a later match overrides an earlier one, so the more general kinds come last.
const GeometryKindName kGeometryKindNames[] = {
    {&IID_QELPlane, "MSXElementName.Plane"},
    {&IID_QELCylinder, "MSXElementName.Cylinder"},
    {&IID_QELCircle, "MSXElementName.Circle"},
    {&IID_QELCone, "MSXElementName.Cone"},
    {&IID_QELRevolutionSurface, "MSXElementName.RevolutionSurface"},
    {&IID_QELLine, "MSXElementName.Line"},
    {&IID_QELPoint, "MSXElementName.Point"},
    {&IID_QELTabulatedCylinder, "MSXElementName.TabulatedCylinder"},
    {&IID_QELSphere, "MSXElementName.Sphere"},
    {&IID_QELTorus, "MSXElementName.Torus"},
    {&IID_QELCurve, "MSXElementName.Curve"},
    {&IID_QELSurface, "MSXElementName.Surface"},
};

// Gives back the reference a smart pointer holds, at the point where the caller is done with it.
void Drop(QELBaseUnknown_var& var) {
  var = static_cast<QELBaseUnknown*>(nullptr);
}

template <class I>
void Drop(QELVar<I>& var) {
  var = static_cast<QELBaseUnknown*>(nullptr);
}

template <class I>
HRESULT QueryView(QELBaseUnknown* object, const IID& iid, I*& view) {
  view = nullptr;
  HRESULT status = object->QueryInterface(iid, reinterpret_cast<void**>(&view));
  if (FAILED(status)) {
    // A failed query hands out nothing; never trust what it left in the slot.
    view = nullptr;
  }
  return status;
}

// Strips the references of an element's assembly view, last first, then detaches and deletes the element.
void DeleteMAXChildElement(QELIMAXBase* aggregate, QELIMSXBase* element,
                           QELIMCXAssemblyManager* assemblyManager) {
  QELIMSXAssemblyBase_var assembly;
  assembly = element;
  if (assembly) {
    int count = 0;
    assembly->GetElementCount(&count);
    for (int position = count; position >= 1; --position) assembly->RemoveElement(position);
  }
  aggregate->RemoveChildElement(element);
  assemblyManager->DeleteAssemblyElement(assembly.GetTyped());
  element->Release();
  Drop(assembly);
}

HRESULT DeleteTree(QELIMAXBase* aggregate, QELIMCXManager* manager, QELIMCXAssemblyManager* assemblyManager,
                   QELBaseUnknown* connectionAggregate);

}  // namespace

HRESULT CollectTPSElements(QELBaseUnknown_var annotation, QELListPtrQELIMSXBase& elements,
                           QELIMAXBase*& lastAggregate) {
  QELISpecAttrAccess_var access;
  access = annotation;
  if (!access) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    Drop(access);
    Drop(annotation);
    return E_UNEXPECTED;
  }

  QELISpecAttrKey* key = access->LookupKey(kAnnotationLinkAttribute);
  if (key) {
    int position = 1;
    QELBaseUnknown* value = access->ReadListItem(key, position);
    while (value) {
      if (lastAggregate) {
        lastAggregate->Release();
        lastAggregate = nullptr;
      }
      if (SUCCEEDED(QueryView(value, IID_QELIMAXBase, lastAggregate)))
        CollectMAXElements(lastAggregate, elements);
      value->Release();
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      ++position;
      value = access->ReadListItem(key, position);
    }
    key->Release();
  }

  Drop(access);
  Drop(annotation);
  return S_OK;
}

HRESULT CollectMAXElements(QELIMAXBase* aggregate, QELRawCollPV& elements) {
  if (!aggregate) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  int count = 0;
  aggregate->GetChildCount(&count);
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (!child) {
      QELTPSMCX_ASSERT_NULL_POINTER();
      return E_UNEXPECTED;
    }
    QELIMAXBase* childAggregate = nullptr;
    if (SUCCEEDED(QueryView(child, IID_QELIMAXBase, childAggregate))) {
      CollectMAXElements(childAggregate, elements);
      if (childAggregate) childAggregate->Release();
    } else {
      QELIMSXBase* element = nullptr;
      // The list keeps the query's reference for the caller.
      if (SUCCEEDED(QueryView(child, IID_QELIMSXBase, element)) && element) elements.Append(element);
    }
    child->Release();
  }
  return S_OK;
}

HRESULT GetMSXElementName(QELIMSXBase* element, QELUnicodeString& name) {
  if (!element) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  QELIMSXAssemblyBase* assembly = nullptr;
  if (FAILED(QueryView(element, IID_QELIMSXAssemblyBase, assembly)) || !assembly) return S_OK;

  int count = 0;
  assembly->GetElementCount(&count);
  if (count > 0) {
    QELIGeometricReference* reference = nullptr;
    HRESULT status = assembly->GetElement(1, &reference);
    if (FAILED(status) && reference) {
      reference->Release();
      reference = nullptr;
    }
    if (reference) {
      QELBaseUnknown_var geometry;
      // A request that succeeds without a geometry names nothing, like a failed one.
      if (SUCCEEDED(reference->GetGeometry(geometry)) && geometry) {
        QELIAlias_var alias;
        alias = geometry;
        if (alias) {
          name = alias->GetAliasText();
        } else {
          for (const GeometryKindName& kind : kGeometryKindNames) {
            void* view = nullptr;
            if (SUCCEEDED(geometry->QueryInterface(*kind.kind, &view)) && view) {
              name = QELMsgCatalog::BuildMessage(kPanelCatalog, kind.key, nullptr, 0, QELUnicodeString(),
                                                 nullptr);
              // The kind view is the geometry object itself (one identity, one count): give the query's
              // reference back through the geometry, whose type is known.
              geometry->Release();
            }
          }
        }
        Drop(alias);
      }
      reference->Release();
      Drop(geometry);
    }
  }

  assembly->Release();
  return S_OK;
}

HRESULT RemoveTPSFromMCX(QELIWEXMCXTPS_var annotation, QELIMCXConnection* connection) {
  if (!connection) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    Drop(annotation);
    return E_UNEXPECTED;
  }
  if (!annotation) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    return E_UNEXPECTED;
  }

  QELIMCXAssemblyBase_var connectionAssembly;
  connectionAssembly = connection;
  if (!connectionAssembly) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    Drop(connectionAssembly);
    Drop(annotation);
    return E_UNEXPECTED;
  }

  QELIPLMProducts* products = nullptr;
  connectionAssembly->GetProducts(&products);

  QELIMCXManager* manager = nullptr;
  QELCreateMCXManager::CreateManager(&manager);
  QELIMCXAssemblyManager* assemblyManager = nullptr;
  QELCreateMCXAssemblyManager::CreateAssemblyManager(products, &assemblyManager);

  if (!manager) {
    QELTPSMCX_ASSERT_NULL_POINTER();
  } else if (!assemblyManager) {
    QELTPSMCX_ASSERT_NULL_POINTER();
  }
  if (!manager || !assemblyManager) {
    if (products) products->Release();
    if (manager) manager->Release();
    if (assemblyManager) assemblyManager->Release();
    Drop(connectionAssembly);
    Drop(annotation);
    return E_UNEXPECTED;
  }

  QELISpecAttrAccess_var access;
  access = annotation;
  if (!access) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    if (products) products->Release();
    manager->Release();
    assemblyManager->Release();
    Drop(access);
    Drop(connectionAssembly);
    Drop(annotation);
    return E_UNEXPECTED;
  }

  QELISpecAttrKey* key = access->LookupKey(kAnnotationLinkAttribute);
  if (key) {
    QELBaseUnknown* value = access->ReadListItem(key, 1);
    QELBaseUnknown* connectionAggregate = nullptr;
    if (FAILED(connection->GetConnectionAggregate(&connectionAggregate))) {
      // Without knowing the connection's own aggregate, any value might be it: delete nothing.
      QELTPSMCX_ASSERT_NULL_POINTER();
      if (connectionAggregate) connectionAggregate->Release();
      if (value) value->Release();
      key->Release();
      manager->Release();
      assemblyManager->Release();
      if (products) products->Release();
      Drop(access);
      Drop(connectionAssembly);
      Drop(annotation);
      return E_UNEXPECTED;
    }

    // Removing a value closes the gap behind it, so every value is read before the first removal:
    // each is then visited once, in the order the attribute held them.
    QELRawCollPV values(0);
    for (int position = 1; value; ++position) {
      values.Append(value);
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      value = access->ReadListItem(key, position + 1);
    }

    for (int index = 1; index <= values.Size(); ++index) {
      value = static_cast<QELBaseUnknown*>(values[index]);
      {
        QELBaseUnknown_var removed(value);
        access->RemoveListItem(key, removed);
      }
      QELIMAXBase* aggregate = nullptr;
      if (SUCCEEDED(QueryView(value, IID_QELIMAXBase, aggregate)) && aggregate) {
        if (!connectionAggregate || connectionAggregate->IsEqual(aggregate) == 0)
          DeleteTree(aggregate, manager, assemblyManager, connectionAggregate);
      }
      if (aggregate) aggregate->Release();
      value->Release();
    }
    values.RemoveAll(QELCollec::ReleaseUnusedMemory);

    key->Release();
    if (connectionAggregate) connectionAggregate->Release();
  }

  manager->Release();
  assemblyManager->Release();
  if (products) products->Release();

  QELISpecObject_var specObject;
  specObject = annotation;
  if (!specObject) {
    QELTPSMCX_ASSERT_NULL_HANDLER();
    Drop(specObject);
    Drop(access);
    Drop(connectionAssembly);
    Drop(annotation);
    return E_UNEXPECTED;
  }

  QELISpecObject* owner = specObject->GetOwner();
  if (!owner) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    Drop(specObject);
    Drop(access);
    Drop(connectionAssembly);
    Drop(annotation);
    return E_UNEXPECTED;
  }
  owner->RemoveOwnedObject(specObject, 0);
  owner->Release();

  Drop(specObject);
  Drop(access);
  Drop(connectionAssembly);
  Drop(annotation);
  return S_OK;
}

HRESULT DeleteMAXTree(QELIMAXBase* aggregate, QELIMCXManager* manager,
                      QELIMCXAssemblyManager* assemblyManager) {
  return DeleteTree(aggregate, manager, assemblyManager, nullptr);
}

namespace {

// DeleteMAXTree, sparing the connection's own aggregate (when given) wherever it hangs in the tree: it is
// detached from its parent like any child, but neither it nor anything it holds is deleted.
HRESULT DeleteTree(QELIMAXBase* aggregate, QELIMCXManager* manager, QELIMCXAssemblyManager* assemblyManager,
                   QELBaseUnknown* connectionAggregate) {
  if (!aggregate || !manager || !assemblyManager) {
    QELTPSMCX_ASSERT_NULL_POINTER();
    return E_UNEXPECTED;
  }

  int count = 0;
  aggregate->GetChildCount(&count);

  // Detaching a child closes the gap behind it, so the children are taken before the first detachment:
  // each is then handled once, in the order the node held them. A missing child ends the walk there.
  QELRawCollPV children(0);
  bool complete = true;
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (!child) {
      QELTPSMCX_ASSERT_NULL_POINTER();
      complete = false;
      break;
    }
    children.Append(child);
  }

  for (int index = 1; index <= children.Size(); ++index) {
    QELBaseUnknown* child = static_cast<QELBaseUnknown*>(children[index]);
    QELIMAXBase* childAggregate = nullptr;
    if (SUCCEEDED(QueryView(child, IID_QELIMAXBase, childAggregate)) && childAggregate) {
      aggregate->RemoveChildAggregate(childAggregate);
      if (!connectionAggregate || connectionAggregate->IsEqual(childAggregate) == 0)
        DeleteTree(childAggregate, manager, assemblyManager, connectionAggregate);
      childAggregate->Release();
    } else {
      QELIMSXBase* element = nullptr;
      if (SUCCEEDED(QueryView(child, IID_QELIMSXBase, element)) && element)
        DeleteMAXChildElement(aggregate, element, assemblyManager);
    }
    child->Release();
  }
  children.RemoveAll(QELCollec::ReleaseUnusedMemory);

  // The node keeps what could not be reached; it is left in place rather than deleted half emptied.
  if (!complete) return E_UNEXPECTED;

  manager->DeleteAggregate(aggregate);
  return S_OK;
}

}  // namespace
