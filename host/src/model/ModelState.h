// The state a model shares with the objects it made: the registry of objects by id and the logs of what
// the managers deleted.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QELBaseUnknown.h"

namespace qelhost::model {

struct ModelState {
  std::vector<std::pair<std::string, QELBaseUnknown*>> owned;  // in the order made, one reference each
  std::unordered_map<std::string, QELBaseUnknown*> byId;       // the same objects, borrowed
  std::vector<std::string> deletedAggregates;
  std::vector<std::string> deletedElements;
  std::vector<std::string> deletions;
  std::vector<std::string> refused;

  QELBaseUnknown* Find(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  // Gives back the model's reference on `id`; the object lives on while others hold it.
  void Drop(const std::string& id) {
    byId.erase(id);
    for (auto it = owned.begin(); it != owned.end(); ++it) {
      if (it->first == id) {
        QELBaseUnknown* object = it->second;
        owned.erase(it);
        object->Release();
        return;
      }
    }
  }
  // Last made, first given back.
  void ReleaseAll() {
    byId.clear();
    while (!owned.empty()) {
      QELBaseUnknown* object = owned.back().second;
      owned.pop_back();
      object->Release();
    }
  }
};

}  // namespace qelhost::model
