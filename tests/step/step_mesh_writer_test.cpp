// The mesh writer given shapes made here: a curve of several edges that runs through, given so that every
// edge explored runs against the way the one before ends, is one line strip around; one that breaks off is
// line segments, never bridged; neither is a node of triangles.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include "Mesh.h"
#include "QELHostTest.h"
#include "step_glb.h"

namespace {

using steptest::Distance;
using steptest::Glb;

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
