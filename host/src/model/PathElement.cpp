// Path elements, the editor and its highlight set.
#include "QELPathElement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ModelSupport.h"
#include "QELHighlight.h"
#include "QELMetaClass.h"
#include "core/CoreInternal.h"
#include "qelhost/LargeTable.h"

using qelhost::modelsupport::Call;
using qelhost::modelsupport::Note;

// ---- QELPathElement ------------------------------------------------------------------------------

namespace {

// The items above a path's leaf, shared by every path that has the same ones: a highlight of every element
// holds millions of paths under a handful of product chains. A chain is its father chain and its last
// item. It holds no references (each path holds one on each of its items, so the items of a chain in use
// are alive) and lives while a path or a longer chain uses it.
struct Chain {
  Chain* father;
  QELBaseUnknown* last;
  std::uint32_t size;  // items, `last` included
  std::uint32_t users = 0;
  Chain* recent = nullptr;  // the longer chain found last, which the next path most likely wants again
  // The paths QELPathElement::Shared made last below this chain, still alive, by their leaves: asked for
  // again soon (a highlight of every element asks for each path two or three times, a few paths apart),
  // a path is given again rather than made anew.
  struct SharedPath {
    const QELBaseUnknown* leaf = nullptr;
    QELPathElement* path = nullptr;
  };
  std::array<SharedPath, 8> shared{};
  std::uint32_t nextShared = 0;

  QELPathElement* FindShared(const QELBaseUnknown* leaf) const {
    for (const SharedPath& entry : shared)
      if (entry.path && entry.leaf == leaf) return entry.path;
    return nullptr;
  }
  void KeepShared(const QELBaseUnknown* leaf, QELPathElement* path) {
    shared[nextShared] = {leaf, path};
    nextShared = (nextShared + 1) % shared.size();
  }
  void ForgetShared(const QELPathElement* path) {
    for (SharedPath& entry : shared)
      if (entry.path == path) entry = {};
  }
};

class Chains {
 public:
  // The chain of `father`'s items then `last`, with one user more.
  Chain* Extend(Chain* father, QELBaseUnknown* last) {
    Chain*& recent = father ? father->recent : recentTop_;
    if (!recent || recent->last != last) {
      auto [it, added] = table_.try_emplace(Key{father, last}, nullptr);
      if (added) {
        it->second = new Chain{father, last, (father ? father->size : 0) + 1};
        Hold(father);
      }
      recent = it->second;
    }
    Hold(recent);
    return recent;
  }
  static void Hold(Chain* chain) {
    if (chain) ++chain->users;
  }
  // One user less; a chain nobody uses goes, and its father loses a user.
  void Drop(Chain* chain) {
    while (chain && --chain->users == 0) {
      Chain* father = chain->father;
      Chain*& recent = father ? father->recent : recentTop_;
      if (recent == chain) recent = nullptr;
      table_.erase(Key{father, chain->last});
      delete chain;
      chain = father;
    }
  }

 private:
  struct Key {
    const Chain* father;
    const QELBaseUnknown* last;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.father) * 0x9e3779b97f4a7c15ull ^
             std::hash<const void*>()(key.last);
    }
  };
  std::unordered_map<Key, Chain*, KeyHash> table_;
  Chain* recentTop_ = nullptr;
};

// Never destroyed: paths may die during the process's exit, after static destructors ran.
Chains& TheChains() {
  static Chains* chains = new Chains();
  return *chains;
}

// A path's items: the shared chain above its leaf, and the leaf. 24 bytes, with the position of a walk
// (which a copy does not take) and whether its label is worked out from its items.
class PathItems {
 public:
  PathItems() = default;
  PathItems(const PathItems& other) : father_(other.father_), leaf_(other.leaf_), size_(other.size_) {
    Chains::Hold(father_);
  }
  PathItems& operator=(const PathItems& other) {
    if (this != &other) {
      Chains::Hold(other.father_);
      TheChains().Drop(father_);
      father_ = other.father_;
      leaf_ = other.leaf_;
      size_ = other.size_;
      cursor = -1;
    }
    return *this;
  }
  ~PathItems() { TheChains().Drop(father_); }

  std::size_t size() const { return size_; }
  QELBaseUnknown* operator[](std::size_t index) const {
    if (index + 1 == size_) return leaf_;
    const Chain* chain = father_;
    while (chain->size > index + 1) chain = chain->father;
    return chain->last;
  }
  void push_back(QELBaseUnknown* item) {
    if (size_ > 0) {
      Chain* longer = TheChains().Extend(father_, leaf_);
      TheChains().Drop(father_);
      father_ = longer;
    }
    leaf_ = item;
    ++size_;
  }
  // Calls `release` on every item, the leaf first.
  template <class Release>
  void LeafFirst(Release release) const {
    if (size_ == 0) return;
    release(leaf_);
    for (const Chain* chain = father_; chain; chain = chain->father) release(chain->last);
  }

 private:
  Chain* father_ = nullptr;
  QELBaseUnknown* leaf_ = nullptr;
  std::uint32_t size_ : 30 = 0;

 public:
  Chain* Father() const { return father_; }
  QELBaseUnknown* Leaf() const { return leaf_; }
  // The path's own, not copied.
  std::uint32_t labelledByItems : 1 = 0;
  std::uint32_t shared : 1 = 0;  // kept by its father chain for QELPathElement::Shared
  std::int32_t cursor = -1;      // next index NextFatherElement gives; -1 before a walk
};

}  // namespace

struct QELPathElement::Private {
  PathItems items;  // root first, one reference each

  // Not to be given again by QELPathElement::Shared.
  void Unshare(const QELPathElement* path);

  void AddRefAll() const {
    for (std::size_t index = 0; index < items.size(); ++index) items[index]->AddRef();
  }
  // Leaf first, so an object never outlives what stands below it only through this path.
  static void ReleaseAll(const PathItems& released) {
    released.LeafFirst([](QELBaseUnknown* item) { item->Release(); });
  }
};

namespace {
QELMetaClass* pathElementMetaClass = nullptr;
}

QELPathElement::QELPathElement() : d_(new Private) {}

QELPathElement::QELPathElement(const QELPathElement& other) : QELBaseUnknown(other), d_(new Private) {
  d_->items = other.d_->items;
  d_->AddRefAll();
}

QELPathElement& QELPathElement::operator=(const QELPathElement& other) {
  if (this == &other) return *this;
  const PathItems old = d_->items;
  d_->items = other.d_->items;
  d_->AddRefAll();
  Private::ReleaseAll(old);
  d_->items.cursor = -1;
  return *this;
}

QELPathElement* QELPathElement::Shared(const QELPathElement& root, QELBaseUnknown* const* below, int count) {
  PathItems items = root.d_->items;
  for (int i = 0; i < count; ++i)
    if (below[i]) items.push_back(below[i]);
  Chain* father = items.Father();
  if (QELPathElement* again = father ? father->FindShared(items.Leaf()) : nullptr) {
    again->AddRef();
    return again;
  }
  auto* path = ::new QELPathElement;
  path->d_->items = items;
  path->d_->AddRefAll();
  path->d_->items.labelledByItems = 1;
  if (father) {
    father->KeepShared(items.Leaf(), path);
    path->d_->items.shared = 1;
  }
  return path;
}

void QELPathElement::Private::Unshare(const QELPathElement* path) {
  if (!items.shared) return;
  items.Father()->ForgetShared(path);
  items.shared = 0;
}

QELPathElement::~QELPathElement() {
  d_->Unshare(this);
  Private::ReleaseAll(d_->items);
  delete d_;
}

QELMetaClass* QELPathElement::MetaObject() {
  if (!pathElementMetaClass) {
    pathElementMetaClass =
        fct_RetrieveMetaObject("QELPathElement", QELTypeOfClassImplementation, QELBaseUnknown::MetaObject(),
                               "QELNull", "QELHost", sizeof(QELPathElement));
  }
  return pathElementMetaClass;
}

const char* QELPathElement::ClassName() {
  return "QELPathElement";
}
QELMetaClass* QELPathElement::GetMetaObject() const {
  return MetaObject();
}
const char* QELPathElement::IsA() const {
  return ClassName();
}

int QELPathElement::IsAKindOf(const char* name) const {
  QELMetaClass* meta = MetaObject();
  return meta && name ? meta->IsAKindOf(name) : 0;
}

void QELPathElement::InitToLeafElement() {
  Note("QELPathElement::InitToLeafElement", this);
  d_->items.cursor = static_cast<int>(d_->items.size()) - 1;
}

QELBaseUnknown* QELPathElement::NextFatherElement() {
  QELBaseUnknown* item =
      d_->items.cursor >= 0 ? d_->items[static_cast<std::size_t>(d_->items.cursor--)] : nullptr;
  Note("QELPathElement::NextFatherElement", this, item);
  return item;
}

void QELPathElement::AddChildElement(QELBaseUnknown* object) {
  if (!object) return;
  // A longer path is no longer the one to give for its old items.
  d_->Unshare(this);
  object->AddRef();
  d_->items.push_back(object);
}

void QELPathElement::LabelByItems() {
  d_->items.labelledByItems = 1;
}

bool QELPathElement::LabelledByItems() const {
  return d_->items.labelledByItems != 0;
}

namespace qelhost::core {

bool ItemsLabel(const QELBaseUnknown* object, std::string& label) {
  const auto* path = dynamic_cast<const QELPathElement*>(object);
  // An empty path has no label of its own, as a label set empty is none.
  if (!path || !path->LabelledByItems() || path->GetSize() == 0) return false;
  label.clear();
  for (int i = 0; i < path->GetSize(); ++i) {
    if (i) label += '/';
    label += LabelOfLive(path->GetItem(i));
  }
  return true;
}

}  // namespace qelhost::core

int QELPathElement::GetSize() const {
  return static_cast<int>(d_->items.size());
}

QELBaseUnknown* QELPathElement::GetItem(int indexFromRoot) const {
  if (indexFromRoot < 0 || indexFromRoot >= GetSize()) return nullptr;
  return d_->items[static_cast<std::size_t>(indexFromRoot)];
}

// ---- QELFrmEditor --------------------------------------------------------------------------------

struct QELFrmEditor::Private {
  QELPathElement* root = nullptr;  // owned
  QELHSO* hso = nullptr;           // one reference, or null
};

QELFrmEditor::QELFrmEditor() : d_(new Private) {
  d_->root = ::new QELPathElement;
  d_->hso = ::new QELHSO;
}

QELFrmEditor::~QELFrmEditor() {
  if (d_->hso) d_->hso->Release();
  d_->root->Release();
  delete d_;
}

QELPathElement& QELFrmEditor::GetRootPath() {
  Note("QELFrmEditor::GetRootPath", this);
  return *d_->root;
}

QELHSO* QELFrmEditor::GetHSO() {
  if (Call("QELFrmEditor::GetHSO", this)) return nullptr;
  return d_->hso;
}

void QELFrmEditor::SetHSO(QELHSO* hso) {
  if (hso) hso->AddRef();
  if (d_->hso) d_->hso->Release();
  d_->hso = hso;
}

// ---- QELHSO --------------------------------------------------------------------------------------

// A selection of many lines adds and then removes as many paths, mostly in the order added: the earliest
// path shown is taken out without any search, others through an index of the slots made when first
// needed. A removed path leaves its slot empty, so that closing the gap does not walk the whole set.
struct QELHSO::Private {
  std::vector<QELPathElement*> slots;  // in the order added, one reference each; null where removed
  std::size_t live = 0;
  std::size_t front = 0;  // no slot before it holds a path
  // The slots of each path (a path may be shown more than once), while indexed. An entry may name a slot
  // emptied since: it is skipped.
  bool indexed = false;
  std::unordered_multimap<const QELPathElement*, std::size_t> where;
  int finishAddingCount = 0;
  int finishRemovingCount = 0;

  void Index() {
    where.clear();
    where.reserve(live);
    for (std::size_t slot = front; slot < slots.size(); ++slot)
      if (slots[slot]) where.emplace(slots[slot], slot);
    indexed = true;
  }

  // Empties the slot of the earliest addition of `path` still shown; false when it is not shown.
  bool Forget(const QELPathElement* path) {
    while (front < slots.size() && !slots[front]) ++front;
    std::size_t slot = 0;
    if (front < slots.size() && slots[front] == path) {
      slot = front;
    } else {
      if (!indexed) Index();
      auto [first, last] = where.equal_range(path);
      auto earliest = last;
      for (auto it = first; it != last;) {
        if (slots[it->second] != path) {
          it = where.erase(it);  // emptied by a removal that needed no search
          continue;
        }
        if (earliest == last || it->second < earliest->second) earliest = it;
        ++it;
      }
      if (earliest == last) return false;
      slot = earliest->second;
      where.erase(earliest);
    }
    slots[slot] = nullptr;
    --live;
    return true;
  }

  // Closes the gaps, keeping the order.
  void Compact() {
    if (live == slots.size()) return;
    std::erase(slots, nullptr);
    front = 0;
    if (indexed) Index();
  }

  void Clear() {
    slots.clear();
    front = 0;
    where.clear();
    indexed = false;
  }
};

QELHSO::QELHSO() : d_(new Private) {}

QELHSO::~QELHSO() {
  for (QELPathElement* path : d_->slots)
    if (path) path->Release();
  delete d_;
}

HRESULT QELHSO::AddPath(QELPathElement* path) {
  if (Call("QELHSO::AddPath", this, path)) return E_FAIL;
  if (!path) return E_UNEXPECTED;
  path->AddRef();
  if (d_->indexed) d_->where.emplace(path, d_->slots.size());
  qelhost::MakeRoomToAppend(d_->slots);
  d_->slots.push_back(path);
  ++d_->live;
  return S_OK;
}

HRESULT QELHSO::FinishAdding() {
  if (Call("QELHSO::FinishAdding", this)) return E_FAIL;
  ++d_->finishAddingCount;
  return S_OK;
}

HRESULT QELHSO::RemovePath(QELPathElement* path) {
  if (Call("QELHSO::RemovePath", this, path)) return E_FAIL;
  if (!path || !d_->Forget(path)) return E_FAIL;
  if (d_->live == 0) {
    d_->Clear();
  } else if (d_->slots.size() > 64 && d_->slots.size() > 2 * d_->live) {
    d_->Compact();
  }
  path->Release();
  return S_OK;
}

HRESULT QELHSO::FinishRemoving() {
  if (Call("QELHSO::FinishRemoving", this)) return E_FAIL;
  ++d_->finishRemovingCount;
  return S_OK;
}

int QELHSO::GetPathCount() const {
  return static_cast<int>(d_->live);
}

QELPathElement* QELHSO::GetPath(int index) const {
  if (index < 0 || index >= GetPathCount()) return nullptr;
  d_->Compact();
  return d_->slots[static_cast<std::size_t>(index)];
}

int QELHSO::GetFinishAddingCount() const {
  return d_->finishAddingCount;
}
int QELHSO::GetFinishRemovingCount() const {
  return d_->finishRemovingCount;
}
