// Dimensions: value, tolerance or limits, fit, count and the marks of their 'dimensional note's, read
// from the dimension entities and their representations, each value in its own unit.
#include <StepRepr_CompoundRepresentationItem.hxx>
#include <StepRepr_DescriptiveRepresentationItem.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepRepr_ShapeAspect.hxx>
#include <StepShape_AngularLocation.hxx>
#include <StepShape_AngularSize.hxx>
#include <StepShape_DimensionalCharacteristicRepresentation.hxx>
#include <StepShape_DimensionalLocation.hxx>
#include <StepShape_DimensionalSize.hxx>
#include <StepShape_DirectedDimensionalLocation.hxx>
#include <StepShape_HArray1OfShapeDimensionRepresentationItem.hxx>
#include <StepShape_LimitsAndFits.hxx>
#include <StepShape_PlusMinusTolerance.hxx>
#include <StepShape_ShapeDimensionRepresentation.hxx>
#include <StepShape_ToleranceValue.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>

#include "Mapping.h"
#include "Names.h"
#include "Pmi.h"

namespace qelstep::detail {

namespace {

// The items of a dimension's value representation, whichever list the reader filled.
std::vector<Handle(StepRepr_RepresentationItem)> ValueItems(
    const Handle(StepShape_ShapeDimensionRepresentation) & r) {
  std::vector<Handle(StepRepr_RepresentationItem)> items;
  if (r.IsNull()) return items;
  if (const auto ap242 = r->ItemsAP242(); !ap242.IsNull()) {
    for (int i = ap242->Lower(); i <= ap242->Upper(); ++i)
      if (auto item = Handle(StepRepr_RepresentationItem)::DownCast(ap242->Value(i).Value()); !item.IsNull())
        items.push_back(item);
  } else if (!r->Items().IsNull()) {
    for (int i = 1; i <= r->NbItems(); ++i) items.push_back(r->ItemsValue(i));
  }
  return items;
}

void Notes(const Entities& entities, const Handle(Standard_Transient) & item,
           std::vector<std::string>& notes) {
  if (const auto text = Handle(StepRepr_DescriptiveRepresentationItem)::DownCast(item); !text.IsNull()) {
    if (Text(text->Name()) == "dimensional note") notes.push_back(Text(text->Description()));
  } else if (const auto compound = Handle(StepRepr_CompoundRepresentationItem)::DownCast(item);
             !compound.IsNull()) {
    std::vector<Handle(Standard_Transient)> elements;
    if (!compound->ItemElement().IsNull())
      for (int i = 1; i <= compound->NbItemElement(); ++i)
        if (!compound->ItemElementValue(i).IsNull()) elements.push_back(compound->ItemElementValue(i));
    // Its elements as a typed set (SET_REPRESENTATION_ITEM((…))), which the typed reader drops.
    if (elements.empty())
      if (const auto raw = entities.RawRecord(entities.Number(compound), "COMPOUND_REPRESENTATION_ITEM"))
        for (const Handle(Standard_Transient) & element : raw->Entities(2))
          elements.push_back(entities.Typed(element));
    for (const Handle(Standard_Transient) & element : elements) Notes(entities, element, notes);
  }
}

// A number's text without its sign.
std::string Magnitude(const std::string& number) {
  return number.rfind('-', 0) == 0 ? number.substr(1) : number;
}

}  // namespace

// Limits, the upper one first: both with the same digits (ASME Y14.5 2.3.1(c), 2.3.2(c)).
std::string Collector::Limits(const Measure& upper, const Measure& lower, const std::string& unit) const {
  const int digits = std::max(DigitsOf(Value(upper)), DigitsOf(Value(lower)));
  return Value(upper, digits) + unit + "/" + Value(lower, digits) + unit;
}

// A value and its tolerance as ASME Y14.5 (2.3.1, 2.3.2) writes them: equal deviations "35 ±0.2"; unequal
// ones with the same digits, "+0.05/-0.10"; in millimetres a zero deviation a bare "0" ("35 +0.2/0"), in
// inches signed and with the other's digits ("+.005/-.000"), and the value with as many digits as its
// tolerance (".500 ±.008", "12.00 ±.01").
std::string Collector::Deviations(const Measure& nominal, const Measure& upper, const Measure& lower,
                                  const std::string& unit, bool angular) const {
  const bool inch = !angular && model_.pmiUnit == "inch";
  const bool equal = upper.value == -lower.value;
  int digits = 0;
  for (const Measure* deviation : {&upper, &lower})
    if (deviation->value != 0) digits = std::max(digits, DigitsOf(Value(*deviation)));
  const int own = inch ? std::max(digits, DigitsOf(Value(nominal))) : -1;
  if (inch) digits = own;
  const std::string value = Value(nominal, own) + unit;
  if (equal) return value + " ±" + Magnitude(Value(upper, digits)) + unit;
  auto deviation = [&](const Measure& measure, bool negative) {
    if (measure.value == 0 && !inch) return "0" + unit;
    return (negative ? "-" : "+") + Magnitude(Value(measure, digits)) + unit;
  };
  return value + " " + deviation(upper, upper.value < 0) + "/" + deviation(lower, lower.value <= 0);
}

void Collector::Dimensions() {
  const Handle(StepData_StepModel)& step = model_.step;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    const auto size = Handle(StepShape_DimensionalSize)::DownCast(entity);
    const auto location = Handle(StepShape_DimensionalLocation)::DownCast(entity);
    if (size.IsNull() && location.IsNull()) continue;
    const bool angular = entity->IsKind(STANDARD_TYPE(StepShape_AngularSize)) ||
                         entity->IsKind(STANDARD_TYPE(StepShape_AngularLocation));
    Item item;
    item.cls = ItemClass::Dimension;
    item.what = "dimension";
    item.kind = kDimension;
    item.entity = entities_.Number(entity);
    item.entities.push_back(item.entity);
    item.entityName = Text(size.IsNull() ? location->Name() : size->Name());
    Own(entity);
    if (auto label = labels_.find(item.entity); label != labels_.end()) {
      item.labels.push_back(label->second);
      item.key = Entry(label->second);
    }
    if (!size.IsNull()) {
      if (std::vector<TopoDS_Shape> shapes = ShapesOf(size->AppliesTo()); !shapes.empty())
        item.features.push_back(std::move(shapes));
    } else {
      for (const Handle(StepRepr_ShapeAspect) & end :
           {location->RelatingShapeAspect(), location->RelatedShapeAspect()})
        if (std::vector<TopoDS_Shape> shapes = ShapesOf(end); !shapes.empty())
          item.features.push_back(std::move(shapes));
    }

    const DimensionRow* row = FindDimension(item.entityName, angular, !size.IsNull());
    if (!row) {
      item.dimensionType = kNoIcon;
      item.name = item.drafted = item.entityName;
      item.note = "a kind of dimension without an icon";
      dimensions_.push_back(std::move(item));
      continue;
    }
    item.dimensionType = row->code;
    if (row->code == kOrientedLinear && angular) item.dimensionType = kOrientedAngular;
    if (entity->IsKind(STANDARD_TYPE(StepShape_DirectedDimensionalLocation)))
      item.dimensionType = angular ? kOrientedAngular : kOrientedLinear;

    // The value: its representation's measures ('nominal value', or 'upper limit' and 'lower limit') and
    // notes.
    std::map<std::string, Measure> values;
    std::vector<std::string> notes;
    for (const auto& representation :
         entities_.SharingOf<StepShape_DimensionalCharacteristicRepresentation>(entity)) {
      if (representation->Dimension().Value() != entity) continue;
      for (const Handle(StepRepr_RepresentationItem) & value : ValueItems(representation->Representation())) {
        if (const std::optional<Measure> measure = MeasureOf(value))
          values.emplace(Text(value->Name()), *measure);
        Notes(entities_, value, notes);
      }
    }
    const std::string unit = row->unit;
    std::string text;
    if (values.count("upper limit") && values.count("lower limit")) {
      text = Limits(values.at("upper limit"), values.at("lower limit"), unit);
    } else if (values.count("nominal value")) {
      text = Value(values.at("nominal value")) + unit;
      for (const auto& tolerance : entities_.SharingOf<StepShape_PlusMinusTolerance>(entity)) {
        if (tolerance->TolerancedDimension().Value() != entity) continue;
        if (const auto bounds = tolerance->Range().ToleranceValue(); !bounds.IsNull()) {
          const std::optional<Measure> lower = MeasureOf(bounds->LowerBound());
          const std::optional<Measure> upper = MeasureOf(bounds->UpperBound());
          if (!lower || !upper) continue;
          text = Deviations(values.at("nominal value"), *upper, *lower, unit, angular);
        } else if (const auto fit = tolerance->Range().LimitsAndFits(); !fit.IsNull()) {
          // ISO 286: the fundamental deviation's letters and the grade ("G6"); whether it is a hole or a
          // shaft, which some writers put in the zone variance, is told by the letters' case already.
          const std::string zone = Text(fit->ZoneVariance());
          text += " " + Text(fit->FormVariance()) + (zone == "hole" || zone == "shaft" ? "" : zone) +
                  Text(fit->Grade());
        }
      }
    } else {
      item.name = item.drafted = row->stepName;
      item.note = "no value in the file";
      dimensions_.push_back(std::move(item));
      continue;
    }
    // Marks: those before the value, the value's own sign (Ø, R), those after it, and a frame around it.
    std::string before, after, open, close;
    for (const std::string& note : notes) {
      const MarkRow* mark = FindMark(kDimensionNotes, note);
      if (!mark) {
        after += " " + note;
        continue;
      }
      if (mark->place == Place::BeforeValue) before += mark->mark;
      if (mark->place == Place::AfterValue || mark->place == Place::AfterFrame)
        after += std::string(" ") + mark->mark;
      if (mark->place == Place::Around) {
        open = std::string(mark->mark).substr(0, 1);
        close = std::string(mark->mark).substr(1, 1);
      }
    }
    const std::string count = size.IsNull() ? "" : CountOf(size->AppliesTo());
    // A mark that is the value's own sign made more precise ("CR" for "R") takes its place.
    std::string prefix = row->prefix;
    if (!prefix.empty() && before.size() >= prefix.size() &&
        before.compare(before.size() - prefix.size(), prefix.size(), prefix) == 0)
      prefix.clear();
    item.drafted = count + open + before + prefix + text + close + after;
    dimensions_.push_back(std::move(item));
  }
}

}  // namespace qelstep::detail
