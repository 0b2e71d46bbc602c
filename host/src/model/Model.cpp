// The model builder: makes and labels the objects, parses "TTRS" texts and observes the model.
#include "qelhost/Model.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <stdexcept>

#include "ModelState.h"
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

namespace model {

// The list is built on the first call and the same one is handed back ever after. A name in it is
// a kind in every model without being declared, and LateType refuses to declare it again.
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
  // A deque never moves its elements when one is added at the end, so the pointers given out
  // earlier stay valid. In a vector, growth would move the strings, and a short text kept inside
  // its string object would move with it.
  static std::deque<std::string> texts;
  return texts.emplace_back(text).c_str();
}

// The class name alone is the key, shared by all models in the process: for a name made before,
// `base` and `lateType` are not looked at. Texts are kept only when a class is really made, so
// repeated calls do not add to the kept texts.
QELMetaClass* Retrieve(const std::string& className, QELMetaClass* base, const std::string& lateType) {
  static std::map<std::string, QELMetaClass*> made;
  if (auto it = made.find(className); it != made.end()) return it->second;
  QELMetaClass* metaclass = fct_RetrieveMetaObject(Keep(className), QELTypeOfClassExtension, base,
                                                   Keep(lateType), "QELHost", sizeof(model::Annotation));
  made[className] = metaclass;
  return metaclass;
}

// The common base of the table kinds, made through the same cache when first needed.
QELMetaClass* BaseKindMetaClass() {
  return Retrieve("QELMCXTPSImpl", QELBaseUnknown::MetaObject(), model::AnnotationBaseKind);
}

bool IsTableKind(const std::string& kind) {
  const auto& kinds = model::AnnotationKinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Being noreturn, it can end a function that returns a value, as in KindMetaClass, and lets
// callers use a pointer after its null check without an else.
[[noreturn]] void Refuse(const std::string& message) {
  throw std::invalid_argument(message);
}

}  // namespace

// ---- Model ---------------------------------------------------------------------------------------------

Model::Model() : state_(::new model::ModelState) {
  // Builders reach their model through the state (see ModelOf), so this pointer has to be set
  // before any of them is used.
  state_->model = this;
  document_ = ::new model::Document(state_, "Root");
  // Gives the reference from `new` to the state, which releases it in ReleaseAll along with those
  // of the other objects.
  Register(document_);
  editor_ = ::new QELFrmEditor;
  qelhost::SetLabel(editor_, "Editor");
  QELPathElement& root = editor_->GetRootPath();
  // PickPath and Path copy the items of this root path, so the paths they make begin with the
  // document.
  root.AddChildElement(document_);
  qelhost::SetLabel(&root, "RootPath");
  if (QELHSO* hso = editor_->GetHSO()) qelhost::SetLabel(hso, "HSO");
}

Model::~Model() {
  // Objects can outlive the model while others hold references on them, and they keep the state.
  // Clearing the pointer first means nothing that is released below can find a model that is half
  // gone.
  state_->model = nullptr;
  editor_->Release();
  state_->ReleaseAll();
}

// Passes the creator's reference to the state, so the caller must not release the object itself.
// The document and plain objects come in through here alone; what the builder calls make goes
// through Keep, which also notes its kind.
void Model::Register(model::ModelObject* object) {
  state_->Add(object);
}

// None matches no object in Made, so a live object of the id is refused whatever its kind, as are
// an empty id and a deleted one.
void Model::CheckNewId(const std::string& id) const {
  if (Made(id, model::BuilderKind::None)) Refuse("the id \"" + id + "\" is already used");
}

// Answers three ways: the live object if it was made as `kind`, null if the id is free, and an
// exception otherwise. After Aggregate("a"), a second Aggregate("a") gets the same object back,
// while Element("a") throws. Callers static_cast the result without a check of their own, which
// holds only because the kinds were compared here.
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

// The kind noted here is what Made compares before its callers cast, so it must match the class T.
template <class T>
T& Model::Keep(T* object, model::BuilderKind kind) {
  Register(object);
  object->builderKind_ = kind;
  return *object;
}

// Makes room for that many objects on top of those already there, in the registry and in its
// index.
void Model::Reserve(std::size_t objects) {
  state_->Reserve(objects);
}

// Only a hint to the processor for a lookup that follows soon; leaving it out changes no result.
void Model::Prefetch(std::string_view id) const {
  state_->byId.Prefetch(id);
}

// Unlike Made, it gives null for an unknown or deleted id instead of throwing, and takes an object
// of whatever kind.
QELBaseUnknown* Model::Find(const std::string& id) const {
  return state_->Find(id);
}
model::Document* Model::DocumentObject() const {
  return document_;
}
QELFrmEditor* Model::Editor() const {
  return editor_;
}

// In the order the objects were made. Slots emptied by dropped objects are null and are passed
// over.
std::vector<std::string> Model::Ids() const {
  std::vector<std::string> ids;
  for (const model::ModelObject* object : state_->owned)
    if (object) ids.emplace_back(object->Id());
  return ids;
}

// Opening a connection again also makes it the current one, the one new annotations go into. After
// Connection("A"), Connection("B") and Connection("A"), the next annotation lands in A.
ConnectionBuilder& Model::Connection(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Connection)) {
    lastConnection_ = static_cast<model::Connection*>(made);
    return *lastConnection_;
  }
  lastConnection_ = &Keep(::new model::Connection(state_, id), model::BuilderKind::Connection);
  return *lastConnection_;
}

// A table kind gets its class on demand: "MCXTPSText" becomes "QELMCXTPSTextImpl" under the common
// base class. Other names must have been declared by LateType on this model, even if another model
// in the process has already made the class.
QELMetaClass* Model::KindMetaClass(const std::string& kind) const {
  if (IsTableKind(kind)) return Retrieve("QEL" + kind + "Impl", BaseKindMetaClass(), kind);
  if (auto it = lateTypes_.find(kind); it != lateTypes_.end()) return it->second;
  Refuse("\"" + kind + "\" is no annotation kind");
}

void Model::LateType(const std::string& name, const std::vector<std::string>& bases) {
  if (name.empty() || IsTableKind(name) || name == model::AnnotationBaseKind) {
    Refuse("\"" + name + "\" cannot be declared as a late type");
  }
  // Each base must be a table kind or a late type this model declared earlier. An unknown one
  // throws from KindMetaClass before any class is made or lateTypes_ is changed.
  std::vector<QELMetaClass*> baseClasses;
  std::string signature;
  for (const std::string& base : bases) {
    baseClasses.push_back(KindMetaClass(base));
    // Bases are joined in the order given. "Foo" with the bases MCXTPSText and MCXTPSWeld yields
    // "QELFooImpl(MCXTPSText,MCXTPSWeld)"; without bases it yields "QELFooImpl()".
    signature += (signature.empty() ? "" : ",") + base;
  }
  // The class name carries the bases, so that a late type declared again with other bases is another
  // class rather than one that gathers every base it was ever given.
  std::string className = "QEL" + name + "Impl(" + signature + ")";
  // Retrieve does not tell whether it made the class or found it. This second map does, so the
  // further bases are added once per class name and not again by each model that declares the
  // type.
  static std::map<std::string, QELMetaClass*> declared;
  QELMetaClass*& metaclass = declared[className];
  if (!metaclass) {
    metaclass =
        Retrieve(className, baseClasses.empty() ? QELBaseUnknown::MetaObject() : baseClasses.front(), name);
    // The first base was given when the class was made, so the loop starts at the second. A type
    // without bases hangs directly under QELBaseUnknown and not under the common annotation class.
    for (std::size_t i = 1; i < baseClasses.size(); ++i) metaclass->AddBaseMetaClass(baseClasses[i]);
  }
  // Declaring the name again points it at the new class for annotations made from now on; those
  // made before were constructed with the earlier one.
  lateTypes_[name] = metaclass;
}

// An annotation is always new: a repeated id throws, where Connection, Aggregate, Element and the
// others would open the existing object.
AnnotationBuilder& Model::Annotation(const std::string& id, const std::string& kind) {
  CheckNewId(id);
  // Looked up before anything is constructed, so an unknown kind throws without leaving a
  // half-made annotation in the registry.
  QELMetaClass* metaclass = KindMetaClass(kind);
  auto& annotation =
      Keep(::new model::Annotation(state_, id, kind, metaclass), model::BuilderKind::Annotation);
  model::Owner* owner = lastConnection_ && state_->Find(lastConnection_->Id()) == lastConnection_
                            ? static_cast<model::Owner*>(lastConnection_)
                            : document_;
  // Every annotation starts out owned, by the current connection or else by the document.
  // AnnotationBuilder::In and NoOwner change that afterwards.
  owner->AddContent(&annotation);
  return annotation;
}

// Opening an existing aggregate keeps its children; further calls on the builder add to them.
AggregateBuilder& Model::Aggregate(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Aggregate)) return *static_cast<model::Aggregate*>(made);
  return Keep(::new model::Aggregate(state_, id), model::BuilderKind::Aggregate);
}

// Only a newly made element gets a default geometry; opening one again leaves its references as
// they are. The element is registered before its plane, so Ids lists "e1" ahead of "e1.geo".
ElementBuilder& Model::Element(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Element)) return *static_cast<model::Element*>(made);
  auto& element = Keep(::new model::Element(state_, id), model::BuilderKind::Element);
  // A new element points at a plane of its own until it is given its references.
  const std::string geometryId = id + ".geo";
  // For element "e1" this is "e1.geo". If an object of that id is already there, the element does
  // not take it over and starts without references.
  if (!Find(geometryId)) {
    element.SetReferences({Geometry(geometryId).Get()});
    // Marks the plane as the element's own, which Refs needs in order to drop it when other
    // geometries take its place.
    element.ownPlane_ = true;
  }
  return element;
}

GeometryBuilder& Model::Geometry(const std::string& id) {
  if (auto* made = Made(id, model::BuilderKind::Geometry)) return *static_cast<model::Geometry*>(made);
  return Keep(::new model::Geometry(state_, id), model::BuilderKind::Geometry);
}

// Products, parts and representation occurrences share one builder kind, so Made cannot tell them
// apart and the role is compared here. Part("p") after Product("p") throws.
ProductBuilder& Model::Node(const std::string& id, ProductRole role) {
  if (auto* made = Made(id, model::BuilderKind::Node)) {
    auto& node = *static_cast<ProductNode*>(made);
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

// Returns whatever object has the id, without looking at its kind. Only a free id makes a plain
// object, and CheckNewId turns down an empty or deleted one.
QELBaseUnknown* Model::Object(const std::string& id) {
  if (QELBaseUnknown* object = Find(id)) return object;
  CheckNewId(id);
  auto* object = ::new model::PlainObject(state_, id);
  Register(object);
  return object;
}

// ---- "TTRS" texts --------------------------------------------------------------------------------------

namespace {

// Reads either one item or a bracketed list of items, where an item is an id with an optional
// bracketed list of children. "[a,b[c,d]]" gives the values a and b, and c and d become children
// of b. Objects are looked up or made while the text is read, so those made before an error stay
// in the model.
class TtrsParser {
 public:
  // The text is held by reference and must outlive the parser; ParseTtrs keeps the parser as a
  // local for this reason.
  TtrsParser(Model& model, const std::string& text,
             std::function<QELBaseUnknown*(const std::string&, bool)> make)
      : model_(model), text_(text), make_(std::move(make)) {}

  // Tells a single value from a list of one: "a" and "[a]" both give one value, but only the
  // second sets `listValued`. An empty or blank text gives no values and false, "[]" no values and
  // true.
  std::vector<QELBaseUnknown*> Parse(bool& listValued) {
    std::vector<QELBaseUnknown*> values;
    SkipBlanks();
    listValued = Peek('[');
    if (listValued) {
      ++pos_;
      SkipBlanks();
      if (Peek(']')) {
        ++pos_;
      } else {
        for (;;) {
          values.push_back(Item(true));
          SkipBlanks();
          if (Peek(',')) {
            ++pos_;
            // A comma must be followed by an item, so "[a,]" fails in Item with "expected an id".
            continue;
          }
          if (Peek(']')) {
            ++pos_;
            break;
          }
          Fail("expected ',' or ']'");
        }
      }
    } else if (pos_ < text_.size()) {
      values.push_back(Item(true));
    }
    SkipBlanks();
    // Without brackets only one item is allowed: "a b" stops here at position 2.
    if (pos_ < text_.size()) Fail("unexpected text");
    return values;
  }

 private:
  // Positions count from 0.
  [[noreturn]] void Fail(const std::string& message) const {
    throw std::invalid_argument("TTRS \"" + text_ + "\": " + message + " at position " +
                                std::to_string(pos_));
  }
  // False at the end of the text, so callers need no bounds check of their own.
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) ++pos_;
  }
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // have outside ASCII. The dot is allowed, so ids such as "e1.geo" can be written.
  static bool IdChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' || c == '-' ||
           c == '#';
  }

  // `value` says what an unknown id without children becomes: an aggregate at the top level, an
  // element inside another item. An id with brackets after it is always an aggregate.
  QELBaseUnknown* Item(bool value) {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IdChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("expected an id");
    const std::string id = text_.substr(start, pos_ - start);
    SkipBlanks();
    const bool hasChildren = Peek('[');
    QELBaseUnknown* object = model_.Find(id);
    auto* aggregate = dynamic_cast<model::Aggregate*>(object);
    // Refuses cycles. An aggregate is attached to its father only after its own brackets close, so
    // Reaches cannot yet see the links between the open ones; each of them is compared in turn. In
    // "a[b[a]]" the inner a meets the open a and fails at position 4. An existing aggregate that
    // already contains a is refused inside a's brackets too.
    for (model::Aggregate* open : building_) {
      if (object && (object == open || (aggregate && aggregate->Reaches(open)))) {
        // Moves back to the start of the id, so that the message points at it and not past it.
        pos_ = start;
        Fail("\"" + id + "\" would contain itself");
      }
    }
    // An existing object is used as it is, whatever its kind, so a text can mention geometries or
    // products as well.
    if (!hasChildren) return object ? object : make_(id, value);
    if (object && !aggregate) {
      pos_ = start;
      Fail("\"" + id + "\" is no aggregate and cannot have children");
    }
    // Asked for with true, so what comes back is an aggregate and the cast succeeds.
    if (!aggregate) aggregate = dynamic_cast<model::Aggregate*>(make_(id, true));
    // An aggregate's children can be written out once; later mentions use the bare id. One that
    // exists but is still empty may be filled here.
    if (!aggregate->Children().empty()) {
      pos_ = start;
      Fail("\"" + id + "\" already has children");
    }
    // Stays on the stack while its children are read, for the cycle check above. A failure skips
    // the pop, which does no harm as the parser is not used after it throws.
    building_.push_back(aggregate);
    ++pos_;  // '['
    SkipBlanks();
    if (Peek(']')) {
      ++pos_;
    } else {
      for (;;) {
        // The recursion returns the child complete with its own children before it is attached.
        aggregate->AppendChild(Item(false));
        SkipBlanks();
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        if (Peek(']')) {
          ++pos_;
          break;
        }
        Fail("expected ',' or ']'");
      }
    }
    building_.pop_back();
    return aggregate;
  }

  Model& model_;
  const std::string& text_;
  std::function<QELBaseUnknown*(const std::string&, bool)> make_;
  std::size_t pos_ = 0;
  // The aggregates whose brackets are still open, outermost first.
  std::vector<model::Aggregate*> building_;
};

}  // namespace

std::vector<QELBaseUnknown*> Model::ParseTtrs(const std::string& text, bool& listValued) {
  // Called only for ids Find does not know. Aggregate and Element still throw for a deleted id, so
  // a text cannot bring one back.
  TtrsParser parser(*this, text, [this](const std::string& id, bool aggregate) -> QELBaseUnknown* {
    if (aggregate) return Aggregate(id).Get();
    return Element(id).Get();
  });
  return parser.Parse(listValued);
}

// The same rule as for a bare child in a "TTRS" text: an existing object of any kind, or else a
// new element.
QELBaseUnknown* Model::ChildById(const std::string& id) {
  if (QELBaseUnknown* object = Find(id)) return object;
  return Element(id).Get();
}

// ---- Paths ---------------------------------------------------------------------------------------------

QELPathElement* Model::PickPath(const std::string& leafId, const std::string& repId) const {
  // Both ids are checked before the path is allocated, so a throw leaves no path behind.
  QELBaseUnknown* leaf = Find(leafId);
  if (!leaf) Refuse("no object \"" + leafId + "\"");
  QELBaseUnknown* rep = repId.empty() ? nullptr : Find(repId);
  if (!repId.empty() && !rep) Refuse("no object \"" + repId + "\"");
  // Returned without being released, so the caller holds the reference it was made with.
  auto* path = ::new QELPathElement;
  QELPathElement& root = editor_->GetRootPath();
  for (int i = 0; i < root.GetSize(); ++i) path->AddChildElement(root.GetItem(i));
  auto* geometry = dynamic_cast<model::Geometry*>(leaf);
  // A geometry is reached through its part, a product node through itself. The result is null for
  // other leaves and for a geometry without a part, and then no chain is added.
  ProductNode* node = geometry ? geometry->Part() : dynamic_cast<ProductNode*>(leaf);
  if (node) {
    for (ProductNode* step : node->Chain()) path->AddChildElement(static_cast<QELIPrdObject*>(step));
  }
  // The representation goes between the product chain and the geometry. For a geometry g in part P
  // with representation R, the path holds the root items, P's chain, R and g.
  if (rep) path->AddChildElement(rep);
  // A leaf that is a product node already came in with its chain; adding it here would put it in
  // the path twice.
  if (!node || geometry) path->AddChildElement(leaf);
  path->LabelByItems();
  return path;
}

// Takes the ids literally after the root items: unlike PickPath, it adds no product chain.
QELPathElement* Model::Path(const std::vector<std::string>& ids) const {
  // All ids are resolved first, so that a missing one throws before a path exists.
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

// Writes into the caller's string, which lets a loop over many paths reuse its memory. A null path
// gives an empty text.
void Model::PathText(const QELPathElement* path, std::string& text) {
  text.clear();
  if (!path) return;
  // The path holds its items: they are alive.
  for (int i = 0; i < path->GetSize(); ++i) {
    if (i) text += '/';
    text += qelhost::core::LabelOfLive(path->GetItem(i));
  }
}

// ---- Observers -----------------------------------------------------------------------------------------

namespace {

// An unknown annotation throws, while a missing attribute is an ordinary answer and gives null.
// The observers below rely on this difference.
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

// A missing attribute and one with an empty text both give ""; HasAttr tells them apart.
std::string Model::AttrString(const std::string& annotationId, const std::string& attribute) const {
  const model::Attribute* found = AttributeOf(*this, annotationId, attribute);
  return found ? found->text : std::string();
}

// Gives 0 for a missing attribute too, the same as for a stored 0.
int Model::AttrInt(const std::string& annotationId, const std::string& attribute) const {
  const model::Attribute* found = AttributeOf(*this, annotationId, attribute);
  return found ? found->integer : 0;
}

bool Model::HasAttr(const std::string& annotationId, const std::string& attribute) const {
  return AttributeOf(*this, annotationId, attribute) != nullptr;
}

// Covers single-object and list attributes alike, as both keep their objects in `values`; a
// missing attribute gives an empty list.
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

// True from the moment the annotation is made, until something such as NoOwner takes it out of its
// owner.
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

// For an element that was never given references this is normally its own plane, such as "e1.geo".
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
// In the order of the deletions. A default geometry dropped by Refs does not appear, since Drop
// writes no log.
std::vector<std::string> Model::Deletions() const {
  return state_->deletions;
}
std::vector<std::string> Model::RefusedDeletions() const {
  return state_->refused;
}

// False for an id that was never used, and also for one that was dropped without being deleted.
bool Model::IsDeleted(const std::string& id) const {
  return state_->IsDeleted(id);
}

// Gives an empty list when the editor has no HSO.
std::vector<std::string> Model::HighlightedPaths() const {
  std::vector<std::string> paths;
  QELHSO* hso = editor_->GetHSO();
  if (!hso) return paths;
  paths.reserve(static_cast<std::size_t>(hso->GetPathCount()));
  for (int i = 0; i < hso->GetPathCount(); ++i) paths.push_back(PathText(hso->GetPath(i)));
  return paths;
}

// One text per dimension, its annotation, kind and name joined by colons.
std::vector<std::string> Model::GeneratedIn(const std::string& partId) const {
  std::vector<std::string> texts;
  for (const model::GeneratedDimension& dimension : GeneratedDimensions(partId))
    texts.push_back(dimension.annotation + ":" + dimension.kind + ":" + dimension.name);
  return texts;
}

// Any product node is accepted, whatever its role. The result is a copy that later generation does
// not change.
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

// ---- Builders ------------------------------------------------------------------------------------------

namespace model {

// The model that made the object: a builder is used while its model lives.
namespace {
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

// An existing node is taken in whatever role it has; only an unknown id becomes a product. Calling
// Node straight away would throw for a part.
ConnectionBuilder& ConnectionBuilder::Products(const std::vector<std::string>& productIds) {
  std::vector<ProductNode*> products;
  for (const std::string& id : productIds) {
    auto* node = TheModel().Get<ProductNode>(id);
    products.push_back(node ? node : TheModel().Node(id, ProductRole::Product).Get());
  }
  Get()->SetProducts(products);
  return *this;
}

// An empty id takes the aggregate away; an unknown one makes it.
ConnectionBuilder& ConnectionBuilder::ConnectionAggregate(const std::string& aggregateId) {
  Get()->SetConnectionAggregate(aggregateId.empty() ? nullptr : TheModel().Aggregate(aggregateId).Get());
  return *this;
}

// Puts any object into the connection's content, making a plain object if the id is free.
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

AnnotationBuilder& AnnotationBuilder::String(const std::string& attribute, const std::string& text) {
  Get()->SetAttribute(attribute, AttributeType::String).text = text;
  return *this;
}

AnnotationBuilder& AnnotationBuilder::Int(const std::string& attribute, int value) {
  Get()->SetAttribute(attribute, AttributeType::Integer).integer = value;
  return *this;
}

namespace {
// The attribute holds a reference on each object, so a value stays alive even if the model drops
// its own reference.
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
  // Parsed before the attribute is touched: a text that fails leaves the earlier "TTRS" value in
  // place.
  std::vector<QELBaseUnknown*> values = TheModel().ParseTtrs(text, listValued);
  // The brackets decide the type, not the number of values: "[a]" is stored as a list of one, "a"
  // as an object.
  SetValues(*Get(), "TTRS", listValued ? AttributeType::List : AttributeType::Object, values);
  return *this;
}

// The object must exist already; unlike Ttrs, this makes nothing.
AnnotationBuilder& AnnotationBuilder::Object(const std::string& attribute, const std::string& id) {
  QELBaseUnknown* value = TheModel().Find(id);
  if (!value) Refuse("no object \"" + id + "\"");
  SetValues(*Get(), attribute, AttributeType::Object, {value});
  return *this;
}

// Every id is resolved before the attribute is set, so one unknown id leaves the attribute
// unchanged.
AnnotationBuilder& AnnotationBuilder::List(const std::string& attribute,
                                           const std::vector<std::string>& ids) {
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

AnnotationBuilder& AnnotationBuilder::In(const std::string& ownerId) {
  auto* owner = TheModel().Get<Owner>(ownerId);
  if (!owner) Refuse("no owner \"" + ownerId + "\"");
  // Naming the present owner again does nothing, which keeps the annotation from entering its
  // content a second time.
  if (Get()->OwnerObject() != owner) owner->AddContent(Get());
  return *this;
}

// Does nothing if the annotation has no owner.
AnnotationBuilder& AnnotationBuilder::NoOwner() {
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

// Ids are checked but kept as texts. An empty id and the annotation's own id pass without a
// lookup. The paths replace the earlier ones only once all of them have passed.
AnnotationBuilder& AnnotationBuilder::Shown(const std::vector<std::vector<std::string>>& paths) {
  for (const auto& path : paths) {
    for (const std::string& id : path) {
      if (!id.empty() && id != Get()->Id() && !TheModel().Find(id)) Refuse("no object \"" + id + "\"");
    }
  }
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

// Adds to the children already there; an unknown id becomes an element. If a contains b, giving a
// to b throws, as a already reaches b. Children named before the refused one stay attached.
AggregateBuilder& AggregateBuilder::Children(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    QELBaseUnknown* child = TheModel().ChildById(id);
    auto* aggregate = dynamic_cast<Aggregate*>(child);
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
  // Unknown ids become geometries here, before the element is changed.
  for (const std::string& id : geometryIds) geometries.push_back(TheModel().Geometry(id).Get());
  // Read while the element still has its own plane; the next two lines take that state away.
  const std::string defaultGeometry = Get()->DefaultGeometry();
  Get()->ownPlane_ = false;
  Get()->SetReferences(geometries);
  // The geometry made with the element goes once nothing points at it any more.
  if (!defaultGeometry.empty() &&
      std::find(geometryIds.begin(), geometryIds.end(), defaultGeometry) == geometryIds.end()) {
    // For "e1", Refs({"g1"}) drops "e1.geo", while Refs({"e1.geo", "g1"}) keeps it as an ordinary
    // reference. Dropping must come after SetReferences, when the element no longer uses it. The
    // id is not marked as deleted, so it can be used again.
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

// An unknown id becomes a part, but an existing node is accepted in any role.
GeometryBuilder& GeometryBuilder::In(const std::string& partId) {
  auto* node = TheModel().Get<ProductNode>(partId);
  Get()->SetPart(node ? node : TheModel().Node(partId, ProductRole::Part).Get());
  return *this;
}

// An unknown father becomes a product. With B under A, A.In("B") throws, since it would close a
// loop that walks up the tree would never leave.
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

// Stores the id and not a pointer, after making sure a product node of that id exists.
ProductBuilder& ProductBuilder::Resolves(const std::string& productId) {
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
