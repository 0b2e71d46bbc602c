// The state a model shares with the objects it made: the registry of objects by id and the logs of what
// the managers deleted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/CoreInternal.h"
#include "qelhost/LargeTable.h"
#include "qelhost/Model.h"

namespace qelhost::model {

// The objects by id: open addressing over the slots of the model's registry. An entry holds the slot and 32
// bits of the id's hash, so that a probe past another id seldom looks into the object; the id itself is the
// object's own. An entry whose slot was emptied since is passed over, and goes when the table is made again.
// The table is at most two thirds full and of any size: an entry's home is its tag scaled to the size.
class IdIndex {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  void Reserve(std::size_t ids, const std::vector<ModelObject*>& owned) {
    if (Full(used_ + ids)) Grow(used_ + ids, owned);
  }
  void Clear() {
    LargeTable<Entry>().swap(entries_);
    used_ = 0;
  }
  // The slot of the live object of `id`, or kNone.
  std::size_t Find(std::string_view id, const std::vector<ModelObject*>& owned) const {
    if (entries_.empty()) return kNone;
    const std::uint32_t tag = Tag(id);
    for (std::size_t at = Home(tag);; at = Next(at)) {
      const Entry entry = entries_[at];
      if (entry.slot == 0) return kNone;
      if (entry.tag != tag) continue;
      const ModelObject* object = owned[entry.slot - 1];
      if (object && object->Id() == id) return entry.slot - 1;
    }
  }
  void Prefetch(std::string_view id) const {
    if (!entries_.empty()) __builtin_prefetch(&entries_[Home(Tag(id))]);
  }
  void Add(std::string_view id, std::size_t slot, const std::vector<ModelObject*>& owned) {
    if (slot >= UINT32_MAX - 1) throw std::length_error("too many objects in one model");
    if (Full(used_ + 1)) Grow(2 * (used_ + 1), owned);
    Put({Tag(id), static_cast<std::uint32_t>(slot + 1)});
  }
  // Every live object of `owned` again, the entries of emptied slots gone.
  void Rebuild(const std::vector<ModelObject*>& owned) {
    const std::size_t size = entries_.size();
    LargeTable<Entry>(size).swap(entries_);
    used_ = 0;
    for (std::size_t slot = 0; slot < owned.size(); ++slot)
      if (owned[slot]) Add(owned[slot]->Id(), slot, owned);
  }

 private:
  struct Entry {
    std::uint32_t tag = 0;
    std::uint32_t slot = 0;  // the registry's slot + 1; 0: free
  };
  static std::uint32_t Tag(std::string_view id) {
    const std::uint64_t hash = std::hash<std::string_view>()(id);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  bool Full(std::size_t entries) const { return 3 * entries > 2 * entries_.size(); }
  std::size_t Home(std::uint32_t tag) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(tag) * entries_.size()) >> 32);
  }
  std::size_t Next(std::size_t at) const { return at + 1 == entries_.size() ? 0 : at + 1; }
  void Put(Entry entry) {
    std::size_t at = Home(entry.tag);
    while (entries_[at].slot != 0) at = Next(at);
    entries_[at] = entry;
    ++used_;
  }
  // Room for `ids` at most two thirds full; the entries of emptied slots are left behind.
  void Grow(std::size_t ids, const std::vector<ModelObject*>& owned) {
    LargeTable<Entry> old(std::max<std::size_t>(64, ids + ids / 2 + 1));
    old.swap(entries_);
    used_ = 0;
    for (const Entry& entry : old)
      if (entry.slot != 0 && owned[entry.slot - 1]) Put(entry);
  }

  LargeTable<Entry> entries_;  // empty, or at least 64
  std::size_t used_ = 0;
};

// The ids of the objects a manager deleted, in the order deleted, and over them open addressing with an
// entry of 8 bytes each (the id's place and 32 bits of its hash), as the index of live ids has. A document
// saved after a removal asks for each of its objects whether it was deleted, in the order the document
// lists them, and the page deletes in that order too (an annotation's elements, then its aggregate, one
// annotation after the other): the deletion after the last one found, or the one after it, is tried
// before the table.
class DeletedIds {
 public:
  bool Empty() const { return ids_.empty(); }
  const std::vector<std::string>& InOrder() const { return ids_; }
  void Add(std::string_view id) {
    if (ids_.size() >= UINT32_MAX - 1) throw std::length_error("too many deleted objects in one model");
    if (3 * (ids_.size() + 1) > 2 * entries_.size()) Grow(2 * (ids_.size() + 1));
    ids_.emplace_back(id);
    Put({Tag(id), static_cast<std::uint32_t>(ids_.size())});
  }
  bool Contains(std::string_view id) const {
    for (std::size_t at = next_; at < ids_.size() && at < next_ + 2; ++at) {
      if (ids_[at] == id) {
        next_ = at + 1;
        return true;
      }
    }
    if (entries_.empty()) return false;
    const std::uint32_t tag = Tag(id);
    for (std::size_t at = Home(tag);; at = Next(at)) {
      const Entry entry = entries_[at];
      if (entry.place == 0) return false;
      if (entry.tag == tag && ids_[entry.place - 1] == id) {
        next_ = entry.place;
        return true;
      }
    }
  }
  void Clear() {
    std::vector<std::string>().swap(ids_);
    LargeTable<Entry>().swap(entries_);
    next_ = 0;
  }

 private:
  struct Entry {
    std::uint32_t tag = 0;
    std::uint32_t place = 0;  // in ids_ + 1; 0: free
  };
  static std::uint32_t Tag(std::string_view id) {
    const std::uint64_t hash = std::hash<std::string_view>()(id);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  std::size_t Home(std::uint32_t tag) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(tag) * entries_.size()) >> 32);
  }
  std::size_t Next(std::size_t at) const { return at + 1 == entries_.size() ? 0 : at + 1; }
  void Put(Entry entry) {
    std::size_t at = Home(entry.tag);
    while (entries_[at].place != 0) at = Next(at);
    entries_[at] = entry;
  }
  // Room for `ids` at most two thirds full, each entry moved by its tag.
  void Grow(std::size_t ids) {
    LargeTable<Entry> old(std::max<std::size_t>(64, ids + ids / 2 + 1));
    old.swap(entries_);
    for (const Entry& entry : old)
      if (entry.place != 0) Put(entry);
  }

  std::vector<std::string> ids_;
  LargeTable<Entry> entries_;     // empty, or at least 64
  mutable std::size_t next_ = 0;  // where Contains looks first
};

// Texts kept end to end in large blocks until the arena goes: the ids of a model's objects, which are
// many, short and never change.
class TextArena {
 public:
  const char* Keep(std::string_view text) {
    const std::size_t size = text.size() + 1;
    if (size > left_) {
      const std::size_t block = std::max(kBlock, size);
      blocks_.push_back(std::make_unique<char[]>(block));
      next_ = blocks_.back().get();
      left_ = block;
    }
    char* kept = next_;
    text.copy(kept, text.size());
    kept[text.size()] = '\0';
    next_ += size;
    left_ -= size;
    return kept;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

struct ModelState {
  std::size_t holds = 0;            // the StateHandles on it
  qelhost::Model* model = nullptr;  // the model, while it lives
  // In the order made, one reference each. A dropped object leaves its slot empty (null) until half the
  // slots are empty. Each object knows its slot, so dropping one touches only its slot: with half a
  // million objects, every other table is out of the caches.
  std::vector<ModelObject*> owned;
  IdIndex byId;
  // The ids of the objects a manager deleted, in the order deleted: no new object may take them.
  DeletedIds deleted;
  std::size_t emptySlots = 0;
  // The ids of the objects, their labels: each object holds the state, so that its id lasts as long as it.
  TextArena ids;
  std::vector<std::string> deletedAggregates;
  std::vector<std::string> deletedElements;
  std::vector<std::string> refused;
  mutable std::size_t lastFound_ = 0;  // the slot Find found last: where it looks first

  void Reserve(std::size_t objects) {
    owned.reserve(owned.size() + objects);
    byId.Reserve(objects, owned);
  }
  // Takes over the creator's reference.
  void Add(ModelObject* object) {
    if (owned.size() >= UINT32_MAX - 1) throw std::length_error("too many objects in one model");
    object->modelSlot_ = static_cast<std::uint32_t>(owned.size());
    owned.push_back(object);
    byId.Add(object->Id(), object->modelSlot_, owned);
  }
  // Lookups mostly follow the order the objects were made in (a model built from a document, a document
  // saved from its model): the object found last and the next live one after it (past the empty slots of
  // deleted objects, a few dozen at most) are tried first, which reads the registry in order instead of
  // probing an index that is out of the caches for each id.
  ModelObject* Find(std::string_view id) const {
    if (ModelObject* object = FindNext(id)) return object;
    const std::size_t slot = byId.Find(id, owned);
    if (slot == IdIndex::kNone) return nullptr;
    lastFound_ = slot;
    return owned[slot];
  }
  // Drops an object a manager deleted; its id stays known as deleted.
  void Delete(ModelObject& object) {
    deleted.Add(object.Id());
    Drop(object);
  }
  // No object takes a deleted id again, so a deleted id names no live object: the id of a live object
  // asked in order is told by the registry before it is hashed, and any other is looked up among the
  // deleted ones alone.
  bool IsDeleted(std::string_view id) const {
    if (deleted.Empty() || FindNext(id)) return false;
    return deleted.Contains(id);
  }
  // Gives back the model's reference on the object; it lives on while others hold it.
  void Drop(ModelObject& object) {
    const std::size_t slot = object.modelSlot_;
    if (slot >= owned.size() || owned[slot] != &object) return;
    owned[slot] = nullptr;
    ++emptySlots;
    if (emptySlots > 64 && 2 * emptySlots > owned.size()) CloseGaps();
    object.Release();
  }
  void Drop(const std::string& id) {
    if (ModelObject* object = Find(id)) Drop(*object);
  }
  // Last made, first given back.
  void ReleaseAll() {
    byId.Clear();
    deleted.Clear();
    emptySlots = 0;
    while (!owned.empty()) {
      ModelObject* object = owned.back();
      owned.pop_back();
      if (object) object->Release();
    }
  }

 private:
  // The object of `id` when it is the one found last or the next live one after it (past the empty slots
  // of deleted objects, a few dozen at most), else null.
  ModelObject* FindNext(std::string_view id) const {
    int live = 0;
    for (std::size_t slot = lastFound_; slot < owned.size() && slot < lastFound_ + 64 && live < 2; ++slot) {
      ModelObject* object = owned[slot];
      if (!object) continue;
      ++live;
      if (object->Id() == id) {
        lastFound_ = slot;
        // A walk in order asks for the objects after this one next: the one some way ahead is fetched
        // into the caches meanwhile (its first lines, where its record is), so that reading its id does
        // not wait for memory.
        if (slot + kFetchAhead < owned.size()) {
          const char* ahead = reinterpret_cast<const char*>(owned[slot + kFetchAhead]);
          for (int line = 0; ahead && line < 3; ++line) __builtin_prefetch(ahead + 64 * line);
        }
        return object;
      }
    }
    return nullptr;
  }
  static constexpr std::size_t kFetchAhead = 8;
  void CloseGaps() {
    std::erase(owned, nullptr);
    emptySlots = 0;
    for (std::size_t slot = 0; slot < owned.size(); ++slot)
      owned[slot]->modelSlot_ = static_cast<std::uint32_t>(slot);
    byId.Rebuild(owned);
  }
};

}  // namespace qelhost::model
