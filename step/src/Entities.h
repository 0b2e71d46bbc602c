// The PMI entities of a model as OpenCASCADE's reader parsed them: who refers to an entity, measures with
// their own units, the shapes a shape aspect stands for, and an entity's record as the file writes it (for
// the complex instances the reader has no class for, and the references its typed reader drops), read from
// the records the file was split into before OpenCASCADE read it.
#pragma once

#include <Interface_Graph.hxx>
#include <TopoDS_Shape.hxx>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"

namespace qelstep::detail {

// A value as the file gives it: in its own unit.
struct Measure {
  double value = 0;
  enum class Kind { Length, Angle, Other } kind = Kind::Other;
  std::string unit;   // "mm", "inch", "m", "°", "rad"; "" when the file names none
  double scale = 1;   // to millimetres for a length, to degrees for an angle
  int decimals = -1;  // the digits after the point the file asks for ("NR2 1.3"), -1 when it does not
};

// One entity of a record of the file (the record itself, or one part of a complex instance), its
// parameters as written; the references it makes are the entities OpenCASCADE read for them.
class Record {
 public:
  Record(const Model& model, Member member) : model_(&model), member_(std::move(member)) {}

  int Count() const { return static_cast<int>(member_.parameters.size()); }
  // Parameter n (1-based) when it is a reference.
  Handle(Standard_Transient) Entity(int n) const;
  // The references of parameter n: itself, or those of a list, a list of lists or a typed list
  // ("SET_REPRESENTATION_ITEM((#1,#2))"), flattened.
  std::vector<Handle(Standard_Transient)> Entities(int n) const;
  // Parameter n when it is a string (decoded) or an enumeration (without its dots); "" for a reference or
  // a list.
  std::string Text(int n) const;
  // The strings and enumerations of a list parameter n, as Text reads them.
  std::vector<std::string> Texts(int n) const;

 private:
  const Parameter* At(int n) const;
  std::string TextOf(const Parameter& parameter) const;

  const Model* model_;
  Member member_;
};

class Entities {
 public:
  explicit Entities(const Model& read);

  const Model& model;

  int Number(const Handle(Standard_Transient) & entity) const { return model.Number(entity); }

  // The entities that refer to `entity`, in the file's order.
  std::vector<Handle(Standard_Transient)> Sharing(const Handle(Standard_Transient) & entity) const;
  template <typename T>
  std::vector<opencascade::handle<T>> SharingOf(const Handle(Standard_Transient) & entity) const {
    std::vector<opencascade::handle<T>> found;
    for (const Handle(Standard_Transient) & other : Sharing(entity))
      if (auto typed = opencascade::handle<T>::DownCast(other); !typed.IsNull()) found.push_back(typed);
    return found;
  }

  // A measure with unit, a measure representation item, or a length measure with unit: its value and
  // unit. Empty for anything else.
  std::optional<Measure> MeasureOf(const Handle(Standard_Transient) & entity) const;
  // The name of a length or angle unit ("mm", "inch", "°") and its scale to millimetres or degrees.
  std::pair<std::string, double> UnitOf(const Handle(Standard_Transient) & unit, Measure::Kind kind) const;

  // The faces, edges and vertices a shape aspect (or a datum target, or a semantic item the file ties to
  // geometry directly) stands for: those its geometric item specific usages and item identified
  // representation usages name, and those of the shape aspects it is made of. Datums are not entered.
  void ShapesOf(const Handle(Standard_Transient) & aspect, std::vector<TopoDS_Shape>& shapes) const;
  // The shape aspects an aspect is made of (the related side of relationships it is relating in), datums
  // and targets left out.
  std::vector<Handle(Standard_Transient)> Components(const Handle(Standard_Transient) & aspect) const;

  // The part `type` of the entity's record in the file (the record itself when it is of that type);
  // empty when it has none.
  std::optional<Record> RecordOf(const Handle(Standard_Transient) & entity, std::string_view type) const;
  // The types of the entity's record in the file, in their order (several for a complex instance).
  std::span<const std::string_view> RecordTypes(const Handle(Standard_Transient) & entity) const;
  // Whether OpenCASCADE's reader kept the entity as an undefined one: a complex instance it has no class
  // for, whose record says what it is.
  static bool IsUndefined(const Handle(Standard_Transient) & entity);

 private:
  void AddShapes(const Handle(Standard_Transient) & aspect, std::vector<TopoDS_Shape>& shapes,
                 std::set<const Standard_Transient*>& seen) const;
  const FileRecord* FileRecordOf(const Handle(Standard_Transient) & entity) const;

  const Interface_Graph& graph_;
};

void AddUnique(std::vector<TopoDS_Shape>& shapes, const TopoDS_Shape& shape);
std::string Text(const Handle(TCollection_HAsciiString) & text);

}  // namespace qelstep::detail
