// A connection document from the PMI items of a STEP model.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Circ.hxx>
#include <gp_Lin.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "Mapping.h"
#include "Mesh.h"
#include "Model.h"
#include "Names.h"
#include "Occt.h"

namespace qelstep {

namespace detail {

// This string is the link between a document and its model: Build() stores it in the annotation,
// and ExportPlan::Match() compares it and reads the entity numbers after each '#'. The first
// entity is taken as the root, so their order matters. A datum with key A and entities 35 and 36
// gives "datum A #35 #36". Changing the format would keep documents already written from matching
// by origin.
std::string OriginOf(const Item& item) {
  std::string entities;
  for (int entity : item.entities) entities += " #" + std::to_string(entity);
  // An item that lists no entities falls back on its single one; 0 means it has none, and nothing
  // is appended.
  if (item.entities.empty() && item.entity) entities = " #" + std::to_string(item.entity);
  const std::string key = item.key.empty() ? "" : " " + item.key;
  switch (item.cls) {
    case ItemClass::Dimension:
      return "dimension" + key + entities;
    case ItemClass::Tolerance:
      return "tolerance" + key + entities;
    case ItemClass::Datum:
      return "datum" + key + entities;
    case ItemClass::Target:
      return "target" + key + entities;
    case ItemClass::ReferenceFrame:
      return "frame" + key + entities;
    // A note is identified by its entities alone; the key is left out.
    case ItemClass::Text:
      return "note" + entities;
  }
  return {};
}

namespace {

// A face, an edge, a vertex, or a curve of several edges (a composite curve, read as a wire): an edge.
Shape FormOf(const TopoDS_Shape& shape) {
  if (shape.ShapeType() == TopAbs_FACE) return Shape::Face;
  if (shape.ShapeType() == TopAbs_EDGE) return Shape::Edge;
  if (shape.ShapeType() == TopAbs_VERTEX) return Shape::Vertex;
  return TopExp_Explorer(shape, TopAbs_EDGE).More() ? Shape::Edge : Shape::Vertex;
}

// The kind of a curve of several edges: a circle or a line when every edge lies on the first one's.
int CurveTypeOf(const TopoDS_Shape& shape) {
  std::optional<BRepAdaptor_Curve> first;
  for (TopExp_Explorer it(shape, TopAbs_EDGE); it.More(); it.Next()) {
    const BRepAdaptor_Curve curve(TopoDS::Edge(it.Current()));
    if (!first) {
      first.emplace(curve);
      continue;
    }
    // The tolerance grows with the circle but never falls below 1e-6: a radius of 50 allows 5e-5,
    // a radius of 0.2 still allows 1e-6.
    const double tolerance =
        1e-6 * std::max(1.0, first->GetType() == GeomAbs_Circle ? first->Circle().Radius() : 1.0);
    if (curve.GetType() != first->GetType()) return GeomAbs_OtherCurve;
    if (curve.GetType() == GeomAbs_Circle) {
      const gp_Circ a = first->Circle(), b = curve.Circle();
      // IsParallel also accepts opposite directions, so two arcs of one circle with reversed axes
      // still count as the same circle.
      if (std::abs(a.Radius() - b.Radius()) > tolerance || a.Location().Distance(b.Location()) > tolerance ||
          !a.Axis().IsParallel(b.Axis(), 1e-6))
        return GeomAbs_OtherCurve;
    } else if (curve.GetType() == GeomAbs_Line) {
      const gp_Lin a = first->Line(), b = curve.Line();
      // Two lines coincide when they are parallel and the location of one lies on the other;
      // parallel but offset edges are rejected.
      if (!a.Direction().IsParallel(b.Direction(), 1e-6) || a.Distance(b.Location()) > tolerance)
        return GeomAbs_OtherCurve;
    } else {
      // Edges of other kinds are not compared, so two or more of them give OtherCurve even if they
      // share one curve.
      return GeomAbs_OtherCurve;
    }
  }
  // A single edge is never compared and gives its own type; a shape without edges gives
  // OtherCurve.
  return first ? first->GetType() : GeomAbs_OtherCurve;
}

std::string KindOf(const TopoDS_Shape& shape) {
  switch (FormOf(shape)) {
    case Shape::Face:
      // The false turns off restriction to the face's bounds, which are not needed to learn the
      // surface type.
      return GeometryKind(Shape::Face, BRepAdaptor_Surface(TopoDS::Face(shape), false).GetType());
    case Shape::Edge:
      return GeometryKind(Shape::Edge, shape.ShapeType() == TopAbs_EDGE
                                           ? BRepAdaptor_Curve(TopoDS::Edge(shape)).GetType()
                                           : CurveTypeOf(shape));
    case Shape::Vertex:
      break;
  }
  // A vertex has neither a curve nor a surface type, so 0 is passed in its place.
  return GeometryKind(Shape::Vertex, 0);
}

}  // namespace

// Sorted so that the result does not depend on the order of features or shapes. Duplicates stay:
// an item on two planes gives that kind twice.
std::vector<std::string> GeometryKinds(const Item& item) {
  std::vector<std::string> kinds;
  for (const auto& feature : item.features)
    for (const TopoDS_Shape& shape : feature) kinds.push_back(KindOf(shape));
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

// Datums, targets and frames are named by their key, the rest by entity number and name. The
// export's Label() uses the same text, so import and export reports agree.
std::string ReportName(const Item& item) {
  switch (item.cls) {
    case ItemClass::Datum:
      return "datum " + item.key;
    case ItemClass::Target:
      return "datum target " + item.key;
    case ItemClass::ReferenceFrame:
      return "reference frame " + item.key;
    default:
      return "#" + std::to_string(item.entity) + (item.entityName.empty() ? "" : " " + item.entityName);
  }
}

namespace {

// Characters outside ASCII become '?', which Slug() then drops. A label without a name gives an
// empty string, and callers supply a fallback.
std::string Text(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  return TCollection_AsciiString(name->Get(), '?').ToCString();
}

// Ids stay readable in highlight paths: letters, digits, '-', '_', '.'; blanks become '-'.
std::string Slug(const std::string& text, const std::string& fallback) {
  // A separator is added only after other text and never doubled, so "Top Plate: A/2" becomes
  // "Top-Plate-A-2". Characters that are neither kept nor separators vanish.
  std::string slug;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      slug += static_cast<char>(c);
    else if ((c == ' ' || c == '/' || c == ':') && !slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // "Root" is refused here just as ids_ reserves it, so no product or part can take that id.
  return slug.empty() || slug == "Root" ? fallback : slug;
}

// One occurrence of a part in the assembly. The prototype and its subShapes are in the part's own
// coordinates, and location places them in the whole.
struct Part {
  std::string id;
  TopoDS_Shape prototype;  // where the PMI's faces are
  TopLoc_Location location;
  TopTools_IndexedMapOfShape subShapes;
};

// Collects ids, parts and geometry as it goes, so one Builder serves one Build() call. It holds
// the model and the options by reference, and both must outlive it.
class Builder {
 public:
  Builder(Model& model, const ImportOptions& options) : model_(model), options_(options) {}

  ImportResult Build(const std::string& sourcePath) {
    ImportResult result;
    std::vector<Item> items = CollectItems(model_);
    // Comes before anything is built, so a model with nothing to import throws without a half-made
    // document.
    RefuseWithoutSemanticPmi(items);

    Json document;
    document["format"] = "qelhost-connection-document";
    document["version"] = 1;
    document["description"] = "Made by qelhost import from " +
                              std::filesystem::path(sourcePath).filename().string() + " (" + model_.format +
                              ")";
    document["origin"] = {{"format", model_.format},
                          {"file", options_.originFile.empty() ? sourcePath : options_.originFile},
                          {"sha256", Sha256(model_.bytes)}};
    if (!model_.pmiUnit.empty()) document["origin"]["unit"] = model_.pmiUnit;
    if (!options_.meshFile.empty()) document["display"] = {{"mesh", options_.meshFile}};
    // Products must come before the items: Geometry() looks up the owning part in parts_, which
    // this call fills.
    document["products"] = Products();

    Json connection;
    // Drawn from the same id set as the products, so a connection named like a product gets a
    // "-2".
    connection["name"] = Unique(
        options_.connection.empty() ? std::filesystem::path(sourcePath).stem().string() : options_.connection,
        "connection");
    Json top = Json::array();
    // Only top-level products are referenced; nested ones are reached through their parents.
    for (const Json& product : document["products"]) top.push_back(product["id"]);
    connection["products"] = top;
    connection["connectionAggregate"] = nullptr;
    Json elements = Json::array(), aggregates = Json::array(), annotations = Json::array();

    std::map<std::string, int> counts;
    int skipped = 0;
    for (const Item& item : items) {
      ItemReport report;
      report.item = ReportName(item);
      // A skipped item appears in the report and in the skipped total, but gets no annotation and
      // is not counted under its kind.
      if (!item.skipped.empty()) {
        report.skipped = true;
        report.outcome = "skipped: " + item.skipped;
        ++skipped;
        result.items.push_back(report);
        continue;
      }
      ++counts[item.what];
      Json annotation;
      annotation["id"] = Unique(AnnotationId(item), "annotation");
      annotation["kind"] = item.kind;
      annotation["name"] = item.name;
      if (item.dimensionType) annotation["DimensionType"] = *item.dimensionType;
      if (item.toleranceType) annotation["ToleranceType"] = *item.toleranceType;
      Json ttrs = Json::array();
      int faces = 0;
      for (std::size_t f = 0; f < item.features.size(); ++f) {
        // Each feature becomes an aggregate and each of its shapes an element: for "tolerance-21",
        // the second shape of the first feature gets "tolerance-21-f1-2" under "tolerance-21-f1",
        // unless those ids are taken.
        const std::string aggregateId =
            Unique(annotation["id"].get<std::string>() + "-f" + std::to_string(f + 1), "f");
        Json children = Json::array();
        std::vector<std::string> kinds;
        for (std::size_t g = 0; g < item.features[f].size(); ++g) {
          // The geometry object is shared between annotations that use the same shape, while the
          // element referring to it is new each time.
          const auto [geometryId, kind] = Geometry(item.features[f][g]);
          const std::string elementId = Unique(aggregateId + "-" + std::to_string(g + 1), "e");
          elements.push_back(
              {{"id", elementId}, {"jointType", JointType({kind})}, {"references", {geometryId}}});
          children.push_back(elementId);
          kinds.push_back(kind);
          ++faces;
        }
        // An element's joint type comes from its single kind, the aggregate's from the kinds of
        // its shapes together.
        aggregates.push_back({{"id", aggregateId}, {"jointType", JointType(kinds)}, {"children", children}});
        ttrs.push_back(aggregateId);
      }
      annotation["TTRS"] = ttrs;
      annotation["origin"] = OriginOf(item);
      report.outcome = item.kind + " \"" + item.name + "\"";
      if (item.dimensionType) report.outcome += " DimensionType " + std::to_string(*item.dimensionType);
      if (item.toleranceType) report.outcome += " ToleranceType " + std::to_string(*item.toleranceType);
      report.outcome += ", " + std::to_string(faces) + (faces == 1 ? " element" : " elements");
      if (!item.note.empty()) report.outcome += " (" + item.note + ")";
      result.items.push_back(report);
      annotations.push_back(std::move(annotation));
    }
    // Assigned only after the loop, because Geometry() adds to geometry_ while the items are
    // processed.
    document["geometry"] = geometry_;
    connection["elements"] = elements;
    connection["aggregates"] = aggregates;
    connection["annotations"] = annotations;
    document["connections"] = Json::array({connection});
    result.document = std::move(document);

    // The total includes skipped items: one datum, three tolerances and one skipped item read "5
    // PMI items: 1 datum, 3 tolerances; 1 skipped".
    result.summary = std::to_string(items.size()) + " PMI items:";
    const char* const order[] = {"datum",     "datum target", "reference frame",   "dimension",
                                 "tolerance", "note",         "graphic annotation"};
    bool first = true;
    for (const char* what : order) {
      // Tested with count() first, so kinds that do not occur are left out of the summary. A kind
      // missing from the order array would not be printed either.
      if (!counts.count(what)) continue;
      result.summary += std::string(first ? " " : ", ") + std::to_string(counts[what]) + " " + what +
                        (counts[what] == 1 ? "" : "s");
      first = false;
    }
    result.summary += "; " + std::to_string(skipped) + " skipped";
    if (!model_.pmiUnit.empty()) result.summary += "; values in " + model_.pmiUnit;

    // The mesh is made last, since it needs the complete parts and geometry, and only when the
    // options name a file for it.
    if (!options_.meshFile.empty()) {
      if (options_.progress) options_.progress(0.92);
      const auto start = std::chrono::steady_clock::now();
      std::vector<MeshNode> parts, geometry;
      // Parts are moved to their place in the assembly here; the shapes in meshGeometry_ were
      // already moved when Geometry() stored them. The prefixes keep the two groups of node names
      // apart.
      for (const Part& part : parts_)
        parts.push_back({"part:" + part.id, part.prototype.Moved(part.location)});
      for (const auto& [id, shape] : meshGeometry_) geometry.push_back({"geometry:" + id, shape});
      result.mesh = WriteMesh(parts, geometry);
      result.meshSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return result;
  }

 private:
  // The first item that is not a plain text ends the check, even if the import skipped it. The
  // exception is therefore thrown for an empty list or one made up of text items only.
  void RefuseWithoutSemanticPmi(const std::vector<Item>& items) const {
    int graphic = 0;
    for (const Item& item : items) {
      if (item.cls != ItemClass::Text) return;
      ++graphic;
    }
    std::string message = "it holds no semantic PMI (" + model_.format;
    message += graphic ? ", " + std::to_string(graphic) + " graphic annotations only)" : ")";
    throw StepError(Failure::NoSemanticPmi, About(model_, message));
  }

  // Ids are unique across the whole document, whatever they name. A second "datum-A" becomes
  // "datum-A-2" and a third "datum-A-3"; numbered ids are entered in the set too, so they cannot
  // be handed out twice.
  std::string Unique(const std::string& wanted, const std::string& fallback) {
    std::string id = wanted.empty() ? fallback : wanted;
    if (ids_.insert(id).second) return id;
    for (int n = 2;; ++n) {
      const std::string numbered = id + "-" + std::to_string(n);
      if (ids_.insert(numbered).second) return numbered;
    }
  }

  // Dimensions and tolerances prefer the entity number and use the key only when there is none.
  // Datums, targets and frames go by their key. The result may repeat, so the caller passes it
  // through Unique().
  std::string AnnotationId(const Item& item) const {
    const std::string number = std::to_string(item.entity);
    switch (item.cls) {
      case ItemClass::Dimension:
        return "dimension-" + (item.entity ? number : Slug(item.key, "x"));
      case ItemClass::Tolerance:
        return "tolerance-" + (item.entity ? number : Slug(item.key, "x"));
      case ItemClass::Datum:
        return "datum-" + Slug(item.key, "x");
      case ItemClass::Target:
        return "target-" + Slug(item.key, "x");
      case ItemClass::ReferenceFrame:
        return "frame-" + Slug(item.key, "x");
      case ItemClass::Text:
        return "note-" + number;
    }
    return {};
  }

  // ---- Products and parts ----------------------------------------------------------------------------

  Json Products() {
    shapes_ = XCAFDoc_DocumentTool::ShapeTool(model_.doc->Main());
    TDF_LabelSequence free;
    // Free shapes are those no assembly refers to, which makes them the top-level products.
    shapes_->GetFreeShapes(free);
    Json products = Json::array();
    for (const TDF_Label& label : free) {
      const std::string name = Text(label);
      Json product{{"id", Unique(Slug(name, "product"), "product")}};
      if (shapes_->IsAssembly(label)) {
        Components(label, TopLoc_Location(), product);
      } else {
        Json parts = Json::array();
        // A free shape that is no assembly becomes a product with a single part. The suffix tells
        // the two ids apart: "Plate" holds "Plate-body". The label is both prototype and
        // occurrence, with no placement of its own.
        parts.push_back(AddPart(label, label, TopLoc_Location(), name + "-body"));
        product["parts"] = parts;
      }
      product["origin"] = Entry(label);
      products.push_back(std::move(product));
    }
    return products;
  }

  // Gives the label's tag path in the document, in the form "0:1:1:2".
  static std::string Entry(const TDF_Label& label) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    return entry.ToCString();
  }

  // Walks the assembly depth first, carrying the accumulated placement down to the parts. Empty
  // lists are left out of the product instead of being written as empty arrays.
  void Components(const TDF_Label& assembly, const TopLoc_Location& location, Json& product) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(assembly, components);
    Json products = Json::array(), parts = Json::array();
    for (const TDF_Label& component : components) {
      TDF_Label referred;
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
      // The parent's placement stands on the left, so the component's own location is applied
      // first and the assembly's after it.
      const TopLoc_Location placed = location * XCAFDoc_ShapeTool::GetLocation(component);
      // The name of the shared prototype comes before that of the occurrence. Two occurrences of
      // "bolt" thus ask for the same id, and Unique() makes the second "bolt-2".
      std::string name = Text(referred);
      if (name.empty()) name = Text(component);
      if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
        Json child{{"id", Unique(Slug(name, "product"), "product")}};
        Components(referred, placed, child);
        // The origin is the component's label and not the shared prototype's, so repeated
        // subassemblies remain distinguishable.
        child["origin"] = Entry(component);
        products.push_back(std::move(child));
      } else {
        parts.push_back(AddPart(referred, component, placed, name));
      }
    }
    if (!products.empty()) product["products"] = products;
    if (!parts.empty()) product["parts"] = parts;
  }

  // The shape comes from the prototype and the origin from the occurrence, so a part used twice
  // gives two entries over the same geometry.
  Json AddPart(const TDF_Label& prototype, const TDF_Label& occurrence, const TopLoc_Location& location,
               const std::string& name) {
    Part part;
    part.id = Unique(Slug(name, "part"), "part");
    part.prototype = XCAFDoc_ShapeTool::GetShape(prototype);
    part.location = location;
    // Faces, edges and vertices go into one map, so a single FindIndex() tells whether the part
    // holds a given shape.
    TopExp::MapShapes(part.prototype, TopAbs_FACE, part.subShapes);
    TopExp::MapShapes(part.prototype, TopAbs_EDGE, part.subShapes);
    TopExp::MapShapes(part.prototype, TopAbs_VERTEX, part.subShapes);
    parts_.push_back(std::move(part));
    return {{"id", parts_.back().id}, {"origin", Entry(occurrence)}};
  }

  // ---- Geometry objects ------------------------------------------------------------------------------

  // The geometry object of a shape (made once), and its kind.
  std::pair<std::string, std::string> Geometry(const TopoDS_Shape& shape) {
    // IsSame ignores orientation, so a face met again reversed reuses the existing object. The
    // search is linear in the number of geometry objects made so far.
    for (const auto& [known, entry] : geometryIndex_)
      if (known.IsSame(shape)) return entry;

    const Shape form = FormOf(shape);
    const std::string kind = KindOf(shape);
    const int entity = model_.EntityOf(shape);
    const char* prefix = form == Shape::Face ? "face-" : form == Shape::Edge ? "edge-" : "vertex-";
    // Without an entity the id takes the next position in the list: the fourth object, if a
    // vertex, asks for "vertex-4".
    const std::string id =
        Unique(prefix + (entity ? std::to_string(entity) : std::to_string(geometry_.size() + 1)), "geometry");

    Json object{{"id", id}, {"kinds", {kind}}};
    if (entity) {
      const auto item = Handle(StepRepr_RepresentationItem)::DownCast(model_.Entity(entity));
      // The entity's name becomes an alias only when IsGivenName() accepts it.
      if (!item.IsNull() && !item->Name().IsNull() && IsGivenName(item->Name()->ToCString()))
        object["alias"] = item->Name()->ToCString();
    }
    // A curve of several edges lies in the part of its edges.
    const TopoDS_Shape member = shape.ShapeType() <= TopAbs_WIRE && form == Shape::Edge
                                    ? TopExp_Explorer(shape, TopAbs_EDGE).Current()
                                    : shape;
    // The first part that holds the shape wins, so with several occurrences of one prototype the
    // geometry is tied to the first one added. A shape found in no part gets neither a "part" nor
    // a mesh node.
    for (const Part& part : parts_) {
      if (part.subShapes.FindIndex(member) == 0) continue;
      object["part"] = part.id;
      meshGeometry_.emplace_back(id, shape.Moved(part.location));
      break;
    }
    if (entity) object["origin"] = "#" + std::to_string(entity);
    geometry_.push_back(std::move(object));
    // Indexed by the shape as it was passed in, not the moved copy, because later lookups come
    // with unmoved shapes.
    geometryIndex_.emplace_back(shape, std::make_pair(id, kind));
    return {id, kind};
  }

  Model& model_;
  const ImportOptions& options_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  // "Root" is taken from the start, so Unique() turns a request for it into "Root-2".
  std::set<std::string> ids_{"Root"};
  std::vector<Part> parts_;
  Json geometry_ = Json::array();
  std::vector<std::pair<TopoDS_Shape, std::pair<std::string, std::string>>> geometryIndex_;
  // Ids with shapes already placed in the assembly, ready for WriteMesh().
  std::vector<std::pair<std::string, TopoDS_Shape>> meshGeometry_;
};

}  // namespace

}  // namespace detail

ImportResult Import(const std::string& path, const ImportOptions& options) {
  // The model is owned here and must live through Build(), as the Builder only refers to it.
  std::unique_ptr<detail::Model> model = detail::ReadModel(path, options.progress);
  detail::MessageCapture capture;
  ImportResult result = detail::Guarded(path, [&] { return detail::Builder(*model, options).Build(path); });
  // The read time is measured with the model and copied over, separate from the mesh time that
  // Build() fills in.
  result.readSeconds = model->readSeconds;
  if (options.progress) options.progress(1.0);
  return result;
}

}  // namespace qelstep
