// Families of AP242 entities by their type names (see Families.h). The names are those of ISO 10303-242's
// schema: each family is its supertype and the subtypes a file can instantiate.
#include "Families.h"

#include <algorithm>
#include <initializer_list>

namespace qelstep::detail {

namespace {

// One matching type is enough, so a complex instance belongs to a family as soon as one of its
// parts does. Names are compared whole, which means a subtype counts only if the table lists it.
bool AnyOf(Types types, std::span<const std::string_view> names) {
  for (std::string_view type : types)
    if (std::find(names.begin(), names.end(), type) != names.end()) return true;
  return false;
}

// Views the list's own array, which lives until the end of the caller's full expression; the span
// must not be stored.
bool AnyOf(Types types, std::initializer_list<std::string_view> names) {
  return AnyOf(types, std::span<const std::string_view>(names.begin(), names.size()));
}

// For families whose subtypes share an ending, so that they need no table.
bool AnyEndsWith(Types types, std::string_view suffix) {
  for (std::string_view type : types)
    if (type.ends_with(suffix)) return true;
  return false;
}

// Listed name by name because a test for the ending "_TOLERANCE" would miss types such as
// GEOMETRIC_TOLERANCE_WITH_MODIFIERS.
constexpr std::string_view kTolerances[] = {
    "GEOMETRIC_TOLERANCE",
    "ANGULARITY_TOLERANCE",
    "CIRCULAR_RUNOUT_TOLERANCE",
    "COAXIALITY_TOLERANCE",
    "CONCENTRICITY_TOLERANCE",
    "CYLINDRICITY_TOLERANCE",
    "FLATNESS_TOLERANCE",
    "LINE_PROFILE_TOLERANCE",
    "PARALLELISM_TOLERANCE",
    "PERPENDICULARITY_TOLERANCE",
    "POSITION_TOLERANCE",
    "ROUNDNESS_TOLERANCE",
    "STRAIGHTNESS_TOLERANCE",
    "SURFACE_PROFILE_TOLERANCE",
    "SYMMETRY_TOLERANCE",
    "TOTAL_RUNOUT_TOLERANCE",
    "GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE",
    "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT",
    "GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT",
    "GEOMETRIC_TOLERANCE_WITH_MODIFIERS",
    "GEOMETRIC_TOLERANCE_WITH_MAXIMUM_TOLERANCE",
    "MODIFIED_GEOMETRIC_TOLERANCE",
    "UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE",
};

// DIMENSIONAL_SIZE_WITH_DATUM_FEATURE is also accepted by IsDatumFeature(), so the families
// overlap and a record can answer true to both.
constexpr std::string_view kSizes[] = {"DIMENSIONAL_SIZE", "ANGULAR_SIZE", "DIMENSIONAL_SIZE_WITH_PATH",
                                       "DIMENSIONAL_SIZE_WITH_DATUM_FEATURE"};

// ExportPlan::Keep() retains records of these types unless a removed item names them, so a name
// added here also widens what an export holds on to.
constexpr std::string_view kLocations[] = {"DIMENSIONAL_LOCATION", "ANGULAR_LOCATION",
                                           "DIMENSIONAL_LOCATION_WITH_PATH", "DIRECTED_DIMENSIONAL_LOCATION",
                                           "DIMENSIONAL_LOCATION_WITH_DATUM_FEATURE"};

// These are not semantic items in the sense of IsSemantic(); they matter through HasFixedLists(),
// which protects their lists from losing a member.
constexpr std::string_view kDatumReferences[] = {"DATUM_REFERENCE",
                                                 "DATUM_REFERENCE_COMPARTMENT",
                                                 "DATUM_REFERENCE_ELEMENT",
                                                 "GENERAL_DATUM_REFERENCE",
                                                 "COMMON_DATUM",
                                                 "DATUM_REFERENCE_MODIFIER_WITH_VALUE"};

// Records that never go with an annotation. Geometry as such is not listed: a point or a placement of a
// presentation goes with it when nothing else uses it, and the model's own geometry is always used by its
// topology, listed here.
constexpr std::string_view kStructural[] = {
    "APPLICATION_CONTEXT",
    "APPLICATION_PROTOCOL_DEFINITION",
    "SHAPE_DEFINITION_REPRESENTATION",
    "SHAPE_REPRESENTATION_RELATIONSHIP",
    "REPRESENTATION_RELATIONSHIP",
    "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION",
    "ITEM_DEFINED_TRANSFORMATION",
    "NEXT_ASSEMBLY_USAGE_OCCURRENCE",
    "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION",
    "SHAPE_REPRESENTATION",
    "CONSTRUCTIVE_GEOMETRY_REPRESENTATION",
    "CONSTRUCTIVE_GEOMETRY_REPRESENTATION_RELATIONSHIP",
    "DRAUGHTING_MODEL",
    "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION",
    "MECHANICAL_DESIGN_AND_DRAUGHTING_RELATIONSHIP",
    "MAPPED_ITEM",
    "REPRESENTATION_MAP",
    "DIMENSIONAL_EXPONENTS",
    "DERIVED_UNIT_ELEMENT",
    "UNCERTAINTY_MEASURE_WITH_UNIT",
    "MANIFOLD_SOLID_BREP",
    "BREP_WITH_VOIDS",
    "FACETED_BREP",
    "SHELL_BASED_SURFACE_MODEL",
    "CLOSED_SHELL",
    "OPEN_SHELL",
    "ORIENTED_CLOSED_SHELL",
    "ORIENTED_OPEN_SHELL",
    "CONNECTED_FACE_SET",
    "ADVANCED_FACE",
    "FACE_SURFACE",
    "ORIENTED_FACE",
    "FACE_BOUND",
    "FACE_OUTER_BOUND",
    "EDGE_LOOP",
    "POLY_LOOP",
    "VERTEX_LOOP",
    "ORIENTED_EDGE",
    "EDGE_CURVE",
    "SUBEDGE",
    "VERTEX_POINT",
    "DOCUMENT",
    "DOCUMENT_PRODUCT_EQUIVALENCE",
};

}  // namespace

bool IsTolerance(Types types) {
  return AnyOf(types, kTolerances);
}
bool IsDimensionalSize(Types types) {
  return AnyOf(types, kSizes);
}
bool IsDimensionalLocation(Types types) {
  return AnyOf(types, kLocations);
}
bool IsDatum(Types types) {
  return AnyOf(types, std::initializer_list<std::string_view>{"DATUM"});
}
// A size with a datum feature is a dimension and a datum feature at once, hence the second name.
bool IsDatumFeature(Types types) {
  return AnyOf(
      types, std::initializer_list<std::string_view>{"DATUM_FEATURE", "DIMENSIONAL_SIZE_WITH_DATUM_FEATURE"});
}
bool IsDatumTarget(Types types) {
  return AnyOf(types, std::initializer_list<std::string_view>{"DATUM_TARGET", "PLACED_DATUM_TARGET_FEATURE"});
}
bool IsDatumSystem(Types types) {
  return AnyOf(types, std::initializer_list<std::string_view>{"DATUM_SYSTEM"});
}
bool IsDatumReference(Types types) {
  return AnyOf(types, kDatumReferences);
}

// Includes datum features but not the parts of a datum reference, which HasFixedLists() has to add
// for itself.
bool IsSemantic(Types types) {
  return IsTolerance(types) || IsDimensionalSize(types) || IsDimensionalLocation(types) || IsDatum(types) ||
         IsDatumFeature(types) || IsDatumTarget(types) || IsDatumSystem(types);
}

bool IsTargetRelationship(Types types) {
  return AnyOf(types, std::initializer_list<std::string_view>{"FEATURE_FOR_DATUM_TARGET_RELATIONSHIP"});
}

// The underscore is part of the test: DRAUGHTING_CALLOUT matches, a type named just CALLOUT would
// not.
bool IsCallout(Types types) {
  return AnyEndsWith(types, "_CALLOUT");
}

// A prefix test, so DRAUGHTING_MODEL_ITEM_ASSOCIATION_WITH_PLACEHOLDER is covered along with the
// supertype.
bool IsPresentationAssociation(Types types) {
  for (std::string_view type : types)
    if (type.starts_with("DRAUGHTING_MODEL_ITEM_ASSOCIATION")) return true;
  return false;
}

bool IsCharacteristicRepresentation(Types types) {
  return AnyOf(types, std::initializer_list<std::string_view>{"DIMENSIONAL_CHARACTERISTIC_REPRESENTATION"});
}

bool HasFixedLists(Types types) {
  return IsSemantic(types) || IsDatumReference(types);
}

// The table is tried first, then naming patterns for the open-ended families. One structural type
// makes the whole complex instance structural, and ExportPlan::Needing() does not search through
// such a record.
bool IsStructural(Types types) {
  if (AnyOf(types, kStructural)) return true;
  for (std::string_view type : types) {
    // product, product_definition…, product_definition_shape, product_category…
    if (type.starts_with("PRODUCT")) return true;
    // representation contexts, units (not the measures "…_MEASURE_WITH_UNIT")
    if (type.ends_with("_CONTEXT") || type.ends_with("_CONTEXT_ROLE")) return true;
    // LENGTH_UNIT passes and LENGTH_MEASURE_WITH_UNIT does not. UNCERTAINTY_MEASURE_WITH_UNIT and
    // DERIVED_UNIT_ELEMENT are structural too but fall outside this pattern, which is why
    // kStructural lists them.
    if ((type.ends_with("_UNIT") && !type.ends_with("_WITH_UNIT")) || type == "SI_UNIT") return true;
    // the model's shape representations (not a dimension's value, shape_dimension_representation)
    if (type.ends_with("_SHAPE_REPRESENTATION")) return true;
  }
  // Plain geometry such as CARTESIAN_POINT ends here, so it can go along with a presentation that
  // was its only user.
  return false;
}

}  // namespace qelstep::detail
