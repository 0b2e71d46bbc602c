// What an export does with each item of the model: the document's annotations matched with the model's
// items by the entities their origins name, what must stay in the file, what goes with each removed item
// (or why it stays), and where each renamed item's new text goes. Export.cpp writes what it decides.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Model.h"
#include "Removal.h"
#include "Renames.h"

namespace qelstep::detail {

struct Annotation {
  std::string origin;
  std::string name;
  std::vector<int> tokens;  // the entities its origin names, its semantic root first
  bool matched = false;
};

enum class Outcome { Unchanged, Renamed, Removed, Needed, NotWritten };

// One line of the report: an item of the model, or an annotation of the document the model's items do
// not list.
struct Entry {
  const Item* item = nullptr;
  Annotation* annotation = nullptr;  // null when the document no longer has it
  std::vector<int> tokens;           // its entities, its semantic root first
  Outcome outcome = Outcome::Unchanged;
  std::string note;
  std::optional<NameSlot> slot;  // of a renamed item
};

// "#21 Position.1", "datum A", or the annotation's origin.
std::string Label(const Entry& entry);

class ExportPlan {
 public:
  // Reads the model's items and matches them with the document's annotations.
  ExportPlan(Model& model, const Json& document);

  // What must stay: every entity of what the document keeps (and of what the import skipped), the
  // semantic PMI no removed item stands for, and the relations that tie a kept datum target to its datum.
  std::vector<bool> Keep();
  // Takes the removed items out, or keeps those that what stays needs; then what only they used.
  void Remove(Removal& removal);
  // Finds where each renamed item's text goes.
  void Rename();

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Complete() const;  // no item the document keeps is left unwritable

 private:
  void Match();
  std::string Needing(const std::vector<int>& numbers, const Removal& removal, const Entry& entry) const;

  Model& model_;
  const Records& records_;
  std::vector<Annotation> annotations_;
  std::vector<Item> items_;
  std::vector<Entry> entries_;
  std::map<int, std::size_t> owner_;  // a kept entity -> the entry it belongs to
};

}  // namespace qelstep::detail
