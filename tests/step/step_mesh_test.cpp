// The meshes an import writes beside its document, read back as a viewer reads them: a node for every
// face, edge and vertex the document names, each drawn where the model has it (an edge along the facets of
// its part, a curve apart from the faces along the file's own curve, a vertex at the point the file
// gives), in a glTF binary whose own bookkeeping holds.
#include <cmath>

#include "step_curves.h"
#include "step_glb.h"
#include "step_support.h"

namespace {

using qelstep::Json;
using steptest::Curve;
using steptest::Distance;
using steptest::FileCurves;
using steptest::FilePoint;
using steptest::Glb;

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

// A model is named by its file (in test names too).
void PrintTo(const MeshModel& model, std::ostream* out) {
  *out << model.file;
}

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

}  // namespace
