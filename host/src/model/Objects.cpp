// Owners, connections, their iterators and products, and annotations with their attributes.
#include <algorithm>
#include <mutex>
#include <set>

#include "ModelState.h"
#include "ModelSupport.h"
#include "QELMetaClass.h"
#include "core/CoreInternal.h"
#include "qelhost/Model.h"

using qelhost::modelsupport::Call;
using qelhost::modelsupport::Note;

namespace qelhost::model {

// ---- StateHandle ----------------------------------------------------------------------------------------

StateHandle::StateHandle(ModelState* state) : state_(state) {
  // The state must not be null here. The count lives in the state itself, so each handle made from
  // it adds one hold.
  ++state_->holds;
}

StateHandle::StateHandle(const StateHandle& other) : state_(other.state_) {
  // A handle may carry no state, and its copy then counts nothing.
  if (state_) ++state_->holds;
}

StateHandle::~StateHandle() {
  // The last handle to go deletes the state. A model object holds one as a member, so the state
  // outlives every object made in it.
  if (state_ && --state_->holds == 0) delete state_;
}

// ---- ModelObject, PlainObject ------------------------------------------------------------------------

ModelObject::ModelObject(StateHandle state, std::string_view id) : state_(std::move(state)) {
  // Reads the member `state_`, as the parameter `state` has already been moved from. The label is
  // lent rather than given, so its text has to stay in the state's `ids` for as long as the object
  // may be asked for it.
  core::LendLabel(this, state_->ids.Keep(id));
}

ModelObject::~ModelObject() = default;

// The id has no field of its own: it is the label lent in the constructor.
std::string_view ModelObject::Id() const {
  return core::OwnLabel(this);
}

PlainObject::PlainObject(StateHandle state, std::string_view id) : ModelObject(std::move(state), id) {}

// ---- Owner, Document ---------------------------------------------------------------------------------

Owner::Owner(StateHandle state, std::string_view id) : ModelObject(std::move(state), id) {}

Owner::~Owner() {
  // Releases the content last first, passing over the slots that removals left empty.
  for (auto it = content_.rbegin(); it != content_.rend(); ++it) {
    if (!*it) continue;
    // An annotation that others still hold outlives this owner and must not keep a pointer to it.
    // The comparison matters when it was added here twice and then moved to another owner: one
    // slot here still holds it, but its owner is the other one.
    if (auto* annotation = dynamic_cast<Annotation*>(*it); annotation && annotation->OwnerObject() == this) {
      annotation->SetOwnerObject(nullptr);
    }
    (*it)->Release();
  }
}

void* Owner::FindInterface(const IID& iid) {
  // The cast picks the address of the interface's own part of the object, which a `void*` could
  // not recover later. No reference is added: a caller that hands the pointer out adds it, as
  // ProductSet::ResolveProduct does.
  if (iid == IID_QELISpecObject) return static_cast<QELISpecObject*>(this);
  return ModelObject::FindInterface(iid);
}

QELISpecObject* Owner::GetOwner() {
  // The call is only journaled: the answer is null whether or not it is told to fail.
  Call("QELISpecObject::GetOwner", this);
  return nullptr;
}

HRESULT Owner::RemoveOwnedObject(const QELVar<QELISpecObject>& object, int flags) {
  if (Call("QELISpecObject::RemoveOwnedObject", this, object.GetPointer(), flags)) {
    return E_FAIL;
  }
  QELBaseUnknown* removed = object.GetPointer();
  if (!removed) return E_UNEXPECTED;
  // The object itself first; an equal object only when it is not held as such.
  std::size_t slot = 0;
  // ForgetSlot drops the object from the index and yields its slot, which EmptySlot then clears.
  // The two go together: one without the other leaves `slots_` and `content_` in disagreement.
  if (!ForgetSlot(removed, slot)) {
    // Walks `content_` as it stands, gaps included, hence the null test before IsEqual.
    const auto equal = std::find_if(content_.begin(), content_.end(), [removed](QELBaseUnknown* item) {
      return item && item->IsEqual(removed) != 0;
    });
    if (equal == content_.end() || !ForgetSlot(*equal, slot)) return E_FAIL;
  }
  EmptySlot(slot);
  return S_OK;
}

void Owner::AddContent(QELBaseUnknown* object) {
  if (!object) return;
  // Taken before a previous owner lets go below, as that owner may hold the last reference.
  object->AddRef();
  // The slot is the position the object is about to get in `content_`, so it is noted before the
  // push. An object added twice has two slots.
  slots_.Add(object, content_.size());
  content_.push_back(object);
  if (auto* annotation = dynamic_cast<Annotation*>(object)) {
    // An annotation has one owner: the previous one lets it go.
    if (Owner* previous = annotation->OwnerObject(); previous && previous != this) previous->TakeOut(object);
    // Comes after the previous owner's TakeOut, which sets the owner to null on its way.
    annotation->SetOwnerObject(this);
  }
}

// Goes by identity alone, unlike RemoveOwnedObject, which also accepts an equal object. False
// means null or not held, and nothing has changed then.
bool Owner::TakeOut(QELBaseUnknown* object) {
  std::size_t slot = 0;
  if (!object || !ForgetSlot(object, slot)) return false;
  EmptySlot(slot);
  return true;
}

bool Owner::Holds(const QELBaseUnknown* object) const {
  // Answered from the index, without a walk through `content_`.
  return slots_.Contains(object);
}

// Gives the live list, free of nulls. Later additions and removals show in it and may put nulls
// back, so a caller that changes the owner while walking should take HeldObjects instead.
const std::vector<QELBaseUnknown*>& Owner::Content() const {
  CloseGaps();
  return content_;
}

// A copy without the gaps, which leaves the slots as they are. It adds no references: whoever
// keeps the copy adds its own, as ContentIterator does.
std::vector<QELBaseUnknown*> Owner::HeldObjects() const {
  std::vector<QELBaseUnknown*> held;
  held.reserve(content_.size() - emptySlots_);
  for (QELBaseUnknown* object : content_)
    if (object) held.push_back(object);
  return held;
}

bool Owner::ForgetSlot(const QELBaseUnknown* object, std::size_t& slot) {
  return slots_.TakeEarliest(object, slot);
}

// Expects the slot to be gone from `slots_` already. The item is copied out first, because the
// steps below may clear or shift `content_` before it is released.
void Owner::EmptySlot(std::size_t slot) {
  QELBaseUnknown* item = content_[slot];
  content_[slot] = nullptr;
  // With nothing left, the list is dropped at once. Otherwise the gaps are closed when there are
  // more than 64 and they make up over half of the slots: of 100 slots at the 65th gap, of 200 at
  // the 101st. A walk through the list is thus paid for by the many removals before it.
  if (++emptySlots_ == content_.size()) {
    content_.clear();
    emptySlots_ = 0;
  } else if (emptySlots_ > 64 && 2 * emptySlots_ > content_.size()) {
    CloseGaps();
  }
  if (auto* annotation = dynamic_cast<Annotation*>(item); annotation && annotation->OwnerObject() == this) {
    annotation->SetOwnerObject(nullptr);
  }
  // Comes last, since it may destroy the item and run code that comes back to this owner, which by
  // now no longer lists it.
  item->Release();
}

void Owner::CloseGaps() const {
  if (emptySlots_ == 0) return;
  std::erase(content_, nullptr);
  emptySlots_ = 0;
  // Closing gaps moves objects down, so the old slot numbers are void: in {A, null, B}, B goes
  // from slot 2 to slot 1. The index is built again from the closed list.
  slots_.Clear();
  for (std::size_t slot = 0; slot < content_.size(); ++slot) slots_.Add(content_[slot], slot);
}

Document::Document(StateHandle state, std::string_view id) : Owner(std::move(state), id) {}

// ---- ContentIterator ---------------------------------------------------------------------------------

ContentIterator::ContentIterator(std::string label, const std::vector<QELBaseUnknown*>& objects)
    : objects_(objects) {
  qelhost::SetLabel(this, std::move(label));
  // The iterator walks its own copy and holds a reference on each object, so removals from the
  // connection during the walk neither shorten it nor destroy what is still to come.
  for (QELBaseUnknown* object : objects_) object->AddRef();
}

ContentIterator::~ContentIterator() {
  for (QELBaseUnknown* object : objects_) object->Release();
}

void* ContentIterator::FindInterface(const IID& iid) {
  if (iid == IID_QELIMCXContentIterator) return static_cast<QELIMCXContentIterator*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

HRESULT ContentIterator::Next(QELBaseUnknown** object) {
  // The journal gets the step counted from one, while `next_` is an index from zero. The call is
  // recorded before any check, so a step past the end appears there too.
  const bool fail = Call("QELIMCXContentIterator::Next", this, next_ + 1);
  if (!object) return E_UNEXPECTED;
  *object = nullptr;
  // The end of the walk gives the same E_FAIL as a failing step, with a null object in both cases.
  if (next_ >= objects_.size()) return E_FAIL;
  // A failing step yields nothing, but the walk moves past its object all the same.
  QELBaseUnknown* item = objects_[next_++];
  if (fail) return E_FAIL;
  // This reference is the caller's, apart from the one the iterator keeps until it is destroyed.
  item->AddRef();
  *object = item;
  return S_OK;
}

// Counts the whole walk, not what is left of it.
HRESULT ContentIterator::GetCount(int* count) {
  if (Call("QELIMCXContentIterator::GetCount", this)) return E_FAIL;
  if (!count) return E_UNEXPECTED;
  *count = static_cast<int>(objects_.size());
  return S_OK;
}

// ---- ProductSet --------------------------------------------------------------------------------------

ProductSet::ProductSet(std::vector<ProductNode*> products, bool answersPrdObject)
    : products_(std::move(products)), answersPrdObject_(answersPrdObject) {
  for (ProductNode* product : products_) product->AddRef();
}

ProductSet::~ProductSet() {
  for (ProductNode* product : products_) product->Release();
}

void* ProductSet::FindInterface(const IID& iid) {
  if (iid == IID_QELIPLMProducts) return static_cast<QELIPLMProducts*>(this);
  // Whether the set can be asked for QELIPrdObject is fixed when it is made.
  if (iid == IID_QELIPrdObject && answersPrdObject_) return static_cast<QELIPrdObject*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

int ProductSet::GetProductCount() {
  Note("QELIPLMProducts::GetProductCount", this);
  return static_cast<int>(products_.size());
}

HRESULT ProductSet::ResolveProduct(void** product, const IID& iid) {
  if (Call("QELIPrdObject::ResolveProduct", this, iid.name)) return E_FAIL;
  if (!product) return E_UNEXPECTED;
  *product = FindInterface(iid);
  // An interface the set does not answer leaves the caller a null pointer and no reference to give
  // back.
  if (!*product) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT ProductSet::FindProduct(QELIPrdObject* candidate, void** found, const IID& iid) {
  if (Call("QELIPrdObject::FindProduct", this, candidate, iid.name)) return E_FAIL;
  if (found) *found = nullptr;
  if (!candidate) return E_FAIL;
  auto* node = dynamic_cast<ProductNode*>(candidate);
  bool belongs = false;
  for (ProductNode* product : products_) {
    // A product node belongs when it stands under one of the set's products. A candidate of
    // another class has no place in the tree to check and is compared by IsEqual.
    if (node ? node->IsUnder(product) : product->IsEqual(candidate) != 0) {
      belongs = true;
      break;
    }
  }
  if (!belongs) return E_FAIL;
  // What is found is the candidate itself, seen through `iid`, not the set's product above it.
  // S_OK says only that it belongs: `found` stays null for a candidate that is no product node or
  // does not answer `iid`.
  if (found && node) {
    *found = node->View(iid);
    if (*found) node->AddRef();
  }
  return S_OK;
}

// ---- Connection --------------------------------------------------------------------------------------

Connection::Connection(StateHandle state, std::string_view id) : Owner(std::move(state), id) {}

Connection::~Connection() {
  // The content goes afterwards, in the destructor of Owner.
  if (connectionAggregate_) connectionAggregate_->Release();
  for (ProductNode* product : products_) product->Release();
}

void* Connection::FindInterface(const IID& iid) {
  if (iid == IID_QELIMCXConnection) return static_cast<QELIMCXConnection*>(this);
  if (iid == IID_QELIMCXAssemblyBase && hasAssemblyView) return static_cast<QELIMCXAssemblyBase*>(this);
  return Owner::FindInterface(iid);
}

HRESULT Connection::GetConnectionAggregate(QELBaseUnknown** aggregate) {
  if (Call("QELIMCXConnection::GetConnectionAggregate", this)) return E_FAIL;
  if (!aggregate) return E_UNEXPECTED;
  *aggregate = connectionAggregate_;
  // S_FALSE counts as success under SUCCEEDED, so callers have to check the pointer as well.
  if (!connectionAggregate_) return S_FALSE;
  connectionAggregate_->AddRef();
  return S_OK;
}

HRESULT Connection::GetContentIterator(QELIMCXContentIterator** iterator, int flags, const CLSID& filter) {
  if (Call("QELIMCXConnection::GetContentIterator", this, flags, filter.name)) {
    return E_FAIL;
  }
  // HeldObjects leaves out the gaps, so the iterator can use its objects without null tests.
  if (!iterator) return E_UNEXPECTED;
  *iterator = ::new ContentIterator(std::string(Id()) + ".iterator", HeldObjects());
  return S_OK;
}

HRESULT Connection::GetProducts(QELIPLMProducts** products) {
  if (Call("QELIMCXAssemblyBase::GetProducts", this)) return E_FAIL;
  if (!products) return E_UNEXPECTED;
  *products = nullptr;
  // Having no products (S_FALSE and null) differs from having an empty list, which gives a set
  // whose count is 0.
  if (!hasProducts) return S_FALSE;
  auto* set = ::new ProductSet(products_, productsAnswerPrdObject);
  qelhost::SetLabel(set, std::string(Id()) + ".products");
  *products = set;
  return S_OK;
}

void Connection::SetProducts(const std::vector<ProductNode*>& products) {
  // New references come before the old ones go: a product in both lists would otherwise be
  // destroyed in between if this connection were its last holder.
  for (ProductNode* product : products) product->AddRef();
  for (ProductNode* product : products_) product->Release();
  products_ = products;
}

void Connection::SetConnectionAggregate(QELBaseUnknown* aggregate) {
  // Same order as in SetProducts: setting the present aggregate again takes its count up by one
  // and back, never through zero.
  if (aggregate) aggregate->AddRef();
  if (connectionAggregate_) connectionAggregate_->Release();
  connectionAggregate_ = aggregate;
}

// ---- AttributeKey ------------------------------------------------------------------------------------

const std::string* KeptName(std::string_view name) {
  static std::mutex guard;
  // Never destroyed, as objects may die during the process's exit; nodes, so that the texts stay put.
  static auto* names = new std::set<std::string, std::less<>>();
  // Covers both the search and the insertion, so two threads asking for a new name get the same
  // text.
  const std::lock_guard<std::mutex> lock(guard);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(name).first;
  return &*it;
}

// The key adds no reference on its annotation. Instead, whichever of the two dies first clears the
// other's pointer.
AttributeKey::AttributeKey(const std::string* name, int valueKind, Annotation* annotation)
    : name_(name), valueKind_(valueKind), annotation_(annotation) {}

AttributeKey::~AttributeKey() {
  // The attribute's pointer to this key is not counted, so it has to be cleared here, or LookupKey
  // would hand out a dead key.
  if (annotation_) annotation_->LetGo(this);
}

void* AttributeKey::FindInterface(const IID& iid) {
  if (iid == IID_QELISpecAttrKey) return static_cast<QELISpecAttrKey*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

int AttributeKey::GetValueKind() const {
  Note("QELISpecAttrKey::GetValueKind", this);
  return valueKind_;
}

// ---- Annotation --------------------------------------------------------------------------------------

namespace {

// Value kind of a single-valued attribute.
constexpr int kSingleValued = 1;

void ReleaseValues(Attribute& attribute) {
  // An attribute holds one reference on each of its values, and clearing the vector alone would
  // not give them back.
  for (QELBaseUnknown* value : attribute.values) value->Release();
  attribute.values.clear();
}

}  // namespace

Annotation::Annotation(StateHandle state, std::string_view id, std::string_view kind, QELMetaClass* metaclass)
    : ModelObject(std::move(state), id), kind_(KeptName(kind)), metaclass_(metaclass) {}

Annotation::~Annotation() {
  for (Attribute& attribute : attributes_) {
    // Keys may outlive the annotation, and their destructors would otherwise call into it.
    LetGo(attribute);
    ReleaseValues(attribute);
  }
}

void Annotation::LetGo(AttributeKey* key) {
  for (Attribute& attribute : attributes_) {
    if (attribute.key == key) attribute.key = nullptr;
  }
}

// Cuts the link on both sides. The key stays usable for its holders but no longer reports its end
// here. It points to the annotation rather than to the Attribute, whose address changes as
// `attributes_` grows or loses an entry.
void Annotation::LetGo(Attribute& attribute) {
  if (!attribute.key) return;
  attribute.key->annotation_ = nullptr;
  attribute.key = nullptr;
}

const char* Annotation::IsA() const {
  return metaclass_ ? metaclass_->GetClassName() : "QELBaseUnknown";
}

int Annotation::IsAKindOf(const char* name) const {
  // Without a metaclass the annotation is a kind of nothing, not even of the name IsA gives.
  return metaclass_ && name ? metaclass_->IsAKindOf(name) : 0;
}

void* Annotation::FindInterface(const IID& iid) {
  if (iid == IID_QELIWEXMCXTPS) return static_cast<QELIWEXMCXTPS*>(this);
  // Which interfaces are answered is decided per annotation, by its flags and by whether it has an
  // alias.
  if (iid == IID_QELISpecAttrAccess && answersAttrAccess) return static_cast<QELISpecAttrAccess*>(this);
  if (iid == IID_QELISpecObject && answersSpecObject) return static_cast<QELISpecObject*>(this);
  if (iid == IID_QELIAlias && alias) return static_cast<QELIAlias*>(this);
  return ModelObject::FindInterface(iid);
}

// Gives the attribute emptied, of the new type, for the caller to fill; one that exists keeps its
// place. The reference holds only until another attribute is added or removed, as the vector may
// then move its entries.
Attribute& Annotation::SetAttribute(const std::string& name, AttributeType type) {
  Attribute* attribute = FindAttribute(name);
  if (!attribute) {
    // Most annotations have two or three attributes: room for two, then as a vector grows.
    if (attributes_.empty()) attributes_.reserve(2);
    attribute = &attributes_.emplace_back();
    attribute->name = KeptName(name);
  } else {
    // A key held from before names the attribute as it was: the next lookup makes another.
    LetGo(*attribute);
    ReleaseValues(*attribute);
  }
  attribute->type = type;
  attribute->text.clear();
  attribute->integer = 0;
  return *attribute;
}

Attribute* Annotation::FindAttribute(const std::string& name) {
  for (Attribute& attribute : attributes_) {
    if (attribute.Name() == name) return &attribute;
  }
  return nullptr;
}

const Attribute* Annotation::FindAttribute(const std::string& name) const {
  // Shares the search above, which changes nothing; the result becomes const again on return.
  return const_cast<Annotation*>(this)->FindAttribute(name);
}

void Annotation::RemoveAttribute(const std::string& name) {
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (it->Name() == name) {
      LetGo(*it);
      ReleaseValues(*it);
      attributes_.erase(it);
      // The erase has made `it` invalid. Names are unique, as SetAttribute adds only a name it did
      // not find, so there is nothing more to look for.
      return;
    }
  }
}

HRESULT Annotation::GenerateIntoTarget(QELBaseUnknown* target, QELPathElement* pickedPath,
                                       QELBaseUnknown** created, int flags) {
  if (Call("QELIWEXMCXTPS::GenerateIntoTarget", this, target, pickedPath, flags)) {
    return E_FAIL;
  }
  if (created) *created = nullptr;
  auto* generationTarget = dynamic_cast<GenerationTarget*>(target);
  // Also catches a null target, for which the cast gives null.
  if (!generationTarget) return E_FAIL;
  const Attribute* name = FindAttribute("Name");
  ProductNode* part = generationTarget->Part();
  const std::string id(Id());
  // An annotation without a "Name" attribute is recorded with an empty name.
  part->generated.push_back({id, *kind_, name ? name->text : std::string()});
  part->generationLog.push_back("Generate(" + id + ")");
  auto* dimension = ::new PlainObject(state_, "dim:" + id);
  part->KeepGenerated(dimension);
  if (created) {
    *created = dimension;
  } else {
    // The new object starts with one reference, which goes to the caller or, when nobody asked for
    // the object, is given back here. The part keeps it through KeepGenerated either way.
    dimension->Release();
  }
  return S_OK;
}

HRESULT Annotation::AppendPathElements(QELPathElement& root, QELListValQELBaseUnknown_var& paths) {
  if (Call("QELIWEXMCXTPS::AppendPathElements", this, &root)) return E_FAIL;
  for (const std::vector<std::string>& ids : shownPaths) {
    std::vector<QELBaseUnknown*> below;
    // An empty id, or the annotation's own, stands for this annotation: for annotation "A", the
    // ids {"P", ""} give the root, then P, then A. Shared leaves out null entries.
    for (const std::string& id : ids) below.push_back((id.empty() || id == Id()) ? this : state_->Find(id));
    QELPathElement* path = QELPathElement::Shared(root, below.data(), static_cast<int>(below.size()));
    paths.Append(QELBaseUnknown_var(path));
    // Shared gives one reference to its caller, whether the path is new or one made earlier, so it
    // is returned once the path is in the list.
    path->Release();
  }
  if (showsNonPathObject) {
    // Puts an entry into the list that is no QELPathElement, so readers of the list have to check
    // what they get.
    auto* object = ::new PlainObject(state_, std::string(Id()) + ".notAPath");
    paths.Append(QELBaseUnknown_var(object));
    object->Release();
  }
  return S_OK;
}

QELISpecAttrKey* Annotation::LookupKey(const char* attributeName) {
  if (Call("QELISpecAttrAccess::LookupKey", this, attributeName)) return nullptr;
  if (!attributeName) return nullptr;
  Attribute* attribute = FindAttribute(attributeName);
  if (!attribute) return nullptr;
  // While a key for the attribute is alive, callers share it, each with a reference of its own.
  if (attribute->key) {
    attribute->key->AddRef();
    return attribute->key;
  }
  // The first reference is the caller's and the attribute counts none, so the key dies with its
  // last holder and its destructor clears this pointer.
  attribute->key = ::new AttributeKey(
      attribute->name, attribute->type == AttributeType::List ? QELSpecAttrKindList : kSingleValued, this);
  qelhost::SetLabel(attribute->key, std::string(Id()) + "." + attribute->Name());
  return attribute->key;
}

namespace {
// Finds the attribute by the key's name, not by the key itself. A key let go by SetAttribute
// therefore reaches the attribute as it is now, and one whose attribute was removed gives null.
Attribute* AttributeOf(Annotation& annotation, QELISpecAttrKey* key) {
  return key ? annotation.FindAttribute(key->GetName()) : nullptr;
}
}  // namespace

HRESULT Annotation::WriteString(QELISpecAttrKey* key, const QELUnicodeString& text, int index) {
  if (Call("QELISpecAttrAccess::WriteString", this, key, text.Utf8(), index)) return E_FAIL;
  Attribute* attribute = AttributeOf(*this, key);
  if (!attribute) return E_UNEXPECTED;
  // A write does not change an attribute's type; SetAttribute does that.
  if (attribute->type != AttributeType::String) return E_FAIL;
  attribute->text = text.Utf8();
  return S_OK;
}

int Annotation::ReadInteger(QELISpecAttrKey* key, int index) {
  if (Call("QELISpecAttrAccess::ReadInteger", this, key, index)) return 0;
  Attribute* attribute = AttributeOf(*this, key);
  // 0 stands for a failing call, an unknown attribute and another type as well as for a stored 0.
  return attribute && attribute->type == AttributeType::Integer ? attribute->integer : 0;
}

QELUnicodeString Annotation::ReadString(QELISpecAttrKey* key, int index) {
  if (Call("QELISpecAttrAccess::ReadString", this, key, index)) return {};
  Attribute* attribute = AttributeOf(*this, key);
  // As in ReadInteger, the empty text does not tell a failure from an empty value.
  if (!attribute || attribute->type != AttributeType::String) return {};
  return QELUnicodeString(attribute->text.c_str());
}

QELBaseUnknown* Annotation::ReadListItem(QELISpecAttrKey* key, int position) {
  if (Call("QELISpecAttrAccess::ReadListItem", this, key, position)) return nullptr;
  Attribute* attribute = AttributeOf(*this, key);
  if (!attribute || (attribute->type != AttributeType::Object && attribute->type != AttributeType::List)) {
    return nullptr;
  }
  if (attribute->type == AttributeType::Object && position != 1) return nullptr;
  // Positions count from one: with three values, 1 to 3 read indexes 0 to 2, while 0 and 4 give
  // null.
  if (position < 1 || position > static_cast<int>(attribute->values.size())) return nullptr;
  QELBaseUnknown* value = attribute->values[static_cast<std::size_t>(position - 1)];
  // The caller gets its own reference, so the value stays alive even if it is removed from the
  // list.
  value->AddRef();
  return value;
}

HRESULT Annotation::RemoveListItem(QELISpecAttrKey* key, const QELBaseUnknown_var& value) {
  if (Call("QELISpecAttrAccess::RemoveListItem", this, key, value.GetPointer())) {
    return E_FAIL;
  }
  Attribute* attribute = AttributeOf(*this, key);
  QELBaseUnknown* removed = value.GetPointer();
  if (!attribute || !removed) return E_UNEXPECTED;
  // Takes the first value equal to the given one; later equal ones stay.
  auto it = std::find_if(attribute->values.begin(), attribute->values.end(),
                         [removed](QELBaseUnknown* item) { return item->IsEqual(removed) != 0; });
  if (it == attribute->values.end()) return E_FAIL;
  QELBaseUnknown* item = *it;
  // Removing B from {A, B, C} puts C at position 2, so a caller that removes while reading upwards
  // has to read the same position again.
  attribute->values.erase(it);  // the values after it move down
  // Released only after the erase, so that code run by the release does not meet the value in the
  // list.
  item->Release();
  return S_OK;
}

QELISpecObject* Annotation::GetOwner() {
  if (Call("QELISpecObject::GetOwner", this)) return nullptr;
  if (!owner_) return nullptr;
  // The owner comes with a reference for the caller, though the annotation itself does not decide
  // how long its owner lives.
  owner_->AddRef();
  return owner_;
}

HRESULT Annotation::RemoveOwnedObject(const QELVar<QELISpecObject>& object, int flags) {
  Call("QELISpecObject::RemoveOwnedObject", this, object.GetPointer(), flags);
  return E_FAIL;  // an annotation owns nothing
}

QELUnicodeString Annotation::GetAliasText() {
  Note("QELIAlias::GetAliasText", this);
  // FindInterface answers QELIAlias only when there is an alias, so the empty text is for direct
  // calls.
  return QELUnicodeString(alias ? alias->c_str() : "");
}

}  // namespace qelhost::model
