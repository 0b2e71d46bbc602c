// Writing the model back from an edited document, without loss: the original file's records are written
// as they were read, in their order and with their numbers, less those of the annotations the document no
// longer has (and what only they used; see Removal.h), with the new text of the renamed ones in the one
// string of each that holds its name (see Renames.h). The written text is split again and checked by
// OpenCASCADE's checker before it is given back: it must fail nothing the original does not.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "Check.h"
#include "Families.h"
#include "Model.h"
#include "Occt.h"
#include "Records.h"
#include "Removal.h"
#include "Renames.h"
#include "StepStrings.h"

namespace qelstep {

namespace detail {

namespace {

// The entity numbers an origin names, in its order: "tolerance 0:1:4:1 #21" -> {21}.
std::vector<int> Tokens(const std::string& origin) {
  std::vector<int> tokens;
  for (std::size_t i = origin.find('#'); i != std::string::npos; i = origin.find('#', i + 1)) {
    int number = 0;
    const auto [end, error] = std::from_chars(origin.data() + i + 1, origin.data() + origin.size(), number);
    if (error == std::errc() && number > 0 && std::find(tokens.begin(), tokens.end(), number) == tokens.end())
      tokens.push_back(number);
  }
  return tokens;
}

struct Annotation {
  std::string origin;
  std::string name;
  std::vector<int> tokens;
  bool matched = false;
};

std::vector<Annotation> DocumentAnnotations(const Json& document) {
  std::vector<Annotation> annotations;
  for (const Json& connection : document.value("connections", Json::array()))
    for (const Json& annotation : connection.value("annotations", Json::array())) {
      if (!annotation.contains("origin") || !annotation["origin"].is_string()) continue;
      Annotation entry;
      entry.origin = annotation["origin"].get<std::string>();
      entry.name = annotation.value("name", std::string());
      entry.tokens = Tokens(entry.origin);
      annotations.push_back(std::move(entry));
    }
  return annotations;
}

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

std::string Label(const Entry& entry) {
  return entry.item ? ReportName(*entry.item) : entry.annotation->origin;
}

// The text with the edits made; edits are [begin, end) spans and what replaces them, sorted, apart.
struct Edit {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::string text;
};

std::string Apply(std::string_view original, std::vector<Edit>& edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(original.size());
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < at) throw StepError(Failure::Corrupt, "export: overlapping edits of the file");
    out.append(original.substr(at, edit.begin - at));
    out += edit.text;
    at = edit.end;
  }
  out.append(original.substr(at));
  return out;
}

// A dropped record's span with the blanks after it up to its line's end.
Edit Drop(std::string_view text, const FileRecord& record) {
  std::uint32_t end = record.end;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r')) ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return {record.begin, end, {}};
}

class Exporter {
 public:
  Exporter(Model& model, const Json& document) : model_(model), records_(*model.records) {
    annotations_ = DocumentAnnotations(document);
  }

  ExportResult Run(const Progress& progress) {
    items_ = CollectItems(model_);
    Match();
    std::vector<bool> keep = Keep();
    Removal removal(records_, keep);
    Remove(removal);
    Rename();
    ExportResult result;
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const Entry& entry) { return entry.outcome == Outcome::NotWritten; })) {
      Report(result);
      return result;
    }
    if (progress) progress(0.5);
    result.step = Compose(removal);
    if (progress) progress(0.7);
    Verify(result.step, removal);
    Report(result);
    return result;
  }

 private:
  // Each item of the model with the annotation that came from it, found by its semantic root.
  void Match() {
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
        if (root != byRoot.end() && !root->second->matched) {
          entry.annotation = root->second;
        } else if (auto same = byOrigin.find(origin); same != byOrigin.end() && !same->second->matched) {
          entry.annotation = same->second;
        }
        if (entry.annotation) entry.annotation->matched = true;
        entry.outcome = entry.annotation ? Outcome::Unchanged : Outcome::Removed;
        if (entry.annotation && entry.annotation->name != item.name) entry.outcome = Outcome::Renamed;
      } else {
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

  // What must stay: every entity of what the document keeps (and of what the import skipped), the
  // semantic PMI no removed item stands for, and the relations that tie a kept datum target to its datum.
  std::vector<bool> Keep() {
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
        owner_.emplace(token, e);
      }
    }
    for (std::size_t k = 0; k < data.size(); ++k) {
      const Types types = records_.Types(data[k]);
      if (removed.count(data[k].number)) continue;
      if (IsTolerance(types) || IsDimensionalSize(types) || IsDimensionalLocation(types) || IsDatum(types) ||
          IsDatumTarget(types) || IsDatumSystem(types))
        keep[k] = true;
    }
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
  std::string Needing(const std::vector<int>& numbers, const Removal& removal, const Entry& entry) const {
    std::set<int> seen(entry.tokens.begin(), entry.tokens.end());
    std::vector<int> level;
    for (int number : numbers)
      if (seen.insert(number).second) level.push_back(number);
    std::vector<std::string> owners;
    for (int depth = 0; depth < 4 && !level.empty() && owners.empty(); ++depth) {
      for (int at : level)
        if (auto owner = owner_.find(at); owner != owner_.end() && &entries_[owner->second] != &entry) {
          const std::string label = Label(entries_[owner->second]);
          if (std::find(owners.begin(), owners.end(), label) == owners.end()) owners.push_back(label);
        }
      std::vector<int> next;
      for (int at : level) {
        std::vector<int> around = removal.Users(at);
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
    for (std::size_t i = 0; i < owners.size() && i < 3; ++i)
      text += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
    if (owners.size() > 3) text += " and " + std::to_string(owners.size() - 3) + " more";
    return text + (owners.size() == 1 ? " needs it" : " need it");
  }

  void Remove(Removal& removal) {
    for (Entry& entry : entries_) {
      if (entry.outcome != Outcome::Removed) continue;
      if (entry.tokens.empty()) {
        entry.outcome = Outcome::Needed;
        entry.note = "the import names no entity of it";
        continue;
      }
      if (const std::vector<int> blockers = removal.Remove(entry.tokens.front()); !blockers.empty()) {
        entry.outcome = Outcome::Needed;
        entry.note = Needing(blockers, removal, entry);
        continue;
      }
      for (std::size_t t = 1; t < entry.tokens.size(); ++t)
        if (const std::vector<int> blockers = removal.Remove(entry.tokens[t]); !blockers.empty())
          entry.note += (entry.note.empty() ? "" : "; ") + std::string("#") +
                        std::to_string(entry.tokens[t]) + " stays: " + Needing(blockers, removal, entry);
    }
    removal.Sweep();
  }

  void Rename() {
    for (Entry& entry : entries_) {
      if (entry.outcome != Outcome::Renamed) continue;
      if (!entry.tokens.empty()) entry.slot = FindNameSlot(records_, entry.tokens.front());
      if (!entry.slot) {
        entry.outcome = Outcome::NotWritten;
        entry.note = "renamed \"" + entry.annotation->name + "\", but the file has no string for its name";
      }
    }
  }

  std::string Compose(Removal& removal) {
    const std::string_view text = records_.Text();
    std::vector<Edit> edits;
    for (const FileRecord& record : records_.Data())
      if (removal.Dropped(record.number)) edits.push_back(Drop(text, record));
    for (const Cut& cut : removal.ListEdits()) {
      edits.push_back({cut.begin, cut.end, {}});
      edited_.insert(RecordAt(cut.begin));
    }
    // Renamed before, and still there, or renamed now: the file lists them for the importer.
    std::set<int> renamed;
    for (int root : model_.renamed)
      if (!removal.Dropped(root)) renamed.insert(root);
    for (const Entry& entry : entries_) {
      if (entry.outcome != Outcome::Renamed) continue;
      edits.push_back({entry.slot->begin, entry.slot->end, EncodeStepString(entry.annotation->name)});
      edited_.insert(entry.slot->record);
      renamed.insert(entry.tokens.front());
    }
    if (renamed != model_.renamed) {
      const std::optional<HeaderEdit> header = DescribeRenamed(records_, renamed);
      if (!header)
        throw StepError(Failure::Corrupt,
                        About(model_, "it has no FILE_DESCRIPTION to list the renamed items in"));
      edits.push_back({header->begin, header->end, header->text});
    }
    return Apply(text, edits);
  }

  // The number of the record whose text holds the offset.
  int RecordAt(std::uint32_t offset) const {
    const std::vector<FileRecord>& data = records_.Data();
    auto it = std::upper_bound(data.begin(), data.end(), offset,
                               [](std::uint32_t at, const FileRecord& record) { return at < record.begin; });
    return it == data.begin() ? 0 : std::prev(it)->number;
  }

  // The written text read again: split whole, every kept entity there and every removed root gone, each
  // renamed item's string the new text, and no failure of OpenCASCADE's checker that the model lacks. The
  // checker reads only the records an edit changed (a record left out changes no other's verdict): those,
  // as written and as they were, each time with the header and what they refer to.
  void Verify(const std::string& step, Removal& removal) {
    const auto fault = [&](const std::string& what) {
      throw StepError(Failure::Corrupt, About(model_, "export would write a wrong file: " + what));
    };
    std::unique_ptr<Records> written;
    try {
      written = std::make_unique<Records>(step);
    } catch (const RecordError& error) {
      fault(error.what());
    }
    for (const Entry& entry : entries_) {
      const bool kept = entry.outcome != Outcome::Removed;
      if (kept) {
        for (int token : entry.tokens)
          if (!removal.Dropped(token) && !written->Find(token))
            fault(Label(entry) + " lost #" + std::to_string(token));
      } else if (!entry.tokens.empty() && written->Find(entry.tokens.front())) {
        fault(Label(entry) + " is still there");
      }
      if (entry.outcome == Outcome::Renamed) {
        const std::optional<NameSlot> slot = FindNameSlot(*written, entry.tokens.front());
        if (!slot || SlotText(*written, *slot) != entry.annotation->name)
          fault(Label(entry) + " reads back under another name");
      }
    }
    std::vector<std::string> before, after;
    before = CheckFailuresOfRecords(records_, edited_, model_.path);
    try {
      after = CheckFailuresOfRecords(*written, edited_, model_.path);
    } catch (const StepError&) {
      fault("OpenCASCADE's reader cannot read the records it changes");
    }
    const std::string added = NewFailures(before, after);
    if (!added.empty()) fault("it fails OpenCASCADE's checker where the model does not:\n" + added);
  }

  void Report(ExportResult& result) const {
    std::size_t counts[5] = {0, 0, 0, 0, 0};
    for (const Entry& entry : entries_) {
      ItemReport report;
      report.item = Label(entry);
      switch (entry.outcome) {
        case Outcome::Unchanged:
          report.outcome = "written unchanged";
          break;
        case Outcome::Renamed:
          report.outcome = "renamed to \"" + entry.annotation->name + "\"";
          break;
        case Outcome::Removed:
          report.outcome = "removed";
          break;
        case Outcome::Needed:
          report.outcome = "kept";
          report.skipped = true;
          break;
        case Outcome::NotWritten:
          report.outcome = "not written";
          report.skipped = true;
          break;
      }
      if (!entry.note.empty())
        report.outcome += (entry.outcome == Outcome::Removed ? "; " : ": ") + entry.note;
      ++counts[static_cast<int>(entry.outcome)];
      result.items.push_back(std::move(report));
    }
    result.notWritten = counts[static_cast<int>(Outcome::NotWritten)];
    result.summary = std::to_string(entries_.size()) + " PMI items: " + std::to_string(counts[0]) +
                     " written unchanged, " + std::to_string(counts[1]) + " renamed, " +
                     std::to_string(counts[2]) + " removed, " + std::to_string(counts[3]) +
                     " kept for what needs them";
    if (result.notWritten) result.summary += ", " + std::to_string(result.notWritten) + " not written";
  }

  Model& model_;
  const Records& records_;
  std::vector<Annotation> annotations_;
  std::vector<Item> items_;
  std::vector<Entry> entries_;
  std::map<int, std::size_t> owner_;  // a kept entity -> the entry it belongs to
  std::set<int> edited_;              // the kept records whose text the export changed
};

}  // namespace

ExportResult Run(const Json& document, const std::string& stepPath, const Progress& progress) {
  std::unique_ptr<Model> model = ReadModel(stepPath, {});
  const std::string sha =
      document.contains("origin") ? document["origin"].value("sha256", std::string()) : "";
  if (!sha.empty() && sha != Sha256(model->bytes))
    throw StepError(Failure::NotImported,
                    About(*model, "the model changed since the document was made from it"));
  if (progress) progress(0.3);
  MessageCapture capture;
  ExportResult result = Exporter(*model, document).Run(progress);
  if (progress) progress(1.0);
  return result;
}

}  // namespace detail

ExportResult Export(const Json& document, const std::string& stepPath, const Progress& progress) {
  return detail::Guarded(stepPath, [&] { return detail::Run(document, stepPath, progress); });
}

}  // namespace qelstep
