// The meshes an import writes beside its document, read back as a viewer reads them: a node for every
// face, edge and vertex the document names, each drawn where the model has it (an edge along the facets of
// its part, a vertex at the point the file gives), in a glTF binary whose own bookkeeping holds.
#include <cmath>
#include <cstring>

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

  // Node name -> its one primitive; the nodes carry no transforms (the writer places the points).
  std::map<std::string, const Json*> Primitives() const {
    std::map<std::string, const Json*> primitives;
    for (const Json& node : json["nodes"]) {
      EXPECT_FALSE(node.contains("matrix") || node.contains("translation") || node.contains("rotation"))
          << node["name"];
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

class MeshTest : public qelhost::testing::QELHostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MeshTest, EveryGeometryIsDrawnWhereTheModelHasIt) {
  const std::string path = steptest::Nist(GetParam());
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

  int edges = 0, vertices = 0;
  for (const Json& geometry : result.document["geometry"]) {
    const std::string id = geometry["id"];
    if (!geometry.contains("part")) continue;
    const auto found = primitives.find("geometry:" + id);
    ASSERT_NE(found, primitives.end()) << id << " has no node";
    const Json& primitive = *found->second;
    const std::vector<Glb::Point> points = glb.Points(primitive["attributes"]["POSITION"].get<std::size_t>());
    if (id.starts_with("face-")) {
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
  EXPECT_GT(edges + vertices, 0);
}

// CTC-01 has straight edges, CTC-02 points, FTC-10 circles and other curves.
INSTANTIATE_TEST_SUITE_P(Models, MeshTest,
                         ::testing::Values("nist_ctc_01_asme1_ap242.stp", "nist_ctc_02_asme1_ap242.stp",
                                           "nist_ftc_10_asme1_ap242-e2.stp"));

}  // namespace
