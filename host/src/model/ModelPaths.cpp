// Paths of the model: the picked path of an object and the text of a path, as ids from the root.
#include "qelhost/Model.h"

#include "ModelState.h"
#include "ModelSupport.h"
#include "core/CoreInternal.h"

namespace qelhost {

using model::ProductNode;
using modelsupport::Refuse;

// Builds paths that run from the editor's root path down to an object, and turns paths into text.
// PickPath finds the items above a leaf from the product tree, while Path takes them as given.
// Both look ids up before allocating the path, so a refusal leaves no path behind, and both return
// a path whose creation reference passes to the caller.
QELPathElement* Model::PickPath(const std::string& leafId, const std::string& repId) const {
  QELBaseUnknown* leaf = Find(leafId);
  if (!leaf) Refuse("no object \"" + leafId + "\"");
  QELBaseUnknown* rep = repId.empty() ? nullptr : Find(repId);
  if (!repId.empty() && !rep) Refuse("no object \"" + repId + "\"");
  auto* path = ::new QELPathElement;
  QELPathElement& root = editor_->GetRootPath();
  for (int i = 0; i < root.GetSize(); ++i) path->AddChildElement(root.GetItem(i));
  auto* geometry = dynamic_cast<model::Geometry*>(leaf);
  ProductNode* node = geometry ? geometry->Part() : dynamic_cast<ProductNode*>(leaf);
  if (node) {
    for (ProductNode* step : node->Chain()) path->AddChildElement(static_cast<QELIPrdObject*>(step));
  }
  if (rep) path->AddChildElement(rep);
  // A product leaf is left to its chain; geometry still follows its part and the representation,
  // as in part, rep, leaf.
  if (!node || geometry) path->AddChildElement(leaf);
  // The label is then worked out from the items when asked for, not stored as text.
  path->LabelByItems();
  return path;
}

QELPathElement* Model::Path(const std::vector<std::string>& ids) const {
  std::vector<QELBaseUnknown*> objects;
  for (const std::string& id : ids) {
    QELBaseUnknown* object = Find(id);
    if (!object) Refuse("no object \"" + id + "\"");
    objects.push_back(object);
  }
  auto* path = ::new QELPathElement;
  QELPathElement& root = editor_->GetRootPath();
  for (int i = 0; i < root.GetSize(); ++i) path->AddChildElement(root.GetItem(i));
  for (QELBaseUnknown* object : objects) path->AddChildElement(object);
  path->LabelByItems();
  return path;
}

std::string Model::PathText(const QELPathElement* path) {
  std::string text;
  PathText(path, text);
  return text;
}

// A null path and an empty one both give empty text; items "A" and "B" give "A/B".
void Model::PathText(const QELPathElement* path, std::string& text) {
  text.clear();
  if (!path) return;
  // The path holds its items: they are alive.
  for (int i = 0; i < path->GetSize(); ++i) {
    if (i) text += '/';
    text += qelhost::core::LabelOfLive(path->GetItem(i));
  }
}

}  // namespace qelhost
