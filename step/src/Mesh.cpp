// The model's meshes as glTF binary. OpenCASCADE's glTF writer writes the triangles of the parts and of
// the faces the PMI refers to; it writes no lines or points, so the edges, curves of several edges and
// vertices the PMI refers to are added to its file afterwards, as line strips (line segments where a curve
// breaks off) and points in the same buffer and coordinates.
#include "Mesh.h"

#include <stdlib.h>
#include <unistd.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Message_ProgressRange.hxx>
#include <Poly_Polygon3D.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <RWGltf_CafWriter.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Occt.h"

namespace qelstep::detail {

namespace {

// A chord error of a thousandth of the part's diagonal and 20° between facets: a few hundred kilobytes for
// a machined part, smooth enough to read holes and fillets.
constexpr double kRelativeDeflection = 0.001;
constexpr double kAngularDeflection = 20.0 * M_PI / 180.0;

double Diagonal(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  return box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
}

void Tessellate(const TopoDS_Shape& shape) {
  const double diagonal = Diagonal(shape);
  if (diagonal <= 0) return;
  BRepMesh_IncrementalMesh mesh(shape, std::max(diagonal * kRelativeDeflection, 1e-6), false,
                                kAngularDeflection, false);
}

class TemporaryFile {
 public:
  TemporaryFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelstep-mesh-XXXXXX.glb").string();
    // The 4 is the length of ".glb", which must follow the six X characters. mkstemps creates the
    // file and writes its final name into pattern.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
      throw StepError(Failure::Unreadable,
                      std::string("cannot create a temporary mesh file: ") + std::strerror(errno));
    ::close(fd);
    path_ = pattern;
  }
  // Removes the file on every way out of the scope, exceptions included.
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ---- Edges and vertices --------------------------------------------------------------------------------

// A shape of edges and no faces other than a single edge: a curve of several edges, drawn as lines. A
// shape with faces is drawn as its triangles.
bool IsCurve(const TopoDS_Shape& shape) {
  return shape.ShapeType() < TopAbs_EDGE && !TopExp_Explorer(shape, TopAbs_FACE).More() &&
         TopExp_Explorer(shape, TopAbs_EDGE).More();
}

// A node drawn as lines or points: the points in glTF's coordinates.
struct PolyNode {
  enum class Form { Points, Strip, Segments };
  std::string name;
  std::vector<gp_XYZ> points;
  Form form = Form::Points;  // a line strip through the points, pairs of them as segments, or the points
};

// Points along an edge where it lies in the model: the polygon the tessellation of a face beside it put
// on the edge (the line then runs exactly along the facets' border), else the edge's own 3D polygon, else
// its curve divided with the faces' tolerances. None for a degenerate edge or one without a curve.
std::vector<gp_XYZ> EdgePoints(const TopoDS_Edge& edge,
                               const TopTools_IndexedDataMapOfShapeListOfShape& faces, double deflection) {
  std::vector<gp_XYZ> points;
  if (BRep_Tool::Degenerated(edge)) return points;
  const int index = faces.FindIndex(edge);
  if (index > 0) {
    for (const TopoDS_Shape& shape : faces.FindFromIndex(index)) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation)& triangulation =
          BRep_Tool::Triangulation(TopoDS::Face(shape), location);
      if (triangulation.IsNull()) continue;
      const Handle(Poly_PolygonOnTriangulation)& polygon =
          BRep_Tool::PolygonOnTriangulation(edge, triangulation, location);
      if (polygon.IsNull()) continue;
      const gp_Trsf& place = location.Transformation();
      const TColStd_Array1OfInteger& nodes = polygon->Nodes();
      for (int n = nodes.Lower(); n <= nodes.Upper(); ++n)
        points.push_back(triangulation->Node(nodes(n)).Transformed(place).XYZ());
      return points;
    }
  }
  TopLoc_Location location;
  const Handle(Poly_Polygon3D)& polygon = BRep_Tool::Polygon3D(edge, location);
  if (!polygon.IsNull()) {
    const gp_Trsf& place = location.Transformation();
    const TColgp_Array1OfPnt& nodes = polygon->Nodes();
    for (int n = nodes.Lower(); n <= nodes.Upper(); ++n) points.push_back(nodes(n).Transformed(place).XYZ());
    return points;
  }
  double first = 0, last = 0;
  if (BRep_Tool::Curve(edge, location, first, last).IsNull()) return points;
  const BRepAdaptor_Curve curve(edge);
  const GCPnts_TangentialDeflection divided(curve, kAngularDeflection, std::max(deflection, 1e-6));
  for (int n = 1; n <= divided.NbPoints(); ++n) points.push_back(divided.Value(n).XYZ());
  return points;
}

// Points along a curve of several edges (a wire, a compound of edges): each edge's points in the order the
// shape holds its edges, one run while each edge starts or ends where the run ends (an edge whose
// orientation says otherwise is turned, and so is a run's first edge). A curve that breaks off (curves
// apart) is several runs, none bridged.
std::vector<std::vector<gp_XYZ>> CurvePoints(const TopoDS_Shape& shape,
                                             const TopTools_IndexedDataMapOfShapeListOfShape& faces,
                                             double deflection) {
  // Edges meet at a vertex; the points each puts there lie within the vertex's tolerance of it.
  const double joint = 2 * BRep_Tool::MaxTolerance(shape, TopAbs_VERTEX) + 1e-3 * deflection;
  auto meet = [joint](const gp_XYZ& a, const gp_XYZ& b) { return (a - b).Modulus() <= joint; };
  std::vector<std::vector<gp_XYZ>> runs;
  bool lone = false;  // the last run is one edge so far
  for (TopExp_Explorer it(shape, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    std::vector<gp_XYZ> points = EdgePoints(edge, faces, deflection);
    if (points.size() < 2) continue;
    // The points run along the edge's curve; a reversed edge runs it the other way.
    if (edge.Orientation() == TopAbs_REVERSED) std::reverse(points.begin(), points.end());
    if (!runs.empty()) {
      std::vector<gp_XYZ>& run = runs.back();
      if (lone && !meet(run.back(), points.front()) && !meet(run.back(), points.back()) &&
          (meet(run.front(), points.front()) || meet(run.front(), points.back())))
        std::reverse(run.begin(), run.end());
      if (!meet(run.back(), points.front()) && meet(run.back(), points.back()))
        std::reverse(points.begin(), points.end());
      if (meet(run.back(), points.front())) {
        run.insert(run.end(), points.begin() + 1, points.end());
        lone = false;
        continue;
      }
    }
    runs.push_back(std::move(points));
    lone = true;
  }
  return runs;
}

// The edges, curves of several edges and vertices among the nodes, in glTF's coordinates.
std::vector<PolyNode> LinesAndPoints(const std::vector<MeshNode>& parts,
                                     const std::vector<MeshNode>& geometry,
                                     const RWMesh_CoordinateSystemConverter& converter) {
  TopTools_IndexedDataMapOfShapeListOfShape faces;
  double diagonal = 0;
  for (const MeshNode& part : parts) {
    if (part.shape.IsNull()) continue;
    TopExp::MapShapesAndAncestors(part.shape, TopAbs_EDGE, TopAbs_FACE, faces);
    diagonal = std::max(diagonal, Diagonal(part.shape));
  }
  std::vector<PolyNode> nodes;
  for (const MeshNode& node : geometry) {
    if (node.shape.IsNull()) continue;
    PolyNode poly{node.name, {}, PolyNode::Form::Points};
    if (node.shape.ShapeType() == TopAbs_EDGE) {
      poly.points = EdgePoints(TopoDS::Edge(node.shape), faces, diagonal * kRelativeDeflection);
      poly.form = PolyNode::Form::Strip;
      if (poly.points.size() < 2) continue;
    } else if (node.shape.ShapeType() == TopAbs_VERTEX) {
      poly.points.push_back(BRep_Tool::Pnt(TopoDS::Vertex(node.shape)).XYZ());
    } else if (IsCurve(node.shape)) {
      std::vector<std::vector<gp_XYZ>> runs = CurvePoints(node.shape, faces, diagonal * kRelativeDeflection);
      if (runs.empty()) continue;
      if (runs.size() == 1) {
        poly.points = std::move(runs.front());
        poly.form = PolyNode::Form::Strip;
      } else {
        for (const std::vector<gp_XYZ>& run : runs)
          for (std::size_t i = 0; i + 1 < run.size(); ++i) {
            poly.points.push_back(run[i]);
            poly.points.push_back(run[i + 1]);
          }
        poly.form = PolyNode::Form::Segments;
      }
    } else {
      continue;
    }
    for (gp_XYZ& point : poly.points) converter.TransformPosition(point);
    nodes.push_back(std::move(poly));
  }
  return nodes;
}

// ---- The binary file -----------------------------------------------------------------------------------

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kChunkJson = 0x4E4F534A;
constexpr std::uint32_t kChunkBin = 0x004E4942;
constexpr int kModePoints = 0;
constexpr int kModeLines = 1;
constexpr int kModeLineStrip = 3;
constexpr int kFloat = 5126;
constexpr int kArrayBuffer = 34962;

int Mode(PolyNode::Form form) {
  switch (form) {
    case PolyNode::Form::Strip:
      return kModeLineStrip;
    case PolyNode::Form::Segments:
      return kModeLines;
    case PolyNode::Form::Points:
      break;
  }
  return kModePoints;
}

std::uint32_t ReadU32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw StepError(Failure::Corrupt, "the mesh written is cut short");
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void WriteU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendFloat(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteU32(out, bits);
}

// The file with the nodes added: one buffer view of their positions at the end of the binary chunk, an
// accessor and a mesh of one primitive for each, the nodes in the scene beside the writer's.
std::string WithLinesAndPoints(const std::string& glb, const std::vector<PolyNode>& added) {
  if (added.empty()) return glb;
  if (ReadU32(glb, 0) != kGlbMagic || ReadU32(glb, 4) != 2 || ReadU32(glb, 16) != kChunkJson)
    throw StepError(Failure::Corrupt, "the mesh written is no glTF 2.0 binary");
  const std::uint32_t jsonLength = ReadU32(glb, 12);
  const std::size_t jsonEnd = 20 + std::size_t{jsonLength};
  if (jsonEnd > glb.size()) throw StepError(Failure::Corrupt, "the mesh written is cut short");
  Json gltf = Json::parse(glb.substr(20, jsonLength));
  std::string binary;
  if (jsonEnd < glb.size()) {
    const std::uint32_t binLength = ReadU32(glb, jsonEnd);
    if (ReadU32(glb, jsonEnd + 4) != kChunkBin || jsonEnd + 8 + binLength > glb.size())
      throw StepError(Failure::Corrupt, "the mesh written has no binary chunk where it should");
    binary = glb.substr(jsonEnd + 8, binLength);
  }
  if (!gltf.contains("buffers") || gltf["buffers"].empty()) gltf["buffers"] = Json::array({Json::object()});
  // The writer's buffer ends where its chunk says; the new view starts on the next 4-byte boundary.
  const std::size_t used = gltf["buffers"][0].value("byteLength", std::size_t{0});
  binary.resize(used);
  binary.resize((binary.size() + 3) & ~std::size_t{3}, '\0');

  Json& views = gltf["bufferViews"];
  if (views.is_null()) views = Json::array();
  Json& accessors = gltf["accessors"];
  if (accessors.is_null()) accessors = Json::array();
  Json& meshes = gltf["meshes"];
  if (meshes.is_null()) meshes = Json::array();
  Json& nodes = gltf["nodes"];
  if (nodes.is_null()) nodes = Json::array();
  if (!gltf.contains("scenes") || gltf["scenes"].empty())
    gltf["scenes"] = Json::array({{{"nodes", Json::array()}}});
  const std::size_t sceneIndex = gltf.value("scene", std::size_t{0});
  if (sceneIndex >= gltf["scenes"].size()) throw StepError(Failure::Corrupt, "the mesh written has no scene");
  Json& sceneNodes = gltf["scenes"][sceneIndex]["nodes"];
  if (sceneNodes.is_null()) sceneNodes = Json::array();

  const std::size_t viewStart = binary.size();
  const std::size_t view = views.size();
  for (const PolyNode& node : added) {
    const std::size_t offset = binary.size() - viewStart;
    float low[3], high[3];
    std::fill(std::begin(low), std::end(low), std::numeric_limits<float>::max());
    std::fill(std::begin(high), std::end(high), std::numeric_limits<float>::lowest());
    for (const gp_XYZ& point : node.points) {
      const float xyz[3] = {static_cast<float>(point.X()), static_cast<float>(point.Y()),
                            static_cast<float>(point.Z())};
      for (int axis = 0; axis < 3; ++axis) {
        AppendFloat(binary, xyz[axis]);
        low[axis] = std::min(low[axis], xyz[axis]);
        high[axis] = std::max(high[axis], xyz[axis]);
      }
    }
    accessors.push_back({{"bufferView", view},
                         {"byteOffset", offset},
                         {"componentType", kFloat},
                         {"count", node.points.size()},
                         {"max", {high[0], high[1], high[2]}},
                         {"min", {low[0], low[1], low[2]}},
                         {"type", "VEC3"}});
    meshes.push_back({{"name", node.name},
                      {"primitives", Json::array({{{"attributes", {{"POSITION", accessors.size() - 1}}},
                                                   {"mode", Mode(node.form)}}})}});
    nodes.push_back({{"mesh", meshes.size() - 1}, {"name", node.name}});
    sceneNodes.push_back(nodes.size() - 1);
  }
  views.push_back({{"buffer", 0},
                   {"byteLength", binary.size() - viewStart},
                   {"byteOffset", viewStart},
                   {"byteStride", 12},
                   {"target", kArrayBuffer}});
  gltf["buffers"][0]["byteLength"] = binary.size();

  std::string json = gltf.dump(-1, ' ', false, Json::error_handler_t::strict);
  json.resize((json.size() + 3) & ~std::size_t{3}, ' ');
  std::string out;
  out.reserve(28 + json.size() + binary.size());
  WriteU32(out, kGlbMagic);
  WriteU32(out, 2);
  WriteU32(out, static_cast<std::uint32_t>(28 + json.size() + binary.size()));
  WriteU32(out, static_cast<std::uint32_t>(json.size()));
  WriteU32(out, kChunkJson);
  out += json;
  WriteU32(out, static_cast<std::uint32_t>(binary.size()));
  WriteU32(out, kChunkBin);
  out += binary;
  return out;
}

}  // namespace

std::string WriteMesh(const std::vector<MeshNode>& parts, const std::vector<MeshNode>& geometry) {
  return Guarded("the mesh", [&] {
    for (const MeshNode& part : parts) Tessellate(part.shape);

    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    for (const std::vector<MeshNode>* nodes : {&parts, &geometry}) {
      for (const MeshNode& node : *nodes) {
        // Triangles for the parts and for the faces; a curve of several edges is drawn as lines.
        if (node.shape.IsNull() || node.shape.ShapeType() > TopAbs_FACE) continue;
        if (nodes == &geometry && IsCurve(node.shape)) continue;
        const TDF_Label label = shapes->AddShape(node.shape, false, false);
        TDataStd_Name::Set(label, TCollection_ExtendedString(node.name.c_str(), true));
      }
    }
    // One document of the program's lifetime's application: closed below.
    TemporaryFile file;
    RWGltf_CafWriter writer(file.Path().c_str(), true);
    // The model's length unit kept; the axes turned from Z up to glTF's Y up.
    writer.ChangeCoordinateSystemConverter().SetInputLengthUnit(1.0);
    writer.ChangeCoordinateSystemConverter().SetOutputLengthUnit(1.0);
    writer.ChangeCoordinateSystemConverter().SetInputCoordinateSystem(RWMesh_CoordinateSystem_Zup);
    // A node takes the name of the shape it stands for; a placed shape is an instance of its prototype, whose
    // own name is none of ours.
    writer.SetNodeNameFormat(RWMesh_NameFormat_InstanceOrProduct);
    writer.SetMeshNameFormat(RWMesh_NameFormat_Product);
    writer.SetMergeFaces(true);
    TColStd_IndexedDataMapOfStringString info;
    const bool written = writer.Perform(doc, info, Message_ProgressRange());
    XCAFApp_Application::GetApplication()->Close(doc);
    if (!written) throw StepError(Failure::Corrupt, "the mesh could not be written");
    std::ifstream in(file.Path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return WithLinesAndPoints(bytes.str(),
                              LinesAndPoints(parts, geometry, writer.CoordinateSystemConverter()));
  });
}

}  // namespace qelstep::detail
