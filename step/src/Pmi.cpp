// The PMI items of a model: dimensions and tolerances as XDE read them, datums, datum targets and reference
// frames gathered from the tolerances that use them, and the graphic annotations no semantic item owns. The
// few values OpenCASCADE 7.6 drops are read from the file's text.
#include <StepDimTol_Datum.hxx>
#include <StepDimTol_GeometricTolerance.hxx>
#include <StepDimTol_UnequallyDisposedGeometricTolerance.hxx>
#include <StepShape_AngularLocation.hxx>
#include <StepShape_AngularSize.hxx>
#include <StepShape_DimensionalCharacteristicRepresentation.hxx>
#include <StepShape_DimensionalLocation.hxx>
#include <StepShape_DimensionalSize.hxx>
#include <StepShape_ShapeDimensionRepresentation.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Tool.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GeomTolerance.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "Mapping.h"
#include "Model.h"
#include "Names.h"
#include "Renames.h"

namespace qelstep::detail {

namespace {

std::string Text(const Handle(TCollection_HAsciiString) & text) {
  return text.IsNull() ? std::string() : std::string(text->ToCString());
}

std::string Entry(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

// A STEP string parameter without its quotes ('' stands for one quote).
std::string Unquote(std::string_view parameter) {
  const std::size_t first = parameter.find('\'');
  const std::size_t last = parameter.rfind('\'');
  if (first == std::string_view::npos || last <= first) return {};
  std::string text;
  for (std::size_t i = first + 1; i < last; ++i) {
    text += parameter[i];
    if (parameter[i] == '\'' && i + 1 < last && parameter[i + 1] == '\'') ++i;
  }
  return text;
}

void AddUnique(std::vector<TopoDS_Shape>& shapes, const TopoDS_Shape& shape) {
  if (shape.IsNull()) return;
  for (const TopoDS_Shape& known : shapes)
    if (known.IsSame(shape)) return;
  shapes.push_back(shape);
}

class Collector {
 public:
  explicit Collector(Model& model)
      : model_(model),
        tool_(XCAFDoc_DocumentTool::DimTolTool(model.doc->Main())),
        shapes_(XCAFDoc_DocumentTool::ShapeTool(model.doc->Main())) {}

  std::vector<Item> Collect() {
    IndexSemanticEntities();
    PairDimensionsAndTolerances();
    Datums();
    if (!model_.text->OfType("DATUM_SYSTEM").empty() || HasComplex("DATUM_SYSTEM")) ReferenceFrames();
    Texts();

    std::vector<Item> items;
    for (auto* group : {&datums_, &targets_, &frames_, &dimensions_, &tolerances_, &texts_})
      for (Item& item : *group) items.push_back(std::move(item));
    // Items Export renamed are named as the file names them.
    for (Item& item : items)
      if (std::optional<std::string> name = RenamedName(*model_.records, model_.renamed, item.entity))
        item.name = *name;
    return items;
  }

 private:
  bool HasComplex(const std::string& type) const {
    return model_.bytes.find(type + "(") != std::string::npos;
  }

  // ---- Dimensions and tolerances ---------------------------------------------------------------------

  struct Semantic {
    Handle(Standard_Transient) entity;
    bool tolerance;
    std::string name;
    bool paired = false;
  };

  void IndexSemanticEntities() {
    const Handle(StepData_StepModel)& step = model_.step;
    for (int i = 1; i <= step->NbEntities(); ++i) {
      const Handle(Standard_Transient)& entity = step->Value(i);
      if (const auto tolerance = Handle(StepDimTol_GeometricTolerance)::DownCast(entity);
          !tolerance.IsNull()) {
        semantic_.push_back({entity, true, Text(tolerance->Name())});
      } else if (const auto size = Handle(StepShape_DimensionalSize)::DownCast(entity); !size.IsNull()) {
        semantic_.push_back({entity, false, Text(size->Name())});
      } else if (const auto location = Handle(StepShape_DimensionalLocation)::DownCast(entity);
                 !location.IsNull()) {
        semantic_.push_back({entity, false, Text(location->Name())});
      }
    }
  }

  // XDE makes one label per dimension and tolerance, in the order of their entities in the file; pairing
  // them in that order, by kind and name, tells each label's entity and the entities XDE did not read.
  void PairDimensionsAndTolerances() {
    std::size_t next = 0;
    for (TDF_ChildIterator it(tool_->BaseLabel()); it.More(); it.Next()) {
      const TDF_Label label = it.Value();
      Handle(XCAFDoc_Dimension) dimension;
      Handle(XCAFDoc_GeomTolerance) tolerance;
      const bool isDimension = label.FindAttribute(XCAFDoc_Dimension::GetID(), dimension);
      const bool isTolerance = !isDimension && label.FindAttribute(XCAFDoc_GeomTolerance::GetID(), tolerance);
      if (!isDimension && !isTolerance) continue;
      const std::string name = isDimension ? Text(dimension->GetObject()->GetSemanticName())
                                           : Text(tolerance->GetObject()->GetSemanticName());
      Handle(Standard_Transient) entity;
      for (std::size_t j = next; j < semantic_.size(); ++j) {
        if (semantic_[j].tolerance == isTolerance && semantic_[j].name == name) {
          entity = semantic_[j].entity;
          semantic_[j].paired = true;
          next = j + 1;
          break;
        }
      }
      if (isDimension)
        Dimension(label, dimension->GetObject(), entity);
      else
        Tolerance(label, tolerance->GetObject(), entity);
    }
    for (const Semantic& unread : semantic_) {
      if (unread.paired) continue;
      Item item;
      item.cls = unread.tolerance ? ItemClass::Tolerance : ItemClass::Dimension;
      item.what = unread.tolerance ? "tolerance" : "dimension";
      item.entity = model_.Number(unread.entity);
      item.entityName = unread.name;
      item.skipped = "OpenCASCADE 7.6 reads no " + item.what + " from it";
      (unread.tolerance ? tolerances_ : dimensions_).push_back(std::move(item));
    }
    auto byEntity = [](const Item& a, const Item& b) { return a.entity < b.entity; };
    std::stable_sort(dimensions_.begin(), dimensions_.end(), byEntity);
    std::stable_sort(tolerances_.begin(), tolerances_.end(), byEntity);
  }

  std::vector<std::vector<TopoDS_Shape>> Features(const TDF_Label& label) {
    TDF_LabelSequence first, second;
    tool_->GetRefShapeLabel(label, first, second);
    std::vector<std::vector<TopoDS_Shape>> features;
    for (const TDF_LabelSequence* side : {&first, &second}) {
      std::vector<TopoDS_Shape> feature;
      for (const TDF_Label& shapeLabel : *side) AddUnique(feature, shapes_->GetShape(shapeLabel));
      if (!feature.empty()) features.push_back(std::move(feature));
    }
    return features;
  }

  void Dimension(const TDF_Label& label, const Handle(XCAFDimTolObjects_DimensionObject) & object,
                 const Handle(Standard_Transient) & entity) {
    Item item;
    item.cls = ItemClass::Dimension;
    item.what = "dimension";
    item.entity = model_.Number(entity);
    item.entityName = Text(object->GetSemanticName());
    item.key = Entry(label);
    item.labels.push_back(label);
    item.features = Features(label);
    if (object->GetType() == XCAFDimTolObjects_DimensionType_DimensionPresentation ||
        object->GetType() == XCAFDimTolObjects_DimensionType_CommonLabel) {
      item.kind = kNonSemanticDimension;
      item.name = item.drafted = Text(object->GetPresentationName());
      item.note = "graphic only";
    } else {
      const DimensionRow* row = FindDimension(object->GetType(), item.entityName);
      item.kind = kDimension;
      if (!row) {
        item.dimensionType = kNoIcon;
        item.name = item.drafted = item.entityName;
        item.note = "a kind of dimension without an icon";
      } else {
        const bool angular = !entity.IsNull() && (entity->IsKind(STANDARD_TYPE(StepShape_AngularLocation)) ||
                                                  entity->IsKind(STANDARD_TYPE(StepShape_AngularSize)));
        item.dimensionType = row->code == kOrientedLinear && angular ? kOrientedAngular : row->code;
        item.name = item.drafted = DimensionName(*row, *object);
        if (!HasValue(*object)) item.note = "no value in the file";
      }
    }
    dimensions_.push_back(std::move(item));
  }

  // The magnitude OpenCASCADE 7.6 drops when the file gives it as a measure representation item.
  std::optional<double> MagnitudeFromText(int number) {
    // The record is GEOMETRIC_TOLERANCE in a complex instance, else the instance's own type.
    std::vector<std::string_view> parameters = model_.text->Parameters(number, "GEOMETRIC_TOLERANCE");
    if (parameters.size() < 3) {
      const std::string_view instance = model_.text->Instance(number);
      const std::size_t open = instance.find('(');
      if (open == std::string_view::npos) return std::nullopt;
      std::string_view type = instance.substr(0, open);
      while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
      while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
      parameters = model_.text->Parameters(number, type);
    }
    if (parameters.size() < 3) return std::nullopt;
    const std::vector<int> measure = FileText::References(parameters[2]);
    if (measure.size() != 1) return FileText::MeasureValue(parameters[2]);
    return FileText::MeasureValue(model_.text->Instance(measure.front()));
  }

  std::optional<double> UnequalDisplacement(int number) {
    const std::vector<std::string_view> parameters =
        model_.text->Parameters(number, "UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE");
    if (parameters.empty()) return std::nullopt;
    const std::vector<int> measure = FileText::References(parameters[0]);
    if (measure.size() != 1) return FileText::MeasureValue(parameters[0]);
    return FileText::MeasureValue(model_.text->Instance(measure.front()));
  }

  std::vector<DatumReference> DatumReferences(const TDF_Label& label) {
    TDF_LabelSequence datums;
    tool_->GetDatumWithObjectOfTolerLabels(label, datums);
    std::vector<DatumReference> references;
    for (const TDF_Label& datumLabel : datums) {
      Handle(XCAFDoc_Datum) datum;
      if (!datumLabel.FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
      const Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
      DatumReference reference;
      reference.letter = Text(object->GetName());
      reference.position = object->GetPosition();
      for (const XCAFDimTolObjects_DatumSingleModif modifier : object->GetModifiers()) {
        if (modifier == XCAFDimTolObjects_DatumSingleModif_MaximumMaterialRequirement)
          reference.material = "Ⓜ";
        if (modifier == XCAFDimTolObjects_DatumSingleModif_LeastMaterialRequirement) reference.material = "Ⓛ";
      }
      // Targets of one datum come as one reference each; the frame names the datum once.
      bool known = false;
      for (const DatumReference& other : references) known = known || other.position == reference.position;
      if (!known) references.push_back(reference);
    }
    std::stable_sort(
        references.begin(), references.end(),
        [](const DatumReference& a, const DatumReference& b) { return a.position < b.position; });
    return references;
  }

  void Tolerance(const TDF_Label& label, const Handle(XCAFDimTolObjects_GeomToleranceObject) & object,
                 const Handle(Standard_Transient) & entity) {
    Item item;
    item.cls = ItemClass::Tolerance;
    item.what = "tolerance";
    item.entity = model_.Number(entity);
    item.entityName = Text(object->GetSemanticName());
    item.key = Entry(label);
    item.labels.push_back(label);
    item.features = Features(label);
    const ToleranceRow* row = FindTolerance(object->GetType());
    if (!row) {
      item.skipped = "a tolerance of no type";
      tolerances_.push_back(std::move(item));
      return;
    }
    const std::vector<DatumReference> references = DatumReferences(label);
    const bool withDatums = !references.empty();
    item.kind = withDatums ? kToleranceWithDrf : kToleranceWithoutDrf;
    item.toleranceType = withDatums ? row->withDatums : row->withoutDatums;
    if (*item.toleranceType == kNoIcon)
      item.note = std::string("no icon for ") + row->what + (withDatums ? " with" : " without") + " datums";

    ToleranceValues values;
    values.value = object->GetValue();
    const auto typed = Handle(StepDimTol_GeometricTolerance)::DownCast(entity);
    if (!typed.IsNull() && typed->Magnitude().IsNull())
      if (const std::optional<double> magnitude = MagnitudeFromText(item.entity)) {
        values.value = *magnitude;
        item.value = magnitude;
      }
    if (item.entity != 0) values.unequal = UnequalDisplacement(item.entity);
    values.diameter = object->GetTypeOfValue() == XCAFDimTolObjects_GeomToleranceTypeValue_Diameter;
    values.sphericalDiameter =
        object->GetTypeOfValue() == XCAFDimTolObjects_GeomToleranceTypeValue_SphericalDiameter;
    if (object->GetMaterialRequirementModifier() == XCAFDimTolObjects_GeomToleranceMatReqModif_M)
      values.material = "Ⓜ";
    if (object->GetMaterialRequirementModifier() == XCAFDimTolObjects_GeomToleranceMatReqModif_L)
      values.material = "Ⓛ";
    for (const XCAFDimTolObjects_GeomToleranceModif modifier : object->GetModifiers())
      values.modifiers.push_back(static_cast<int>(modifier));
    item.drafted = ToleranceName(*row, values, references);
    item.name = item.drafted;

    for (const DatumReference& reference : references) UseDatum(reference.letter, item.entity);
    if (withDatums) UseFrame(references, item.entity);
    tolerances_.push_back(std::move(item));
  }

  // ---- Datums, datum targets, reference frames ---------------------------------------------------------

  std::map<std::string, int> firstUse_;  // datum letter -> the first tolerance entity that uses it
  std::vector<std::vector<DatumReference>> frameOrder_;

  void UseDatum(const std::string& letter, int entity) { firstUse_.emplace(letter, entity); }
  void UseFrame(const std::vector<DatumReference>& references, int) {
    const std::string text = FrameName(references);
    for (const auto& known : frameOrder_)
      if (FrameName(known) == text) return;
    frameOrder_.push_back(references);
  }

  Item& DatumItem(std::vector<Item>& group, const std::string& key, ItemClass cls) {
    for (Item& item : group)
      if (item.key == key) return item;
    Item item;
    item.cls = cls;
    item.key = key;
    item.name = item.drafted = key;
    item.kind = cls == ItemClass::Datum ? kDatum : kTarget;
    item.what = cls == ItemClass::Datum ? "datum" : "datum target";
    item.features.emplace_back();
    group.push_back(std::move(item));
    return group.back();
  }

  // The faces an item-identified representation usage ties to a datum feature: OpenCASCADE 7.6 reads no
  // set of items there, so they are read from the text.
  void FeatureFacesFromText(int feature, std::vector<TopoDS_Shape>& shapes) {
    for (int usage : model_.text->OfType("ITEM_IDENTIFIED_REPRESENTATION_USAGE")) {
      const std::vector<std::string_view> parameters =
          model_.text->Parameters(usage, "ITEM_IDENTIFIED_REPRESENTATION_USAGE");
      if (parameters.size() < 5) continue;
      const std::vector<int> definition = FileText::References(parameters[2]);
      if (definition.size() != 1 || definition.front() != feature) continue;
      for (int face : FileText::References(parameters[4])) AddUnique(shapes, model_.ShapeOf(face));
    }
    for (int usage : model_.text->OfType("GEOMETRIC_ITEM_SPECIFIC_USAGE")) {
      const std::vector<std::string_view> parameters =
          model_.text->Parameters(usage, "GEOMETRIC_ITEM_SPECIFIC_USAGE");
      if (parameters.size() < 5) continue;
      const std::vector<int> definition = FileText::References(parameters[2]);
      if (definition.size() != 1 || definition.front() != feature) continue;
      for (int face : FileText::References(parameters[4])) AddUnique(shapes, model_.ShapeOf(face));
    }
  }

  void Datums() {
    TDF_LabelSequence labels;
    tool_->GetDatumLabels(labels);
    for (const TDF_Label& label : labels) {
      Handle(XCAFDoc_Datum) datum;
      if (!label.FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
      const Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
      const std::string letter = Text(object->GetName());
      const bool target = object->IsDatumTarget();
      Item& item = target ? DatumItem(targets_, letter + std::to_string(object->GetDatumTargetNumber()),
                                      ItemClass::Target)
                          : DatumItem(datums_, letter, ItemClass::Datum);
      item.labels.push_back(label);
      TDF_LabelSequence first, second;
      tool_->GetRefShapeLabel(label, first, second);
      for (const TDF_Label& shapeLabel : first)
        AddUnique(item.features.front(), shapes_->GetShape(shapeLabel));
      if (target) DatumItem(datums_, letter, ItemClass::Datum);  // a datum established by its targets
    }
    // Datum entities: the datum each letter names, and the features that XDE did not tie to it.
    const Handle(StepData_StepModel)& step = model_.step;
    for (int i = 1; i <= step->NbEntities(); ++i) {
      const auto datum = Handle(StepDimTol_Datum)::DownCast(step->Value(i));
      if (datum.IsNull()) continue;
      const std::string letter = Text(datum->Identification());
      Item& item = DatumItem(datums_, letter, ItemClass::Datum);
      if (item.entity == 0) {
        item.entity = model_.Number(datum);
        item.entityName = Text(datum->Name());
      }
      if (item.features.front().empty()) {
        // Its features are the shape aspects related to it: SHAPE_ASPECT_RELATIONSHIP(…, feature, datum).
        for (int relation : model_.text->OfType("SHAPE_ASPECT_RELATIONSHIP")) {
          const auto parameters = model_.text->Parameters(relation, "SHAPE_ASPECT_RELATIONSHIP");
          if (parameters.size() < 4) continue;
          const auto related = FileText::References(parameters[3]);
          const auto relating = FileText::References(parameters[2]);
          if (related.size() == 1 && related.front() == item.entity && relating.size() == 1)
            FeatureFacesFromText(relating.front(), item.features.front());
        }
      }
    }
    for (Item& item : datums_) {
      if (item.features.front().empty()) {
        item.features.clear();
        bool hasTargets = false;
        for (const Item& target : targets_) hasTargets = hasTargets || target.key.rfind(item.key, 0) == 0;
        item.note = hasTargets ? "established by its targets" : "no geometry in the file";
      }
    }
    for (Item& item : targets_)
      if (item.features.front().empty()) item.features.clear();
    auto byLetter = [](const Item& a, const Item& b) { return a.key < b.key; };
    std::stable_sort(datums_.begin(), datums_.end(), byLetter);
    std::stable_sort(targets_.begin(), targets_.end(), byLetter);
  }

  void ReferenceFrames() {
    for (const std::vector<DatumReference>& references : frameOrder_) {
      Item item;
      item.cls = ItemClass::ReferenceFrame;
      item.what = "reference frame";
      item.kind = kReferenceFrame;
      item.name = item.drafted = FrameName(references);
      item.key = item.name;
      for (const DatumReference& reference : references) {
        for (const Item& datum : datums_) {
          if (datum.key != reference.letter) continue;
          for (const auto& feature : datum.features) item.features.push_back(feature);
          if (datum.features.empty()) {
            // A datum set up by targets: the frame reaches the targets' geometry.
            std::vector<TopoDS_Shape> targets;
            for (const Item& target : targets_)
              if (target.key.rfind(reference.letter, 0) == 0 && !target.features.empty())
                for (const TopoDS_Shape& shape : target.features.front()) AddUnique(targets, shape);
            if (!targets.empty()) item.features.push_back(std::move(targets));
          }
        }
      }
      frames_.push_back(std::move(item));
    }
  }

  // ---- Graphic annotations -----------------------------------------------------------------------------

  void Texts() {
    std::set<int> semantic;
    for (const Semantic& entity : semantic_) semantic.insert(model_.Number(entity.entity));
    for (const char* type : {"DATUM_FEATURE", "DATUM", "PLACED_DATUM_TARGET_FEATURE", "DATUM_TARGET"})
      for (int number : model_.text->OfType(type)) semantic.insert(number);
    // Which items each callout presents: DRAUGHTING_MODEL_ITEM_ASSOCIATION(name, …, definition, model, item).
    std::map<int, std::vector<int>> presents;
    for (int association : model_.text->OfType("DRAUGHTING_MODEL_ITEM_ASSOCIATION")) {
      const auto parameters = model_.text->Parameters(association, "DRAUGHTING_MODEL_ITEM_ASSOCIATION");
      if (parameters.size() < 5) continue;
      const auto definition = FileText::References(parameters[2]);
      for (int callout : FileText::References(parameters[4]))
        presents[callout].insert(presents[callout].end(), definition.begin(), definition.end());
    }
    std::map<int, std::string> names;  // CHARACTERIZED_ITEM_WITHIN_REPRESENTATION('Text.1', '', callout, …)
    for (int characterized : model_.text->OfType("CHARACTERIZED_ITEM_WITHIN_REPRESENTATION")) {
      const auto parameters =
          model_.text->Parameters(characterized, "CHARACTERIZED_ITEM_WITHIN_REPRESENTATION");
      if (parameters.size() < 3) continue;
      for (int callout : FileText::References(parameters[2])) names[callout] = Unquote(parameters[0]);
    }
    for (int callout : model_.text->OfType("DRAUGHTING_CALLOUT")) {
      bool owned = false;
      for (int definition : presents[callout]) owned = owned || semantic.count(definition) > 0;
      if (owned) continue;
      Item item;
      item.cls = ItemClass::Text;
      item.what = "graphic annotation";
      item.kind = kText;
      item.entity = callout;
      const auto own = model_.text->Parameters(callout, "DRAUGHTING_CALLOUT");
      item.entityName = names.count(callout) ? names[callout] : own.empty() ? "" : Unquote(own[0]);
      item.name = item.drafted = item.entityName.empty() ? "note" : item.entityName;
      item.key = "#" + std::to_string(callout);
      std::vector<TopoDS_Shape> faces;
      for (int definition : presents[callout]) {
        FeatureFacesFromText(definition, faces);
        // A property of a shape aspect: PROPERTY_DEFINITION(name, description, shape aspect).
        const auto property = model_.text->Parameters(definition, "PROPERTY_DEFINITION");
        if (property.size() >= 3)
          for (int aspect : FileText::References(property[2])) FeatureFacesFromText(aspect, faces);
      }
      if (!faces.empty()) item.features.push_back(std::move(faces));
      item.note = "graphic only";
      texts_.push_back(std::move(item));
    }
  }

  Model& model_;
  Handle(XCAFDoc_DimTolTool) tool_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  std::vector<Semantic> semantic_;
  std::vector<Item> datums_, targets_, frames_, dimensions_, tolerances_, texts_;
};

}  // namespace

std::vector<Item> CollectItems(Model& model) {
  return Collector(model).Collect();
}

}  // namespace qelstep::detail
