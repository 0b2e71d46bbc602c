// The points and curves of a STEP file's text the mesh tests check the meshes against: a vertex's point,
// and the lines and circles, trimmed by parameter, of a trimmed or composite curve, each turned as the
// meshes are from Z up to Y up: (x, y, z) -> (x, z, -y).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "step_glb.h"
#include "step_text.h"

namespace steptest {

// The point of a vertex entity as the file states it (a VERTEX_POINT's point, or the CARTESIAN_POINT
// itself), turned as the meshes are from Z up to Y up: (x, y, z) -> (x, z, -y).
inline Glb::Point FilePoint(const steptest::StepText& text, int entity) {
  if (const steptest::Record* vertex = text.Find(entity, "VERTEX_POINT"))
    entity = steptest::StepText::Refs(vertex->params.at(1)).at(0);
  const steptest::Record* point = text.Find(entity, "CARTESIAN_POINT");
  EXPECT_NE(point, nullptr) << "#" << entity;
  if (!point) return {};
  std::vector<std::string> xyz =
      steptest::SplitTop(point->params.at(1).substr(1, point->params[1].size() - 2));
  return {std::stod(xyz.at(0)), std::stod(xyz.at(2)), -std::stod(xyz.at(1))};
}

// The numbers of a parenthesised list: "(1.5,0.,-2)".
inline std::vector<double> Numbers(const std::string& list) {
  std::vector<double> numbers;
  for (const std::string& number : steptest::SplitTop(list.substr(1, list.size() - 2)))
    numbers.push_back(std::stod(number));
  return numbers;
}

inline int Ref(const std::string& parameter) {
  const std::vector<int> refs = steptest::StepText::Refs(parameter);
  return refs.empty() ? 0 : refs.front();
}

// A point or direction of the file, turned as the meshes are.
inline Glb::Point Turned(const steptest::StepText& text, int entity, const char* type) {
  const steptest::Record* record = text.Find(entity, type);
  EXPECT_NE(record, nullptr) << "#" << entity << " is no " << type;
  if (!record) return {};
  const std::vector<double> xyz = Numbers(record->params.at(1));
  return {xyz.at(0), xyz.at(2), -xyz.at(1)};
}

// Radians per unit of the plane angles the file's contexts assign (the unit of a circle's parameter): a
// radian, or a unit converted from a number of radians.
inline double RadiansPerUnit(const steptest::StepText& text) {
  static const std::regex measure("MEASURE\\(([-+0-9.Ee]+)\\)");
  for (int context : text.OfType("GLOBAL_UNIT_ASSIGNED_CONTEXT"))
    for (int unit :
         steptest::StepText::Refs(text.Find(context, "GLOBAL_UNIT_ASSIGNED_CONTEXT")->params.at(0))) {
      const steptest::Record* converted = text.Find(unit, "CONVERSION_BASED_UNIT");
      if (!text.Has(unit, "PLANE_ANGLE_UNIT") || !converted) continue;
      const steptest::Record* factor = text.First(Ref(converted->params.at(1)));
      std::smatch match;
      if (factor && std::regex_search(factor->params.at(0), match, measure)) return std::stod(match[1]);
    }
  return 1;
}

// A trimmed line or circle of the file, turned as the meshes are, with the length of its trimmed span.
struct Curve {
  bool circle = false;
  Glb::Point origin, direction;  // a circle's centre and axis, a line's point and direction
  double radius = 0, length = 0;
};

inline Glb::Point Minus(const Glb::Point& a, const Glb::Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Dot(const Glb::Point& a, const Glb::Point& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// How far the point lies from the curve (from the whole circle or line it is trimmed from).
inline double Off(const Curve& curve, const Glb::Point& p) {
  const Glb::Point d = Minus(p, curve.origin);
  const double along = Dot(d, curve.direction) / std::sqrt(Dot(curve.direction, curve.direction));
  const double across = std::sqrt(std::max(0.0, Dot(d, d) - along * along));
  return curve.circle ? std::hypot(along, across - curve.radius) : across;
}

// The curves a geometry object stands for when the file gives it as curves apart from the faces: a trimmed
// curve, or the segments of a composite curve. Lines and circles trimmed by parameter are read; another
// curve fails the test, for its reading to be added.
inline std::vector<Curve> FileCurves(const steptest::StepText& text, int entity) {
  std::vector<int> trimmed;
  if (text.Has(entity, "TRIMMED_CURVE")) trimmed.push_back(entity);
  if (const steptest::Record* composite = text.Find(entity, "COMPOSITE_CURVE"))
    for (int segment : steptest::StepText::Refs(composite->params.at(1)))
      trimmed.push_back(Ref(text.Find(segment, "COMPOSITE_CURVE_SEGMENT")->params.at(2)));
  static const std::regex parameter("PARAMETER_VALUE\\(([-+0-9.Ee]+)\\)");
  std::vector<Curve> curves;
  for (int n : trimmed) {
    const steptest::Record* trim = text.Find(n, "TRIMMED_CURVE");
    std::smatch from, to;
    if (!trim || !std::regex_search(trim->params.at(2), from, parameter) ||
        !std::regex_search(trim->params.at(3), to, parameter)) {
      ADD_FAILURE() << "#" << n << " is no curve trimmed by parameter";
      continue;
    }
    const double span = std::abs(std::stod(to[1]) - std::stod(from[1]));
    const int basis = Ref(trim->params.at(1));
    Curve curve;
    if (const steptest::Record* circle = text.Find(basis, "CIRCLE")) {
      const steptest::Record* axes = text.Find(Ref(circle->params.at(1)), "AXIS2_PLACEMENT_3D");
      if (!axes) {
        ADD_FAILURE() << "#" << basis << " is placed by no AXIS2_PLACEMENT_3D";
        continue;
      }
      curve.circle = true;
      curve.origin = Turned(text, Ref(axes->params.at(1)), "CARTESIAN_POINT");
      curve.direction = Turned(text, Ref(axes->params.at(2)), "DIRECTION");
      curve.radius = std::stod(circle->params.at(2));
      curve.length = curve.radius * span * RadiansPerUnit(text);
    } else if (const steptest::Record* line = text.Find(basis, "LINE")) {
      const steptest::Record* vector = text.Find(Ref(line->params.at(2)), "VECTOR");
      if (!vector) {
        ADD_FAILURE() << "#" << basis << " has no VECTOR";
        continue;
      }
      curve.origin = Turned(text, Ref(line->params.at(1)), "CARTESIAN_POINT");
      curve.direction = Turned(text, Ref(vector->params.at(1)), "DIRECTION");
      curve.length = span * std::stod(vector->params.at(2));
    } else {
      ADD_FAILURE() << "#" << basis << " is neither a line nor a circle";
      continue;
    }
    curves.push_back(curve);
  }
  return curves;
}

}  // namespace steptest
