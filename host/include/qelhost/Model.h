// The in-memory connection and annotation model, and the builder that tests and tools state models with.
//
//   qelhost::Model m;
//   auto& c = m.Connection("C1").Products({"Housing", "Shaft"});
//   m.Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[agg1 [e1, agg2 [e2, e3]], agg3]");  // list-valued
//   m.Annotation("B", "MCXTPSDimension").Int("DimensionType", 2).Ttrs("agg1");             // single-valued
//
// In a "TTRS" text an id names the object declared under it; an id not declared yet makes a new aggregate
// when it is a value or carries a child list ("agg2 [e2]", "agg4 []"), else a new geometry element.
// Brackets around the whole text make the attribute list-valued. The model owns every object it makes and
// gives its references back when it is destroyed. Every object is labelled with its id for the journal.
//
// Journal arguments: the object a call is made on first (its label), then the call's arguments.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELDataVersion.h"
#include "QELGenerationComponents.h"
#include "QELHighlight.h"
#include "QELPathElement.h"
#include "QELProduct.h"
#include "qelhost/SlotIndex.h"

namespace qelhost {

class Model;

namespace model {

struct ModelState;
class Annotation;
class Aggregate;
class Element;
class Connection;
class Geometry;
class ProductNode;
class GeometricReference;

// The 25 annotation kinds, in the order of the kind table, and their common base late type.
const std::vector<std::string>& AnnotationKinds();
inline constexpr const char* AnnotationBaseKind = "MCXTPS";
// The 12 geometry kind names ("Plane" … "Surface"), each answering IID_QEL<name>.
const std::vector<std::string>& GeometryKindNames();

// ---- Builders ------------------------------------------------------------------------------------------
// Each object is its own builder: a builder holds nothing and reaches the model through the object.

class ConnectionBuilder {
 public:
  // The connection's products, by id (made on first mention).
  ConnectionBuilder& Products(const std::vector<std::string>& productIds);
  // The connection's own aggregate (made on first mention), or none with "".
  ConnectionBuilder& ConnectionAggregate(const std::string& aggregateId);
  // A plain object of the connection, after the objects declared so far.
  ConnectionBuilder& Other(const std::string& id);
  ConnectionBuilder& NoAssemblyView();
  ConnectionBuilder& NoProducts();                // GetProducts gives null
  ConnectionBuilder& ProductsWithoutPrdObject();  // the products do not answer QELIPrdObject
  Connection* Get() const;

 protected:
  ConnectionBuilder() = default;
  ~ConnectionBuilder() = default;

 private:
  Model& TheModel() const;
};

class AnnotationBuilder {
 public:
  AnnotationBuilder& Name(const std::string& text);  // the "Name" attribute
  AnnotationBuilder& String(const std::string& attribute, const std::string& text);
  AnnotationBuilder& Int(const std::string& attribute, int value);
  // The "TTRS" attribute from its text (see the top of this file); throws std::invalid_argument.
  AnnotationBuilder& Ttrs(const std::string& text);
  // A single-valued or list-valued object attribute holding declared objects.
  AnnotationBuilder& Object(const std::string& attribute, const std::string& id);
  AnnotationBuilder& List(const std::string& attribute, const std::vector<std::string>& ids);
  AnnotationBuilder& NoAttribute(const std::string& attribute);
  AnnotationBuilder& Alias(const std::string& text);  // answers QELIAlias (the text may be empty)
  AnnotationBuilder& Version(int version);
  AnnotationBuilder& In(const std::string& ownerId);  // moves to a connection, or "Root" (the document)
  AnnotationBuilder& NoOwner();                       // leaves its owner, which gives it back
  AnnotationBuilder& NoAttributeAccess();
  AnnotationBuilder& NoSpecObject();
  // The paths that show the annotation, each a list of ids under the root ("" is the annotation).
  AnnotationBuilder& Shown(const std::vector<std::vector<std::string>>& paths);
  AnnotationBuilder& ShowsNonPathObject();  // also appends an object that is no path element
  Annotation* Get() const;

 protected:
  AnnotationBuilder() = default;
  ~AnnotationBuilder() = default;

 private:
  Model& TheModel() const;
};

class AggregateBuilder {
 public:
  AggregateBuilder& Joint(int jointType);
  // Appends children by id (aggregates or elements, made as elements on first mention).
  AggregateBuilder& Children(const std::vector<std::string>& ids);
  AggregateBuilder& AlsoElement();  // also answers QELIMSXBase
  Aggregate* Get() const;

 protected:
  AggregateBuilder() = default;
  ~AggregateBuilder() = default;

 private:
  Model& TheModel() const;
};

class ElementBuilder {
 public:
  ElementBuilder& Joint(int jointType);
  // Its geometric references, one per geometry id (made on first mention); replaces the default one.
  ElementBuilder& Refs(const std::vector<std::string>& geometryIds);
  ElementBuilder& NoAssemblyView();
  Element* Get() const;

 protected:
  ElementBuilder() = default;
  ~ElementBuilder() = default;

 private:
  Model& TheModel() const;
};

class GeometryBuilder {
 public:
  // Kind names of GeometryKindNames(); throws std::invalid_argument for another name.
  GeometryBuilder& Kinds(const std::vector<std::string>& kinds);
  GeometryBuilder& Alias(const std::string& text);
  GeometryBuilder& In(const std::string& partId);  // the part it lies in
  Geometry* Get() const;

 protected:
  GeometryBuilder() = default;
  ~GeometryBuilder() = default;

 private:
  Model& TheModel() const;
};

class ProductBuilder {
 public:
  ProductBuilder& In(const std::string& fatherId);  // the product (or part) it lies under
  ProductBuilder& Resolves(const std::string& productId);
  ProductBuilder& AlsoPrdObject();  // a representation occurrence that also answers QELIPrdObject
  ProductNode* Get() const;

 protected:
  ProductBuilder() = default;
  ~ProductBuilder() = default;

 private:
  Model& TheModel() const;
};

// A text that may be absent (none is not the same as empty), in one pointer.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(const OptionalText& other) { *this = other; }
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) other ? Assign(other.View()) : reset();
    return *this;
  }
  OptionalText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  explicit operator bool() const { return text_ != nullptr; }
  const char* c_str() const { return text_ ? text_.get() : ""; }
  std::string_view View() const { return c_str(); }
  void reset() { text_.reset(); }

 private:
  void Assign(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    text.copy(copy.get(), text.size());
    text_ = std::move(copy);
  }
  std::unique_ptr<char[]> text_;  // null: none
};

// Which of the builders an object is.
enum class BuilderKind : unsigned char { None, Connection, Annotation, Aggregate, Element, Geometry, Node };

// A counted hold on the state a model shares with its objects: the model and each of its objects hold
// one, so that an object that outlives its model still finds the state, which goes with the last hold.
// Like the objects' own reference counts, the count is a plain one: a model and its objects are used
// from one thread at a time.
class StateHandle {
 public:
  explicit StateHandle(ModelState* state);  // the first hold on a new state
  StateHandle(const StateHandle& other);
  StateHandle(StateHandle&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  StateHandle& operator=(const StateHandle&) = delete;
  ~StateHandle();
  ModelState* operator->() const { return state_; }
  ModelState& operator*() const { return *state_; }

 private:
  ModelState* state_;
};

// Base of every object the model makes: its id and the model's shared state.
class ModelObject : public virtual QELBaseUnknown {
 public:
  // Its id, which is also its label: the text is kept once, by the host's record of the object.
  std::string_view Id() const;
  ModelState& State() const { return *state_; }

 protected:
  ModelObject(StateHandle state, std::string_view id);
  ~ModelObject() override;
  StateHandle state_;

 private:
  friend struct ModelState;
  friend class qelhost::Model;
  std::uint32_t modelSlot_ = 0;                  // where the model's registry holds it
  BuilderKind builderKind_ = BuilderKind::None;  // which builder it is
};

// An object of no particular interface: a connection's other objects, generated dimensions.
class PlainObject : public ModelObject {
 public:
  PlainObject(StateHandle state, std::string_view id);
};

// An object that holds annotations and other objects (a document or a connection).
class Owner : public ModelObject, public QELISpecObject {
 public:
  QELISpecObject* GetOwner() override;
  HRESULT RemoveOwnedObject(const QELVar<QELISpecObject>& object, int flags) override;

  // Host side.
  void AddContent(QELBaseUnknown* object);  // takes its own reference
  bool TakeOut(QELBaseUnknown* object);     // gives its reference back; false when it does not hold it
  const std::vector<QELBaseUnknown*>& Content() const;  // in the order added
  bool Holds(const QELBaseUnknown* object) const;

 protected:
  Owner(StateHandle state, std::string_view id);
  ~Owner() override;
  void* FindInterface(const IID& iid) override;
  // The held objects without the slots left empty, in order.
  std::vector<QELBaseUnknown*> HeldObjects() const;

 private:
  // The earliest slot that holds `object` itself, taken out of the index; false when it holds none.
  bool ForgetSlot(const QELBaseUnknown* object, std::size_t& slot);
  // Empties a slot the index no longer names and gives its object back (with its owner link).
  void EmptySlot(std::size_t slot);
  void CloseGaps() const;

  // One reference each, in the order added. An object taken out leaves its slot empty (null) until half
  // the slots are, so that taking one out does not move the others.
  mutable std::vector<QELBaseUnknown*> content_;
  mutable SlotIndex slots_;  // where each object stands
  mutable std::size_t emptySlots_ = 0;
};

// The document: owner of the annotations that hang on no connection, and root of the editor's path.
class Document : public Owner {
 public:
  Document(StateHandle state, std::string_view id);
};

class ContentIterator : public QELIMCXContentIterator {
 public:
  ContentIterator(std::string label, const std::vector<QELBaseUnknown*>& objects);
  ~ContentIterator() override;
  HRESULT Next(QELBaseUnknown** object) override;
  HRESULT GetCount(int* count) override;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  std::vector<QELBaseUnknown*> objects_;  // snapshot, one reference each
  std::size_t next_ = 0;
};

// The products of a connection.
class ProductSet : public QELIPLMProducts, public QELIPrdObject {
 public:
  ProductSet(std::vector<ProductNode*> products, bool answersPrdObject);
  ~ProductSet() override;
  int GetProductCount() override;
  HRESULT ResolveProduct(void** product, const IID& iid) override;
  HRESULT FindProduct(QELIPrdObject* candidate, void** found, const IID& iid) override;

  // Host side.
  const std::vector<ProductNode*>& Products() const { return products_; }

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  std::vector<ProductNode*> products_;  // one reference each
  bool answersPrdObject_;
};

class Connection : public Owner,
                   public QELIMCXConnection,
                   public QELIMCXAssemblyBase,
                   public ConnectionBuilder {
 public:
  Connection(StateHandle state, std::string_view id);
  ~Connection() override;
  HRESULT GetConnectionAggregate(QELBaseUnknown** aggregate) override;
  HRESULT GetContentIterator(QELIMCXContentIterator** iterator, int flags, const CLSID& filter) override;
  HRESULT GetProducts(QELIPLMProducts** products) override;

  // Host side.
  void SetProducts(const std::vector<ProductNode*>& products);
  const std::vector<ProductNode*>& Products() const { return products_; }
  void SetConnectionAggregate(QELBaseUnknown* aggregate);  // null for none
  QELBaseUnknown* ConnectionAggregate() const { return connectionAggregate_; }
  bool hasAssemblyView = true;
  bool hasProducts = true;
  bool productsAnswerPrdObject = true;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  std::vector<ProductNode*> products_;             // one reference each
  QELBaseUnknown* connectionAggregate_ = nullptr;  // one reference, or null
};

// The one copy, kept for the whole process, of a name of which the model has many: attribute names and
// annotation kinds are few, and every annotation has some.
const std::string* KeptName(std::string_view name);

// One named attribute of an annotation, made when it is first looked up and handed out again while it
// is held: whoever holds it reads and writes the attribute of that name.
class AttributeKey : public QELISpecAttrKey {
 public:
  AttributeKey(const std::string* name, int valueKind, Annotation* annotation);  // `name` from KeptName
  ~AttributeKey() override;
  int GetValueKind() const override;
  const char* GetName() const override { return name_->c_str(); }

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  friend class Annotation;
  const std::string* name_;
  int valueKind_;
  Annotation* annotation_;  // not a reference: null once the annotation no longer hands it out
};

enum class AttributeType : unsigned char { String, Integer, Object, List };

struct Attribute {
  const std::string& Name() const { return *name; }
  const std::string* name = nullptr;  // from KeptName
  AttributeType type = AttributeType::String;
  int integer = 0;
  std::string text;
  std::vector<QELBaseUnknown*> values;  // one reference each (Object: at most one)
  AttributeKey* key = nullptr;          // the key handed out while it is held (no reference), else null
};

class Annotation : public ModelObject,
                   public QELIWEXMCXTPS,
                   public QELISpecAttrAccess,
                   public QELISpecObject,
                   public QELIAlias,
                   public AnnotationBuilder {
 public:
  Annotation(StateHandle state, std::string_view id, std::string_view kind, QELMetaClass* metaclass);
  ~Annotation() override;

  QELMetaClass* GetMetaObject() const override { return metaclass_; }
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  HRESULT GenerateIntoTarget(QELBaseUnknown* target, QELPathElement* pickedPath, QELBaseUnknown** created,
                             int flags) override;
  HRESULT AppendPathElements(QELPathElement& root, QELListValQELBaseUnknown_var& paths) override;

  QELISpecAttrKey* LookupKey(const char* attributeName) override;
  HRESULT WriteString(QELISpecAttrKey* key, const QELUnicodeString& text, int index) override;
  int ReadInteger(QELISpecAttrKey* key, int index) override;
  QELUnicodeString ReadString(QELISpecAttrKey* key, int index) override;
  QELBaseUnknown* ReadListItem(QELISpecAttrKey* key, int position) override;
  HRESULT RemoveListItem(QELISpecAttrKey* key, const QELBaseUnknown_var& value) override;

  QELISpecObject* GetOwner() override;
  HRESULT RemoveOwnedObject(const QELVar<QELISpecObject>& object, int flags) override;

  QELUnicodeString GetAliasText() override;

  // Host side.
  const std::string& Kind() const { return *kind_; }
  Attribute& SetAttribute(const std::string& name, AttributeType type);  // replaces its values
  Attribute* FindAttribute(const std::string& name);
  const Attribute* FindAttribute(const std::string& name) const;
  void RemoveAttribute(const std::string& name);
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  Owner* OwnerObject() const { return owner_; }
  void SetOwnerObject(Owner* owner) { owner_ = owner; }  // not a reference: the owner holds this one

  std::optional<std::string> alias;
  int version = QELTTRSCurrentVersion;
  bool answersAttrAccess = true;
  bool answersSpecObject = true;
  // The paths that show the annotation, each a list of ids under the root ("" or the own id: the
  // annotation itself).
  std::vector<std::vector<std::string>> shownPaths{{""}};
  bool showsNonPathObject = false;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  friend class AttributeKey;
  // The key of one of its attributes is gone, or no longer names that attribute.
  void LetGo(AttributeKey* key);
  static void LetGo(Attribute& attribute);

  const std::string* kind_;  // from KeptName
  QELMetaClass* metaclass_;
  std::vector<Attribute> attributes_;
  Owner* owner_ = nullptr;
};

// An aggregate node; optionally also answers QELIMSXBase.
class Aggregate : public ModelObject, public QELIMAXBase, public QELIMSXBase, public AggregateBuilder {
 public:
  Aggregate(StateHandle state, std::string_view id);
  ~Aggregate() override;
  HRESULT GetJointType(int* jointType) override;
  HRESULT GetChildCount(int* count) override;
  HRESULT GetChild(int position, QELBaseUnknown** child) override;
  HRESULT RemoveChildElement(QELIMSXBase* element) override;
  HRESULT RemoveChildAggregate(QELIMAXBase* child) override;

  // Host side.
  void AppendChild(QELBaseUnknown* child);  // takes its own reference
  const std::vector<QELBaseUnknown*>& Children() const { return children_; }
  bool Reaches(const QELBaseUnknown* object) const;  // this or a descendant is `object`
  int jointType = 1;
  bool alsoElement = false;
  bool deleted = false;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  HRESULT Detach(QELBaseUnknown* child, const char* operation);
  std::vector<QELBaseUnknown*> children_;  // one reference each
};

// Points at a geometry object; builds the object's path. Made by its element and never registered with
// the model: an element has one for each of its geometries, so it carries no more than its label and the
// geometry.
class GeometricReference : public QELIGeometricReference, public QELIBuildPath {
 public:
  GeometricReference(std::string_view label, Geometry* geometry);
  ~GeometricReference() override;
  HRESULT GetGeometry(QELBaseUnknown_var& geometry) override;
  HRESULT MakePath(QELPathElement& root, QELPathElement** path) override;

  // Host side.
  Geometry* GeometryObject() const { return geometry_; }

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  friend class Element;
  Geometry* geometry_;          // one reference
  Element* element_ = nullptr;  // no reference: the element that hands it out, while it does
  std::uint32_t position_ = 0;  // where it stands in that element's references
};

// A geometry element; its assembly view lists its geometric references.
class Element : public ModelObject, public QELIMSXBase, public QELIMSXAssemblyBase, public ElementBuilder {
 public:
  Element(StateHandle state, std::string_view id);
  ~Element() override;
  HRESULT GetJointType(int* jointType) override;
  HRESULT GetElementCount(int* count) override;
  HRESULT GetElement(int position, QELIGeometricReference** reference) override;
  HRESULT RemoveElement(int position) override;

  // One of its geometric references. The reference object is made when asked for and handed out again
  // while it is held: an element keeps only what it points at.
  struct Reference {
    Geometry* geometry = nullptr;             // one reference
    GeometricReference* handedOut = nullptr;  // no reference; null when none is held
    std::uint32_t repeat = 1;                 // its geometry's count among the references up to this one
  };

  // Host side.
  void SetReferences(const std::vector<Geometry*>& geometries);
  const std::vector<Reference>& References() const { return references_; }
  // A new reference on the object of the reference at `at` (from 0), as GetElement gives it.
  GeometricReference* HandOut(std::size_t at);
  int jointType = 1;
  bool hasAssemblyView = true;
  bool deleted = false;
  // The id of the geometry made with the element (its id + ".geo") while the element uses it, else "".
  std::string DefaultGeometry() const;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  friend class qelhost::Model;
  friend class ElementBuilder;
  friend class GeometricReference;
  // The reference no longer answers for its place in the list: the next request makes another.
  static void LetGo(Reference& reference);
  void ReleaseReferences();

  bool ownPlane_ = false;  // it uses the geometry made with it
  std::vector<Reference> references_;
};

// A geometry object: answers the interfaces of its kinds, and QELIAlias when it has an alias.
class Geometry : public ModelObject, public QELIAlias, public GeometryBuilder {
 public:
  Geometry(StateHandle state, std::string_view id);
  ~Geometry() override;
  QELUnicodeString GetAliasText() override;

  // Host side.
  void SetPart(ProductNode* part);  // null for none
  ProductNode* Part() const { return part_; }
  // Its kinds, names of GeometryKindNames() in the order of that table; a plane unless told otherwise.
  std::vector<std::string> Kinds() const;
  void SetKinds(const std::vector<std::string>& kinds);  // throws std::invalid_argument for another name
  OptionalText alias;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  ProductNode* part_ = nullptr;  // one reference, or null
  std::uint16_t kinds_ = 1;      // a bit for each kind of GeometryKindNames(), by its position
};

enum class ProductRole { Product, Part, RepOccurrence };

// A dimension generated into a part: the annotation it came from, its kind and its name at the time.
struct GeneratedDimension {
  std::string annotation;
  std::string kind;
  std::string name;
  bool operator==(const GeneratedDimension&) const = default;
};

// A node of the product structure: a product, a part, or a representation occurrence.
class ProductNode : public ModelObject,
                    public QELIPrdObject,
                    public QELIPrtPart,
                    public QELIPLMNavRepOccurrence,
                    public ProductBuilder {
 public:
  ProductNode(StateHandle state, std::string_view id, ProductRole role);
  ~ProductNode() override;
  HRESULT ResolveProduct(void** product, const IID& iid) override;
  HRESULT FindProduct(QELIPrdObject* candidate, void** found, const IID& iid) override;

  // Host side.
  ProductRole Role() const { return role_; }
  void SetParent(ProductNode* parent);  // takes a reference on the parent
  ProductNode* Parent() const { return parent_; }
  bool IsUnder(const ProductNode* ancestor) const;     // this or one of its fathers is `ancestor`
  bool HasChildren() const { return children_ != 0; }  // some node lies right under this one
  // The nodes from the top of the structure down to this one.
  std::vector<ProductNode*> Chain();
  void* View(const IID& iid) { return FindInterface(iid); }
  std::string resolvesTo;                     // id of the product this one stands for; empty: itself
  bool repAlsoPrdObject = false;              // a representation occurrence that also answers QELIPrdObject
  std::vector<GeneratedDimension> generated;  // the dimensions generated into this part
  std::vector<std::string> generationLog;
  void KeepGenerated(QELBaseUnknown* object);  // takes its own reference

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  ProductRole role_;
  ProductNode* parent_ = nullptr;                  // one reference, or null
  std::size_t children_ = 0;                       // nodes whose parent this is
  std::vector<QELBaseUnknown*> generatedObjects_;  // one reference each
};

class MCXManager : public QELIMCXManager {
 public:
  HRESULT DeleteAggregate(QELIMAXBase* aggregate) override;

 protected:
  void* FindInterface(const IID& iid) override;
};

class MCXAssemblyManager : public QELIMCXAssemblyManager {
 public:
  explicit MCXAssemblyManager(QELIPLMProducts* products);
  ~MCXAssemblyManager() override;
  HRESULT DeleteAssemblyElement(QELIMSXAssemblyBase* element) override;

 protected:
  void* FindInterface(const IID& iid) override;

 private:
  QELIPLMProducts* products_;  // one reference, or null
};

class VersioningServices : public QELITTRSVersionningServices {
 public:
  HRESULT GetTTRSVersion(QELBaseUnknown* annotation, int* version, int flags) override;

 protected:
  void* FindInterface(const IID& iid) override;
};

// What annotations are generated into for one part.
class GenerationTarget : public QELBaseUnknown {
 public:
  explicit GenerationTarget(ProductNode* part);
  ~GenerationTarget() override;
  ProductNode* Part() const { return part_; }

 private:
  ProductNode* part_;  // one reference
};

class GenerationTargetResolver : public QELIWEXGenerationTargetResolver {
 public:
  HRESULT ResolveGenerationTarget(IUnknown* part, void* reserved, QELBaseUnknown** target,
                                  int flags) override;

 protected:
  void* FindInterface(const IID& iid) override;
};

class GenerationDriver : public QELITPSGenerationDriver {
 public:
  HRESULT PrepareGenerationTarget(QELBaseUnknown* target, int a, int b, int c) override;
  HRESULT UpdateGenerationTarget(QELBaseUnknown* target, int mode) override;

 protected:
  void* FindInterface(const IID& iid) override;
};

// ---- Each object as its builder ---------------------------------------------------------------------------

inline Connection* ConnectionBuilder::Get() const {
  return static_cast<Connection*>(const_cast<ConnectionBuilder*>(this));
}

inline Annotation* AnnotationBuilder::Get() const {
  return static_cast<Annotation*>(const_cast<AnnotationBuilder*>(this));
}

inline Aggregate* AggregateBuilder::Get() const {
  return static_cast<Aggregate*>(const_cast<AggregateBuilder*>(this));
}

inline Element* ElementBuilder::Get() const {
  return static_cast<Element*>(const_cast<ElementBuilder*>(this));
}

inline Geometry* GeometryBuilder::Get() const {
  return static_cast<Geometry*>(const_cast<GeometryBuilder*>(this));
}

inline ProductNode* ProductBuilder::Get() const {
  return static_cast<ProductNode*>(const_cast<ProductBuilder*>(this));
}

}  // namespace model

// A model of connections, annotations and products, built in a few lines and observed by tests.
class Model {
 public:
  Model();
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // ---- Building (each gives the object of that id, made on first call) ----
  model::ConnectionBuilder& Connection(const std::string& id);
  // A new annotation of a kind of the table or of a late type declared with LateType; it joins the last
  // connection declared (else the document). Throws std::invalid_argument for an unknown kind or a
  // used id.
  model::AnnotationBuilder& Annotation(const std::string& id, const std::string& kind);
  model::AggregateBuilder& Aggregate(const std::string& id);
  model::ElementBuilder& Element(const std::string& id);
  model::GeometryBuilder& Geometry(const std::string& id);
  model::ProductBuilder& Product(const std::string& id);
  model::ProductBuilder& Part(const std::string& id);
  model::ProductBuilder& RepOccurrence(const std::string& id);
  // A plain object (for attribute values that are no aggregate, or a connection's other objects).
  QELBaseUnknown* Object(const std::string& id);
  // A late type for annotations, a kind of each of `bases` (kinds of the table or earlier late types);
  // with no base it is no kind of the table.
  void LateType(const std::string& name, const std::vector<std::string>& bases);
  // Room for `objects` objects in the index of ids, for a caller about to state that many.
  void Reserve(std::size_t objects);
  // A caller stating objects from a long list announces an id some objects before it states it: the
  // index's entry for it is fetched meanwhile, where each new id would otherwise wait for memory.
  void Prefetch(std::string_view id) const;

  // ---- Access (borrowed; null for an unknown id) ----
  QELBaseUnknown* Find(const std::string& id) const;
  template <class T>
  T* Get(const std::string& id) const {
    return dynamic_cast<T*>(Find(id));
  }
  model::Annotation* AnnotationObject(const std::string& id) const { return Get<model::Annotation>(id); }
  model::Connection* ConnectionObject(const std::string& id) const { return Get<model::Connection>(id); }
  model::Document* DocumentObject() const;
  QELFrmEditor* Editor() const;
  std::vector<std::string> Ids() const;  // every id alive, in the order made

  // ---- Paths (new references) ----
  // Root, the products down to the part, the part, `repId` when given, then the leaf (a geometry, part
  // or product).
  QELPathElement* PickPath(const std::string& leafId, const std::string& repId = "") const;
  // Root followed by the objects of `ids`.
  QELPathElement* Path(const std::vector<std::string>& ids) const;
  static std::string PathText(const QELPathElement* path);              // labels joined by "/"
  static void PathText(const QELPathElement* path, std::string& text);  // into `text`, replacing it

  // ---- Observers ----
  std::string AttrString(const std::string& annotationId, const std::string& attribute) const;
  int AttrInt(const std::string& annotationId, const std::string& attribute) const;
  bool HasAttr(const std::string& annotationId, const std::string& attribute) const;
  std::vector<std::string> AttrValues(const std::string& annotationId, const std::string& attribute) const;
  // The labels of an owner's objects in order ("Root" for the document).
  std::vector<std::string> ContentOf(const std::string& ownerId) const;
  bool IsOwned(const std::string& annotationId) const;
  std::vector<std::string> ChildrenOf(const std::string& aggregateId) const;
  std::vector<std::string> ReferencesOf(const std::string& elementId) const;  // geometry ids
  std::vector<std::string> DeletedAggregates() const;
  std::vector<std::string> DeletedElements() const;
  std::vector<std::string> Deletions() const;  // both, in the order deleted
  // Deletions the managers refused, as "DeleteAggregate agg1: <why>".
  std::vector<std::string> RefusedDeletions() const;
  bool IsDeleted(const std::string& id) const;
  std::vector<std::string> HighlightedPaths() const;  // PathText of each path shown
  // The dimensions generated into a part, as "annotation:kind:name" texts (for reading), and as they are.
  std::vector<std::string> GeneratedIn(const std::string& partId) const;
  std::vector<model::GeneratedDimension> GeneratedDimensions(const std::string& partId) const;
  std::vector<std::string> GenerationLog(const std::string& partId) const;

 private:
  friend class model::ConnectionBuilder;
  friend class model::AnnotationBuilder;
  friend class model::AggregateBuilder;
  friend class model::ElementBuilder;
  friend class model::GeometryBuilder;
  friend class model::ProductBuilder;

  void Register(model::ModelObject* object);  // takes over the creator's reference
  void CheckNewId(const std::string& id) const;
  // The live object of `id` when it is of `kind`; null when no live object has the id and it may name a new
  // one. Throws std::invalid_argument otherwise.
  model::ModelObject* Made(const std::string& id, model::BuilderKind kind) const;
  template <class T>
  T& Keep(T* object, model::BuilderKind kind);  // registers a new object as the builder `kind`
  model::ProductBuilder& Node(const std::string& id, model::ProductRole role);
  QELMetaClass* KindMetaClass(const std::string& kind) const;
  std::vector<QELBaseUnknown*> ParseTtrs(const std::string& text, bool& listValued);
  QELBaseUnknown* ChildById(const std::string& id);

  model::StateHandle state_;
  model::Document* document_ = nullptr;
  QELFrmEditor* editor_ = nullptr;
  model::Connection* lastConnection_ = nullptr;
  std::map<std::string, QELMetaClass*> lateTypes_;
};

}  // namespace qelhost
