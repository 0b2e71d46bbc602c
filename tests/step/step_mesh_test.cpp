// The meshes an import writes beside its document, read back as a viewer reads them: a node for every
// face, edge and vertex the document names, each drawn where the model has it (an edge along the facets of
// its part, a curve apart from the faces along the file's own curve, a vertex at the point the file
// gives), in a glTF binary whose own bookkeeping holds; and the writer given curves of several edges made
// here, one that runs through and one that breaks off.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <cmath>
#include <cstring>
#include <regex>

#include "Mesh.h"
#include "step_support.h"

namespace {

using qelstep::Json;

// A glTF 2.0 binary, read apart from the writer: its JSON and its binary chunk.
struct Glb {
  Json json;
  std::string binary;

  static std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
  }

  explicit Glb(const std::string& bytes) {
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_EQ(U32(bytes, 8), bytes.size()) << "the header's length";
    const std::uint32_t jsonLength = U32(bytes, 12);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    EXPECT_EQ(jsonLength % 4, 0u);
    json = Json::parse(bytes.substr(20, jsonLength));
    const std::size_t bin = 20 + jsonLength;
    EXPECT_EQ(bytes.substr(bin + 4, 4), std::string("BIN\0", 4));
    const std::uint32_t binLength = U32(bytes, bin);
    EXPECT_EQ(binLength % 4, 0u);
    EXPECT_EQ(bin + 8 + binLength, bytes.size());
    binary = bytes.substr(bin + 8, binLength);
    EXPECT_LE(json["buffers"][0]["byteLength"].get<std::size_t>(), binary.size());
  }

  using Point = std::array<double, 3>;

  // The points of an accessor of float triples, checked against its own min and max.
  std::vector<Point> Points(std::size_t accessor) const {
    const Json& a = json["accessors"][accessor];
    const Json& view = json["bufferViews"][a["bufferView"].get<std::size_t>()];
    EXPECT_EQ(a["componentType"], 5126);
    EXPECT_EQ(a["type"], "VEC3");
    const std::size_t stride = view.value("byteStride", std::size_t{12});
    const std::size_t start =
        view.value("byteOffset", std::size_t{0}) + a.value("byteOffset", std::size_t{0});
    std::vector<Point> points;
    Point low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < a["count"].get<std::size_t>(); ++i) {
      Point point{};
      for (int axis = 0; axis < 3; ++axis) {
        float value = 0;
        const std::size_t at = start + i * stride + 4 * axis;
        EXPECT_LE(at + 4, view.value("byteOffset", std::size_t{0}) + view["byteLength"].get<std::size_t>());
        std::memcpy(&value, binary.data() + at, 4);
        point[axis] = value;
        low[axis] = std::min(low[axis], point[axis]);
        high[axis] = std::max(high[axis], point[axis]);
      }
      points.push_back(point);
    }
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_FLOAT_EQ(a["min"][axis].get<double>(), low[axis]) << "accessor " << accessor;
      EXPECT_FLOAT_EQ(a["max"][axis].get<double>(), high[axis]) << "accessor " << accessor;
    }
    return points;
  }

  // Node name -> its one primitive; the nodes carry no transforms (the writer places the points), and no
  // two of them the same name.
  std::map<std::string, const Json*> Primitives() const {
    std::map<std::string, const Json*> primitives;
    std::set<std::string> names;
    for (const Json& node : json["nodes"]) {
      EXPECT_FALSE(node.contains("matrix") || node.contains("translation") || node.contains("rotation"))
          << node["name"];
      if (node.contains("name")) {
        EXPECT_TRUE(names.insert(node["name"]).second) << node["name"] << " twice";
      }
      if (!node.contains("mesh")) continue;
      const Json& mesh = json["meshes"][node["mesh"].get<std::size_t>()];
      EXPECT_EQ(mesh["primitives"].size(), 1u) << node["name"];
      primitives[node["name"]] = &mesh["primitives"][0];
    }
    return primitives;
  }
};

double Distance(const Glb::Point& a, const Glb::Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The point of a vertex entity as the file states it (a VERTEX_POINT's point, or the CARTESIAN_POINT
// itself), turned as the meshes are from Z up to Y up: (x, y, z) -> (x, z, -y).
Glb::Point FilePoint(const steptest::StepText& text, int entity) {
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
std::vector<double> Numbers(const std::string& list) {
  std::vector<double> numbers;
  for (const std::string& number : steptest::SplitTop(list.substr(1, list.size() - 2)))
    numbers.push_back(std::stod(number));
  return numbers;
}

int Ref(const std::string& parameter) {
  const std::vector<int> refs = steptest::StepText::Refs(parameter);
  return refs.empty() ? 0 : refs.front();
}

// A point or direction of the file, turned as the meshes are.
Glb::Point Turned(const steptest::StepText& text, int entity, const char* type) {
  const steptest::Record* record = text.Find(entity, type);
  EXPECT_NE(record, nullptr) << "#" << entity << " is no " << type;
  if (!record) return {};
  const std::vector<double> xyz = Numbers(record->params.at(1));
  return {xyz.at(0), xyz.at(2), -xyz.at(1)};
}

// Radians per unit of the plane angles the file's contexts assign (the unit of a circle's parameter): a
// radian, or a unit converted from a number of radians.
double RadiansPerUnit(const steptest::StepText& text) {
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

Glb::Point Minus(const Glb::Point& a, const Glb::Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Glb::Point& a, const Glb::Point& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// How far the point lies from the curve (from the whole circle or line it is trimmed from).
double Off(const Curve& curve, const Glb::Point& p) {
  const Glb::Point d = Minus(p, curve.origin);
  const double along = Dot(d, curve.direction) / std::sqrt(Dot(curve.direction, curve.direction));
  const double across = std::sqrt(std::max(0.0, Dot(d, d) - along * along));
  return curve.circle ? std::hypot(along, across - curve.radius) : across;
}

// The curves a geometry object stands for when the file gives it as curves apart from the faces: a trimmed
// curve, or the segments of a composite curve. Lines and circles trimmed by parameter are read; another
// curve fails the test, for its reading to be added.
std::vector<Curve> FileCurves(const steptest::StepText& text, int entity) {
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

// A curve of the file drawn as one line strip that follows it: every point on one of its curves, every
// step a chord of the facets' 20° along a circle or a piece of a line (no jump across), and as long as the
// curves within the chords' shortfall (every piece drawn, none twice).
void ExpectAlongTheCurves(const std::string& id, const std::vector<Glb::Point>& points,
                          const std::vector<Curve>& curves) {
  ASSERT_FALSE(curves.empty()) << id;
  constexpr double kNear = 1e-3;
  double curvesLength = 0;
  for (const Curve& curve : curves) curvesLength += curve.length;
  double length = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    double off = 1e300;
    for (const Curve& curve : curves) off = std::min(off, Off(curve, points[i]));
    EXPECT_LT(off, kNear) << id << ": point " << i << " is off its curves";
    if (i == 0) continue;
    const double step = Distance(points[i - 1], points[i]);
    length += step;
    Glb::Point middle;
    for (int axis = 0; axis < 3; ++axis) middle[axis] = (points[i - 1][axis] + points[i][axis]) / 2;
    const bool along = std::any_of(curves.begin(), curves.end(), [&](const Curve& curve) {
      if (Off(curve, points[i - 1]) > kNear || Off(curve, points[i]) > kNear) return false;
      return curve.circle ? step <= 2 * curve.radius * std::sin(10.0 * M_PI / 180) + kNear
                          : Off(curve, middle) < kNear;
    });
    EXPECT_TRUE(along) << id << ": the step after point " << i - 1 << " leaves its curves";
  }
  EXPECT_GT(length, 0.99 * curvesLength) << id << ": less drawn than its curves";
  EXPECT_LT(length, curvesLength + kNear) << id << ": more drawn than its curves";
}

struct MeshModel {
  const char* file;
  int fileCurves;  // the geometry objects the file gives as curves apart from the faces
};

class MeshTest : public qelhost::testing::QELHostTest, public ::testing::WithParamInterface<MeshModel> {};

TEST_P(MeshTest, EveryGeometryIsDrawnWhereTheModelHasIt) {
  const std::string path = steptest::Nist(GetParam().file);
  qelstep::ImportOptions options;
  options.meshFile = "model.glb";
  const qelstep::ImportResult result = qelstep::Import(path, options);
  const Glb glb(result.mesh);
  const auto primitives = glb.Primitives();
  const steptest::StepText text(path);

  // Each part's points, to find an edge's points among.
  std::map<std::string, std::vector<Glb::Point>> partPoints;
  for (const auto& [name, primitive] : primitives)
    if (name.starts_with("part:"))
      partPoints[name.substr(5)] = glb.Points((*primitive)["attributes"]["POSITION"].get<std::size_t>());

  int edges = 0, vertices = 0, curves = 0;
  for (const Json& geometry : result.document["geometry"]) {
    const std::string id = geometry["id"];
    if (!geometry.contains("part")) continue;
    const auto found = primitives.find("geometry:" + id);
    ASSERT_NE(found, primitives.end()) << id << " has no node";
    const Json& primitive = *found->second;
    const std::vector<Glb::Point> points = glb.Points(primitive["attributes"]["POSITION"].get<std::size_t>());
    const int entity = std::stoi(geometry.value("origin", "#0").substr(1));
    if (text.Has(entity, "TRIMMED_CURVE") || text.Has(entity, "COMPOSITE_CURVE")) {
      // A curve apart from the faces (a composite one an edge of several edges), drawn as any edge: along
      // its own curves.
      ++curves;
      EXPECT_TRUE(id.starts_with("edge-")) << id;
      EXPECT_EQ(primitive["mode"], 3) << id << ": a line strip";
      ExpectAlongTheCurves(id, points, FileCurves(text, entity));
    } else if (id.starts_with("face-")) {
      EXPECT_EQ(primitive.value("mode", 4), 4) << id << ": triangles";
      EXPECT_TRUE(primitive.contains("indices")) << id;
    } else if (id.starts_with("edge-")) {
      ++edges;
      EXPECT_EQ(primitive["mode"], 3) << id << ": a line strip";
      EXPECT_GE(points.size(), 2u) << id;
      // Along the facets: every point of the line is a point of its part's triangles.
      const std::vector<Glb::Point>& part = partPoints[geometry["part"]];
      ASSERT_FALSE(part.empty()) << id << ": its part " << geometry["part"] << " has no triangles";
      for (const Glb::Point& point : points) {
        double nearest = 1e300;
        for (const Glb::Point& other : part) nearest = std::min(nearest, Distance(point, other));
        EXPECT_LT(nearest, 1e-4) << id << " leaves its part's facets";
      }
    } else if (id.starts_with("vertex-")) {
      ++vertices;
      EXPECT_EQ(primitive["mode"], 0) << id << ": a point";
      ASSERT_EQ(points.size(), 1u) << id;
      const Glb::Point expected = FilePoint(text, std::stoi(id.substr(7)));
      EXPECT_LT(Distance(points[0], expected), 1e-3) << id << " is not where the file puts it";
    }
  }
  // Each model has lines or points to draw.
  EXPECT_GT(edges + vertices + curves, 0);
  EXPECT_EQ(curves, GetParam().fileCurves);
}

// CTC-01 has straight edges, CTC-02 points, FTC-10 circles and other curves, FTC-06 datum targets on
// lines (trimmed lines) and on circular lines (composite curves of two half circles).
INSTANTIATE_TEST_SUITE_P(Models, MeshTest,
                         ::testing::Values(MeshModel{"nist_ctc_01_asme1_ap242.stp", 0},
                                           MeshModel{"nist_ctc_02_asme1_ap242.stp", 0},
                                           MeshModel{"nist_ftc_10_asme1_ap242-e2.stp", 0},
                                           MeshModel{"nist_ftc_06_asme1_ap242-e1.stp", 6}));

// ---- Curves of several edges given to the writer ---------------------------------------------------------

// A square face of side 10 in the plane z = 0 as the part; its border given reversed (every edge explored
// runs against the way the one before ends), and two opposite sides of it as one compound.
class MeshWriterTest : public qelhost::testing::QELHostTest {};

TEST_F(MeshWriterTest, ACurveOfSeveralEdgesIsOneLineUnlessItBreaksOff) {
  const TopoDS_Wire border =
      BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(10, 10, 0), gp_Pnt(0, 10, 0), true)
          .Wire();
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(border, true).Face();
  std::vector<TopoDS_Shape> sides;
  for (TopExp_Explorer it(border, TopAbs_EDGE); it.More(); it.Next()) sides.push_back(it.Current());
  ASSERT_EQ(sides.size(), 4u);
  TopoDS_Compound apart;
  BRep_Builder builder;
  builder.MakeCompound(apart);
  builder.Add(apart, sides[0]);
  builder.Add(apart, sides[2]);

  const Glb glb(qelstep::detail::WriteMesh(
      {{"part:square", face}}, {{"geometry:edge-1", border.Reversed()}, {"geometry:edge-2", apart}}));
  const auto primitives = glb.Primitives();
  ASSERT_TRUE(primitives.count("part:square") && primitives.count("geometry:edge-1") &&
              primitives.count("geometry:edge-2"));
  EXPECT_EQ(primitives.size(), 3u) << "no node of triangles for a curve";
  auto points = [&](const std::string& name) {
    return glb.Points((*primitives.at(name))["attributes"]["POSITION"].get<std::size_t>());
  };
  // In glTF's axes, Y up: (x, y, z) -> (x, z, -y).
  const std::set<Glb::Point> corners = {{0, 0, 0}, {10, 0, 0}, {10, 0, -10}, {0, 0, -10}};

  // The border: one line strip once around, corner to corner.
  EXPECT_EQ((*primitives.at("geometry:edge-1"))["mode"], 3);
  const std::vector<Glb::Point> around = points("geometry:edge-1");
  ASSERT_EQ(around.size(), 5u);
  EXPECT_EQ(around.front(), around.back());
  EXPECT_EQ(std::set<Glb::Point>(around.begin(), around.end()), corners);
  for (std::size_t i = 1; i < around.size(); ++i)
    EXPECT_NEAR(Distance(around[i - 1], around[i]), 10, 1e-6) << "a side, not across";

  // The two sides apart: line segments, each a side, not joined.
  EXPECT_EQ((*primitives.at("geometry:edge-2"))["mode"], 1);
  const std::vector<Glb::Point> pairs = points("geometry:edge-2");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(std::set<Glb::Point>(pairs.begin(), pairs.end()), corners);
  EXPECT_NEAR(Distance(pairs[0], pairs[1]), 10, 1e-6);
  EXPECT_NEAR(Distance(pairs[2], pairs[3]), 10, 1e-6);
  EXPECT_NEAR(std::abs(pairs[0][2] - pairs[2][2]), 10, 1e-6) << "the two opposite sides";
}

}  // namespace
