// The state a model shares with the objects it made: the registry of objects by id and the logs of what
// the managers deleted.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QELBaseUnknown.h"

namespace qelhost::model {

struct ModelState {
  // Where an object stands in `owned`.
  struct Entry {
    QELBaseUnknown* object;
    std::size_t slot;
  };

  // In the order made, one reference each. A dropped object leaves its slot empty (null) until half the
  // slots are empty: dropping is then constant time however many objects the model holds.
  std::vector<std::pair<std::string, QELBaseUnknown*>> owned;
  std::unordered_map<std::string, Entry> byId;  // the same objects, borrowed
  std::size_t emptySlots = 0;
  std::vector<std::string> deletedAggregates;
  std::vector<std::string> deletedElements;
  std::vector<std::string> deletions;
  std::vector<std::string> refused;

  // Takes over the creator's reference.
  void Add(const std::string& id, QELBaseUnknown* object) {
    byId[id] = Entry{object, owned.size()};
    owned.emplace_back(id, object);
  }
  QELBaseUnknown* Find(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second.object;
  }
  // Gives back the model's reference on `id`; the object lives on while others hold it.
  void Drop(const std::string& id) {
    auto found = byId.find(id);
    if (found == byId.end()) return;
    const std::size_t slot = found->second.slot;
    byId.erase(found);
    QELBaseUnknown* object = owned[slot].second;
    owned[slot].second = nullptr;
    ++emptySlots;
    if (emptySlots > 64 && 2 * emptySlots > owned.size()) CloseGaps();
    if (object) object->Release();
  }
  // Last made, first given back.
  void ReleaseAll() {
    byId.clear();
    emptySlots = 0;
    while (!owned.empty()) {
      QELBaseUnknown* object = owned.back().second;
      owned.pop_back();
      if (object) object->Release();
    }
  }

 private:
  void CloseGaps() {
    std::erase_if(owned, [](const std::pair<std::string, QELBaseUnknown*>& entry) { return !entry.second; });
    emptySlots = 0;
    for (std::size_t slot = 0; slot < owned.size(); ++slot) {
      auto found = byId.find(owned[slot].first);
      if (found != byId.end() && found->second.object == owned[slot].second) found->second.slot = slot;
    }
  }
};

}  // namespace qelhost::model
