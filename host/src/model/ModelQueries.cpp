// What the tests and the program observe of a model: attributes, contents, deletions, highlight and
// generation.
#include "qelhost/Model.h"

#include "ModelState.h"
#include "ModelSupport.h"
#include "core/CoreInternal.h"

namespace qelhost {

using model::ProductNode;
using modelsupport::Refuse;

namespace {

// Answers questions about a model from its live objects, the logs in its state and the editor's
// highlight set. Queries about an object look its id up first and throw through Refuse when the
// lookup gives none, so a mistaken id is not taken for an empty answer. The attribute readers
// share one lookup that refuses an unknown annotation but returns null for an attribute it lacks,
// which each reader turns into its own default. Lists of objects come back as text, in the order
// the model holds them.
const model::Attribute* AttributeOf(const Model& model, const std::string& annotationId,
                                    const std::string& attribute) {
  const model::Annotation* annotation = model.AnnotationObject(annotationId);
  if (!annotation) Refuse("no annotation \"" + annotationId + "\"");
  return annotation->FindAttribute(attribute);
}

// The labels of objects the model holds a reference on: they are alive, so that no index of every live
// address is made to tell them from dead ones (with millions of objects it would cost more than the save
// that asks).
std::vector<std::string> Labels(const std::vector<QELBaseUnknown*>& objects) {
  std::vector<std::string> labels;
  labels.reserve(objects.size());
  for (const QELBaseUnknown* object : objects) labels.push_back(qelhost::core::LabelOfLive(object));
  return labels;
}

}  // namespace

// An attribute that is absent and one whose text is empty give the same result; HasAttr tells them
// apart.
std::string Model::AttrString(const std::string& annotationId, const std::string& attribute) const {
  const model::Attribute* found = AttributeOf(*this, annotationId, attribute);
  return found ? found->text : std::string();
}

// Zero is also the answer for an absent attribute, so ask HasAttr where the difference matters.
int Model::AttrInt(const std::string& annotationId, const std::string& attribute) const {
  const model::Attribute* found = AttributeOf(*this, annotationId, attribute);
  return found ? found->integer : 0;
}

bool Model::HasAttr(const std::string& annotationId, const std::string& attribute) const {
  return AttributeOf(*this, annotationId, attribute) != nullptr;
}

std::vector<std::string> Model::AttrValues(const std::string& annotationId,
                                           const std::string& attribute) const {
  const model::Attribute* found = AttributeOf(*this, annotationId, attribute);
  return found ? Labels(found->values) : std::vector<std::string>{};
}

std::vector<std::string> Model::ContentOf(const std::string& ownerId) const {
  auto* owner = Get<model::Owner>(ownerId);
  if (!owner) Refuse("no owner \"" + ownerId + "\"");
  return Labels(owner->Content());
}

// Owned means that the annotation has an owner object now; an unknown id is refused rather than
// reported as not owned.
bool Model::IsOwned(const std::string& annotationId) const {
  const model::Annotation* annotation = AnnotationObject(annotationId);
  if (!annotation) Refuse("no annotation \"" + annotationId + "\"");
  return annotation->OwnerObject() != nullptr;
}

std::vector<std::string> Model::ChildrenOf(const std::string& aggregateId) const {
  const auto* aggregate = Get<model::Aggregate>(aggregateId);
  if (!aggregate) Refuse("no aggregate \"" + aggregateId + "\"");
  return Labels(aggregate->Children());
}

// Gives the id of the geometry behind each reference, one entry per reference, so geometry
// referenced twice is listed twice.
std::vector<std::string> Model::ReferencesOf(const std::string& elementId) const {
  const auto* element = Get<model::Element>(elementId);
  if (!element) Refuse("no element \"" + elementId + "\"");
  std::vector<std::string> ids;
  for (const model::Element::Reference& reference : element->References())
    ids.emplace_back(reference.geometry->Id());
  return ids;
}

std::vector<std::string> Model::DeletedAggregates() const {
  return state_->deletedAggregates;
}
std::vector<std::string> Model::DeletedElements() const {
  return state_->deletedElements;
}
// Copies the same record that IsDeleted searches, in the order of deletion.
std::vector<std::string> Model::Deletions() const {
  return state_->deleted.InOrder();
}
std::vector<std::string> Model::RefusedDeletions() const {
  return state_->refused;
}

// False covers both a live id and one the model never had. The search remembers where it last
// matched, so asking in deletion order is quick, but even this const call writes to the state.
bool Model::IsDeleted(const std::string& id) const {
  return state_->IsDeleted(id);
}

std::vector<std::string> Model::HighlightedPaths() const {
  std::vector<std::string> paths;
  QELHSO* hso = editor_->GetHSO();
  // The editor has no set to give after SetHSO(nullptr), or when the journalled GetHSO call is
  // made to fail; the answer is then an empty list.
  if (!hso) return paths;
  paths.reserve(static_cast<std::size_t>(hso->GetPathCount()));
  // GetPath closes the gaps left by removed paths before it indexes, so the index counts only
  // shown paths, in the order added. A path added twice appears twice.
  for (int i = 0; i < hso->GetPathCount(); ++i) paths.push_back(PathText(hso->GetPath(i)));
  return paths;
}

// Flattens each dimension to "annotation:kind:name", so annotation "D1", kind "k" and name "n"
// give "D1:k:n". The part id is checked by GeneratedDimensions.
std::vector<std::string> Model::GeneratedIn(const std::string& partId) const {
  std::vector<std::string> texts;
  for (const model::GeneratedDimension& dimension : GeneratedDimensions(partId))
    texts.push_back(dimension.annotation + ":" + dimension.kind + ":" + dimension.name);
  return texts;
}

// Returns a copy, which stays valid when the part's own list changes later.
std::vector<model::GeneratedDimension> Model::GeneratedDimensions(const std::string& partId) const {
  const auto* part = Get<ProductNode>(partId);
  if (!part) Refuse("no part \"" + partId + "\"");
  return part->generated;
}

std::vector<std::string> Model::GenerationLog(const std::string& partId) const {
  const auto* part = Get<ProductNode>(partId);
  if (!part) Refuse("no part \"" + partId + "\"");
  return part->generationLog;
}

}  // namespace qelhost
