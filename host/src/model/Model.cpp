// The model builder: makes, registers and labels the objects and finds them by id. The "TTRS" texts, the
// paths, what the tests observe and the builders of each object kind are in files of their own.
#include "qelhost/Model.h"

#include <algorithm>
#include <deque>

#include "ModelState.h"
#include "ModelSupport.h"
#include "QELMetaClass.h"
#include "core/CoreInternal.h"
#include "qelhost/Testing.h"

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

// The kinds that need no declaration. KindMetaClass looks here first, and LateType refuses these
// names, so a late type cannot hide one of them.
const std::vector<std::string>& AnnotationKinds() {
  static const std::vector<std::string> kinds{"MCXTPSDatum",
                                              "MCXTPSTarget",
                                              "MCXTPSReferenceFrame",
                                              "MCXTPSBasicDim",
                                              "MCXTPSDimension",
                                              "MCXTPSToleranceWithDRF",
                                              "MCXTPSToleranceWithoutDRF",
                                              "MCXTPSFlagNote",
                                              "MCXTPSNoa",
                                              "MCXTPSNonSemanticDatum",
                                              "MCXTPSNonSemanticDimension",
                                              "MCXTPSNonSemanticGDT",
                                              "MCXTPSNonSemanticTarget",
                                              "MCXTPSText",
                                              "MCXTPSWeld",
                                              "MCXTPSCGCircle",
                                              "MCXTPSCGCurve",
                                              "MCXTPSCGCylinder",
                                              "MCXTPSCGLine",
                                              "MCXTPSCGPlane",
                                              "MCXTPSCGPoint",
                                              "MCXTPSCGThread",
                                              "MCXTPSCapture",
                                              "MCXTPSRestrictedArea",
                                              "MCXTPSRoughness"};
  return kinds;
}

}  // namespace model

namespace {

// Metaclasses keep the names they are given for the whole process.
const char* Keep(const std::string& text) {
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay valid. In a vector, growing could move the strings and leave the metaclasses with
  // dangling names.
  static std::deque<std::string> texts;
  return texts.emplace_back(text).c_str();
}

// One metaclass for each class name, shared by all models of the process. The name alone is the
// key: when it is already known, the base and late type passed in are ignored, so a caller that
// needs other bases must use another name.
QELMetaClass* Retrieve(const std::string& className, QELMetaClass* base, const std::string& lateType) {
  static std::map<std::string, QELMetaClass*> made;
  if (auto it = made.find(className); it != made.end()) return it->second;
  QELMetaClass* metaclass = fct_RetrieveMetaObject(Keep(className), QELTypeOfClassExtension, base,
                                                   Keep(lateType), "QELHost", sizeof(model::Annotation));
  made[className] = metaclass;
  return metaclass;
}

// The common base of the kinds in the table.
QELMetaClass* BaseKindMetaClass() {
  return Retrieve("QELMCXTPSImpl", QELBaseUnknown::MetaObject(), model::AnnotationBaseKind);
}

bool IsTableKind(const std::string& kind) {
  const auto& kinds = model::AnnotationKinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// ---- Model ---------------------------------------------------------------------------------------------

Model::Model() : state_(::new model::ModelState) {
  // Builders find their model through this pointer, so it is set before the first object is made.
  state_->model = this;
  document_ = ::new model::Document(state_, "Root");
  // The document is registered like the other objects, so the id "Root" is taken from the start.
  Register(document_);
  editor_ = ::new QELFrmEditor;
  qelhost::SetLabel(editor_, "Editor");
  QELPathElement& root = editor_->GetRootPath();
  root.AddChildElement(document_);
  qelhost::SetLabel(&root, "RootPath");
  if (QELHSO* hso = editor_->GetHSO()) qelhost::SetLabel(hso, "HSO");
}

Model::~Model() {
  // The order matters: the objects first lose their way back to this model, then the editor, whose
  // root path was given the document, is released, and the objects go last.
  state_->model = nullptr;
  editor_->Release();
  state_->ReleaseAll();
}

void Model::Register(model::ModelObject* object) {
  state_->Add(object);
}

// Passing None makes Made refuse whatever object it finds, so this returns only for an id that is
// not empty, not deleted and not in use.
void Model::CheckNewId(const std::string& id) const {
  if (Made(id, model::BuilderKind::None)) Refuse("the id \"" + id + "\" is already used");
}

// Gives null for a free id, the object when the same kind of builder made it, and refuses the
// rest. After Connection("c1"), a second Connection("c1") gets the same object, while
// Aggregate("c1") is refused. The id of a deleted object cannot be used again through here.
model::ModelObject* Model::Made(const std::string& id, model::BuilderKind kind) const {
  if (id.empty()) Refuse("an id must not be empty");
  // One lookup: building a model asks this for every object, in an index of all of them.
  if (state_->IsDeleted(id)) Refuse("the id \"" + id + "\" names a deleted object");
  model::ModelObject* object = state_->Find(id);
  if (!object) return nullptr;
  if (kind == model::BuilderKind::None || object->builderKind_ != kind)
    Refuse("the id \"" + id + "\" is already used");
  return object;
}

// Registers a new object and marks it with its builder kind. The kind must match T: the calls
// below cast what Made returns on the strength of that mark alone.
template <class T>
T& Model::Keep(T* object, model::BuilderKind kind) {
  Register(object);
  object->builderKind_ = kind;
  return *object;
}

void Model::Reserve(std::size_t objects) {
  state_->Reserve(objects);
}

void Model::Prefetch(std::string_view id) const {
  state_->byId.Prefetch(id);
}

// Answers null for an unknown id where Made and CheckNewId may refuse, so it suits callers that
// only want to look.
QELBaseUnknown* Model::Find(const std::string& id) const {
  return state_->Find(id);
}
model::Document* Model::DocumentObject() const {
  return document_;
}
QELFrmEditor* Model::Editor() const {
  return editor_;
}

std::vector<std::string> Model::Ids() const {
  std::vector<std::string> ids;
  for (const model::ModelObject* object : state_->owned)
    if (object) ids.emplace_back(object->Id());
  return ids;
}

ConnectionBuilder& Model::Connection(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Connection)) {
    // Naming an existing connection also makes it the current one. After Connection("c1"),
    // Connection("c2") and Connection("c1") again, the next annotation goes to "c1".
    lastConnection_ = static_cast<model::Connection*>(made);
    return *lastConnection_;
  }
  lastConnection_ = &Keep(::new model::Connection(state_, id), model::BuilderKind::Connection);
  return *lastConnection_;
}

QELMetaClass* Model::KindMetaClass(const std::string& kind) const {
  // Table kinds get their class on first use: "MCXTPSDatum" gives "QELMCXTPSDatumImpl" under the
  // common base. Other names must have been declared with LateType on this model.
  if (IsTableKind(kind)) return Retrieve("QEL" + kind + "Impl", BaseKindMetaClass(), kind);
  if (auto it = lateTypes_.find(kind); it != lateTypes_.end()) return it->second;
  Refuse("\"" + kind + "\" is no annotation kind");
}

// Declares a kind outside the table, with or without bases. A base must be a table kind or a late
// type declared earlier on this model; KindMetaClass refuses others before anything is recorded.
void Model::LateType(const std::string& name, const std::vector<std::string>& bases) {
  if (name.empty() || IsTableKind(name) || name == model::AnnotationBaseKind) {
    Refuse("\"" + name + "\" cannot be declared as a late type");
  }
  std::vector<QELMetaClass*> baseClasses;
  std::string signature;
  for (const std::string& base : bases) {
    baseClasses.push_back(KindMetaClass(base));
    // The order of the bases counts: {"MCXTPSText", "MCXTPSNoa"} for "Foo" gives
    // "QELFooImpl(MCXTPSText,MCXTPSNoa)", and the reverse order gives another class.
    signature += (signature.empty() ? "" : ",") + base;
  }
  // The class name carries the bases, so that a late type declared again with other bases is another
  // class rather than one that gathers every base it was ever given.
  std::string className = "QEL" + name + "Impl(" + signature + ")";
  // Shared by all models, so a second model that declares the same type gets the finished class
  // and its bases are not added again. The name itself is known only to the model that declared
  // it, through lateTypes_.
  static std::map<std::string, QELMetaClass*> declared;
  QELMetaClass*& metaclass = declared[className];
  if (!metaclass) {
    // The first base goes in when the class is made and the others are added after it; without
    // bases the class derives from QELBaseUnknown.
    metaclass =
        Retrieve(className, baseClasses.empty() ? QELBaseUnknown::MetaObject() : baseClasses.front(), name);
    for (std::size_t i = 1; i < baseClasses.size(); ++i) metaclass->AddBaseMetaClass(baseClasses[i]);
  }
  // The latest declaration of a name serves the annotations made after it; earlier ones keep the
  // metaclass they were made with.
  lateTypes_[name] = metaclass;
}

AnnotationBuilder& Model::Annotation(const std::string& id, const std::string& kind) {
  // Unlike the other builders, this one does not hand back an existing object: each call needs a
  // new id. The id and the kind are both checked before the annotation is made, so a refused call
  // registers nothing.
  CheckNewId(id);
  QELMetaClass* metaclass = KindMetaClass(kind);
  auto& annotation =
      Keep(::new model::Annotation(state_, id, kind, metaclass), model::BuilderKind::Annotation);
  // The last connection may have been deleted since. It is used only if its id still finds that
  // same object; otherwise, or when there was no connection, the document becomes the owner.
  model::Owner* owner = lastConnection_ && state_->Find(lastConnection_->Id()) == lastConnection_
                            ? static_cast<model::Owner*>(lastConnection_)
                            : document_;
  owner->AddContent(&annotation);
  return annotation;
}

AggregateBuilder& Model::Aggregate(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Aggregate)) return *static_cast<model::Aggregate*>(made);
  return Keep(::new model::Aggregate(state_, id), model::BuilderKind::Aggregate);
}

ElementBuilder& Model::Element(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Element)) return *static_cast<model::Element*>(made);
  auto& element = Keep(::new model::Element(state_, id), model::BuilderKind::Element);
  // A new element points at a plane of its own until it is given its references.
  const std::string geometryId = id + ".geo";
  // Element "e1" gets the geometry "e1.geo". If that id is already in use, the element starts
  // without a reference and is not marked as having a plane of its own, so ElementBuilder::Refs
  // does not take the other object for its default.
  if (!Find(geometryId)) {
    element.SetReferences({Geometry(geometryId).Get()});
    element.ownPlane_ = true;
  }
  return element;
}

GeometryBuilder& Model::Geometry(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Geometry)) return *static_cast<model::Geometry*>(made);
  return Keep(::new model::Geometry(state_, id), model::BuilderKind::Geometry);
}

ProductBuilder& Model::Node(const std::string& id, ProductRole role) {
  if (auto* made = Made(id, model::BuilderKind::Node)) {
    auto& node = *static_cast<ProductNode*>(made);
    // Products, parts and occurrences share one builder kind, so Made cannot tell them apart and
    // the role is compared here. Product("p") followed by Part("p") is refused.
    if (node.Role() != role) Refuse("\"" + id + "\" is already another kind of product node");
    return node;
  }
  return Keep(::new ProductNode(state_, id, role), model::BuilderKind::Node);
}

ProductBuilder& Model::Product(const std::string& id) {
  return Node(id, ProductRole::Product);
}

ProductBuilder& Model::Part(const std::string& id) {
  return Node(id, ProductRole::Part);
}

ProductBuilder& Model::RepOccurrence(const std::string& id) {
  return Node(id, ProductRole::RepOccurrence);
}

// Returns whatever object has the id, of whatever kind, and makes a plain one only for an unknown
// id.
QELBaseUnknown* Model::Object(const std::string& id) {
  if (QELBaseUnknown* object = Find(id)) return object;
  // The lookup found nothing, so what this still catches is an empty id or the id of a deleted
  // object.
  CheckNewId(id);
  auto* object = ::new model::PlainObject(state_, id);
  // Registered without going through Keep, so the plain object is not marked with one of the
  // builder kinds.
  Register(object);
  return object;
}

}  // namespace qelhost
