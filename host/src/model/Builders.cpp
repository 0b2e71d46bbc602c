// The builders of each object kind: what a document or a test says of a connection, an annotation, an
// aggregate, an element, a geometry or a product.
#include "qelhost/Model.h"

#include <algorithm>

#include "ModelState.h"
#include "ModelSupport.h"

namespace qelhost {

using model::AggregateBuilder;
using model::AnnotationBuilder;
using model::ConnectionBuilder;
using model::ElementBuilder;
using model::GeometryBuilder;
using model::ProductBuilder;
using model::ProductNode;
using model::ProductRole;
using modelsupport::Refuse;

namespace model {

// The model that made the object: a builder is used while its model lives.
namespace {
// Model's destructor sets this pointer to null before it releases the objects, so the dereference
// holds only until then.
Model& ModelOf(const ModelObject* object) {
  return *object->State().model;
}
}  // namespace

Model& ConnectionBuilder::TheModel() const {
  return ModelOf(Get());
}
Model& AnnotationBuilder::TheModel() const {
  return ModelOf(Get());
}
Model& AggregateBuilder::TheModel() const {
  return ModelOf(Get());
}
Model& ElementBuilder::TheModel() const {
  return ModelOf(Get());
}
Model& GeometryBuilder::TheModel() const {
  return ModelOf(Get());
}
Model& ProductBuilder::TheModel() const {
  return ModelOf(Get());
}

// An id that names a product node of whatever role is used as it is; only an unknown one is made,
// as a product. Asking Node straight away would refuse the id of an existing part, because Node
// insists on the same role.
ConnectionBuilder& ConnectionBuilder::Products(const std::vector<std::string>& productIds) {
  std::vector<ProductNode*> products;
  for (const std::string& id : productIds) {
    auto* node = TheModel().Get<ProductNode>(id);
    products.push_back(node ? node : TheModel().Node(id, ProductRole::Product).Get());
  }
  Get()->SetProducts(products);
  return *this;
}

// An empty id passes null to the connection. Another id names an aggregate that is made if needed,
// and is refused if it belongs to an object of another kind.
ConnectionBuilder& ConnectionBuilder::ConnectionAggregate(const std::string& aggregateId) {
  Get()->SetConnectionAggregate(aggregateId.empty() ? nullptr : TheModel().Aggregate(aggregateId).Get());
  return *this;
}

// An id nobody has used yet becomes a plain object here, where Object and List of an annotation
// refuse it.
ConnectionBuilder& ConnectionBuilder::Other(const std::string& id) {
  Get()->AddContent(TheModel().Object(id));
  return *this;
}

ConnectionBuilder& ConnectionBuilder::NoAssemblyView() {
  Get()->hasAssemblyView = false;
  return *this;
}

ConnectionBuilder& ConnectionBuilder::NoProducts() {
  Get()->hasProducts = false;
  return *this;
}

ConnectionBuilder& ConnectionBuilder::ProductsWithoutPrdObject() {
  Get()->productsAnswerPrdObject = false;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Name(const std::string& text) {
  return String("Name", text);
}

// SetAttribute hands back the attribute itself, so the text is written into the annotation's own
// entry. Name is this call with the attribute "Name".
AnnotationBuilder& AnnotationBuilder::String(const std::string& attribute, const std::string& text) {
  Get()->SetAttribute(attribute, AttributeType::String).text = text;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Int(const std::string& attribute, int value) {
  Get()->SetAttribute(attribute, AttributeType::Integer).integer = value;
  return *this;
}

namespace {
// Takes one reference for each stored value, so an object listed twice is counted twice. The
// values are appended to the attribute that SetAttribute gives back.
void SetValues(Annotation& annotation, const std::string& name, AttributeType type,
               const std::vector<QELBaseUnknown*>& values) {
  Attribute& attribute = annotation.SetAttribute(name, type);
  for (QELBaseUnknown* value : values) {
    value->AddRef();
    attribute.values.push_back(value);
  }
}
}  // namespace

AnnotationBuilder& AnnotationBuilder::Ttrs(const std::string& text) {
  bool listValued = false;
  std::vector<QELBaseUnknown*> values = TheModel().ParseTtrs(text, listValued);
  // The text decides the attribute's type: the parser reports whether it was written as a list, so
  // a list is told from a single object by its form and not by the number of values.
  SetValues(*Get(), "TTRS", listValued ? AttributeType::List : AttributeType::Object, values);
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Object(const std::string& attribute, const std::string& id) {
  QELBaseUnknown* value = TheModel().Find(id);
  // Refuse does not return, so the value is not null below. The object has to be made before an
  // annotation can point at it.
  if (!value) Refuse("no object \"" + id + "\"");
  SetValues(*Get(), attribute, AttributeType::Object, {value});
  return *this;
}

AnnotationBuilder& AnnotationBuilder::List(const std::string& attribute,
                                           const std::vector<std::string>& ids) {
  // All ids are resolved before the attribute is touched: with "a" known and "x" unknown, the call
  // is refused and the annotation stays as it was.
  std::vector<QELBaseUnknown*> values;
  for (const std::string& id : ids) {
    QELBaseUnknown* value = TheModel().Find(id);
    if (!value) Refuse("no object \"" + id + "\"");
    values.push_back(value);
  }
  SetValues(*Get(), attribute, AttributeType::List, values);
  return *this;
}

AnnotationBuilder& AnnotationBuilder::NoAttribute(const std::string& attribute) {
  Get()->RemoveAttribute(attribute);
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Alias(const std::string& text) {
  Get()->alias = text;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Version(int version) {
  Get()->version = version;
  return *this;
}

// Model::Annotation has already given the annotation an owner, the last connection or the
// document; this names another. An unknown owner is refused, and naming the present one again does
// nothing, so the annotation is not added to it twice.
AnnotationBuilder& AnnotationBuilder::In(const std::string& ownerId) {
  auto* owner = TheModel().Get<Owner>(ownerId);
  if (!owner) Refuse("no owner \"" + ownerId + "\"");
  if (Get()->OwnerObject() != owner) owner->AddContent(Get());
  return *this;
}

AnnotationBuilder& AnnotationBuilder::NoOwner() {
  // An annotation already without an owner is left as it is.
  if (Owner* owner = Get()->OwnerObject()) owner->TakeOut(Get());
  return *this;
}

AnnotationBuilder& AnnotationBuilder::NoAttributeAccess() {
  Get()->answersAttrAccess = false;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::NoSpecObject() {
  Get()->answersSpecObject = false;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Shown(const std::vector<std::vector<std::string>>& paths) {
  for (const auto& path : paths) {
    for (const std::string& id : path) {
      // An empty id and the annotation's own id need no lookup; each other id must name an
      // existing object. For the path {"prd1", ""} only "prd1" is looked up.
      if (!id.empty() && id != Get()->Id() && !TheModel().Find(id)) Refuse("no object \"" + id + "\"");
    }
  }
  // Reached only when each path has passed, and replaces the paths given earlier; it does not add
  // to them.
  Get()->shownPaths = paths;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::ShowsNonPathObject() {
  Get()->showsNonPathObject = true;
  return *this;
}

AggregateBuilder& AggregateBuilder::Joint(int jointType) {
  Get()->jointType = jointType;
  return *this;
}

// Appends in the order given, so children named before a refused one stay appended.
AggregateBuilder& AggregateBuilder::Children(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    QELBaseUnknown* child = TheModel().ChildById(id);
    auto* aggregate = dynamic_cast<Aggregate*>(child);
    // Keeps the aggregates free of cycles. If A already holds B, giving A to B as a child is
    // refused, because A reaches B. The test runs for each id, as each child appended can change
    // the answer for the next.
    if (aggregate && aggregate->Reaches(Get())) Refuse("\"" + id + "\" would contain itself");
    Get()->AppendChild(child);
  }
  return *this;
}

AggregateBuilder& AggregateBuilder::AlsoElement() {
  Get()->alsoElement = true;
  return *this;
}

ElementBuilder& ElementBuilder::Joint(int jointType) {
  Get()->jointType = jointType;
  return *this;
}

ElementBuilder& ElementBuilder::Refs(const std::vector<std::string>& geometryIds) {
  std::vector<Geometry*> geometries;
  geometries.reserve(geometryIds.size());
  // A geometry that does not exist yet is made here; an id used by another kind of object is
  // refused before the element changes.
  for (const std::string& id : geometryIds) geometries.push_back(TheModel().Geometry(id).Get());
  // Read before the two lines below change the element, while it still has the geometry it was
  // made with.
  const std::string defaultGeometry = Get()->DefaultGeometry();
  Get()->ownPlane_ = false;
  Get()->SetReferences(geometries);
  // The geometry made with the element goes once nothing points at it any more.
  if (!defaultGeometry.empty() &&
      std::find(geometryIds.begin(), geometryIds.end(), defaultGeometry) == geometryIds.end()) {
    // Comes after SetReferences, when the element has let go of it. An element "e1" made with
    // "e1.geo" loses that geometry on Refs({"g1"}) but keeps it on Refs({"e1.geo", "g1"}).
    TheModel().state_->Drop(defaultGeometry);
  }
  return *this;
}

ElementBuilder& ElementBuilder::NoAssemblyView() {
  Get()->hasAssemblyView = false;
  return *this;
}

GeometryBuilder& GeometryBuilder::Kinds(const std::vector<std::string>& kinds) {
  Get()->SetKinds(kinds);
  return *this;
}

GeometryBuilder& GeometryBuilder::Alias(const std::string& text) {
  Get()->alias = text;
  return *this;
}

// As with a connection's products, an existing node of whatever role is accepted, and only an
// unknown id makes a new part.
GeometryBuilder& GeometryBuilder::In(const std::string& partId) {
  auto* node = TheModel().Get<ProductNode>(partId);
  Get()->SetPart(node ? node : TheModel().Node(partId, ProductRole::Part).Get());
  return *this;
}

ProductBuilder& ProductBuilder::In(const std::string& fatherId) {
  auto* father = TheModel().Get<ProductNode>(fatherId);
  if (!father) father = TheModel().Node(fatherId, ProductRole::Product).Get();
  // Only a node with nodes under it can have the father among them: a tree built from the top is not
  // walked up for every node.
  if (father == Get() || (Get()->HasChildren() && father->IsUnder(Get())))
    Refuse("\"" + fatherId + "\" lies under \"" + std::string(Get()->Id()) + "\"");
  Get()->SetParent(father);
  return *this;
}

ProductBuilder& ProductBuilder::Resolves(const std::string& productId) {
  // Makes sure the target exists, but the builder stores its id and not a pointer to it.
  if (!TheModel().Get<ProductNode>(productId)) TheModel().Node(productId, ProductRole::Product);
  Get()->resolvesTo = productId;
  return *this;
}

ProductBuilder& ProductBuilder::AlsoPrdObject() {
  Get()->repAlsoPrdObject = true;
  return *this;
}

}  // namespace model

}  // namespace qelhost
