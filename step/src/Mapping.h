// How PMI items of a STEP model become annotations of a connection document: one table per kind of item
// and per kind of mark, documented as the same tables in docs/step-import.md.
#pragma once

#include <string>
#include <vector>

namespace qelstep::detail {

inline constexpr int kNoIcon = -1;  // a type code that no icon table has

// Annotation kinds of the document.
inline constexpr const char* kDatum = "MCXTPSDatum";
inline constexpr const char* kTarget = "MCXTPSTarget";
inline constexpr const char* kReferenceFrame = "MCXTPSReferenceFrame";
inline constexpr const char* kDimension = "MCXTPSDimension";
inline constexpr const char* kNonSemanticDimension = "MCXTPSNonSemanticDimension";
inline constexpr const char* kToleranceWithDrf = "MCXTPSToleranceWithDRF";
inline constexpr const char* kToleranceWithoutDrf = "MCXTPSToleranceWithoutDRF";
inline constexpr const char* kText = "MCXTPSText";

struct ToleranceRow {
  const char* stepType;  // the entity's type: "POSITION_TOLERANCE"
  const char* what;      // "position"
  const char* symbol;    // the feature control frame's first cell
  int withDatums;        // "ToleranceType" of a tolerance with datum references
  int withoutDatums;     // "ToleranceType" of one without
};

// The codes are those whose icon is the tolerance's own symbol; kNoIcon where the table of that kind of
// tolerance has no such icon (an orientation tolerance without datums, a form tolerance with them).
inline constexpr ToleranceRow kTolerances[] = {
    {"ANGULARITY_TOLERANCE", "angularity", "∠", 0, kNoIcon},
    {"PERPENDICULARITY_TOLERANCE", "perpendicularity", "⟂", 3, kNoIcon},
    {"PARALLELISM_TOLERANCE", "parallelism", "∥", 6, kNoIcon},
    {"POSITION_TOLERANCE", "position", "⌖", 9, 17},
    {"CONCENTRICITY_TOLERANCE", "concentricity", "◎", 14, kNoIcon},
    {"COAXIALITY_TOLERANCE", "coaxiality", "◎", 14, kNoIcon},
    {"SYMMETRY_TOLERANCE", "symmetry", "⌯", 16, kNoIcon},
    {"LINE_PROFILE_TOLERANCE", "profile of a line", "⌒", 19, 13},
    {"SURFACE_PROFILE_TOLERANCE", "profile of a surface", "⌓", 21, 15},
    {"CIRCULAR_RUNOUT_TOLERANCE", "circular runout", "↗", 23, kNoIcon},
    {"TOTAL_RUNOUT_TOLERANCE", "total runout", "⌰", 25, kNoIcon},
    {"STRAIGHTNESS_TOLERANCE", "straightness", "⏤", kNoIcon, 0},
    {"FLATNESS_TOLERANCE", "flatness", "⏥", kNoIcon, 6},
    {"ROUNDNESS_TOLERANCE", "roundness", "○", kNoIcon, 9},
    {"CYLINDRICITY_TOLERANCE", "cylindricity", "⌭", kNoIcon, 11},
};

// "DimensionType" codes: 1 a linear distance, 3 a linear size, 2 an angle, 5 and 6 their oriented
// (directed) forms.
inline constexpr int kLinearDistance = 1;
inline constexpr int kAngular = 2;
inline constexpr int kLinearSize = 3;
inline constexpr int kOrientedLinear = 5;
inline constexpr int kOrientedAngular = 6;

struct DimensionRow {
  const char* stepName;  // the dimension's name in AP242 ("diameter"), which tells its type
  const char* prefix;    // before the value: "Ø", "R", …
  const char* unit;      // after it: "°" for angles
  int code;              // "DimensionType"
};

inline constexpr DimensionRow kDimensions[] = {
    {"curved distance", "", "", kLinearDistance},
    {"linear distance", "", "", kLinearDistance},
    {"linear distance centre outer", "", "", kLinearDistance},
    {"linear distance centre inner", "", "", kLinearDistance},
    {"linear distance outer centre", "", "", kLinearDistance},
    {"linear distance outer outer", "", "", kLinearDistance},
    {"linear distance outer inner", "", "", kLinearDistance},
    {"linear distance inner centre", "", "", kLinearDistance},
    {"linear distance inner outer", "", "", kLinearDistance},
    {"linear distance inner inner", "", "", kLinearDistance},
    {"angle", "", "°", kAngular},
    {"oriented distance", "", "", kOrientedLinear},
    {"distance along a path", "", "", kLinearDistance},
    {"curve length", "", "", kLinearSize},
    {"diameter", "Ø", "", kLinearSize},
    {"spherical diameter", "SØ", "", kLinearSize},
    {"radius", "R", "", kLinearSize},
    {"spherical radius", "SR", "", kLinearSize},
    {"toroidal minor diameter", "Ø", "", kLinearSize},
    {"toroidal major diameter", "Ø", "", kLinearSize},
    {"toroidal minor radius", "R", "", kLinearSize},
    {"toroidal major radius", "R", "", kLinearSize},
    {"toroidal high major diameter", "Ø", "", kLinearSize},
    {"toroidal low major diameter", "Ø", "", kLinearSize},
    {"toroidal high major radius", "R", "", kLinearSize},
    {"toroidal low major radius", "R", "", kLinearSize},
    {"thickness", "", "", kLinearSize},
    {"angular size", "", "°", kAngular},
    {"size along a path", "", "", kLinearSize},
};

const ToleranceRow* FindTolerance(const std::string& stepType);
// By the dimension's name in the file; an angular entity whose name is none of the table's takes the row of
// its kind ("angle" or "angular size").
const DimensionRow* FindDimension(const std::string& stepName, bool angular, bool size);

// ---- Marks --------------------------------------------------------------------------------------------

// Where a mark goes in the text of a feature control frame or a dimension.
enum class Place {
  BeforeValue,  // "Ø", "SØ", "CR", "□", "↧", "⌴", "⌵" ahead of the value
  AfterValue,   // in the tolerance compartment after the value: "Ⓜ", "Ⓕ", "⟨ST⟩"
  Around,       // the value boxed or in parentheses: "[75]", "(0.75)"
  AfterFrame,   // after the datum compartments: "all around"
  Dropped,      // not written (kept in the file, not part of the drafted text)
};

struct MarkRow {
  const char* step;  // the enumeration or text of the file
  const char* mark;  // what the drafter writes; for Around the opening and closing signs, "[]" or "()"
  Place place;
};

// GEOMETRIC_TOLERANCE_WITH_MODIFIERS and MODIFIED_GEOMETRIC_TOLERANCE modifiers, in the order they are
// written after the value.
inline constexpr MarkRow kToleranceModifiers[] = {
    {"MAXIMUM_MATERIAL_REQUIREMENT", "Ⓜ", Place::AfterValue},
    {"LEAST_MATERIAL_REQUIREMENT", "Ⓛ", Place::AfterValue},
    {"RECIPROCITY_REQUIREMENT", "Ⓡ", Place::AfterValue},
    {"FREE_STATE", "Ⓕ", Place::AfterValue},
    {"TANGENT_PLANE", "Ⓣ", Place::AfterValue},
    {"STATISTICAL_TOLERANCE", "⟨ST⟩", Place::AfterValue},
    {"COMMON_ZONE", "CZ", Place::AfterValue},
    {"SEPARATE_REQUIREMENT", "SEP REQT", Place::AfterFrame},
    {"ANY_CROSS_SECTION", "ACS", Place::AfterValue},
    {"LINE_ELEMENT", "LE", Place::AfterValue},
    {"NOT_CONVEX", "NC", Place::AfterValue},
    {"EACH_RADIAL_ELEMENT", "each radial element", Place::AfterFrame},
    {"MAJOR_DIAMETER", "MD", Place::AfterFrame},
    {"MINOR_DIAMETER", "LD", Place::AfterFrame},
    {"PITCH_DIAMETER", "PD", Place::AfterFrame},
    {"REGARDLESS_OF_FEATURE_SIZE", "", Place::Dropped},  // the default since ASME Y14.5-1994
};

// Datum reference modifiers (SIMPLE_DATUM_REFERENCE_MODIFIER), written after the letter.
inline constexpr MarkRow kDatumModifiers[] = {
    {"MAXIMUM_MATERIAL_REQUIREMENT", "Ⓜ", Place::AfterValue},
    {"LEAST_MATERIAL_REQUIREMENT", "Ⓛ", Place::AfterValue},
    {"FREE_STATE", "Ⓕ", Place::AfterValue},
    {"TRANSLATION", "▷", Place::AfterValue},
    {"BASIC", "[BSC]", Place::AfterValue},
    {"CONTACTING_FEATURE", "CF", Place::AfterValue},
    {"ANY_CROSS_SECTION", "ACS", Place::AfterValue},
    {"MAJOR_DIAMETER", "MD", Place::AfterValue},
    {"MINOR_DIAMETER", "LD", Place::AfterValue},
    {"PITCH_DIAMETER", "PD", Place::AfterValue},
    {"POINT", "PT", Place::AfterValue},
    {"LINE", "SL", Place::AfterValue},
    {"PLANE", "PL", Place::AfterValue},
};

// The 'dimensional note' texts of a dimension's representation (descriptive representation items).
inline constexpr MarkRow kDimensionNotes[] = {
    {"theoretical", "[]", Place::Around},  // basic (theoretically exact) dimension
    {"auxiliary", "()", Place::Around},    // reference (auxiliary) dimension
    {"controlled radius", "CR", Place::BeforeValue},
    {"square", "□", Place::BeforeValue},
    {"depth", "↧ ", Place::BeforeValue},
    {"counterbore", "⌴ ", Place::BeforeValue},
    {"spotface", "SF ", Place::BeforeValue},
    {"countersink", "⌵ ", Place::BeforeValue},
    {"statistical", "⟨ST⟩", Place::AfterValue},
    {"continuous feature", "⟨CF⟩", Place::AfterValue},
    {"all around", "all around", Place::AfterFrame},
    {"between", "between", Place::AfterFrame},
};

const MarkRow* FindMark(const MarkRow* table, std::size_t size, const std::string& step);
template <std::size_t N>
const MarkRow* FindMark(const MarkRow (&table)[N], const std::string& step) {
  return FindMark(table, N, step);
}

// Symbols a note's text names instead of writing them, "#{diameter}": the symbol.
inline constexpr MarkRow kTextSymbols[] = {
    {"diameter", "Ø", Place::BeforeValue},    {"spherical diameter", "SØ", Place::BeforeValue},
    {"square", "□", Place::BeforeValue},      {"depth", "↧", Place::BeforeValue},
    {"counterbore", "⌴", Place::BeforeValue}, {"countersink", "⌵", Place::BeforeValue},
    {"degree", "°", Place::AfterValue},
};

// TOLERANCE_ZONE_FORM names: the sign before the value.
inline constexpr MarkRow kZoneForms[] = {
    {"cylindrical or circular", "Ø", Place::BeforeValue},
    {"spherical", "SØ", Place::BeforeValue},
};

// The kinds of a datum target (its description), as the target's name says them.
inline constexpr MarkRow kTargetShapes[] = {
    {"point", "point", Place::BeforeValue},
    {"line", "line", Place::BeforeValue},
    {"rectangle", "rectangular", Place::BeforeValue},
    {"circle", "circular", Place::BeforeValue},
    {"circular curve", "circular line", Place::BeforeValue},
    {"curve", "curve", Place::BeforeValue},
    {"area", "area", Place::BeforeValue},
};

// Geometry kinds of the document, from the surface or curve of a face, edge or vertex.
enum class Shape { Face, Edge, Vertex };
const char* GeometryKind(Shape shape, int adaptorType);  // GeomAbs_SurfaceType or GeomAbs_CurveType

// The joint type of a toleranced feature, from the kinds of its geometry: 1 spherical, 2 cylindrical,
// 3 planar, 4 prismatic, 5 revolute, 6 complex.
int JointType(const std::vector<std::string>& kinds);

}  // namespace qelstep::detail
