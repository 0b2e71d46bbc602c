// Aggregate nodes, geometry elements and their references, geometry objects and the product structure.
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "ModelState.h"
#include "ModelSupport.h"
#include "QELGeometryKinds.h"
#include "qelhost/Model.h"

using qelhost::modelsupport::Args;
using qelhost::modelsupport::Call;
using qelhost::modelsupport::Note;

namespace qelhost::model {

// The position of a name is its bit in Geometry::kinds_: Plane is bit 0, Cone is bit 3. Changing
// the order changes what stored bits mean, and SetKinds gathers them in 16 bits, which limits the
// length of the list.
const std::vector<std::string>& GeometryKindNames() {
  static const std::vector<std::string> names{
      "Plane",  "Cylinder", "Circle", "Cone",   "RevolutionSurface", "Line", "Point", "TabulatedCylinder",
      "Sphere", "Torus",    "Curve",  "Surface"};
  return names;
}

// ---- Aggregate ---------------------------------------------------------------------------------------

Aggregate::Aggregate(StateHandle state, std::string_view id) : ModelObject(std::move(state), id) {}

Aggregate::~Aggregate() {
  modelsupport::ReleaseLastFirst(children_);
}

void* Aggregate::FindInterface(const IID& iid) {
  if (iid == IID_QELIMAXBase) return static_cast<QELIMAXBase*>(this);
  if (iid == IID_QELIMSXBase && alsoElement) return static_cast<QELIMSXBase*>(this);
  return ModelObject::FindInterface(iid);
}

HRESULT Aggregate::GetJointType(int* type) {
  // A true result makes the method fail before its arguments are looked at. The other HRESULT
  // methods here start the same way, directly or through Detach.
  if (Call("QELIMAXBase::GetJointType", this)) return E_FAIL;
  if (!type) return E_UNEXPECTED;
  *type = jointType;
  return S_OK;
}

HRESULT Aggregate::GetChildCount(int* count) {
  if (Call("QELIMAXBase::GetChildCount", this)) return E_FAIL;
  if (!count) return E_UNEXPECTED;
  *count = static_cast<int>(children_.size());
  return S_OK;
}

// Positions count from 1: with three children, 1 gives children_[0] and 3 gives children_[2],
// while 0 and 4 fail with *child null. On success the caller gets a reference of its own to
// release.
HRESULT Aggregate::GetChild(int position, QELBaseUnknown** child) {
  if (Call("QELIMAXBase::GetChild", this, position)) {
    if (child) *child = nullptr;
    return E_FAIL;
  }
  if (!child) return E_UNEXPECTED;
  *child = nullptr;
  if (position < 1 || position > static_cast<int>(children_.size())) return E_FAIL;
  *child = children_[static_cast<std::size_t>(position - 1)];
  (*child)->AddRef();
  return S_OK;
}

// Does the work of both Remove methods; operation is the name passed to Call. Children are matched
// with IsEqual, not by comparing pointers, and the first match alone goes, so a child appended
// twice stays in the list once.
HRESULT Aggregate::Detach(QELBaseUnknown* child, const char* operation) {
  if (Call(operation, this, child)) return E_FAIL;
  if (!child) return E_UNEXPECTED;
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](QELBaseUnknown* item) { return item->IsEqual(child) != 0; });
  if (it == children_.end()) return E_FAIL;
  // The pointer is kept because erase invalidates the iterator. Release comes after the erase, so
  // that a child destroyed by it is no longer in the list.
  QELBaseUnknown* item = *it;
  children_.erase(it);  // the children after it move down
  item->Release();
  return S_OK;
}

HRESULT Aggregate::RemoveChildElement(QELIMSXBase* element) {
  return Detach(element, "QELIMAXBase::RemoveChildElement");
}

HRESULT Aggregate::RemoveChildAggregate(QELIMAXBase* child) {
  return Detach(child, "QELIMAXBase::RemoveChildAggregate");
}

// The list holds one reference per entry. Null is skipped because Detach and GetChild use the
// entries without testing them.
void Aggregate::AppendChild(QELBaseUnknown* child) {
  if (!child) return;
  child->AddRef();
  children_.push_back(child);
}

// An aggregate reaches itself and whatever lies below it at any depth. Children that are no
// Aggregate are compared but not entered.
bool Aggregate::Reaches(const QELBaseUnknown* object) const {
  if (object == static_cast<const QELBaseUnknown*>(this)) return true;
  if (children_.empty()) return false;
  // A walk with a stack, each aggregate once: chains run as long as a document makes them, and aggregates
  // shared along the way would be walked again on every path to them.
  std::vector<const Aggregate*> stack{this};
  std::unordered_set<const Aggregate*> seen{this};
  while (!stack.empty()) {
    const Aggregate* aggregate = stack.back();
    stack.pop_back();
    for (QELBaseUnknown* child : aggregate->children_) {
      if (child == object) return true;
      auto* inner = dynamic_cast<const Aggregate*>(child);
      // The insert fails for an aggregate seen before, which also ends the walk if the aggregates
      // form a circle.
      if (inner && seen.insert(inner).second) stack.push_back(inner);
    }
  }
  return false;
}

// ---- GeometricReference ------------------------------------------------------------------------------

GeometricReference::GeometricReference(std::string_view label, Geometry* geometry) : geometry_(geometry) {
  qelhost::SetLabel(this, std::string(label));
  geometry_->AddRef();
}

// element_ is null once the element has let go. Until then its entry points here and must be
// cleared, or HandOut would return a destroyed object; position_ therefore has to match the index
// of that entry.
GeometricReference::~GeometricReference() {
  if (element_) element_->references_[position_].handedOut = nullptr;
  geometry_->Release();
}

void* GeometricReference::FindInterface(const IID& iid) {
  if (iid == IID_QELIGeometricReference) return static_cast<QELIGeometricReference*>(this);
  if (iid == IID_QELIBuildPath) return static_cast<QELIBuildPath*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

HRESULT GeometricReference::GetGeometry(QELBaseUnknown_var& geometry) {
  if (Call("QELIGeometricReference::GetGeometry", this)) return E_FAIL;
  geometry = static_cast<QELBaseUnknown*>(geometry_);
  return S_OK;
}

// The path below root runs from the topmost product node down to the part, then to the geometry:
// for part P under A it is A, P, geometry. A geometry without a part stands alone.
HRESULT GeometricReference::MakePath(QELPathElement& root, QELPathElement** path) {
  if (Call("QELIBuildPath::MakePath", this, &root)) {
    if (path) *path = nullptr;
    return E_FAIL;
  }
  if (!path) return E_UNEXPECTED;
  std::vector<QELBaseUnknown*> below;
  if (ProductNode* part = geometry_->Part()) {
    for (ProductNode* node : part->Chain()) below.push_back(static_cast<QELIPrdObject*>(node));
  }
  below.push_back(static_cast<QELIAlias*>(geometry_));
  *path = QELPathElement::Shared(root, below.data(), static_cast<int>(below.size()));
  return S_OK;
}

// ---- Element -----------------------------------------------------------------------------------------

Element::Element(StateHandle state, std::string_view id) : ModelObject(std::move(state), id) {}

Element::~Element() {
  ReleaseReferences();
}

// Cuts the link at both ends. Callers may keep the handed-out object longer than the entry exists,
// and with element_ null its destructor leaves references_ alone.
void Element::LetGo(Reference& reference) {
  if (!reference.handedOut) return;
  reference.handedOut->element_ = nullptr;
  reference.handedOut = nullptr;
}

// The last first, as the references were made.
void Element::ReleaseReferences() {
  for (auto it = references_.rbegin(); it != references_.rend(); ++it) {
    LetGo(*it);
    it->geometry->Release();
  }
  references_.clear();
}

void* Element::FindInterface(const IID& iid) {
  if (iid == IID_QELIMSXBase) return static_cast<QELIMSXBase*>(this);
  if (iid == IID_QELIMSXAssemblyBase && hasAssemblyView) return static_cast<QELIMSXAssemblyBase*>(this);
  return ModelObject::FindInterface(iid);
}

HRESULT Element::GetJointType(int* type) {
  if (Call("QELIMSXBase::GetJointType", this)) return E_FAIL;
  if (!type) return E_UNEXPECTED;
  *type = jointType;
  return S_OK;
}

HRESULT Element::GetElementCount(int* count) {
  if (Call("QELIMSXAssemblyBase::GetElementCount", this)) return E_FAIL;
  if (!count) return E_UNEXPECTED;
  *count = static_cast<int>(references_.size());
  return S_OK;
}

HRESULT Element::GetElement(int position, QELIGeometricReference** reference) {
  if (Call("QELIMSXAssemblyBase::GetElement", this, position)) {
    if (reference) *reference = nullptr;
    return E_FAIL;
  }
  if (!reference) return E_UNEXPECTED;
  *reference = nullptr;
  if (position < 1 || position > static_cast<int>(references_.size())) return E_FAIL;
  *reference = HandOut(static_cast<std::size_t>(position - 1));
  return S_OK;
}

// An entry has at most one living reference object, so asking again while it is held gives the
// same pointer. handedOut does not keep it alive: its destructor clears the field, and the next
// call makes a new one. The new object is returned without AddRef, as its creation reference goes
// to the caller.
GeometricReference* Element::HandOut(std::size_t at) {
  Reference& item = references_.at(at);
  if (item.handedOut) {
    item.handedOut->AddRef();
    return item.handedOut;
  }
  // Element E1 with geometry G gives "E1:G"; the second entry for G gives "E1:G#2".
  std::string label(Id());
  label.append(":").append(item.geometry->Id());
  if (item.repeat > 1) label += "#" + std::to_string(item.repeat);
  item.handedOut = ::new GeometricReference(label, item.geometry);
  item.handedOut->element_ = this;
  item.handedOut->position_ = static_cast<std::uint32_t>(at);
  return item.handedOut;
}

HRESULT Element::RemoveElement(int position) {
  if (Call("QELIMSXAssemblyBase::RemoveElement", this, position)) return E_FAIL;
  if (position < 1 || position > static_cast<int>(references_.size())) return E_FAIL;
  const auto at = static_cast<std::size_t>(position - 1);
  // A copy, because the geometry is still needed after the entry is erased. LetGo on the copy
  // reaches the same handed-out object and detaches it.
  Reference item = references_[at];
  LetGo(item);
  // Removing position 2 of four moves indexes 2 and 3 to 1 and 2. The handed-out objects must
  // learn this, since their destructors use position_ to find the entry to clear.
  references_.erase(references_.begin() + static_cast<std::ptrdiff_t>(at));
  // The references held after it move down with their places.
  for (std::size_t later = at; later < references_.size(); ++later)
    if (references_[later].handedOut)
      references_[later].handedOut->position_ = static_cast<std::uint32_t>(later);
  // Done last, since it may destroy the geometry; by now the list and the positions agree again.
  item.geometry->Release();
  return S_OK;
}

// An element "E1" with ownPlane_ set gives "E1.geo"; without it the result is empty.
std::string Element::DefaultGeometry() const {
  return ownPlane_ ? std::string(Id()) + ".geo" : std::string();
}

// The new list takes its references before the old one gives up its own, so a geometry in both
// survives the change. Objects handed out from the old list are detached even if their geometry
// comes back at the same place. No entry may be null.
void Element::SetReferences(const std::vector<Geometry*>& geometries) {
  std::vector<Reference> made;
  made.reserve(geometries.size());
  // A geometry named again is told apart by how often it was named so far.
  std::map<const Geometry*, std::uint32_t> seen;
  for (Geometry* geometry : geometries) {
    geometry->AddRef();
    // The list A, B, A gets the repeats 1, 1, 2. A single geometry cannot repeat, so the map is
    // not touched for it.
    made.push_back({geometry, nullptr, geometries.size() > 1 ? ++seen[geometry] : 1});
  }
  ReleaseReferences();
  references_ = std::move(made);
}

// ---- Geometry ----------------------------------------------------------------------------------------

Geometry::Geometry(StateHandle state, std::string_view id) : ModelObject(std::move(state), id) {}

Geometry::~Geometry() {
  if (part_) part_->Release();
}

void* Geometry::FindInterface(const IID& iid) {
  if (iid == IID_QELIAlias) return alias ? static_cast<QELIAlias*>(this) : nullptr;
  // The kind interfaces are named "QEL" + kind.
  if (iid.name && std::strncmp(iid.name, "QEL", 3) == 0) {
    // The name is compared after its first three characters, so "QELCone" asks for bit 3. Every
    // kind that is set answers with the same QELBaseUnknown pointer.
    const auto& names = GeometryKindNames();
    for (std::size_t kind = 0; kind < names.size(); ++kind) {
      if ((kinds_ >> kind & 1) && names[kind] == iid.name + 3) return static_cast<QELBaseUnknown*>(this);
    }
  }
  return ModelObject::FindInterface(iid);
}

// The names come in table order, whatever order SetKinds was given.
std::vector<std::string> Geometry::Kinds() const {
  std::vector<std::string> kinds;
  const auto& names = GeometryKindNames();
  for (std::size_t kind = 0; kind < names.size(); ++kind)
    if (kinds_ >> kind & 1) kinds.push_back(names[kind]);
  return kinds;
}

// The bits are gathered aside and stored at the end, so an unknown name throws with kinds_
// unchanged. Plane and Cone give 1 | 8 = 9; a repeated name adds nothing, and an empty list clears
// the kinds.
void Geometry::SetKinds(const std::vector<std::string>& kinds) {
  const auto& names = GeometryKindNames();
  std::uint16_t bits = 0;
  for (const std::string& kind : kinds) {
    const auto it = std::find(names.begin(), names.end(), kind);
    if (it == names.end()) throw std::invalid_argument("\"" + kind + "\" is no geometry kind");
    bits = static_cast<std::uint16_t>(bits | 1u << (it - names.begin()));
  }
  kinds_ = bits;
}

// There is no HRESULT to fail with, so the call goes to Note and its text is returned in any case.
QELUnicodeString Geometry::GetAliasText() {
  Note("QELIAlias::GetAliasText", this);
  return QELUnicodeString(alias.c_str());
}

// The new part is taken before the old one is released: if the same part is set again and this is
// its last reference, the other order would destroy it. Null removes the part.
void Geometry::SetPart(ProductNode* part) {
  if (part) part->AddRef();
  if (part_) part_->Release();
  part_ = part;
}

// ---- ProductNode -------------------------------------------------------------------------------------

ProductNode::ProductNode(StateHandle state, std::string_view id, ProductRole role)
    : ModelObject(std::move(state), id), role_(role) {}

ProductNode::~ProductNode() {
  std::vector<QELBaseUnknown*> held;
  if (parent_) {
    // The count is lowered while this node's reference still keeps the parent alive.
    --parent_->children_;
    held.push_back(parent_);  // released last
  }
  held.insert(held.end(), generatedObjects_.begin(), generatedObjects_.end());
  modelsupport::ReleaseLastFirst(held);
}

void* ProductNode::FindInterface(const IID& iid) {
  // A RepOccurrence answers as a product object only with repAlsoPrdObject set; the other roles do
  // so without a condition.
  if (iid == IID_QELIPrdObject && (role_ != ProductRole::RepOccurrence || repAlsoPrdObject)) {
    return static_cast<QELIPrdObject*>(this);
  }
  if (iid == IID_QELIPrtPart && role_ == ProductRole::Part) return static_cast<QELIPrtPart*>(this);
  if (iid == IID_QELIPLMNavRepOccurrence && role_ == ProductRole::RepOccurrence) {
    return static_cast<QELIPLMNavRepOccurrence*>(this);
  }
  return ModelObject::FindInterface(iid);
}

HRESULT ProductNode::ResolveProduct(void** product, const IID& iid) {
  if (Call("QELIPrdObject::ResolveProduct", this, iid.name)) {
    if (product) *product = nullptr;
    return E_FAIL;
  }
  if (!product) return E_UNEXPECTED;
  *product = nullptr;
  ProductNode* target = this;
  // resolvesTo is an id looked up anew at each call; when empty, the node resolves to itself. An
  // id that is not found, or belongs to no ProductNode, ends in E_FAIL.
  if (!resolvesTo.empty()) target = dynamic_cast<ProductNode*>(state_->Find(resolvesTo));
  if (!target) return E_FAIL;
  *product = target->FindInterface(iid);
  if (!*product) return E_NOINTERFACE;
  // FindInterface does not count the pointer it gives, so the reference is added here, once there
  // is something to return.
  target->AddRef();
  return S_OK;
}

// Succeeds when the candidate is this node or lies anywhere below it. found may be null if the
// caller wants just that answer. S_OK does not promise an interface: *found is null when the
// candidate lacks it.
HRESULT ProductNode::FindProduct(QELIPrdObject* candidate, void** found, const IID& iid) {
  if (Call("QELIPrdObject::FindProduct", this, candidate, iid.name)) {
    if (found) *found = nullptr;
    return E_FAIL;
  }
  if (found) *found = nullptr;
  auto* node = dynamic_cast<ProductNode*>(candidate);
  if (!node || !node->IsUnder(this)) return E_FAIL;
  if (found) {
    *found = node->FindInterface(iid);
    if (*found) node->AddRef();
  }
  return S_OK;
}

// A child holds a reference to its parent, while the parent merely counts its children, so they do
// not keep each other alive. Taking the new parent first means that setting the same one again
// leaves both counts as they were.
void ProductNode::SetParent(ProductNode* parent) {
  if (parent) {
    parent->AddRef();
    ++parent->children_;
  }
  if (parent_) {
    --parent_->children_;
    parent_->Release();
  }
  parent_ = parent;
}

// A node counts as under itself, and a null ancestor gives false. Like Chain, the loop ends at a
// node without a parent, so the links must not form a circle.
bool ProductNode::IsUnder(const ProductNode* ancestor) const {
  for (const ProductNode* node = this; node; node = node->parent_) {
    if (node == ancestor) return true;
  }
  return false;
}

// Collected upwards and then reversed: for P under A under R the result is R, A, P. The pointers
// are borrowed, without AddRef.
std::vector<ProductNode*> ProductNode::Chain() {
  std::vector<ProductNode*> chain;
  for (ProductNode* node = this; node; node = node->parent_) chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The reference is held until the node's destructor. An object kept twice is held twice, and null
// is not allowed.
void ProductNode::KeepGenerated(QELBaseUnknown* object) {
  generatedObjects_.push_back(object);
  object->AddRef();
}

// ---- Managers ----------------------------------------------------------------------------------------

void* MCXManager::FindInterface(const IID& iid) {
  if (iid == IID_QELIMCXManager) return static_cast<QELIMCXManager*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

// Null or a foreign object fails the cast and gives E_UNEXPECTED. The two refusals leave their
// reason in state.refused and change nothing else; children have to be removed before their
// aggregate.
HRESULT MCXManager::DeleteAggregate(QELIMAXBase* aggregate) {
  if (Call("QELIMCXManager::DeleteAggregate", this, aggregate)) return E_FAIL;
  auto* node = dynamic_cast<Aggregate*>(aggregate);
  if (!node) return E_UNEXPECTED;
  ModelState& state = node->State();
  if (node->deleted) {
    state.refused.push_back("DeleteAggregate " + std::string(node->Id()) + ": already deleted");
    return E_FAIL;
  }
  if (!node->Children().empty()) {
    state.refused.push_back("DeleteAggregate " + std::string(node->Id()) + ": has children");
    return E_FAIL;
  }
  // The flag turns a second deletion into a refusal. The id is recorded before Delete receives the
  // node.
  node->deleted = true;
  state.deletedAggregates.emplace_back(node->Id());
  state.Delete(*node);
  return S_OK;
}

// products may be null; the destructor makes the same test.
MCXAssemblyManager::MCXAssemblyManager(QELIPLMProducts* products) : products_(products) {
  if (products_) products_->AddRef();
}

MCXAssemblyManager::~MCXAssemblyManager() {
  if (products_) products_->Release();
}

void* MCXAssemblyManager::FindInterface(const IID& iid) {
  if (iid == IID_QELIMCXAssemblyManager) return static_cast<QELIMCXAssemblyManager*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

// Follows DeleteAggregate, but an earlier deletion is the one ground for refusal: references the
// element still has do not prevent it.
HRESULT MCXAssemblyManager::DeleteAssemblyElement(QELIMSXAssemblyBase* element) {
  if (Call("QELIMCXAssemblyManager::DeleteAssemblyElement", this, element)) return E_FAIL;
  auto* node = dynamic_cast<Element*>(element);
  if (!node) return E_UNEXPECTED;
  ModelState& state = node->State();
  if (node->deleted) {
    state.refused.push_back("DeleteAssemblyElement " + std::string(node->Id()) + ": already deleted");
    return E_FAIL;
  }
  node->deleted = true;
  state.deletedElements.emplace_back(node->Id());
  state.Delete(*node);
  return S_OK;
}

// ---- Versioning and generation -----------------------------------------------------------------------

void* VersioningServices::FindInterface(const IID& iid) {
  if (iid == IID_QELITTRSVersionningServices) return static_cast<QELITTRSVersionningServices*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

// flags is passed to Call and has no effect on the version. If annotation is null or no
// Annotation, the result is E_FAIL and *version stays untouched.
HRESULT VersioningServices::GetTTRSVersion(QELBaseUnknown* annotation, int* version, int flags) {
  if (Call("QELITTRSVersionningServices::GetTTRSVersion", this, annotation, flags)) {
    return E_FAIL;
  }
  if (!version) return E_UNEXPECTED;
  auto* object = dynamic_cast<Annotation*>(annotation);
  if (!object) return E_FAIL;
  *version = object->version;
  return S_OK;
}

// Holds the part for as long as the target lives, because GenerationDriver writes to the part's
// log through it. part must not be null.
GenerationTarget::GenerationTarget(ProductNode* part) : part_(part) {
  part_->AddRef();
  qelhost::SetLabel(this, "target:" + std::string(part_->Id()));
}

GenerationTarget::~GenerationTarget() {
  part_->Release();
}

void* GenerationTargetResolver::FindInterface(const IID& iid) {
  if (iid == IID_QELIWEXGenerationTargetResolver) return static_cast<QELIWEXGenerationTargetResolver*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

// Each successful call makes a new target, whose creation reference goes to the caller. Nodes of a
// role other than Part are turned down, and reserved is merely reported as set or null.
HRESULT GenerationTargetResolver::ResolveGenerationTarget(IUnknown* part, void* reserved,
                                                          QELBaseUnknown** target, int flags) {
  if (Call("QELIWEXGenerationTargetResolver::ResolveGenerationTarget", this, part,
           reserved ? "reserved" : "null", flags)) {
    if (target) *target = nullptr;
    return E_FAIL;
  }
  if (!target) return E_UNEXPECTED;
  *target = nullptr;
  auto* node = dynamic_cast<ProductNode*>(part);
  if (!node || node->Role() != ProductRole::Part) return E_FAIL;
  node->generationLog.push_back("Resolve");
  *target = ::new GenerationTarget(node);
  return S_OK;
}

void* GenerationDriver::FindInterface(const IID& iid) {
  if (iid == IID_QELITPSGenerationDriver) return static_cast<QELITPSGenerationDriver*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

// The step is written to the log of the part behind the target. After a full run the log reads
// Resolve, Prepare, Update; the order is recorded, not enforced.
HRESULT GenerationDriver::PrepareGenerationTarget(QELBaseUnknown* target, int a, int b, int c) {
  if (Call("QELITPSGenerationDriver::PrepareGenerationTarget", this, target, a, b, c)) {
    return E_FAIL;
  }
  auto* generationTarget = dynamic_cast<GenerationTarget*>(target);
  if (!generationTarget) return E_FAIL;
  generationTarget->Part()->generationLog.push_back("Prepare(" + Args(a, b, c) + ")");
  return S_OK;
}

HRESULT GenerationDriver::UpdateGenerationTarget(QELBaseUnknown* target, int mode) {
  if (Call("QELITPSGenerationDriver::UpdateGenerationTarget", this, target, mode)) {
    return E_FAIL;
  }
  auto* generationTarget = dynamic_cast<GenerationTarget*>(target);
  if (!generationTarget) return E_FAIL;
  generationTarget->Part()->generationLog.push_back("Update(" + Args(mode) + ")");
  return S_OK;
}

}  // namespace qelhost::model
