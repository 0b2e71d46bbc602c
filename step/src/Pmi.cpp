// The PMI items of a model, read from the entities OpenCASCADE parsed: the unit the file gives PMI
// lengths in, what the families share (values, counts, geometry), XDE's labels of each item (for export),
// and the order items are listed in. The families are PmiTolerances, PmiDimensions, PmiDatums and
// PmiPresentations.
#include "Pmi.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepTools.hxx>
#include <StepBasic_MeasureWithUnit.hxx>
#include <StepDimTol_GeometricTolerance.hxx>
#include <StepRepr_ContinuosShapeAspect.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_ShapeAspect.hxx>
#include <StepShape_DimensionalCharacteristicRepresentation.hxx>
#include <StepShape_DimensionalLocation.hxx>
#include <StepShape_DimensionalSize.hxx>
#include <StepShape_HArray1OfShapeDimensionRepresentationItem.hxx>
#include <StepShape_ShapeDimensionRepresentation.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Tool.hxx>
#include <TopoDS.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GeomTolerance.hxx>
#include <gp_Lin.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cmath>

#include "Names.h"
#include "Renames.h"

namespace qelstep::detail {

// The entry is the label's path of tags, such as 0:1:4:9, and serves as the key of dimension and
// tolerance items.
std::string Entry(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

Collector::Collector(Model& model)
    : model_(model),
      entities_(model),
      tool_(XCAFDoc_DocumentTool::DimTolTool(model.doc->Main())),
      shapes_(XCAFDoc_DocumentTool::ShapeTool(model.doc->Main())) {}

std::vector<Item> Collector::Collect() {
  Units();
  XdeLabels();
  IndexPresentations();
  Datums();
  Tolerances();
  Dimensions();
  ReferenceFrames();
  Presentations();
  std::vector<Item> items;
  for (auto* group : {&datums_, &targets_, &frames_, &dimensions_, &tolerances_, &texts_})
    for (Item& item : *group) {
      if (item.name.empty()) item.name = item.drafted;
      if (const std::optional<std::string> exported = ExportedName(model_, item)) item.name = *exported;
      items.push_back(std::move(item));
    }
  return items;
}

// ---- The PMI's unit and values -------------------------------------------------------------------------

// The length unit most of the semantic values are given in (the first seen of those on a tie).
void Collector::Units() {
  std::vector<std::pair<std::string, double>> seen;
  std::map<std::string, int> counts;
  auto count = [&](const Handle(Standard_Transient) & entity) {
    const std::optional<Measure> measure = MeasureOf(entity);
    if (!measure || measure->kind != Measure::Kind::Length || measure->unit.empty()) return;
    if (counts[measure->unit]++ == 0) seen.emplace_back(measure->unit, measure->scale);
  };
  const Handle(StepData_StepModel)& step = model_.step;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    if (const auto tolerance = Handle(StepDimTol_GeometricTolerance)::DownCast(entity); !tolerance.IsNull())
      count(tolerance->Magnitude());
    if (const auto value = Handle(StepShape_DimensionalCharacteristicRepresentation)::DownCast(entity);
        !value.IsNull() && !value->Representation().IsNull()) {
      const Handle(StepShape_ShapeDimensionRepresentation) representation = value->Representation();
      if (const auto items = representation->ItemsAP242(); !items.IsNull())
        for (int k = items->Lower(); k <= items->Upper(); ++k) count(items->Value(k).Value());
      else if (!representation->Items().IsNull())
        for (int k = 1; k <= representation->NbItems(); ++k) count(representation->ItemsValue(k));
    }
  }
  int best = 0;
  for (const auto& [unit, scale] : seen)
    if (counts[unit] > best) {
      best = counts[unit];
      model_.pmiUnit = unit;
      unitScale_ = scale;
    }
}

std::string Collector::Value(const Measure& measure, int digits) const {
  double value = measure.value;
  bool converted = false;
  if (measure.kind == Measure::Kind::Length && !measure.unit.empty() && measure.unit != model_.pmiUnit &&
      unitScale_ > 0) {
    value = value * measure.scale / unitScale_;
    converted = true;
  }
  if (measure.kind == Measure::Kind::Angle && measure.scale != 1) {
    value *= measure.scale;
    converted = true;
  }
  // The digits the file asks for ("NR2 1.3": 0.500; 0.254 at two digits is the 0.25 drawn), else as many
  // as the value has; digits in another unit say nothing of the converted value.
  std::string text = !converted && measure.decimals >= 0 && measure.decimals <= 12
                         ? Fixed(value, measure.decimals)
                         : Decimal(value);
  if (digits > DigitsOf(text)) text = Fixed(value, digits);
  return measure.kind == Measure::Kind::Length && model_.pmiUnit == "inch" ? InchNumber(text) : text;
}

// ---- Counts and geometry -------------------------------------------------------------------------------

namespace {

// Where a face of a cylinder lies along the axis `axis`: the interval its parameters cover.
std::pair<double, double> AlongAxis(const TopoDS_Face& face, const BRepAdaptor_Surface& surface,
                                    const gp_Ax1& axis) {
  double u1 = 0, u2 = 0, v1 = 0, v2 = 0;
  BRepTools::UVBounds(face, u1, u2, v1, v2);
  auto at = [&](double v) {
    return gp_Vec(axis.Location(), surface.Value(u1, v)).Dot(gp_Vec(axis.Direction()));
  };
  return std::minmax(at(v1), at(v2));
}

// How many separate features of size the faces are: the faces of one cylinder (same axis and radius, side
// by side or overlapping along the axis) or of one sphere (same centre and radius) are one feature; two
// bores of one axis and diameter apart from each other are two. 1 when the faces are of another kind.
std::size_t FeaturesOfSize(const std::vector<TopoDS_Shape>& shapes) {
  struct Feature {
    GeomAbs_SurfaceType type;
    gp_Ax1 axis;
    double radius;
    double from, to;  // along the axis, for a cylinder
  };
  std::vector<Feature> features;
  for (const TopoDS_Shape& shape : shapes) {
    if (shape.ShapeType() != TopAbs_FACE) return 1;
    const TopoDS_Face& face = TopoDS::Face(shape);
    const BRepAdaptor_Surface surface(face, false);
    Feature own{surface.GetType(), {}, 0, 0, 0};
    if (own.type == GeomAbs_Cylinder) {
      own.axis = surface.Cylinder().Axis();
      own.radius = surface.Cylinder().Radius();
    } else if (own.type == GeomAbs_Sphere) {
      own.axis = gp_Ax1(surface.Sphere().Location(), gp::DZ());
      own.radius = surface.Sphere().Radius();
    } else {
      return 1;
    }
    const double tolerance = 1e-4 * std::max(1.0, own.radius);
    Feature* known = nullptr;
    for (Feature& other : features) {
      if (other.type != own.type || std::abs(other.radius - own.radius) > tolerance) continue;
      if (own.type == GeomAbs_Sphere) {
        if (other.axis.Location().Distance(own.axis.Location()) < tolerance) known = &other;
        continue;
      }
      if (!other.axis.IsParallel(own.axis, 1e-6) ||
          gp_Lin(other.axis).Distance(own.axis.Location()) >= tolerance)
        continue;
      const auto [from, to] = AlongAxis(face, surface, other.axis);
      if (from <= other.to + tolerance && to >= other.from - tolerance) {
        other.from = std::min(other.from, from);
        other.to = std::max(other.to, to);
        known = &other;
        break;
      }
    }
    if (known) continue;
    if (own.type == GeomAbs_Cylinder) std::tie(own.from, own.to) = AlongAxis(face, surface, own.axis);
    features.push_back(own);
  }
  return features.size();
}

}  // namespace

std::string Collector::CountOf(const Handle(Standard_Transient) & aspect) const {
  const auto shapeAspect = Handle(StepRepr_ShapeAspect)::DownCast(aspect);
  if (shapeAspect.IsNull() || aspect->IsKind(STANDARD_TYPE(StepRepr_ContinuosShapeAspect))) return "";
  const std::size_t components = entities_.Components(aspect).size();
  if (components < 2) return "";
  std::size_t count = 0;
  // A pattern: each of its components is one feature ("pattern of features" in the CAx-IF practices). A
  // composite group otherwise gathers the elements of one feature ("multiple elements": the two faces of a
  // slot, coplanar surfaces), counted by its features of size.
  if (Text(shapeAspect->Description()) == "pattern of features")
    count = components;
  else
    count = FeaturesOfSize(ShapesOf(aspect));
  return count > 1 ? std::to_string(count) + "X " : "";
}

std::vector<TopoDS_Shape> Collector::ShapesOf(const Handle(Standard_Transient) & aspect) const {
  std::vector<TopoDS_Shape> shapes;
  entities_.ShapesOf(aspect, shapes);
  return shapes;
}

void Collector::Own(const Handle(Standard_Transient) & entity) {
  if (!entity.IsNull()) owned_.insert(entity.get());
}

// ---- XDE's labels --------------------------------------------------------------------------------------

// XDE makes one label per dimension and tolerance it reads, in the order of their entities in the file;
// pairing them in that order, by kind and name, tells each label's entity. Datums and targets are found by
// their letter and number.
void Collector::XdeLabels() {
  struct Semantic {
    int number;
    bool tolerance;
    std::string name;
  };
  std::vector<Semantic> semantic;
  const Handle(StepData_StepModel)& step = model_.step;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    if (const auto tolerance = Handle(StepDimTol_GeometricTolerance)::DownCast(entity); !tolerance.IsNull())
      semantic.push_back({entities_.Number(entity), true, Text(tolerance->Name())});
    else if (const auto size = Handle(StepShape_DimensionalSize)::DownCast(entity); !size.IsNull())
      semantic.push_back({entities_.Number(entity), false, Text(size->Name())});
    else if (const auto location = Handle(StepShape_DimensionalLocation)::DownCast(entity);
             !location.IsNull())
      semantic.push_back({entities_.Number(entity), false, Text(location->Name())});
  }
  std::size_t next = 0;
  for (TDF_ChildIterator it(tool_->BaseLabel()); it.More(); it.Next()) {
    const TDF_Label label = it.Value();
    Handle(XCAFDoc_Dimension) dimension;
    Handle(XCAFDoc_GeomTolerance) tolerance;
    const bool isDimension = label.FindAttribute(XCAFDoc_Dimension::GetID(), dimension);
    const bool isTolerance = !isDimension && label.FindAttribute(XCAFDoc_GeomTolerance::GetID(), tolerance);
    if (isDimension &&
        (dimension->GetObject()->GetType() == XCAFDimTolObjects_DimensionType_DimensionPresentation ||
         dimension->GetObject()->GetType() == XCAFDimTolObjects_DimensionType_CommonLabel))
      continue;  // a presentation XDE made a label of; the callouts are read from the entities
    if (!isDimension && !isTolerance) continue;
    const std::string name = isDimension ? Text(dimension->GetObject()->GetSemanticName())
                                         : Text(tolerance->GetObject()->GetSemanticName());
    for (std::size_t j = next; j < semantic.size(); ++j) {
      if (semantic[j].tolerance == isTolerance && semantic[j].name == name) {
        labels_[semantic[j].number] = label;
        next = j + 1;
        break;
      }
    }
  }
  TDF_LabelSequence datums;
  tool_->GetDatumLabels(datums);
  for (const TDF_Label& label : datums) {
    Handle(XCAFDoc_Datum) datum;
    if (!label.FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
    const Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
    std::string key = Text(object->GetName());
    if (object->IsDatumTarget()) key += std::to_string(object->GetDatumTargetNumber());
    datumLabels_[key].push_back(label);
  }
}

// ---- Files our own export wrote --------------------------------------------------------------------------

std::optional<std::string> ExportedName(const Model& model, const Item& item) {
  return RenamedName(*model.records, model.renamed, item.entities.empty() ? item.entity : item.entities.front());
}

std::vector<Item> CollectItems(Model& model) {
  // The collector lives only for this call. The items are moved out of it and refer to nothing in
  // it, though their labels still belong to the model's XDE document.
  return Collector(model).Collect();
}

}  // namespace qelstep::detail
