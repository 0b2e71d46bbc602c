// How PMI items of a STEP model become annotations of a connection document: one table per kind of item,
// documented as the same tables in docs/step-import.md.
#pragma once

#include <XCAFDimTolObjects_DimensionType.hxx>
#include <XCAFDimTolObjects_GeomToleranceType.hxx>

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
  XCAFDimTolObjects_GeomToleranceType type;
  const char* what;    // "position"
  const char* symbol;  // the feature control frame's first cell
  int withDatums;      // "ToleranceType" of a tolerance with datum references
  int withoutDatums;   // "ToleranceType" of one without
};

// The codes are those whose icon is the tolerance's own symbol; kNoIcon where the table of that kind of
// tolerance has no such icon (an orientation tolerance without datums, a form tolerance with them).
inline constexpr ToleranceRow kTolerances[] = {
    {XCAFDimTolObjects_GeomToleranceType_Angularity, "angularity", "∠", 0, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Perpendicularity, "perpendicularity", "⟂", 3, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Parallelism, "parallelism", "∥", 6, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Position, "position", "⌖", 9, 17},
    {XCAFDimTolObjects_GeomToleranceType_Concentricity, "concentricity", "◎", 14, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Coaxiality, "coaxiality", "◎", 14, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Symmetry, "symmetry", "⌯", 16, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_ProfileOfLine, "profile of a line", "⌒", 19, 13},
    {XCAFDimTolObjects_GeomToleranceType_ProfileOfSurface, "profile of a surface", "⌓", 21, 15},
    {XCAFDimTolObjects_GeomToleranceType_CircularRunout, "circular runout", "↗", 23, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_TotalRunout, "total runout", "⌰", 25, kNoIcon},
    {XCAFDimTolObjects_GeomToleranceType_Straightness, "straightness", "⏤", kNoIcon, 0},
    {XCAFDimTolObjects_GeomToleranceType_Flatness, "flatness", "⏥", kNoIcon, 6},
    {XCAFDimTolObjects_GeomToleranceType_CircularityOrRoundness, "roundness", "○", kNoIcon, 9},
    {XCAFDimTolObjects_GeomToleranceType_Cylindricity, "cylindricity", "⌭", kNoIcon, 11},
};

// "DimensionType" codes: 1 a linear distance, 3 a linear size, 2 an angle, 5 and 6 their oriented
// (directed) forms.
inline constexpr int kLinearDistance = 1;
inline constexpr int kAngular = 2;
inline constexpr int kLinearSize = 3;
inline constexpr int kOrientedLinear = 5;
inline constexpr int kOrientedAngular = 6;

struct DimensionRow {
  XCAFDimTolObjects_DimensionType type;
  const char* stepName;  // the dimension's name in AP242 ("diameter"), which tells its type
  const char* prefix;    // before the value: "Ø", "R", …
  const char* unit;      // after it: "°" for angles
  int code;              // "DimensionType"
};

inline constexpr DimensionRow kDimensions[] = {
    {XCAFDimTolObjects_DimensionType_Location_CurvedDistance, "curved distance", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance, "linear distance", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromCenterToOuter,
     "linear distance centre outer", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromCenterToInner,
     "linear distance centre inner", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromOuterToCenter,
     "linear distance outer centre", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromOuterToOuter, "linear distance outer outer",
     "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromOuterToInner, "linear distance outer inner",
     "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromInnerToCenter,
     "linear distance inner centre", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromInnerToOuter, "linear distance inner outer",
     "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_LinearDistance_FromInnerToInner, "linear distance inner inner",
     "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Location_Angular, "angle", "", "°", kAngular},
    {XCAFDimTolObjects_DimensionType_Location_Oriented, "oriented distance", "", "", kOrientedLinear},
    {XCAFDimTolObjects_DimensionType_Location_WithPath, "distance along a path", "", "", kLinearDistance},
    {XCAFDimTolObjects_DimensionType_Size_CurveLength, "curve length", "", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_Diameter, "diameter", "Ø", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_SphericalDiameter, "spherical diameter", "SØ", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_Radius, "radius", "R", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_SphericalRadius, "spherical radius", "SR", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalMinorDiameter, "toroidal minor diameter", "Ø", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalMajorDiameter, "toroidal major diameter", "Ø", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalMinorRadius, "toroidal minor radius", "R", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalMajorRadius, "toroidal major radius", "R", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalHighMajorDiameter, "toroidal high major diameter", "Ø", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalLowMajorDiameter, "toroidal low major diameter", "Ø", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalHighMajorRadius, "toroidal high major radius", "R", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_ToroidalLowMajorRadius, "toroidal low major radius", "R", "",
     kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_Thickness, "thickness", "", "", kLinearSize},
    {XCAFDimTolObjects_DimensionType_Size_Angular, "angular size", "", "°", kAngular},
    {XCAFDimTolObjects_DimensionType_Size_WithPath, "size along a path", "", "", kLinearSize},
};

const ToleranceRow* FindTolerance(XCAFDimTolObjects_GeomToleranceType type);
// By the dimension's type, else (a dimension the reader gave no type, having no value) by its name.
const DimensionRow* FindDimension(XCAFDimTolObjects_DimensionType type, const std::string& stepName);

// Geometry kinds of the document, from the surface or curve of a face, edge or vertex.
enum class Shape { Face, Edge, Vertex };
const char* GeometryKind(Shape shape, int adaptorType);  // GeomAbs_SurfaceType or GeomAbs_CurveType

// The joint type of a toleranced feature, from the kinds of its geometry: 1 spherical, 2 cylindrical,
// 3 planar, 4 prismatic, 5 revolute, 6 complex.
int JointType(const std::vector<std::string>& kinds);

}  // namespace qelstep::detail
