// What an export does with each item of the model (see ExportPlan.h).
#include "ExportPlan.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "Families.h"

namespace qelstep::detail {

namespace {

// The entity numbers an origin names, in its order: "tolerance 0:1:4:1 #21" -> {21}.
std::vector<int> Tokens(const std::string& origin) {
  std::vector<int> tokens;
  // The search resumes just after the current '#', so "#21 #35" gives 21 and then 35, and a '#'
  // with no digits behind it costs only that one step.
  for (std::size_t i = origin.find('#'); i != std::string::npos; i = origin.find('#', i + 1)) {
    int number = 0;
    const auto [end, error] = std::from_chars(origin.data() + i + 1, origin.data() + origin.size(), number);
    // Zero, negative, unparsable and overflowing numbers are dropped, and so is a repeat of one
    // already found. First appearance decides the order, which matters because callers take
    // front() as the semantic root.
    if (error == std::errc() && number > 0 && std::find(tokens.begin(), tokens.end(), number) == tokens.end())
      tokens.push_back(number);
  }
  return tokens;
}

// Flattens the annotations of the document's connections into one list; a missing "connections" or
// "annotations" key counts as an empty array.
std::vector<Annotation> DocumentAnnotations(const Json& document) {
  std::vector<Annotation> annotations;
  for (const Json& connection : document.value("connections", Json::array()))
    for (const Json& annotation : connection.value("annotations", Json::array())) {
      // An annotation without a string origin gets no entry in the plan, so it neither shows in
      // the report nor affects Complete().
      if (!annotation.contains("origin") || !annotation["origin"].is_string()) continue;
      Annotation entry;
      entry.origin = annotation["origin"].get<std::string>();
      entry.name = annotation.value("name", std::string());
      entry.tokens = Tokens(entry.origin);
      annotations.push_back(std::move(entry));
    }
  return annotations;
}

}  // namespace

// Relies on Match() giving each entry an item, an annotation or both, so the annotation is only
// dereferenced when there is no item.
std::string Label(const Entry& entry) {
  return entry.item ? ReportName(*entry.item) : entry.annotation->origin;
}

// Both lists must be complete before Match() runs: entries keep pointers into annotations_ and
// items_, so neither vector may grow or be reassigned afterwards.
ExportPlan::ExportPlan(Model& model, const Json& document) : model_(model), records_(*model.records) {
  annotations_ = DocumentAnnotations(document);
  items_ = CollectItems(model_);
  Match();
}

// Rename() can still turn an entry into NotWritten, so the answer is final only after it has run.
// An item that stays because something needs it does not count against completeness.
bool ExportPlan::Complete() const {
  return std::none_of(entries_.begin(), entries_.end(),
                      [](const Entry& entry) { return entry.outcome == Outcome::NotWritten; });
}

// Each item of the model with the annotation that came from it, found by its semantic root.
void ExportPlan::Match() {
  // With emplace the first annotation of a given root or origin wins; later duplicates are not
  // indexed and come out in the second loop as unmatched.
  std::map<int, Annotation*> byRoot;
  std::map<std::string, Annotation*> byOrigin;
  for (Annotation& annotation : annotations_) {
    if (!annotation.tokens.empty()) byRoot.emplace(annotation.tokens.front(), &annotation);
    byOrigin.emplace(annotation.origin, &annotation);
  }
  for (const Item& item : items_) {
    Entry entry;
    entry.item = &item;
    const std::string origin = OriginOf(item);
    entry.tokens = Tokens(origin);
    if (item.skipped.empty()) {
      auto root = entry.tokens.empty() ? byRoot.end() : byRoot.find(entry.tokens.front());
      // The root decides first, so an item is still found when the rest of its origin has changed.
      // The whole origin string is the fallback for an item without entities, or whose root is
      // unknown or already taken by another item.
      if (root != byRoot.end() && !root->second->matched) {
        entry.annotation = root->second;
      } else if (auto same = byOrigin.find(origin); same != byOrigin.end() && !same->second->matched) {
        entry.annotation = same->second;
      }
      if (entry.annotation) entry.annotation->matched = true;
      entry.outcome = entry.annotation ? Outcome::Unchanged : Outcome::Removed;
      if (entry.annotation && entry.annotation->name != item.name) entry.outcome = Outcome::Renamed;
    } else {
      // The outcome stays Unchanged for a skipped item, which makes Keep() hold on to its entities
      // although no annotation stands for it.
      entry.note = "the import skipped it: " + item.skipped;
    }
    entries_.push_back(std::move(entry));
  }
  // Annotations the model's items do not list (a document made by another version of the importer):
  // written when the model has their entities.
  for (Annotation& annotation : annotations_) {
    if (annotation.matched) continue;
    Entry entry;
    entry.annotation = &annotation;
    entry.tokens = annotation.tokens;
    // One missing entity is enough to make the annotation unwritable; when several are missing,
    // the note names the last of them.
    for (int token : entry.tokens)
      if (!records_.Find(token)) {
        entry.outcome = Outcome::NotWritten;
        entry.note = "the model has no #" + std::to_string(token);
      }
    if (entry.tokens.empty()) {
      entry.outcome = Outcome::NotWritten;
      entry.note = "its origin names no entity of the model";
    }
    entries_.push_back(std::move(entry));
  }
}

// Returns one flag per record, in the order of records_.Data(). It also fills owner_, which
// Needing() reads, so it has to run before Remove() for the notes to name the owning items.
std::vector<bool> ExportPlan::Keep() {
  const std::vector<FileRecord>& data = records_.Data();
  std::vector<bool> keep(data.size(), false);
  std::set<int> removed;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const Entry& entry = entries_[e];
    for (int token : entry.tokens) {
      if (entry.outcome == Outcome::Removed) {
        removed.insert(token);
        continue;
      }
      const long k = records_.IndexOf(token);
      if (k < 0) continue;
      keep[static_cast<std::size_t>(k)] = true;
      // An entity shared by several kept entries belongs to the first of them, since emplace does
      // not overwrite.
      owner_.emplace(token, e);
    }
  }
  for (std::size_t k = 0; k < data.size(); ++k) {
    const Types types = records_.Types(data[k]);
    // This only withholds the flag and never clears it: a record named by both a removed and a
    // kept entry keeps the true set in the first loop.
    if (removed.count(data[k].number)) continue;
    if (IsTolerance(types) || IsDimensionalSize(types) || IsDimensionalLocation(types) || IsDatum(types) ||
        IsDatumTarget(types) || IsDatumSystem(types))
      keep[k] = true;
  }
  // Runs after the flags of the targets are settled, because a relationship stays only when a
  // datum target it refers to stays. It inherits that target's owner, so a blocked removal can be
  // reported under the target's name.
  for (std::size_t k = 0; k < data.size(); ++k) {
    if (!records_.HasType(data[k], "SHAPE_ASPECT_RELATIONSHIP") &&
        !IsTargetRelationship(records_.Types(data[k])))
      continue;
    for (int number : records_.References(data[k])) {
      const FileRecord* other = records_.Find(number);
      const long at = records_.IndexOf(number);
      if (!other || !IsDatumTarget(records_.Types(*other)) || !keep[static_cast<std::size_t>(at)]) continue;
      keep[k] = true;
      if (auto owner = owner_.find(number); owner != owner_.end())
        owner_.emplace(data[k].number, owner->second);
    }
  }
  return keep;
}

// What needs the records `numbers` that a removal of `entry` would take: the kept items that own them,
// or the nearest that use them (their users, theirs, …; the ends of a relationship), else the records.
std::string ExportPlan::Needing(const std::vector<int>& numbers, const Removal& removal,
                                const Entry& entry) const {
  // Seeding with the entry's own entities keeps the search from walking back through the item
  // being removed.
  std::set<int> seen(entry.tokens.begin(), entry.tokens.end());
  std::vector<int> level;
  for (int number : numbers)
    if (seen.insert(number).second) level.push_back(number);
  std::vector<std::string> owners;
  // Breadth first, at most four levels, ending at the first level that has an owner, so the report
  // names the nearest items and not remote ones.
  for (int depth = 0; depth < 4 && !level.empty() && owners.empty(); ++depth) {
    // The entry is recognised by its address, so the caller must pass the element of entries_
    // itself and not a copy.
    for (int at : level)
      if (auto owner = owner_.find(at); owner != owner_.end() && &entries_[owner->second] != &entry) {
        const std::string label = Label(entries_[owner->second]);
        if (std::find(owners.begin(), owners.end(), label) == owners.end()) owners.push_back(label);
      }
    std::vector<int> next;
    for (int at : level) {
      std::vector<int> around = removal.Users(at);
      // References are followed only from the blocking records themselves, to reach both ends of a
      // relationship; further out the search goes through users alone.
      if (depth == 0)
        if (const FileRecord* record = records_.Find(at))
          around.insert(around.end(), records_.References(*record).begin(),
                        records_.References(*record).end());
      for (int other : around) {
        // Not through the product's shape, which everything uses.
        const FileRecord* through = records_.Find(other);
        if (through && IsStructural(records_.Types(*through))) continue;
        if (seen.insert(other).second) next.push_back(other);
      }
    }
    level = std::move(next);
  }
  if (owners.empty())
    for (int number : numbers) {
      std::string types;
      if (const FileRecord* record = records_.Find(number))
        for (std::string_view type : records_.Types(*record))
          types += (types.empty() ? "" : " ") + std::string(type);
      owners.push_back("#" + std::to_string(number) + (types.empty() ? "" : " (" + types + ")"));
    }
  std::string text;
  // Names at most three: two owners read "A and B", three read "A, B and C", five read "A, B, C
  // and 2 more".
  for (std::size_t i = 0; i < owners.size() && i < 3; ++i)
    text += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
  if (owners.size() > 3) text += " and " + std::to_string(owners.size() - 3) + " more";
  return text + (owners.size() == 1 ? " needs it" : " need it");
}

void ExportPlan::Remove(Removal& removal) {
  for (Entry& entry : entries_) {
    if (entry.outcome != Outcome::Removed) continue;
    if (entry.tokens.empty()) {
      entry.outcome = Outcome::Needed;
      entry.note = "the import names no entity of it";
      continue;
    }
    // The root decides for the whole item: if something blocks it, the item becomes Needed and its
    // other entities are not tried. Once the root is gone, another entity that must stay only adds
    // to the note, and the outcome remains Removed.
    if (const std::vector<int> blockers = removal.Remove(entry.tokens.front()); !blockers.empty()) {
      entry.outcome = Outcome::Needed;
      entry.note = Needing(blockers, removal, entry);
      continue;
    }
    for (std::size_t t = 1; t < entry.tokens.size(); ++t)
      if (const std::vector<int> blockers = removal.Remove(entry.tokens[t]); !blockers.empty())
        entry.note += (entry.note.empty() ? "" : "; ") + std::string("#") + std::to_string(entry.tokens[t]) +
                      " stays: " + Needing(blockers, removal, entry);
  }
  // Comes after the loop so that a record shared by several removed items is judged when all of
  // their removals have been tried.
  removal.Sweep();
}

// Only the root is searched for a name. Without a slot the entry becomes NotWritten, which makes
// Complete() false.
void ExportPlan::Rename() {
  for (Entry& entry : entries_) {
    if (entry.outcome != Outcome::Renamed) continue;
    if (!entry.tokens.empty()) entry.slot = FindNameSlot(records_, entry.tokens.front());
    if (!entry.slot) {
      entry.outcome = Outcome::NotWritten;
      entry.note = "renamed \"" + entry.annotation->name + "\", but the file has no string for its name";
    }
  }
}

}  // namespace qelstep::detail
