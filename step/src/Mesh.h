// The model's meshes for a viewer: glTF 2.0 binary with one node per part, named "part:<id>", and one per
// face, edge, curve of several edges or vertex that a PMI item refers to, named "geometry:<id>", in the
// model's length unit.
#pragma once

#include <TopoDS_Shape.hxx>

#include <string>
#include <vector>

namespace qelstep::detail {

struct MeshNode {
  std::string name;    // "part:<id>" or "geometry:<id>"
  TopoDS_Shape shape;  // placed where it lies in the model
};

// Tessellates the parts (tolerances relative to each part's size) and writes the nodes as glTF binary: a
// face as its triangles, an edge as a line strip along the facets of the faces beside it, a curve of
// several edges (a wire) as the line strip of its edges in order (line segments where it breaks off), a
// vertex as one point. Throws StepError.
std::string WriteMesh(const std::vector<MeshNode>& parts, const std::vector<MeshNode>& geometry);

}  // namespace qelstep::detail
