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
#include "ExportPlan.h"
#include "Model.h"
#include "Occt.h"
#include "Records.h"
#include "Removal.h"
#include "Renames.h"
#include "StepStrings.h"

namespace qelstep {

namespace detail {

namespace {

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
  Exporter(Model& model, const Json& document)
      : model_(model), records_(*model.records), plan_(model, document) {}

  ExportResult Run(const Progress& progress) {
    Removal removal(records_, plan_.Keep());
    plan_.Remove(removal);
    plan_.Rename();
    ExportResult result;
    if (!plan_.Complete()) {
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
    for (const Entry& entry : plan_.Entries()) {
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
    for (const Entry& entry : plan_.Entries()) {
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
    for (const Entry& entry : plan_.Entries()) {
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
    result.summary = std::to_string(plan_.Entries().size()) + " PMI items: " + std::to_string(counts[0]) +
                     " written unchanged, " + std::to_string(counts[1]) + " renamed, " +
                     std::to_string(counts[2]) + " removed, " + std::to_string(counts[3]) +
                     " kept for what needs them";
    if (result.notWritten) result.summary += ", " + std::to_string(result.notWritten) + " not written";
  }

  Model& model_;
  const Records& records_;
  ExportPlan plan_;
  std::set<int> edited_;  // the kept records whose text the export changed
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

// Runs the whole export inside Guarded, which hands back the lambda's result. An empty progress is
// allowed, since Run tests it before each call.
ExportResult Export(const Json& document, const std::string& stepPath, const Progress& progress) {
  return detail::Guarded(stepPath, [&] { return detail::Run(document, stepPath, progress); });
}

}  // namespace qelstep
