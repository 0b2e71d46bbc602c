// Writing the model back from an edited document: the annotations the document no longer has are taken
// out of the XDE document, the others keep or take the document's names, and STEPCAFControl_Writer writes
// AP242. The written file is read again to tell, per item, what the writer carried.
#include <stdlib.h>
#include <unistd.h>

#include <HeaderSection_FileDescription.hxx>
#include <Interface_HArray1OfHAsciiString.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_StepModelType.hxx>
#include <StepDimTol_Datum.hxx>
#include <StepDimTol_GeometricTolerance.hxx>
#include <StepShape_DimensionalCharacteristicRepresentation.hxx>
#include <StepShape_DimensionalLocation.hxx>
#include <StepShape_DimensionalSize.hxx>
#include <StepShape_ShapeDimensionRepresentation.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GeomTolerance.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Model.h"
#include "Occt.h"

namespace qelstep {

namespace detail {

namespace {

// Export hands over to Run, which reads the model, matches its items with the document's
// annotations by origin and clears the labels of those to drop. The changed XDE document is
// transferred to a STEP model in memory, where Index lists the written entities so that names can
// be set before the file goes out. EncodeStrings then rewrites the file's text, and a second read
// of it settles the outcome of the items expected there. Run keeps pointers into its vector of
// items throughout, so that vector must not change size once it is collected.
Handle(TCollection_HAsciiString) Ascii(const std::string& text) {
  return new TCollection_HAsciiString(text.c_str());
}

// STEP strings are ISO 8859-1: OpenCASCADE 7.6 writes UTF-8 bytes as they are, so each run of
// non-ASCII characters of the written text (they can only be in strings) becomes an X2 (UTF-16) or X4 (UCS-4)
// escaped run of hexadecimal, which the reader turns back into UTF-8.
std::string EncodeStrings(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::vector<char32_t> run;
  // Ends the current run, if there is one. A single character above FFFF makes the whole run X4
  // with eight digits per character; otherwise each takes four digits under X2.
  auto flush = [&] {
    if (run.empty()) return;
    bool four = false;
    for (char32_t c : run) four = four || c > 0xFFFF;
    char hex[16];
    out += four ? "\\X4\\" : "\\X2\\";
    for (char32_t c : run) {
      std::snprintf(hex, sizeof hex, four ? "%08X" : "%04X", static_cast<unsigned>(c));
      out += hex;
    }
    out += "\\X0\\";
    run.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // The pending run has to be closed before an ASCII byte is copied, or the byte would land
      // ahead of the characters that precede it.
      flush();
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length, and the mask keeps its payload bits. For ⌖ (E2 8C
    // 96) the length is 3 and E2 gives 2; adding six bits from each of the next bytes gives 8C,
    // then 2316, written as \X2\2316\X0\. A stray continuation byte has length 1 and becomes FFFD.
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? 0xFFFD : c & (0x7F >> length);
    // The bound on the text's size stops a sequence cut short at the end from reading past it.
    for (int k = 1; k < length && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
    run.push_back(code);
    i += length;
  }
  // Text that ends in a non-ASCII character still has an open run here.
  flush();
  return out;
}

// What XDE did not read or the writer would spoil, set in the XDE document before writing: the magnitudes
// of tolerances that came from the text, and angles, which OpenCASCADE 7.6 writes as radians under the
// file's degree unit (so an angle is given to it in radians).
void PrepareValues(const std::vector<Item>& items) {
  // Labels cleared by Run no longer have these attributes, so removed items fall through both
  // lookups. The object is changed first and then stored with SetObject, which puts the new value
  // back into the document.
  for (const Item& item : items) {
    for (const TDF_Label& label : item.labels) {
      Handle(XCAFDoc_GeomTolerance) tolerance;
      if (item.value && label.FindAttribute(XCAFDoc_GeomTolerance::GetID(), tolerance)) {
        Handle(XCAFDimTolObjects_GeomToleranceObject) object = tolerance->GetObject();
        object->SetValue(*item.value);
        tolerance->SetObject(object);
      }
      Handle(XCAFDoc_Dimension) dimension;
      if (item.dimensionType && (*item.dimensionType == 2 || *item.dimensionType == 6) &&
          label.FindAttribute(XCAFDoc_Dimension::GetID(), dimension)) {
        Handle(XCAFDimTolObjects_DimensionObject) object = dimension->GetObject();
        // Ranges and dimensions without values are left as they are. For the others 90 degrees
        // becomes about 1.5708.
        if (!object->IsDimWithRange() && !object->GetValues().IsNull()) {
          object->SetValue(object->GetValue() * M_PI / 180.0);
          dimension->SetObject(object);
        }
      }
    }
  }
}

// Datum features whose faces XDE did not read (they came from the file's text) get them in the XDE
// document, so that the writer writes them.
void TieDatumFeatures(Model& model, const std::vector<Item>& items) {
  // Runs after Run has cleared the removed labels and before the transfer, since the writer sees
  // only what the XDE document holds at that moment.
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(model.doc->Main());
  const Handle(XCAFDoc_DimTolTool) tool = XCAFDoc_DocumentTool::DimTolTool(model.doc->Main());
  TDF_LabelSequence all;
  shapes->GetShapes(all);
  for (const Item& item : items) {
    if (item.cls != ItemClass::Datum || item.features.empty()) continue;
    for (const TDF_Label& datum : item.labels) {
      TDF_LabelSequence first, second;
      tool->GetRefShapeLabel(datum, first, second);
      // A datum that already refers to shapes keeps them, and a label without attributes belongs
      // to a removed datum that must not be brought back.
      if (!first.IsEmpty() || datum.IsNull() || !datum.HasAttribute()) continue;
      TDF_LabelSequence faces;
      for (const TopoDS_Shape& face : item.features.front()) {
        // Takes the first shape, assemblies aside, that contains the face and stops there, so a
        // face shared by several shapes is tied once. A face found in no shape is left out.
        for (const TDF_Label& part : all) {
          if (XCAFDoc_ShapeTool::IsAssembly(part) || !shapes->IsSubShape(part, face)) continue;
          faces.Append(shapes->AddSubShape(part, face));
          break;
        }
      }
      if (!faces.IsEmpty()) tool->SetDatum(faces, datum);
    }
  }
}

// Owns a uniquely named file on disk: the constructor creates it and the destructor deletes it,
// also when an exception leaves Run. Copying is disabled because a second owner would delete the
// file under the first.
class TemporaryStep {
 public:
  TemporaryStep() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelstep-export-XXXXXX.stp").string();
    // mkstemps replaces the six X characters in place, so it needs the writable buffer. The 4 is
    // the length of the suffix ".stp", which stays as it is.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
      throw StepError(Failure::Unreadable,
                      std::string("cannot create a temporary STEP file: ") + std::strerror(errno));
    ::close(fd);
    // The descriptor is closed at once because the file is later opened again by its path.
    path_ = pattern;
  }
  ~TemporaryStep() { ::unlink(path_.c_str()); }
  TemporaryStep(const TemporaryStep&) = delete;
  TemporaryStep& operator=(const TemporaryStep&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The annotations of the document, by origin: their names.
std::map<std::string, std::string> DocumentNames(const Json& document) {
  // Annotations of all connections go into one map, so when two share an origin the later name
  // wins. Those without an origin are passed over, and a missing name becomes an empty string.
  std::map<std::string, std::string> names;
  for (const Json& connection : document.value("connections", Json::array()))
    for (const Json& annotation : connection.value("annotations", Json::array()))
      if (annotation.contains("origin"))
        names[annotation["origin"].get<std::string>()] = annotation.value("name", std::string());
  return names;
}

// Which letters the tolerances kept in the document refer to.
std::set<std::string> LettersInUse(const std::vector<Item>& items,
                                   const std::map<std::string, std::string>& kept) {
  // A frame counts as used when the model's name of a kept tolerance ends with the frame's name:
  // "⌖ 0.75 |A|B|C|" ends with "|A|B|C|".
  std::set<std::string> letters;
  for (const Item& item : items) {
    if (item.cls != ItemClass::ReferenceFrame) continue;
    // A frame stays as long as a kept tolerance uses it; the tolerances list their frames by name.
    for (const Item& tolerance : items) {
      if (tolerance.cls != ItemClass::Tolerance || !kept.count(OriginOf(tolerance))) continue;
      if (tolerance.name.size() < item.name.size() ||
          tolerance.name.compare(tolerance.name.size() - item.name.size(), item.name.size(), item.name) != 0)
        continue;
      std::string letter;
      // Starts after the leading bar and stores the capitals gathered so far at each following
      // bar, so "|A|B|C|" gives A, B and C. Other characters are dropped.
      for (std::size_t i = 1; i < item.name.size(); ++i) {
        const char c = item.name[i];
        if (c == '|') {
          letters.insert(letter);
          letter.clear();
        } else if (std::isupper(static_cast<unsigned char>(c))) {
          letter += c;
        }
      }
    }
  }
  return letters;
}

// Keeps only the capitals of the key, so that A1 gives A and a datum target is tested under the
// letter of its datum.
std::string DatumLetter(const Item& item) {
  std::string letter;
  for (char c : item.key)
    if (std::isupper(static_cast<unsigned char>(c))) letter += c;
  return letter;
}

// The written entities of each kind, in the model's order.
struct Written {
  std::vector<Handle(StepDimTol_GeometricTolerance)> tolerances;
  std::vector<Handle(Standard_Transient)> dimensions;
  std::map<Handle(Standard_Transient), Handle(StepShape_ShapeDimensionRepresentation)> values;
  std::map<std::string, Handle(StepDimTol_Datum)> datums;
};

// Walks the model's entities, which are numbered from 1. Tolerances and dimensions stay in that
// order because Run pairs them by position; datums are looked up by letter, and the first one with
// a letter is kept. The values map leads from a dimension to the representation that will carry
// its name.
Written Index(const Handle(StepData_StepModel) & step) {
  Written written;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    if (auto tolerance = Handle(StepDimTol_GeometricTolerance)::DownCast(entity); !tolerance.IsNull())
      written.tolerances.push_back(tolerance);
    else if (entity->IsKind(STANDARD_TYPE(StepShape_DimensionalSize)) ||
             entity->IsKind(STANDARD_TYPE(StepShape_DimensionalLocation)))
      written.dimensions.push_back(entity);
    else if (auto dcr = Handle(StepShape_DimensionalCharacteristicRepresentation)::DownCast(entity);
             !dcr.IsNull())
      written.values[dcr->Dimension().Value()] = dcr->Representation();
    else if (auto datum = Handle(StepDimTol_Datum)::DownCast(entity);
             !datum.IsNull() && !datum->Identification().IsNull())
      written.datums.emplace(datum->Identification()->ToCString(), datum);
  }
  return written;
}

// Whatever is not listed as a location counts as a size. The prefix test also catches longer names
// that begin with "linear distance". Run compares the answer with the kind of the written entity.
bool IsSize(const Item& item) {
  static const std::set<std::string> locations = {"linear distance", "curved distance", "angle",
                                                  "oriented distance", "distance along a path"};
  return !locations.count(item.entityName) && item.entityName.rfind("linear distance", 0) != 0;
}

}  // namespace

// Works in four stages: decide what happens to each item, change the XDE document, write and name
// the entities, then read the file back. Outcomes set in the first stage are provisional until the
// last one confirms them.
ExportResult Run(const Json& document, const std::string& stepPath, const Progress& progress) {
  std::unique_ptr<Model> model = ReadModel(stepPath, {});
  const std::string sha =
      document.contains("origin") ? document["origin"].value("sha256", std::string()) : "";
  // Annotations are matched by their origin in this model, so a model with a different hash than
  // the recorded one ends the export before anything is changed. The comparison is made only when
  // the document records a hash.
  if (!sha.empty() && sha != Sha256(model->bytes))
    throw StepError(Failure::NotImported,
                    About(*model, "the model changed since the document was made from it"));
  if (progress) progress(0.3);

  MessageCapture capture;
  std::vector<Item> items = CollectItems(*model);
  const std::map<std::string, std::string> kept = DocumentNames(document);
  // Worked out before the loop, because whether a datum may go depends on tolerances that can come
  // later in the list.
  const std::set<std::string> letters = LettersInUse(items, kept);

  ExportResult result;
  // Refers to its report line by index, since result.items still grows and a pointer into it could
  // dangle.
  struct Expected {
    const Item* item;
    std::string name;
    std::size_t report;
  };
  std::vector<Expected> expected;
  std::vector<const Item*> keptTolerances, keptDimensions;
  std::map<std::string, std::string> datumNames;
  for (const Item& item : items) {
    // Items already skipped at collection get no report line and so do not count in the summary.
    if (!item.skipped.empty()) continue;
    ItemReport report;
    report.item = ReportName(item);
    auto found = kept.find(OriginOf(item));
    const bool removed = found == kept.end();
    const bool renamed = !removed && found->second != item.name;
    const std::string name = removed ? item.name : found->second;
    // Text items are settled here and never join the expected ones, so the read back does not look
    // for them.
    if (item.cls == ItemClass::Text) {
      report.outcome = removed ? "removed" : "not carried: OpenCASCADE 7.6 writes no graphic annotations";
      report.skipped = !removed;
      result.items.push_back(report);
      continue;
    }
    if (removed) {
      // A datum or target dropped from the document must stay while a kept tolerance uses its
      // letter, or the written tolerance would refer to nothing.
      const bool inUse =
          (item.cls == ItemClass::Datum || item.cls == ItemClass::Target) && letters.count(DatumLetter(item));
      const bool frameInUse = item.cls == ItemClass::ReferenceFrame && [&] {
        for (const Item& tolerance : items)
          if (tolerance.cls == ItemClass::Tolerance && kept.count(OriginOf(tolerance)) &&
              tolerance.name.find(item.name) != std::string::npos)
            return true;
        return false;
      }();
      // Such an item stays in the file under the model's name and is still looked for in the read
      // back. It is flagged as skipped because the document's removal was not carried out.
      if (inUse || frameInUse) {
        report.outcome = "kept: tolerances of the document still refer to it";
        report.skipped = true;
        expected.push_back({&item, item.name, result.items.size()});
      } else {
        // Clearing the label and its children is what removes the item: the writer then finds no
        // annotation there.
        for (TDF_Label label : item.labels) label.ForgetAllAttributes(true);
        report.outcome = "removed";
      }
      result.items.push_back(report);
      continue;
    }
    report.outcome = renamed ? "renamed \"" + name + "\"" : "kept";
    // A new name for a target or frame cannot be written, so the read back must look for the
    // model's name. Looking for the new one would report an item as lost although it was written.
    if (renamed && (item.cls == ItemClass::Target || item.cls == ItemClass::ReferenceFrame)) {
      report.outcome = "kept; the new name is not carried: the file names no " + item.what;
      report.skipped = true;
      expected.push_back({&item, item.name, result.items.size()});
    } else {
      expected.push_back({&item, name, result.items.size()});
    }
    // These lists follow the order of the items, which the pairing by position below relies on.
    // Datums are stored by key instead, to be found by their written letter.
    if (item.cls == ItemClass::Tolerance) keptTolerances.push_back(&item);
    if (item.cls == ItemClass::Dimension) keptDimensions.push_back(&item);
    if (item.cls == ItemClass::Datum) datumNames[item.key] = name;
    result.items.push_back(report);
  }
  // Kept items carry the document's names, so that an import of the written file shows them again.
  std::map<const Item*, std::string> names;
  for (const Item& item : items)
    if (auto found = kept.find(OriginOf(item)); found != kept.end()) names[&item] = found->second;

  // Declared outside the block that writes it, so that the file outlives the rewriting and the
  // second read and is deleted when Run ends.
  TemporaryStep file;
  Guarded(stepPath, [&] {
    TieDatumFeatures(*model, items);
    PrepareValues(items);
    // Interface_Static holds settings for the whole process, so this one stays in force after the
    // export. It is set before the writer is created so that the writer's model starts with this
    // schema.
    Interface_Static::SetCVal("write.step.schema", "AP242DIS");
    STEPCAFControl_Writer writer;
    writer.SetDimTolMode(true);
    writer.SetNameMode(true);
    writer.SetColorMode(true);
    writer.SetLayerMode(false);
    writer.SetPropsMode(false);
    if (!writer.Transfer(model->doc, STEPControl_AsIs))
      throw StepError(Failure::Corrupt, About(*model, "the writer could not transfer the model"));
    // After the transfer the entities exist only in memory, so names and header can still be
    // changed until Write is called.
    const Handle(StepData_StepModel) step = writer.ChangeWriter().Model();
    const Written written = Index(step);

    // The writer writes the tolerances and dimensions in the order of their labels, without names; it
    // leaves out some dimensions (those without a value). Pairing skips the labels that do not fit.
    std::size_t next = 0;
    // The bound matters when fewer tolerances were written than kept: the rest get no name here.
    for (const Item* tolerance : keptTolerances)
      if (next < written.tolerances.size()) written.tolerances[next++]->SetName(Ascii(names[tolerance]));
    next = 0;
    // A kept dimension of the wrong kind is passed over without advancing next. With a location
    // and then a size kept but only the size written, the location is skipped and the size still
    // meets entity 0.
    for (const Item* dimension : keptDimensions) {
      if (next >= written.dimensions.size()) break;
      const Handle(Standard_Transient)& entity = written.dimensions[next];
      const bool size = entity->IsKind(STANDARD_TYPE(StepShape_DimensionalSize));
      // A dimension XDE read without a value has no type, and the writer writes it as a location.
      if (size != (IsSize(*dimension) && dimension->note != "no value in the file")) continue;
      // The name goes on the representation. A dimension without one gets no name but still uses
      // up its place, so that later pairs stay aligned.
      auto value = written.values.find(entity);
      if (value != written.values.end() && !value->second.IsNull())
        value->second->SetName(Ascii(names[dimension]));
      ++next;
    }
    // Matching by letter needs no order. Datums missing from datumNames, such as those kept only
    // because they are in use, are left as written.
    for (const auto& [letter, datum] : written.datums)
      if (auto name = datumNames.find(letter); name != datumNames.end()) datum->SetName(Ascii(name->second));

    const Handle(HeaderSection_FileDescription) description = Handle(HeaderSection_FileDescription)::DownCast(
        step->HeaderEntity(STANDARD_TYPE(HeaderSection_FileDescription)));
    if (!description.IsNull()) {
      // An array with bounds 1 to 1 replaces the whole description with a single line.
      Handle(Interface_HArray1OfHAsciiString) lines = new Interface_HArray1OfHAsciiString(1, 1);
      lines->SetValue(1, Ascii(kExportDescription));
      description->SetDescription(lines);
    }
    // OpenCASCADE 7.6 answers RetError for a file it wrote whole; what it wrote is read again below.
    const IFSelect_ReturnStatus status = writer.Write(file.Path().c_str());
    if (status != IFSelect_RetDone && status != IFSelect_RetError)
      throw StepError(Failure::Corrupt, About(*model, "the writer could not write the model"));
  });
  {
    // The text is held in memory before the file is opened again, because trunc empties it. This
    // comes before the second read, so the check sees the encoded strings.
    std::ostringstream written;
    written << std::ifstream(file.Path(), std::ios::binary).rdbuf();
    std::ofstream(file.Path(), std::ios::binary | std::ios::trunc) << EncodeStrings(written.str());
  }
  if (progress) progress(0.7);

  // What came back: each expected item found again by kind and name.
  std::unique_ptr<Model> back = ReadModel(file.Path(), {});
  std::vector<Item> again = CollectItems(*back);
  // Lets each item read back answer for one expected item only, so two tolerances with the same
  // name need two matches.
  std::vector<bool> used(again.size(), false);
  int carried = 0;
  for (const Expected& want : expected) {
    ItemReport& report = result.items[want.report];
    // Finds the first unused item of the same kind and name and marks it as used. With sameValues
    // its drafted text must agree as well.
    auto match = [&](bool sameValues) -> const Item* {
      for (std::size_t i = 0; i < again.size(); ++i) {
        const Item& other = again[i];
        if (used[i] || !other.skipped.empty() || other.cls != want.item->cls || other.name != want.name)
          continue;
        if (sameValues && other.drafted != want.item->drafted) continue;
        used[i] = true;
        return &other;
      }
      return nullptr;
    };
    const Item* found = match(true);
    std::string lost;
    if (!found) {
      // The second, looser search tells an item whose values changed from one that is missing
      // altogether.
      found = match(false);
      lost =
          found ? "its values came back as \"" + found->drafted + "\"" : "the written file does not have it";
    } else if (GeometryKinds(*found) != GeometryKinds(*want.item)) {
      lost = "its geometry came back as " + std::to_string(GeometryKinds(*found).size()) + " of " +
             std::to_string(GeometryKinds(*want.item).size()) + " elements";
    }
    if (lost.empty()) {
      ++carried;
      continue;
    }
    // The earlier outcome stays in brackets, as in "not carried: the written file does not have it
    // (kept)".
    report.outcome = "not carried: " + lost + " (" + report.outcome + ")";
    report.skipped = true;
  }
  // Returns the bytes of the very file that was just read back.
  std::ostringstream bytes;
  bytes << std::ifstream(file.Path(), std::ios::binary).rdbuf();
  result.step = bytes.str();
  int removed = 0;
  // Counts by the exact outcome text, so the wording set above and this comparison must change
  // together.
  for (const ItemReport& report : result.items) removed += report.outcome == "removed";
  // The last figure is what remains: 10 items with 7 carried and 2 removed leave 1 not carried. An
  // item kept only because it is in use counts as written once it comes back, although its line is
  // flagged as skipped.
  result.summary = std::to_string(result.items.size()) + " PMI items: " + std::to_string(carried) +
                   " written, " + std::to_string(removed) + " removed, " +
                   std::to_string(result.items.size() - carried - removed) + " not carried";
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
