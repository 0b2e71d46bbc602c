// An assembly of two placed occurrences of a NIST part, written with OpenCASCADE in the test's setup:
// every geometry node of the meshes an import writes (a face's triangles, an edge's line, the line of a loop
// of edges, a vertex's point) lies where its part lies, not where the part's prototype is, nor placed twice.
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Quaternion.hxx>
#include <gp_Trsf.hxx>

#include <array>
#include <cstring>
#include <functional>

#include "step_support.h"

namespace {

using qelstep::Json;
using Point = std::array<double, 3>;

// A glTF 2.0 binary read apart from its writer: each named node's points where the scene puts them, its
// own transforms and its parents' applied.
std::map<std::string, std::vector<Point>> PlacedPoints(const std::string& glb) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(glb.at(at + i));
    return value;
  };
  std::map<std::string, std::vector<Point>> placed;
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  if (glb.substr(0, 4) != "glTF") return placed;
  const std::uint32_t jsonLength = u32(12);
  const Json gltf = Json::parse(glb.substr(20, jsonLength));
  const std::string binary = glb.substr(20 + jsonLength + 8);

  using Matrix = std::array<double, 16>;  // column-major, as glTF writes it
  auto multiply = [](const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) c[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    return c;
  };
  auto local = [](const Json& node) {
    Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (node.contains("matrix")) {
      for (int i = 0; i < 16; ++i) m[i] = node["matrix"][i].get<double>();
      return m;
    }
    const Json t = node.value("translation", Json::array({0, 0, 0}));
    const Json r = node.value("rotation", Json::array({0, 0, 0, 1}));
    const Json s = node.value("scale", Json::array({1, 1, 1}));
    const double x = r[0], y = r[1], z = r[2], w = r[3];
    const double rotation[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                   {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                   {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) m[col * 4 + row] = rotation[row][col] * s[col].get<double>();
    for (int row = 0; row < 3; ++row) m[12 + row] = t[row].get<double>();
    return m;
  };
  auto points = [&](std::size_t accessor) {
    const Json& a = gltf["accessors"][accessor];
    const Json& view = gltf["bufferViews"][a["bufferView"].get<std::size_t>()];
    const std::size_t stride = view.value("byteStride", std::size_t{12});
    const std::size_t start =
        view.value("byteOffset", std::size_t{0}) + a.value("byteOffset", std::size_t{0});
    std::vector<Point> found;
    for (std::size_t i = 0; i < a["count"].get<std::size_t>(); ++i) {
      Point point{};
      for (int axis = 0; axis < 3; ++axis) {
        float value = 0;
        std::memcpy(&value, binary.data() + start + i * stride + 4 * axis, 4);
        point[axis] = value;
      }
      found.push_back(point);
    }
    return found;
  };
  std::function<void(std::size_t, const Matrix&)> visit = [&](std::size_t index, const Matrix& parent) {
    const Json& node = gltf["nodes"][index];
    const Matrix world = multiply(parent, local(node));
    if (node.contains("mesh") && node.contains("name"))
      for (const Json& primitive : gltf["meshes"][node["mesh"].get<std::size_t>()]["primitives"])
        for (const Point& p : points(primitive["attributes"]["POSITION"].get<std::size_t>())) {
          Point q{};
          for (int row = 0; row < 3; ++row)
            q[row] = world[row] * p[0] + world[4 + row] * p[1] + world[8 + row] * p[2] + world[12 + row];
          placed[node["name"]].push_back(q);
        }
    for (const Json& child : node.value("children", Json::array())) visit(child.get<std::size_t>(), world);
  };
  const Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const Json& root : gltf["scenes"][gltf.value("scene", 0)]["nodes"])
    visit(root.get<std::size_t>(), identity);
  return placed;
}

struct Box {
  Point low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  void Add(const Point& p) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  bool Holds(const Point& p, double margin) const {
    for (int axis = 0; axis < 3; ++axis)
      if (p[axis] < low[axis] - margin || p[axis] > high[axis] + margin) return false;
    return true;
  }
  bool Meets(const Box& other) const {
    for (int axis = 0; axis < 3; ++axis)
      if (high[axis] < other.low[axis] || other.high[axis] < low[axis]) return false;
    return true;
  }
};

// OpenCASCADE's messages kept off the test's output while it lives.
class Quiet {
 public:
  Quiet() : saved_(Message::DefaultMessenger()->Printers()) {
    Message::DefaultMessenger()->ChangePrinters().Clear();
  }
  ~Quiet() { Message::DefaultMessenger()->ChangePrinters() = saved_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  NCollection_Sequence<Handle(Message_Printer)> saved_;
};

// CTC-01 read with its GD&T, given a dimension from one of its edges to one of its vertices (its PMI names
// faces and edges, no vertex) and one along a face's loop of edges (a curve of several edges), placed twice
// in an assembly of its own and written as AP242.
void WriteAssembly(const std::string& path, const std::vector<gp_Trsf>& placements) {
  const Quiet quiet;
  Handle(TDocStd_Document) doc;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetGDTMode(true);
  reader.SetNameMode(true);
  ASSERT_EQ(reader.ReadFile(steptest::Nist("nist_ctc_01_asme1_ap242.stp").c_str()), IFSelect_RetDone);
  ASSERT_TRUE(reader.Transfer(doc));
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  ASSERT_EQ(free.Length(), 1);
  const TDF_Label part = free.First();

  // The solid of the part, for an edge and a vertex of it.
  TDF_Label solid;
  TDF_LabelSequence components;
  XCAFDoc_ShapeTool::GetComponents(part, components);
  for (const TDF_Label& component : components) {
    TDF_Label referred;
    if (XCAFDoc_ShapeTool::GetReferredShape(component, referred) &&
        XCAFDoc_ShapeTool::GetShape(referred).ShapeType() == TopAbs_SOLID)
      solid = referred;
  }
  ASSERT_FALSE(solid.IsNull());
  const TopoDS_Shape body = XCAFDoc_ShapeTool::GetShape(solid);
  const TopoDS_Shape edge = TopExp_Explorer(body, TopAbs_EDGE).Current();
  const TopoDS_Shape vertex = TopExp_Explorer(body, TopAbs_VERTEX).Current();
  const TopoDS_Shape wire = TopExp_Explorer(body, TopAbs_WIRE).Current();
  const TDF_Label edgeLabel = shapes->AddSubShape(solid, edge),
                  vertexLabel = shapes->AddSubShape(solid, vertex),
                  wireLabel = shapes->AddSubShape(solid, wire);
  ASSERT_FALSE(edgeLabel.IsNull() || vertexLabel.IsNull() || wireLabel.IsNull());
  const Handle(XCAFDoc_DimTolTool) tolerances = XCAFDoc_DocumentTool::DimTolTool(doc->Main());
  const TDF_Label dimension = tolerances->AddDimension();
  Handle(XCAFDimTolObjects_DimensionObject) object = new XCAFDimTolObjects_DimensionObject;
  object->SetType(XCAFDimTolObjects_DimensionType_Location_LinearDistance);
  object->SetValue(12.5);
  XCAFDoc_Dimension::Set(dimension)->SetObject(object);
  tolerances->SetDimension(edgeLabel, vertexLabel, dimension);
  const TDF_Label around = tolerances->AddDimension();
  Handle(XCAFDimTolObjects_DimensionObject) aroundObject = new XCAFDimTolObjects_DimensionObject;
  aroundObject->SetType(XCAFDimTolObjects_DimensionType_Size_CurveLength);
  aroundObject->SetValue(80);
  XCAFDoc_Dimension::Set(around)->SetObject(aroundObject);
  tolerances->SetDimension(wireLabel, around);

  const TDF_Label assembly = shapes->NewShape();
  TDataStd_Name::Set(assembly, "Two placed parts");
  for (const gp_Trsf& placement : placements)
    shapes->AddComponent(assembly, part, TopLoc_Location(placement));
  shapes->UpdateAssemblies();

  Interface_Static::SetCVal("write.step.schema", "AP242DIS");
  STEPCAFControl_Writer writer;
  writer.SetDimTolMode(true);
  writer.SetNameMode(true);
  ASSERT_TRUE(writer.Transfer(doc, STEPControl_AsIs));
  // OpenCASCADE 7.6 answers RetError for a file it wrote whole; the import below reads what it wrote.
  const IFSelect_ReturnStatus written = writer.Write(path.c_str());
  EXPECT_TRUE(written == IFSelect_RetDone || written == IFSelect_RetError) << written;
  // The GD&T labels hold each other; only forgetting them lets the document go.
  doc->Main().Root().ForgetAllAttributes(true);
  XCAFApp_Application::GetApplication()->Close(doc);
}

class PlacedAssemblyTest : public apptest::ScratchTest {};

TEST_F(PlacedAssemblyTest, EveryGeometryNodeLiesInsideItsPart) {
  // Both occurrences away from the prototype's place and from each other: one moved, one turned and moved.
  gp_Trsf moved, turned;
  moved.SetTranslation(gp_Vec(2000, 0, 0));
  turned.SetRotation(gp_Quaternion(gp_Vec(0, 0, 1), M_PI / 2));
  turned.SetTranslationPart(gp_Vec(0, 2000, 500));
  const std::string path = dir + "/assembly.stp";
  ASSERT_NO_FATAL_FAILURE(WriteAssembly(path, {moved, turned}));

  qelstep::ImportOptions options;
  options.meshFile = "assembly.glb";
  const qelstep::ImportResult result = qelstep::Import(path, options);
  const std::map<std::string, std::vector<Point>> placed = PlacedPoints(result.mesh);

  std::map<std::string, Box> parts;
  for (const auto& [name, points] : placed)
    if (name.starts_with("part:"))
      for (const Point& p : points) parts[name.substr(5)].Add(p);
  // The solids of the two occurrences (their supplemental compounds have no triangles), apart.
  ASSERT_EQ(parts.size(), 2u) << result.document["products"].dump();
  ASSERT_TRUE(parts.count("SOLID") && parts.count("SOLID-2")) << result.document["products"].dump();
  const Box* solids[] = {&parts.at("SOLID"), &parts.at("SOLID-2")};
  EXPECT_FALSE(solids[0]->Meets(*solids[1]));
  double diagonal = 0;
  for (int axis = 0; axis < 3; ++axis)
    diagonal = std::max(diagonal, solids[0]->high[axis] - solids[0]->low[axis]);

  // Every geometry has a node: a face, an edge, a vertex, and the face's loop of edges (an edge whose shape
  // is a wire), by the start of their id and, for the loop, by what the file says it is.
  const steptest::StepText text(path);
  std::map<std::string, int> kinds;  // geometry nodes checked
  std::set<std::string> formsInDocument;
  for (const Json& geometry : result.document["geometry"]) {
    const std::string id = geometry["id"];
    const std::string origin = geometry.value("origin", "#0");
    const std::string form =
        text.Has(std::stoi(origin.substr(1)), "EDGE_LOOP") ? "loop" : id.substr(0, id.find('-'));
    formsInDocument.insert(form);
    ASSERT_TRUE(geometry.contains("part")) << id;
    const auto node = placed.find("geometry:" + id);
    ASSERT_NE(node, placed.end()) << id << " has no node";
    ++kinds[form];
    ASSERT_TRUE(parts.count(geometry["part"])) << id << " lies in " << geometry["part"];
    const Box& part = parts.at(geometry["part"]);
    for (const Point& p : node->second)
      ASSERT_TRUE(part.Holds(p, 1e-3 * diagonal)) << id << " at (" << p[0] << ", " << p[1] << ", " << p[2]
                                                  << ") lies outside its part " << geometry["part"];
  }
  // The PMI names faces, edges, a loop and a vertex.
  EXPECT_EQ(formsInDocument, (std::set<std::string>{"face", "edge", "loop", "vertex"}));
  EXPECT_GT(kinds["face"], 10);
  EXPECT_EQ(kinds["loop"], 1);
}

}  // namespace
