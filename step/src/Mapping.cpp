// The lookups of the mapping tables, and the geometry kinds and joint types of toleranced features.
#include "Mapping.h"

#include <GeomAbs_CurveType.hxx>
#include <GeomAbs_SurfaceType.hxx>

#include <map>

namespace qelstep::detail {

// Matches names against the mapping tables by linear scan and classes geometry for the document.
// The strings GeometryKind returns are the keys JointType looks up, so a kind renamed in one must
// be renamed in the other. A row found is a pointer into its table, and null means no match.
const ToleranceRow* FindTolerance(const std::string& stepType) {
  for (const ToleranceRow& row : kTolerances)
    if (stepType == row.stepType) return &row;
  return nullptr;
}

const DimensionRow* FindDimension(const std::string& stepName, bool angular, bool size) {
  // A row must also agree on the unit: "diameter" with angular set skips the "Ø" row, whose unit
  // is empty, and ends at "angle" or "angular size".
  for (const DimensionRow& row : kDimensions)
    if (stepName == row.stepName && (*row.unit != 0) == angular) return &row;
  if (!angular) return nullptr;
  const std::string own = size ? "angular size" : "angle";
  for (const DimensionRow& row : kDimensions)
    if (own == row.stepName) return &row;
  return nullptr;
}

const MarkRow* FindMark(const MarkRow* table, std::size_t size, const std::string& step) {
  for (std::size_t i = 0; i < size; ++i)
    if (step == table[i].step) return &table[i];
  return nullptr;
}

const char* GeometryKind(Shape shape, int adaptorType) {
  if (shape == Shape::Vertex) return "Point";
  if (shape == Shape::Edge) {
    // Curve and surface types are separate enums with overlapping values (line and plane are both
    // 0), so the shape decides which one the number belongs to.
    switch (adaptorType) {
      case GeomAbs_Line:
        return "Line";
      case GeomAbs_Circle:
        return "Circle";
      default:
        return "Curve";
    }
  }
  switch (adaptorType) {
    case GeomAbs_Plane:
      return "Plane";
    case GeomAbs_Cylinder:
      return "Cylinder";
    case GeomAbs_Cone:
      return "Cone";
    case GeomAbs_Sphere:
      return "Sphere";
    case GeomAbs_Torus:
      return "Torus";
    case GeomAbs_SurfaceOfRevolution:
      return "RevolutionSurface";
    case GeomAbs_SurfaceOfExtrusion:
      return "TabulatedCylinder";
    default:
      return "Surface";
  }
}

int JointType(const std::vector<std::string>& kinds) {
  static const std::map<std::string, int> joints = {
      {"Point", 1},  {"Sphere", 1},
      {"Line", 2},   {"Cylinder", 2},
      {"Plane", 3},  {"TabulatedCylinder", 4},
      {"Circle", 5}, {"Cone", 5},
      {"Torus", 5},  {"RevolutionSurface", 5},
  };
  // 0 means no kind seen yet; the real codes start at 1.
  int joint = 0;
  for (const std::string& kind : kinds) {
    auto it = joints.find(kind);
    // "Curve" and "Surface" have no entry and count as 6.
    const int own = it == joints.end() ? 6 : it->second;
    // Equal codes may mix, so "Line" with "Cylinder" stays 2, while "Plane" with "Cylinder" gives
    // 6.
    if (joint != 0 && own != joint) return 6;
    joint = own;
  }
  return joint == 0 ? 6 : joint;
}

}  // namespace qelstep::detail
