#include "Mesh.h"

#include <stdlib.h>
#include <unistd.h>

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <Bnd_Box.hxx>
#include <Message_ProgressRange.hxx>
#include <RWGltf_CafWriter.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Occt.h"

namespace qelstep::detail {

namespace {

// A chord error of a thousandth of the part's diagonal and 20° between facets: a few hundred kilobytes for
// a machined part, smooth enough to read holes and fillets.
constexpr double kRelativeDeflection = 0.001;
constexpr double kAngularDeflection = 20.0 * M_PI / 180.0;

void Tessellate(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  if (box.IsVoid()) return;
  const double diagonal = std::sqrt(box.SquareExtent());
  BRepMesh_IncrementalMesh mesh(shape, std::max(diagonal * kRelativeDeflection, 1e-6), false,
                                kAngularDeflection, false);
}

class TemporaryFile {
 public:
  TemporaryFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelstep-mesh-XXXXXX.glb").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
      throw StepError(Failure::Unreadable,
                      std::string("cannot create a temporary mesh file: ") + std::strerror(errno));
    ::close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string WriteMesh(const std::vector<MeshNode>& parts, const std::vector<MeshNode>& geometry) {
  return Guarded("the mesh", [&] {
    for (const MeshNode& part : parts) Tessellate(part.shape);

    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    for (const std::vector<MeshNode>* nodes : {&parts, &geometry}) {
      for (const MeshNode& node : *nodes) {
        if (node.shape.IsNull() || node.shape.ShapeType() > TopAbs_FACE) continue;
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
    return bytes.str();
  });
}

}  // namespace qelstep::detail
