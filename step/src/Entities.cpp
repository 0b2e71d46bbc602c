// The PMI entities of a model as OpenCASCADE's reader parsed them (see Entities.h).
#include "Entities.h"

#include <Interface_EntityIterator.hxx>
#include <StepAP242_GeometricItemSpecificUsage.hxx>
#include <StepAP242_ItemIdentifiedRepresentationUsage.hxx>
#include <StepBasic_ConversionBasedUnit.hxx>
#include <StepBasic_MeasureValueMember.hxx>
#include <StepBasic_MeasureWithUnit.hxx>
#include <StepBasic_NamedUnit.hxx>
#include <StepBasic_SiUnit.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_UndefinedEntity.hxx>
#include <StepDimTol_Datum.hxx>
#include <StepDimTol_DatumTarget.hxx>
#include <StepRepr_MeasureRepresentationItem.hxx>
#include <StepRepr_ReprItemAndMeasureWithUnit.hxx>
#include <StepRepr_ReprItemAndMeasureWithUnitAndQRI.hxx>
#include <StepRepr_ShapeAspectRelationship.hxx>
#include <StepShape_DimensionalLocation.hxx>
#include <StepShape_HArray1OfValueQualifier.hxx>
#include <StepShape_MeasureRepresentationItemAndQualifiedRepresentationItem.hxx>
#include <StepShape_PrecisionQualifier.hxx>
#include <StepShape_QualifiedRepresentationItem.hxx>
#include <StepShape_ValueFormatTypeQualifier.hxx>
#include <StepShape_ValueQualifier.hxx>
#include <TCollection_HAsciiString.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <cmath>

#include "StepStrings.h"

namespace qelstep::detail {

// A null handle and an empty string both come back as "", so callers cannot tell them apart.
std::string Text(const Handle(TCollection_HAsciiString) & text) {
  return text.IsNull() ? std::string() : std::string(text->ToCString());
}

// IsSame ignores orientation, so a face met once forward and once reversed is kept once, as first
// met. Null shapes are dropped here, which lets AddShapes pass on lookups without testing them.
void AddUnique(std::vector<TopoDS_Shape>& shapes, const TopoDS_Shape& shape) {
  if (shape.IsNull()) return;
  for (const TopoDS_Shape& known : shapes)
    if (known.IsSame(shape)) return;
  shapes.push_back(shape);
}

// ---- Records as the file writes them ------------------------------------------------------------------

const Parameter* Record::At(int n) const {
  // STEP parameters are counted from 1 here: n = 1 gives index 0, and 0 or anything past Count()
  // gives null. The pointer is into this Record and must not outlive it.
  return n < 1 || n > Count() ? nullptr : &member_.parameters[static_cast<std::size_t>(n - 1)];
}

// Only a parameter that is itself a reference counts; a list holding a single reference gives a
// null handle. Use Entities for lists.
Handle(Standard_Transient) Record::Entity(int n) const {
  const Parameter* parameter = At(n);
  if (!parameter || parameter->kind != Parameter::Kind::Reference) return {};
  return model_->Entity(parameter->number);
}

namespace {
// Walks depth first, so ((#1,#2),#3) gives 1, 2, 3 in written order, repeats included.
void Flatten(const Parameter& parameter, std::vector<int>& numbers) {
  if (parameter.kind == Parameter::Kind::Reference) numbers.push_back(parameter.number);
  if (parameter.kind == Parameter::Kind::List || parameter.kind == Parameter::Kind::Typed)
    for (const Parameter& item : parameter.items) Flatten(item, numbers);
}
}  // namespace

// References without an entity in the model are left out, so an index in the result need not match
// the position in the list.
std::vector<Handle(Standard_Transient)> Record::Entities(int n) const {
  std::vector<Handle(Standard_Transient)> entities;
  const Parameter* parameter = At(n);
  if (!parameter) return entities;
  std::vector<int> numbers;
  Flatten(*parameter, numbers);
  for (int number : numbers)
    if (Handle(Standard_Transient) entity = model_->Entity(number); !entity.IsNull())
      entities.push_back(std::move(entity));
  return entities;
}

// Reads the parameter's span of the file text. A string is decoded, .MILLI. becomes MILLI, and
// other plain tokens come back as written. The size test keeps a single "." from serving as both
// opening and closing dot.
std::string Record::TextOf(const Parameter& parameter) const {
  const std::string_view text =
      model_->records->Text().substr(parameter.begin, parameter.end - parameter.begin);
  if (parameter.kind == Parameter::Kind::String) return DecodeStepString(text);
  if (parameter.kind != Parameter::Kind::Other) return {};
  if (text.size() >= 2 && text.front() == '.' && text.back() == '.')
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::string Record::Text(int n) const {
  const Parameter* parameter = At(n);
  return parameter ? TextOf(*parameter) : std::string();
}

// Unlike Entities, this keeps one result per list item: an item that is a reference or a list
// gives "", so positions still match the file.
std::vector<std::string> Record::Texts(int n) const {
  std::vector<std::string> texts;
  const Parameter* parameter = At(n);
  if (!parameter || parameter->kind != Parameter::Kind::List) return texts;
  for (const Parameter& item : parameter->items) texts.push_back(TextOf(item));
  return texts;
}

const FileRecord* Entities::FileRecordOf(const Handle(Standard_Transient) & entity) const {
  return entity.IsNull() ? nullptr : model.records->Find(Number(entity));
}

// HasType turns away records without the part before Members splits the record into its
// parameters. The name must match exactly; a subtype's name does not count. The Record returned
// points to the model, which has to outlive it.
std::optional<Record> Entities::RecordOf(const Handle(Standard_Transient) & entity,
                                         std::string_view type) const {
  const FileRecord* record = FileRecordOf(entity);
  if (!record || !model.records->HasType(*record, type)) return std::nullopt;
  std::vector<Member> members = model.records->Members(*record);
  for (Member& member : members)
    if (member.type == type) return Record(model, std::move(member));
  return std::nullopt;
}

// The span owns nothing, so it must not be used after the model's records are gone. A null entity,
// or one without a record, gives an empty span.
std::span<const std::string_view> Entities::RecordTypes(const Handle(Standard_Transient) & entity) const {
  const FileRecord* record = FileRecordOf(entity);
  if (!record) return {};
  return model.records->Types(*record);
}

bool Entities::IsUndefined(const Handle(Standard_Transient) & entity) {
  return !entity.IsNull() && entity->IsKind(STANDARD_TYPE(StepData_UndefinedEntity));
}

// ---- The graph -----------------------------------------------------------------------------------------

namespace {
// The graph has to be computed before it is asked for. The reference returned belongs to the
// session, and Entities keeps it, so the session must live as long as the Entities object.
const Interface_Graph& GraphOf(const Model& model) {
  model.session->ComputeGraph();
  return model.session->Graph();
}
}  // namespace

Entities::Entities(const Model& read) : model(read), graph_(GraphOf(read)) {}

std::vector<Handle(Standard_Transient)> Entities::Sharing(const Handle(Standard_Transient) & entity) const {
  std::vector<Handle(Standard_Transient)> sharing;
  if (entity.IsNull()) return sharing;
  for (Interface_EntityIterator it = graph_.Sharings(entity); it.More(); it.Next())
    sharing.push_back(it.Value());
  // Sorting by file number makes the result independent of the order the graph iterates in:
  // referrers #120 and #55 come out as #55, #120. SharingOf, Components and AddShapes inherit this
  // order.
  std::sort(sharing.begin(), sharing.end(),
            [&](const auto& a, const auto& b) { return Number(a) < Number(b); });
  return sharing;
}

// ---- Measures and units --------------------------------------------------------------------------------

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first qualifier that gives an answer wins. A format that is not NR2 or has no point is
// passed over, but an NR2 format with no number after its point, such as "NR2 1.", ends the search
// with -1.
int DecimalsOf(const Handle(StepShape_HArray1OfValueQualifier) & qualifiers) {
  if (qualifiers.IsNull()) return -1;
  for (int i = qualifiers->Lower(); i <= qualifiers->Upper(); ++i) {
    const StepShape_ValueQualifier& qualifier = qualifiers->Value(i);
    if (const auto format = qualifier.ValueFormatTypeQualifier(); !format.IsNull()) {
      // "NR2 1.3": one digit before the point, three after (ISO 6093 numeric form NR2).
      const std::string text = Text(format->FormatType());
      const std::size_t point = text.rfind('.');
      if (text.rfind("NR2", 0) == 0 && point != std::string::npos) {
        try {
          return std::stoi(text.substr(point + 1));
        } catch (const std::exception&) {
          return -1;
        }
      }
    }
    if (const auto precision = qualifier.PrecisionQualifier(); !precision.IsNull())
      return precision->PrecisionValue();
  }
  return -1;
}

}  // namespace

// The scale multiplies a value into millimetres or degrees: 0.5 m gives 0.5 * 1000 = 500, and 1
// rad about 57.296. A null or unknown unit fails both casts and gives "" with scale 1.
std::pair<std::string, double> Entities::UnitOf(const Handle(Standard_Transient) & unit,
                                                Measure::Kind kind) const {
  if (const auto si = Handle(StepBasic_SiUnit)::DownCast(unit); !si.IsNull()) {
    if (si->Name() == StepBasic_sunRadian) return {"rad", 180.0 / M_PI};
    if (si->Name() != StepBasic_sunMetre) return {"", 1};
    if (!si->HasPrefix()) return {"m", 1000};
    switch (si->Prefix()) {
      case StepBasic_spMilli:
        return {"mm", 1};
      case StepBasic_spCenti:
        return {"cm", 10};
      case StepBasic_spDeci:
        return {"dm", 100};
      case StepBasic_spMicro:
        return {"µm", 0.001};
      case StepBasic_spKilo:
        return {"km", 1e6};
      default:
        return {"m", 1000};
    }
  }
  if (const auto converted = Handle(StepBasic_ConversionBasedUnit)::DownCast(unit); !converted.IsNull()) {
    const std::string name = Lower(Text(converted->Name()));
    double scale = 1;
    // The factor has a unit of its own, so its scale is found by recursion: an inch given as 2.54
    // cm yields 2.54 * 10 = 25.4, and a foot given as 12 such inches 12 * 25.4 = 304.8. Without a
    // factor the scale stays 1.
    if (const Handle(StepBasic_MeasureWithUnit) factor = converted->ConversionFactor(); !factor.IsNull()) {
      const auto base = UnitOf(factor->UnitComponent().Value(), kind);
      scale = factor->ValueComponent() * base.second;
    }
    if (name == "inch" || name == "in") return {"inch", scale};
    if (name == "foot" || name == "ft") return {"ft", scale};
    if (name == "millimetre" || name == "millimeter" || name == "mm") return {"mm", scale};
    // For an angle the scale is exactly 1, whatever the file's factor. A factor rounded to 0.0175
    // rad would otherwise give about 1.0027 and shift every angle.
    if (name == "degree" || name == "deg") return {"°", kind == Measure::Kind::Angle ? 1.0 : scale};
    return {name, scale};
  }
  return {"", 1};
}

std::optional<Measure> Entities::MeasureOf(const Handle(Standard_Transient) & entity) const {
  Handle(StepBasic_MeasureWithUnit) measure = Handle(StepBasic_MeasureWithUnit)::DownCast(entity);
  Handle(StepShape_HArray1OfValueQualifier) qualifiers;
  if (const auto item = Handle(StepRepr_ReprItemAndMeasureWithUnit)::DownCast(entity); !item.IsNull())
    measure = item->GetMeasureWithUnit();
  // This form supplies only the qualifiers; its measure comes from the cast above, so both steps
  // are needed.
  if (const auto item = Handle(StepRepr_ReprItemAndMeasureWithUnitAndQRI)::DownCast(entity); !item.IsNull())
    if (!item->GetQualifiedRepresentationItem().IsNull())
      qualifiers = item->GetQualifiedRepresentationItem()->Qualifiers();
  if (const auto item = Handle(StepRepr_MeasureRepresentationItem)::DownCast(entity); !item.IsNull())
    measure = item->Measure();
  if (const auto item =
          Handle(StepShape_MeasureRepresentationItemAndQualifiedRepresentationItem)::DownCast(entity);
      !item.IsNull()) {
    measure = item->Measure();
    qualifiers = item->Qualifiers();
  }
  if (measure.IsNull()) return std::nullopt;
  Measure result;
  result.value = measure->ValueComponent();
  result.decimals = DecimalsOf(qualifiers);
  // The kind is read from two places, as either may be missing: the type name written with the
  // value, such as POSITIVE_LENGTH_MEASURE, and the class of the unit. Length is tested first;
  // with neither clue the kind stays Other.
  const std::string member =
      measure->ValueComponentMember().IsNull() ? "" : measure->ValueComponentMember()->Name();
  const Handle(Standard_Transient) unit = measure->UnitComponent().Value();
  const std::string unitType = unit.IsNull() ? "" : unit->DynamicType()->Name();
  if (member.find("LENGTH") != std::string::npos || unitType.find("LengthUnit") != std::string::npos)
    result.kind = Measure::Kind::Length;
  else if (member.find("PLANE_ANGLE") != std::string::npos ||
           unitType.find("PlaneAngleUnit") != std::string::npos)
    result.kind = Measure::Kind::Angle;
  // The kind must be settled before this call, because UnitOf treats degrees differently for an
  // angle.
  std::tie(result.unit, result.scale) = UnitOf(unit, result.kind);
  return result;
}

// ---- Shape aspects and their shapes --------------------------------------------------------------------

std::vector<Handle(Standard_Transient)> Entities::Components(const Handle(Standard_Transient) &
                                                             aspect) const {
  std::vector<Handle(Standard_Transient)> components;
  // Relationships refer to the aspect from either end; only those where it is the relating side
  // lead to its parts. One level is returned, and AddShapes does the descent.
  for (const auto& relation : SharingOf<StepRepr_ShapeAspectRelationship>(aspect)) {
    // A dimensional location relates its two ends; neither is part of the other.
    if (relation->RelatingShapeAspect() != aspect ||
        relation->IsKind(STANDARD_TYPE(StepShape_DimensionalLocation)))
      continue;
    const Handle(StepRepr_ShapeAspect) related = relation->RelatedShapeAspect();
    // If datums and targets were returned here, AddShapes would add their faces to those of the
    // feature.
    if (related.IsNull() || related->IsKind(STANDARD_TYPE(StepDimTol_Datum)) ||
        related->IsKind(STANDARD_TYPE(StepDimTol_DatumTarget)))
      continue;
    components.push_back(related);
  }
  return components;
}

void Entities::ShapesOf(const Handle(Standard_Transient) & aspect, std::vector<TopoDS_Shape>& shapes) const {
  // The set is new for each call, but shapes is not cleared: calls for several aspects can collect
  // into one list without duplicates.
  std::set<const Standard_Transient*> seen;
  AddShapes(aspect, shapes, seen);
}

void Entities::AddShapes(const Handle(Standard_Transient) & aspect, std::vector<TopoDS_Shape>& shapes,
                         std::set<const Standard_Transient*>& seen) const {
  // Each aspect is entered once per call, which ends the recursion when relationships form a loop
  // and avoids repeated work when two parents share a component.
  if (aspect.IsNull() || !seen.insert(aspect.get()).second) return;
  for (const auto& usage : SharingOf<StepAP242_ItemIdentifiedRepresentationUsage>(aspect)) {
    // A usage can refer to the aspect through another attribute; only one that defines it names
    // its geometry.
    if (usage->Definition().Value() != aspect) continue;
    std::vector<Handle(Standard_Transient)> items;
    if (!usage->IdentifiedItem().IsNull())
      for (int i = 1; i <= usage->NbIdentifiedItem(); ++i)
        if (!usage->IdentifiedItemValue(i).IsNull()) items.push_back(usage->IdentifiedItemValue(i));
    if (items.empty()) {
      // A set of items (SET_REPRESENTATION_ITEM((…))), which the typed reader drops.
      const char* type = usage->IsKind(STANDARD_TYPE(StepAP242_GeometricItemSpecificUsage))
                             ? "GEOMETRIC_ITEM_SPECIFIC_USAGE"
                             : "ITEM_IDENTIFIED_REPRESENTATION_USAGE";
      // The identified item is the fifth parameter of both usage types, after name, description,
      // definition and used representation. Entities flattens the set into its members.
      if (const std::optional<Record> record = RecordOf(usage, type))
        for (const Handle(Standard_Transient) & item : record->Entities(5)) items.push_back(item);
    }
    for (const Handle(Standard_Transient) & item : items) AddUnique(shapes, model.ShapeOf(Number(item)));
  }
  for (const Handle(Standard_Transient) & component : Components(aspect)) AddShapes(component, shapes, seen);
}

}  // namespace qelstep::detail
