// The PMI entities of a model as OpenCASCADE's reader parsed them: who refers to an entity, measures with
// their own units, the shapes a shape aspect stands for, and the records of complex instances the reader
// has no class for (kept as undefined entities, whose parameters are read here).
#pragma once

#include <Interface_Graph.hxx>
#include <StepData_UndefinedEntity.hxx>
#include <TopoDS_Shape.hxx>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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

// One record of a complex instance the reader keeps as an undefined entity.
struct Record {
  Handle(StepData_UndefinedEntity) part;
  int Count() const;
  Handle(Standard_Transient) Entity(int n) const;  // the n-th parameter (1-based) when it is an entity
  std::vector<Handle(Standard_Transient)> Entities(int n) const;  // a list parameter, or one entity
  std::string Text(int n) const;                                  // a string or enumeration, unquoted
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

  // The record `type` of an undefined (complex or simple) instance; empty when it has none.
  static std::optional<Record> RecordOf(const Handle(Standard_Transient) & entity, const std::string& type);
  // The record types of an undefined instance, empty for a typed one.
  static std::vector<std::string> RecordTypes(const Handle(Standard_Transient) & entity);

  // The record `type` of instance `number` as OpenCASCADE's parser reads it without the schema: for the
  // few references its typed reader drops (a tolerance's magnitude given as a measure representation
  // item, a set of items of an item identified representation usage). The file is parsed again so the
  // first time it is asked. Entities of the record are mapped back to the typed model's.
  std::optional<Record> RawRecord(int number, const std::string& type) const;
  // The typed model's entity of an entity of the raw one.
  Handle(Standard_Transient) Typed(const Handle(Standard_Transient) & raw) const;

 private:
  void AddShapes(const Handle(Standard_Transient) & aspect, std::vector<TopoDS_Shape>& shapes,
                 std::set<const Standard_Transient*>& seen) const;
  const Interface_Graph& graph_;
  mutable Handle(StepData_StepModel) raw_;
  mutable std::unordered_map<int, int> rawIndex_;  // entity number -> the raw model's index
};

void AddUnique(std::vector<TopoDS_Shape>& shapes, const TopoDS_Shape& shape);
std::string Text(const Handle(TCollection_HAsciiString) & text);

}  // namespace qelstep::detail
