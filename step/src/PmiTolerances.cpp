// Geometric tolerances: the feature control frame as the file states it, from the tolerance entities and
// those around them (zones, datum systems, composite relationships), whatever combination of records a
// complex instance has.
#include <StepBasic_LengthMeasureWithUnit.hxx>
#include <StepDimTol_AngularityTolerance.hxx>
#include <StepDimTol_CircularRunoutTolerance.hxx>
#include <StepDimTol_CoaxialityTolerance.hxx>
#include <StepDimTol_ConcentricityTolerance.hxx>
#include <StepDimTol_CylindricityTolerance.hxx>
#include <StepDimTol_FlatnessTolerance.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthDatRef.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthDatRefAndGeoTolWthMaxTol.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthDatRefAndGeoTolWthMod.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthDatRefAndModGeoTolAndPosTol.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthDatRefAndUneqDisGeoTol.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthMaxTol.hxx>
#include <StepDimTol_GeoTolAndGeoTolWthMod.hxx>
#include <StepDimTol_GeometricToleranceRelationship.hxx>
#include <StepDimTol_GeometricToleranceWithDatumReference.hxx>
#include <StepDimTol_GeometricToleranceWithDefinedAreaUnit.hxx>
#include <StepDimTol_GeometricToleranceWithMaximumTolerance.hxx>
#include <StepDimTol_GeometricToleranceWithModifiers.hxx>
#include <StepDimTol_HArray1OfDatumReference.hxx>
#include <StepDimTol_HArray1OfDatumSystemOrReference.hxx>
#include <StepDimTol_HArray1OfGeometricToleranceModifier.hxx>
#include <StepDimTol_HArray1OfToleranceZoneTarget.hxx>
#include <StepDimTol_LineProfileTolerance.hxx>
#include <StepDimTol_ModifiedGeometricTolerance.hxx>
#include <StepDimTol_ParallelismTolerance.hxx>
#include <StepDimTol_PerpendicularityTolerance.hxx>
#include <StepDimTol_PositionTolerance.hxx>
#include <StepDimTol_ProjectedZoneDefinition.hxx>
#include <StepDimTol_RoundnessTolerance.hxx>
#include <StepDimTol_StraightnessTolerance.hxx>
#include <StepDimTol_SurfaceProfileTolerance.hxx>
#include <StepDimTol_SymmetryTolerance.hxx>
#include <StepDimTol_ToleranceZone.hxx>
#include <StepDimTol_ToleranceZoneForm.hxx>
#include <StepDimTol_TotalRunoutTolerance.hxx>
#include <StepDimTol_UnequallyDisposedGeometricTolerance.hxx>
#include <StepRepr_AllAroundShapeAspect.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>

#include "Mapping.h"
#include "Pmi.h"

namespace qelstep::detail {

namespace {

// What a tolerance entity says, gathered from its records.
struct Tolerance {
  // The raw instance, typed or undefined. Tolerances uses its address as the key that links
  // segments of a composite frame, so it must be the model's own handle and not a copy.
  Handle(Standard_Transient) entity;
  // Looked up with FindTolerance to get the symbol and icons. It stays empty when no known type
  // was recognised, and an item without a table row is listed as skipped.
  std::string stepType;  // "POSITION_TOLERANCE"
  std::string name;
  // May be null, in which case the drafted text has no value and the item gets a note instead.
  Handle(Standard_Transient) magnitude;
  Handle(Standard_Transient) aspect;                    // the toleranced shape aspect
  // Whether this is empty decides between the "with datums" and "without datums" kinds and icons,
  // independently of the text FrameText makes from it.
  std::vector<Handle(Standard_Transient)> frames;       // DATUM_SYSTEMs, or AP214 DATUM_REFERENCEs
  // Spelled as in the step column of kToleranceModifiers, since segment compares the two as
  // strings. Order and repeats have no effect on the text.
  std::vector<std::string> modifiers;                   // "MAXIMUM_MATERIAL_REQUIREMENT", …
  // The second size is only read for a RECTANGULAR area; a square one repeats the first.
  Handle(Standard_Transient) unitSize, secondUnitSize;  // a tolerance per unit length or area
  // Empty for a tolerance per unit length. With a value of 0.1 and a size of 25 the text is then
  // "0.1/25", against "0.1/25×25" for SQUARE and "0.1/Ø25" for CIRCULAR.
  std::string areaType;                                 // "SQUARE", "RECTANGULAR", "CIRCULAR"
  Handle(Standard_Transient) displacement;              // an unequally disposed zone
  Handle(Standard_Transient) maximum;                   // a maximum tolerance ("0.1 MAX")
};

// TypeName uses the enum value as an index here, so the order must not change:
// ANGULARITY_TOLERANCE is 0, POSITION_TOLERANCE is 9 and TOTAL_RUNOUT_TOLERANCE is 14.
const char* const kTypeNames[] = {
    "ANGULARITY_TOLERANCE",      "CIRCULAR_RUNOUT_TOLERANCE", "COAXIALITY_TOLERANCE",
    "CONCENTRICITY_TOLERANCE",   "CYLINDRICITY_TOLERANCE",    "FLATNESS_TOLERANCE",
    "LINE_PROFILE_TOLERANCE",    "PARALLELISM_TOLERANCE",     "PERPENDICULARITY_TOLERANCE",
    "POSITION_TOLERANCE",        "ROUNDNESS_TOLERANCE",       "STRAIGHTNESS_TOLERANCE",
    "SURFACE_PROFILE_TOLERANCE", "SYMMETRY_TOLERANCE",        "TOTAL_RUNOUT_TOLERANCE"};

// StepDimTol_GeometricToleranceType in the order of kTypeNames.
std::string TypeName(StepDimTol_GeometricToleranceType type) {
  // The cast to an unsigned type makes one comparison enough: a negative value would become a huge
  // index and fail the bound too.
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(kTypeNames) ? kTypeNames[index] : "";
}

// Covers the classes that stand for exactly one tolerance type. The combined GeoTolAnd… classes
// match no row and give "", and Typed then takes their type from the enum they carry.
std::string SimpleTypeName(const Handle(Standard_Transient) & entity) {
  const std::pair<const Handle(Standard_Type)&, const char*> types[] = {
      {STANDARD_TYPE(StepDimTol_AngularityTolerance), "ANGULARITY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_CircularRunoutTolerance), "CIRCULAR_RUNOUT_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_CoaxialityTolerance), "COAXIALITY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_ConcentricityTolerance), "CONCENTRICITY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_CylindricityTolerance), "CYLINDRICITY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_FlatnessTolerance), "FLATNESS_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_LineProfileTolerance), "LINE_PROFILE_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_ParallelismTolerance), "PARALLELISM_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_PerpendicularityTolerance), "PERPENDICULARITY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_PositionTolerance), "POSITION_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_RoundnessTolerance), "ROUNDNESS_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_StraightnessTolerance), "STRAIGHTNESS_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_SurfaceProfileTolerance), "SURFACE_PROFILE_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_SymmetryTolerance), "SYMMETRY_TOLERANCE"},
      {STANDARD_TYPE(StepDimTol_TotalRunoutTolerance), "TOTAL_RUNOUT_TOLERANCE"},
  };
  // IsKind also accepts derived classes, so if a row is ever added for a base class of another row
  // it has to come after it, as the first match wins.
  for (const auto& [type, name] : types)
    if (entity->IsKind(type)) return name;
  return "";
}

// Turns the typed reader's enum into the names the file itself uses, so that modifiers from Typed
// and from Undefined, which reads them as text, look the same to segment.
std::string ModifierName(StepDimTol_GeometricToleranceModifier modifier) {
  // Indexed by the enum value, so the order is that of StepDimTol_GeometricToleranceModifier:
  // ANY_CROSS_SECTION is 0 and MAXIMUM_MATERIAL_REQUIREMENT is 7.
  static const char* const names[] = {"ANY_CROSS_SECTION",
                                      "COMMON_ZONE",
                                      "EACH_RADIAL_ELEMENT",
                                      "FREE_STATE",
                                      "LEAST_MATERIAL_REQUIREMENT",
                                      "LINE_ELEMENT",
                                      "MAJOR_DIAMETER",
                                      "MAXIMUM_MATERIAL_REQUIREMENT",
                                      "MINOR_DIAMETER",
                                      "NOT_CONVEX",
                                      "PITCH_DIAMETER",
                                      "RECIPROCITY_REQUIREMENT",
                                      "SEPARATE_REQUIREMENT",
                                      "STATISTICAL_TOLERANCE",
                                      "TANGENT_PLANE"};
  const auto index = static_cast<std::size_t>(modifier);
  return index < std::size(names) ? names[index] : "";
}

// Accepts a null handle, so callers can pass the result of a DownCast or a getter without testing
// it. Names are appended, which lets several records of one instance contribute.
void AddModifiers(Tolerance& tolerance, const Handle(StepDimTol_GeometricToleranceWithModifiers) & with) {
  if (with.IsNull() || with->Modifiers().IsNull()) return;
  for (int i = 1; i <= with->NbModifiers(); ++i)
    tolerance.modifiers.push_back(ModifierName(with->ModifierValue(i)));
}

// Appends the datum systems or references of one record. Null is accepted and adds nothing, so
// Typed can call it for the entity itself and again for the part inside a combined class.
void AddFrames(Tolerance& tolerance, const Handle(StepDimTol_GeometricToleranceWithDatumReference) & with) {
  if (with.IsNull()) return;
  // The AP242 array takes precedence, and the AP214 one is looked at only when the first is
  // absent. An AP242 array that is present but empty therefore leaves the frames empty.
  if (const auto systems = with->DatumSystemAP242(); !systems.IsNull()) {
    // Each element is a select type, so Value() is applied twice: once for the array position,
    // once for the entity inside the select. Null entities are left out, so every handle this loop
    // adds to frames can be dereferenced.
    for (int i = systems->Lower(); i <= systems->Upper(); ++i)
      if (!systems->Value(i).Value().IsNull()) tolerance.frames.push_back(systems->Value(i).Value());
  } else if (const auto references = with->DatumSystem(); !references.IsNull()) {
    for (int i = references->Lower(); i <= references->Upper(); ++i)
      if (!references->Value(i).IsNull()) tolerance.frames.push_back(references->Value(i));
  }
}

// Translates the single limit condition of a modified tolerance into the modifier vocabulary, so
// that StepDimTol_MaximumMaterialCondition ends up as the same string ModifierName gives for the
// maximum material requirement, and one table of marks serves both.
std::string LimitName(StepDimTol_LimitCondition condition) {
  switch (condition) {
    case StepDimTol_MaximumMaterialCondition:
      return "MAXIMUM_MATERIAL_REQUIREMENT";
    case StepDimTol_LeastMaterialCondition:
      return "LEAST_MATERIAL_REQUIREMENT";
    // Also takes any value outside the enum, so the function has a name for every input.
    default:
      return "REGARDLESS_OF_FEATURE_SIZE";
  }
}

// A typed tolerance: the reader's class for its combination of records.
Tolerance Typed(const Entities& entities, const Handle(StepDimTol_GeometricTolerance) & typed) {
  // The blocks below are independent tests and not an else-if chain, because one instance can
  // match several of them. Later blocks overwrite stepType but append to frames and modifiers, so
  // a record must be unpacked in one place only or its entries would double.
  Tolerance tolerance;
  tolerance.entity = typed;
  tolerance.name = Text(typed->Name());
  tolerance.magnitude = typed->Magnitude();
  tolerance.aspect = typed->TolerancedShapeAspect().Value();
  // Empty for the combined classes; the matching block below fills it in.
  tolerance.stepType = SimpleTypeName(typed);
  // Works when the entity is itself a tolerance with datum references. The combined classes hold
  // that part as a member and do not inherit from it, so the cast gives null for them and nothing
  // is added twice.
  AddFrames(tolerance, Handle(StepDimTol_GeometricToleranceWithDatumReference)::DownCast(typed));
  AddModifiers(tolerance, Handle(StepDimTol_GeometricToleranceWithModifiers)::DownCast(typed));
  // The area class derives from the unit class, so a tolerance per area passes here for its first
  // size and then goes on to the next block for its shape and second size.
  if (const auto unit = Handle(StepDimTol_GeometricToleranceWithDefinedUnit)::DownCast(typed); !unit.IsNull())
    tolerance.unitSize = unit->UnitSize();
  if (const auto area = Handle(StepDimTol_GeometricToleranceWithDefinedAreaUnit)::DownCast(typed);
      !area.IsNull()) {
    // Whatever is neither circular nor rectangular is taken as SQUARE, so areaType is never empty
    // once this block is entered.
    tolerance.areaType = area->AreaType() == StepDimTol_Circular      ? "CIRCULAR"
                         : area->AreaType() == StepDimTol_Rectangular ? "RECTANGULAR"
                                                                      : "SQUARE";
    // The second size is optional in the file and is asked for only when the flag says it is set.
    if (area->HasSecondUnitSize()) tolerance.secondUnitSize = area->SecondUnitSize();
  }
  if (const auto max = Handle(StepDimTol_GeometricToleranceWithMaximumTolerance)::DownCast(typed);
      !max.IsNull())
    tolerance.maximum = max->MaximumUpperTolerance();
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthDatRef)::DownCast(typed); !c.IsNull()) {
    // Replaces the empty name from SimpleTypeName, since a combined instance tells its type only
    // through this enum.
    tolerance.stepType = TypeName(c->GetToleranceType());
    AddFrames(tolerance, c->GetGeometricToleranceWithDatumReference());
  }
  // This class derives from the one tested just above, so its type and datum frame are already in
  // place and only the displacement is missing.
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthDatRefAndUneqDisGeoTol)::DownCast(typed);
      !c.IsNull())
    if (!c->GetUnequallyDisposedGeometricTolerance().IsNull())
      tolerance.displacement = c->GetUnequallyDisposedGeometricTolerance()->Displacement();
  // The variant without datums: frames stays empty unless another block adds to it.
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthMod)::DownCast(typed); !c.IsNull()) {
    tolerance.stepType = TypeName(c->GetToleranceType());
    AddModifiers(tolerance, c->GetGeometricToleranceWithModifiers());
  }
  // Derives from the class of the previous block, which has already set the type and the
  // modifiers; repeating them here would list each modifier twice.
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthMaxTol)::DownCast(typed); !c.IsNull())
    tolerance.maximum = c->GetMaxTolerance();
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthDatRefAndGeoTolWthMod)::DownCast(typed);
      !c.IsNull()) {
    tolerance.stepType = TypeName(c->GetToleranceType());
    AddFrames(tolerance, c->GetGeometricToleranceWithDatumReference());
    AddModifiers(tolerance, c->GetGeometricToleranceWithModifiers());
  }
  // Again a derived class: type, frames and modifiers come from the block above, and only the
  // maximum is added.
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthDatRefAndGeoTolWthMaxTol)::DownCast(typed);
      !c.IsNull())
    tolerance.maximum = c->GetMaxTolerance();
  if (const auto c = Handle(StepDimTol_GeoTolAndGeoTolWthDatRefAndModGeoTolAndPosTol)::DownCast(typed);
      !c.IsNull()) {
    // Set as a constant because the class itself fixes the type: it is the combination that
    // includes a position tolerance.
    tolerance.stepType = "POSITION_TOLERANCE";
    AddFrames(tolerance, c->GetGeometricToleranceWithDatumReference());
    if (!c->GetModifiedGeometricTolerance().IsNull())
      tolerance.modifiers.push_back(LimitName(c->GetModifiedGeometricTolerance()->Modifier()));
  }
  // The plain AP214 form, where the modified tolerance is the entity itself and not a part held by
  // a combined class.
  if (const auto modified = Handle(StepDimTol_ModifiedGeometricTolerance)::DownCast(typed);
      !modified.IsNull())
    tolerance.modifiers.push_back(LimitName(modified->Modifier()));
  // A displacement given as a measure representation item, which the typed reader drops.
  if (tolerance.displacement.IsNull() &&
      typed->IsKind(STANDARD_TYPE(StepDimTol_GeoTolAndGeoTolWthDatRefAndUneqDisGeoTol)))
    if (const auto record = entities.RecordOf(typed, "UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE"))
      tolerance.displacement = record->Entity(1);
  // A magnitude given as a measure representation item, which the typed reader drops.
  if (tolerance.magnitude.IsNull())
    for (const char* record : {"GEOMETRIC_TOLERANCE", tolerance.stepType.c_str()})
      if (const std::optional<Record> own = entities.RecordOf(typed, record); own && own->Count() >= 3) {
        // The attributes run name, description, magnitude, toleranced aspect, so the magnitude is
        // third in either record. A complex instance keeps them under GEOMETRIC_TOLERANCE; a
        // simple one has them in the record of its own type, as in
        // FLATNESS_TOLERANCE('','',#12,#13), which is why both names are tried.
        tolerance.magnitude = own->Entity(3);
        // The first record with enough parameters settles it, even if its third one is no entity
        // reference.
        break;
      }
  return tolerance;
}

// A complex instance the reader has no class for, read record by record.
std::optional<Tolerance> Undefined(const Entities& entities, const Handle(Standard_Transient) & entity) {
  // Typed instances have been handled by Typed; letting them through would give two readings of
  // one tolerance.
  if (!Entities::IsUndefined(entity)) return std::nullopt;
  const std::optional<Record> own = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE");
  // Parameters up to the fourth are read below, so a shorter record is not treated as a tolerance.
  // The same test turns away undefined entities of other kinds, which have no such record.
  if (!own || own->Count() < 4) return std::nullopt;
  Tolerance tolerance;
  tolerance.entity = entity;
  for (const std::string_view type : entities.RecordTypes(entity))
    if (FindTolerance(std::string(type))) tolerance.stepType = type;
  tolerance.name = own->Text(1);
  // Parameter numbers count from 1 within each record, not across the whole instance.
  tolerance.magnitude = own->Entity(3);
  tolerance.aspect = own->Entity(4);
  if (const auto with = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE"))
    tolerance.frames = with->Entities(1);
  if (const auto with = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE_WITH_MODIFIERS"))
    tolerance.modifiers = with->Texts(1);
  if (const auto with = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT"))
    tolerance.unitSize = with->Entity(1);
  if (const auto with = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT")) {
    // In an area record the first parameter is the shape as text and the second the other size;
    // the main size sits in the DEFINED_UNIT record read just before.
    tolerance.areaType = with->Text(1);
    tolerance.secondUnitSize = with->Entity(2);
  }
  if (const auto with = entities.RecordOf(entity, "UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE"))
    tolerance.displacement = with->Entity(1);
  if (const auto with = entities.RecordOf(entity, "GEOMETRIC_TOLERANCE_WITH_MAXIMUM_TOLERANCE"))
    tolerance.maximum = with->Entity(1);
  return tolerance;
}

}  // namespace

// Runs in three steps: collect every tolerance, link composite segments, then build one item per
// frame. The collection must be complete first, because an upper segment can refer to a lower one
// that stands later in the file.
void Collector::Tolerances() {
  const Handle(StepData_StepModel)& step = model_.step;
  std::vector<Tolerance> all;
  // The model counts from 1. Going through it in order also fixes the order of the items in
  // tolerances_.
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    if (const auto typed = Handle(StepDimTol_GeometricTolerance)::DownCast(entity); !typed.IsNull())
      all.push_back(Typed(entities_, typed));
    else if (std::optional<Tolerance> undefined = Undefined(entities_, entity))
      all.push_back(std::move(*undefined));
  }

  // Composite frames: the lower segments of each upper one, in order.
  std::map<const Standard_Transient*, std::vector<const Standard_Transient*>> lower;
  // The same links seen from the other end, so that asking whether a tolerance is a lower segment
  // needs no search through all the lists.
  std::set<const Standard_Transient*> isLower;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const auto relation = Handle(StepDimTol_GeometricToleranceRelationship)::DownCast(step->Value(i));
    if (relation.IsNull() || Text(relation->Name()) != "composite" ||
        relation->RelatingGeometricTolerance().IsNull() || relation->RelatedGeometricTolerance().IsNull())
      continue;
    // Keyed by address, which works because the relationship and the model share the same entity
    // objects.
    lower[relation->RelatingGeometricTolerance().get()].push_back(
        relation->RelatedGeometricTolerance().get());
    isLower.insert(relation->RelatedGeometricTolerance().get());
  }
  // Holds pointers into all, so nothing may be added to or removed from that vector from here on;
  // growing it would leave them dangling.
  std::map<const Standard_Transient*, const Tolerance*> byEntity;
  for (const Tolerance& tolerance : all) byEntity[tolerance.entity.get()] = &tolerance;

  // The text of one segment: the symbol (upper segment only), the zone and the datum frame.
  auto segment = [&](const Tolerance& tolerance, bool first, Item& item, const ToleranceRow& row) {
    // The order of the pieces below is the reading order of the frame: symbol, zone mark, value,
    // unit size, unequal zone, modifiers, projected zone, maximum, datums, and last the marks that
    // follow the frame.
    std::string text;
    if (first) text += std::string(row.symbol) + " ";
    for (const auto& zone : entities_.SharingOf<StepDimTol_ToleranceZone>(tolerance.entity)) {
      if (const MarkRow* form =
              zone->Form().IsNull() ? nullptr : FindMark(kZoneForms, Text(zone->Form()->Name())))
        text += form->mark;
    }
    // Empty when the handle is null or cannot be read as a measure. The segment is still drafted,
    // with the value left out.
    const std::optional<Measure> magnitude = MeasureOf(tolerance.magnitude);
    if (magnitude) {
      text += Value(*magnitude);
      // Only the first length found becomes the item's value. The upper segment is drafted before
      // the lower ones, so its value wins. The scale is applied here: 0.01 with a scale of 25.4 is
      // stored as 0.254, while the text is made from the measure itself.
      if (magnitude->kind == Measure::Kind::Length && !item.value)
        item.value = magnitude->value * magnitude->scale;
    } else {
      item.note = "no value in the file";
    }
    // With a value of 0.1, a first size of 25 and a second of 10, a RECTANGULAR area reads
    // "0.1/25×10".
    if (const std::optional<Measure> unit = MeasureOf(tolerance.unitSize)) {
      text += "/";
      if (tolerance.areaType == "CIRCULAR") text += "Ø";
      text += Value(*unit);
      if (tolerance.areaType == "SQUARE") text += "×" + Value(*unit);
      if (tolerance.areaType == "RECTANGULAR")
        if (const std::optional<Measure> second = MeasureOf(tolerance.secondUnitSize))
          text += "×" + Value(*second);
    }
    if (const std::optional<Measure> displacement = MeasureOf(tolerance.displacement))
      text += " Ⓤ " + Value(*displacement);
    // Marks that belong behind the datum frame are kept back here, as the frame text is not
    // appended until later.
    std::vector<std::string> afterFrame;
    // Looping over the table and not over the tolerance's own list gives the marks a fixed order
    // whatever the file's order, and shows a modifier once even if the file names it twice.
    for (const MarkRow& mark : kToleranceModifiers) {
      if (std::find(tolerance.modifiers.begin(), tolerance.modifiers.end(), mark.step) ==
          tolerance.modifiers.end())
        continue;
      if (mark.place == Place::AfterValue) text += std::string(" ") + mark.mark;
      if (mark.place == Place::AfterFrame) afterFrame.push_back(mark.mark);
    }
    // The zones are visited a second time because the projected length has to follow the
    // modifiers, while the zone's form mark precedes the value.
    for (const auto& zone : entities_.SharingOf<StepDimTol_ToleranceZone>(tolerance.entity))
      for (const auto& projected : entities_.SharingOf<StepDimTol_ProjectedZoneDefinition>(zone))
        if (const std::optional<Measure> length = MeasureOf(projected->ProjectionLength()))
          text += " Ⓟ " + Value(*length);
    if (const std::optional<Measure> maximum = MeasureOf(tolerance.maximum))
      text += " " + Value(*maximum) + " MAX";
    const std::string frame = FrameText(tolerance.frames);
    // Anything of one byte or less is treated as no frame, so no stray blank or lone character is
    // added.
    if (frame.size() > 1) text += " " + frame;
    for (const std::string& mark : afterFrame) text += " " + mark;
    // The flag comes from the entity list and not from the frame text, so a frame that gives no
    // text still counts as having datums.
    return std::make_pair(text, !tolerance.frames.empty());
  };

  for (const Tolerance& tolerance : all) {
    if (isLower.count(tolerance.entity.get()) && !lower.count(tolerance.entity.get())) {
      // A lower segment is read with its upper one, unless that is not a tolerance the file has.
      bool hasUpper = false;
      for (const auto& [upper, segments] : lower)
        hasUpper = hasUpper || (byEntity.count(upper) && std::find(segments.begin(), segments.end(),
                                                                   tolerance.entity.get()) != segments.end());
      if (hasUpper) continue;
    }
    Item item;
    item.cls = ItemClass::Tolerance;
    item.what = "tolerance";
    item.entity = entities_.Number(tolerance.entity);
    item.entities.push_back(item.entity);
    item.entityName = tolerance.name;
    // Done before the type is looked up, so a tolerance that ends up skipped is owned as well.
    Own(tolerance.entity);
    // labels_ is keyed by the file's entity number. Without a label the item keeps its default
    // key.
    if (auto label = labels_.find(item.entity); label != labels_.end()) {
      item.labels.push_back(label->second);
      item.key = Entry(label->second);
    }
    // The row supplies the symbol and the icons, so nothing can be drafted without it. The item is
    // still listed, with the reason in skipped, so the tolerance does not vanish silently.
    const ToleranceRow* row = FindTolerance(tolerance.stepType);
    if (!row) {
      item.skipped = "a tolerance of no type the standard names";
      tolerances_.push_back(std::move(item));
      continue;
    }
    std::vector<TopoDS_Shape> geometry = ShapesOf(tolerance.aspect);
    std::string count = CountOf(tolerance.aspect);
    auto [text, withDatums] = segment(tolerance, true, item, *row);
    // The lower segments of a composite frame, each after the upper one (and after the one before it).
    std::vector<const Standard_Transient*> chain;
    for (const Standard_Transient* at = tolerance.entity.get(); lower.count(at);) {
      const Standard_Transient* next = lower.at(at).front();
      // The first test makes byEntity.at(next) below certain to succeed. The second ends the walk
      // when relationships lead back to a segment already in the chain; without it such a loop
      // would never finish.
      if (!byEntity.count(next) || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
      chain.push_back(next);
      at = next;
    }
    for (const Standard_Transient* next : chain) {
      const Tolerance& segmentTolerance = *byEntity.at(next);
      item.entities.push_back(entities_.Number(segmentTolerance.entity));
      Own(segmentTolerance.entity);
      if (auto label = labels_.find(item.entities.back()); label != labels_.end())
        item.labels.push_back(label->second);
      // Passing false drops the symbol, which the upper segment has already given. The same item
      // goes in, so a lower segment supplies the value only if none has been set so far.
      const auto [lowerText, lowerDatums] = segment(segmentTolerance, false, item, *row);
      // Upper and lower segments share one line of text: "X" followed by "Y" becomes "X / Y".
      text += " / " + lowerText;
      // One segment with datums is enough to make the whole frame one with datums.
      withDatums = withDatums || lowerDatums;
      for (const TopoDS_Shape& shape : ShapesOf(segmentTolerance.aspect)) AddUnique(geometry, shape);
    }
    if (tolerance.aspect->IsKind(STANDARD_TYPE(StepRepr_AllAroundShapeAspect))) text += " all around";
    // Decided only after the chain is read, since a lower segment may bring the first datum
    // reference.
    item.kind = withDatums ? kToleranceWithDrf : kToleranceWithoutDrf;
    item.toleranceType = withDatums ? row->withDatums : row->withoutDatums;
    if (*item.toleranceType == kNoIcon)
      item.note = std::string("no icon for ") + row->what + (withDatums ? " with" : " without") + " datums";
    // No blank is added between the two, so any separator has to be part of what CountOf returns.
    item.drafted = count + text;
    if (!geometry.empty())
      item.features.push_back(std::move(geometry));
    else if (item.note.empty())
      item.note = "no geometry the model has a shape for";
    tolerances_.push_back(std::move(item));
  }
}

}  // namespace qelstep::detail
