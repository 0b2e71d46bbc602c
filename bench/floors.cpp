// The host calls that take an annotation out of the model.
#include "floors.h"

#include <vector>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELProduct.h"

namespace bench {
namespace {

template <class I>
I* Query(QELBaseUnknown* object, const IID& iid) {
  void* view = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &view))) return nullptr;
  return static_cast<I*>(view);
}

// An aggregate's children, taken before the first detachment (detaching closes the gap behind a child),
// each asked first whether it is an aggregate of its own, then deleted with the aggregate.
void DeleteAggregateTree(QELIMAXBase* aggregate, QELIMCXManager* manager,
                         QELIMCXAssemblyManager* assemblyManager, QELBaseUnknown* own) {
  int count = 0;
  aggregate->GetChildCount(&count);
  std::vector<QELBaseUnknown*> children;
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    if (child) children.push_back(child);
  }
  for (QELBaseUnknown* child : children) {
    if (auto* node = Query<QELIMAXBase>(child, IID_QELIMAXBase)) {
      aggregate->RemoveChildAggregate(node);
      if (!own || !own->IsEqual(node)) DeleteAggregateTree(node, manager, assemblyManager, own);
      node->Release();
    } else if (auto* element = Query<QELIMSXBase>(child, IID_QELIMSXBase)) {
      QELIMSXAssemblyBase_var references(element);
      int referenceCount = 0;
      if (references) references->GetElementCount(&referenceCount);
      for (int reference = referenceCount; reference >= 1; --reference) references->RemoveElement(reference);
      aggregate->RemoveChildElement(element);
      assemblyManager->DeleteAssemblyElement(references.GetTyped());
      element->Release();
    }
    child->Release();
  }
  manager->DeleteAggregate(aggregate);
}

}  // namespace

// The host calls that take one annotation and its aggregates out of the connection: the annotation viewed
// as one, every "TTRS" value read before the first is taken out, each aggregate deleted with its tree.
void RemoveDirectly(QELBaseUnknown* annotation, QELIMCXConnection* connection) {
  QELIWEXMCXTPS_var tps(annotation);
  QELIMCXAssemblyBase_var assembly(connection);
  QELIPLMProducts* products = nullptr;
  assembly->GetProducts(&products);
  QELIMCXManager* manager = nullptr;
  QELIMCXAssemblyManager* assemblyManager = nullptr;
  QELCreateMCXManager::CreateManager(&manager);
  QELCreateMCXAssemblyManager::CreateAssemblyManager(products, &assemblyManager);
  QELISpecAttrAccess_var access(tps);
  if (QELISpecAttrKey* key = access->LookupKey("TTRS")) {
    QELBaseUnknown* value = access->ReadListItem(key, 1);
    QELBaseUnknown* own = nullptr;
    connection->GetConnectionAggregate(&own);
    std::vector<QELBaseUnknown*> values;
    for (int position = 1; value; ++position) {
      values.push_back(value);
      if (key->GetValueKind() != QELSpecAttrKindList) break;
      value = access->ReadListItem(key, position + 1);
    }
    for (QELBaseUnknown* taken : values) {
      access->RemoveListItem(key, QELBaseUnknown_var(taken));
      if (auto* aggregate = Query<QELIMAXBase>(taken, IID_QELIMAXBase)) {
        if (!own || !own->IsEqual(aggregate)) DeleteAggregateTree(aggregate, manager, assemblyManager, own);
        aggregate->Release();
      }
      taken->Release();
    }
    key->Release();
    if (own) own->Release();
  }
  manager->Release();
  assemblyManager->Release();
  if (products) products->Release();
  QELISpecObject_var object(tps);
  if (QELISpecObject* owner = object->GetOwner()) {
    owner->RemoveOwnedObject(object, 0);
    owner->Release();
  }
}

}  // namespace bench
