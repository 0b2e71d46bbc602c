// The state a model shares with the objects it made: the registry of objects by id and the logs of what
// the managers deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qelhost/Model.h"

namespace qelhost::model {

struct ModelState {
  // In the order made, one reference each. A dropped object leaves its slot empty (null) until half the
  // slots are empty. Each object knows its slot, so dropping one touches only its slot: with half a
  // million objects, every other table is out of the caches.
  std::vector<ModelObject*> owned;
  // The slot of each id, or kDeleted for an object a manager deleted. An entry may name a slot emptied
  // since: slots are not reused before the gaps are closed, and closing them makes the index again.
  std::unordered_map<std::string, std::size_t> byId;
  static constexpr std::size_t kDeleted = SIZE_MAX;
  std::size_t emptySlots = 0;
  std::vector<std::string> deletedAggregates;
  std::vector<std::string> deletedElements;
  std::vector<std::string> deletions;
  std::vector<std::string> refused;

  // Takes over the creator's reference.
  void Add(ModelObject* object) {
    object->modelSlot_ = owned.size();
    byId.insert_or_assign(object->Id(), owned.size());
    owned.push_back(object);
  }
  ModelObject* Find(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() || it->second == kDeleted ? nullptr : owned[it->second];
  }
  // Drops an object a manager deleted; its id stays known as deleted.
  void Delete(ModelObject& object) {
    deletions.push_back(object.Id());
    byId.insert_or_assign(object.Id(), kDeleted);
    Drop(object);
  }
  bool IsDeleted(const std::string& id) const {
    auto it = byId.find(id);
    return it != byId.end() && it->second == kDeleted;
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
    byId.clear();
    emptySlots = 0;
    while (!owned.empty()) {
      ModelObject* object = owned.back();
      owned.pop_back();
      if (object) object->Release();
    }
  }

 private:
  void CloseGaps() {
    std::erase(owned, nullptr);
    emptySlots = 0;
    std::erase_if(byId, [](const auto& entry) { return entry.second != kDeleted; });
    for (std::size_t slot = 0; slot < owned.size(); ++slot) {
      owned[slot]->modelSlot_ = slot;
      byId.insert_or_assign(owned[slot]->Id(), slot);
    }
  }
};

}  // namespace qelhost::model
