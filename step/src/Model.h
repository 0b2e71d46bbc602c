// A STEP file read with OpenCASCADE's XDE, and the PMI items found in it.
#pragma once

#include <StepData_StepModel.hxx>
#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XSControl_WorkSession.hxx>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Records.h"
#include "qelstep/Step.h"

namespace qelstep::detail {

struct Model {
  Model() = default;
  ~Model();  // closes the XDE document
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  std::string path;                  // as given, for messages
  std::string bytes;                 // the file
  std::unique_ptr<Records> records;  // its records, split before OpenCASCADE read it
  Handle(TDocStd_Document) doc;
  Handle(XSControl_WorkSession) session;
  Handle(StepData_StepModel) step;
  std::string schema;     // the first FILE_SCHEMA identifier
  std::string format;     // "STEP AP242", "STEP AP214", "STEP AP203"
  std::set<int> renamed;  // the items Export renamed, by their roots: they are named as the file names them
  std::string pmiUnit;    // the unit the file gives PMI lengths in ("mm", "inch"), once the items are read
  double readSeconds = 0;

  // The STEP entity a shape was made from (0 when none).
  int EntityOf(const TopoDS_Shape& shape) const;
  // The shape made from the STEP entity numbered `number` (null when none).
  TopoDS_Shape ShapeOf(int number) const;
  // The entity numbered `number`, as OpenCASCADE read it (null when none).
  Handle(Standard_Transient) Entity(int number) const;
  int Number(const Handle(Standard_Transient) & entity) const;

 private:
  mutable std::unordered_map<int, int> index_;  // entity number -> the model's index, filled when first asked
};

// Reads and transfers the file; throws StepError.
std::unique_ptr<Model> ReadModel(const std::string& path, const Progress& progress);

enum class ItemClass { Dimension, Tolerance, Datum, Target, ReferenceFrame, Text };

struct Item {
  ItemClass cls = ItemClass::Dimension;
  int entity = 0;            // its semantic root entity; 0 when it has none of its own
  std::vector<int> entities;  // every entity it stands for, the root first (a composite's lower segments, …)
  std::string entityName;  // its name in the file
  std::string key;         // what finds it again: XDE label entry, datum letter, target or frame text
  std::vector<TDF_Label> labels;  // its XDE labels (a datum or target has one per tolerance that uses it)
  std::string kind;               // annotation kind
  std::optional<int> dimensionType;
  std::optional<int> toleranceType;
  std::string drafted;  // the drafter's text for it
  std::string name;     // `drafted`, or in a file Export wrote, the document's name
  std::vector<std::vector<TopoDS_Shape>> features;  // the geometry of each toleranced feature
  std::optional<double> value;  // a tolerance's magnitude in millimetres, when XDE did not read the file's
  std::string note;             // what the report adds
  std::string skipped;          // why it is not in the document ("" when it is)
  std::string what;             // "dimension", "tolerance", … for the summary
};

// The PMI items of the model, in the file's order; sets model.pmiUnit.
std::vector<Item> CollectItems(Model& model);

// The name a file written by our own export gives an item, when that export renamed it (nullopt
// otherwise): the one place that knows how export marks names (Renames.h).
std::optional<std::string> ExportedName(const Model& model, const Item& item);

// "file: message" for errors about the file.
std::string About(const Model& model, const std::string& message);

}  // namespace qelstep::detail

namespace qelstep::detail {

// What an annotation's `origin` says, and what Export finds the item again by: its kind and key, then
// every entity it stands for: "dimension 0:1:4:9 #24", "tolerance 0:1:4:1 #21 #22", "datum A #37",
// "target A1 #102", "frame |A|B|C| #30 #45", "note #621".
std::string OriginOf(const Item& item);

// The geometry kinds of each shape of the item's features, sorted: what a round trip must keep.
std::vector<std::string> GeometryKinds(const Item& item);

// "#21 Position.1", "datum A", … : the item as the report names it.
std::string ReportName(const Item& item);

}  // namespace qelstep::detail
