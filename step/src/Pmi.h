// The reader of a model's PMI items, shared by its parts: one file per family of entities (tolerances,
// dimensions, datums and targets, presentations), all reading the entities OpenCASCADE parsed, and XDE's
// labels kept beside them for export.
#pragma once

#include <TDF_Label.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Entities.h"
#include "Model.h"

namespace qelstep::detail {

std::string Entry(const TDF_Label& label);  // "0:1:4:1"

class Collector {
 public:
  explicit Collector(Model& model);
  std::vector<Item> Collect();

  // ---- Shared by the families (Pmi.cpp) ----------------------------------------------------------------

  // A value as the drafter wrote it: in the PMI's unit (lengths) or in degrees (angles), with the digits
  // the file asks for, at least `digits` of them when given, and a length in inches without the zero before
  // the point (".015"), as ASME Y14.5 writes inches.
  std::string Value(const Measure& measure, int digits = -1) const;
  std::optional<Measure> MeasureOf(const Handle(Standard_Transient) & entity) const {
    return entities_.MeasureOf(entity);
  }
  // "4X " when the aspect is a pattern of features, or covers several separate features of size.
  std::string CountOf(const Handle(Standard_Transient) & aspect) const;
  // The shapes of an aspect, as one toleranced feature.
  std::vector<TopoDS_Shape> ShapesOf(const Handle(Standard_Transient) & aspect) const;
  // Marks the entity (and the shape aspects under it) as belonging to a semantic item: presentations of it
  // are that item's.
  void Own(const Handle(Standard_Transient) & entity);

  // ---- Families ----------------------------------------------------------------------------------------

  void Tolerances();  // PmiTolerances.cpp
  void Dimensions();  // PmiDimensions.cpp
  std::string Limits(const Measure& upper, const Measure& lower, const std::string& unit) const;
  std::string Deviations(const Measure& nominal, const Measure& upper, const Measure& lower,
                         const std::string& unit, bool angular) const;
  void Datums();  // PmiDatums.cpp
  void ReferenceFrames();
  // "|A|B-C|DⓂ|" of a DATUM_SYSTEM, or of AP214 datum references; the letters it names go to `letters`.
  std::string FrameText(const std::vector<Handle(Standard_Transient)>& references,
                        std::vector<std::string>* letters = nullptr) const;
  void Presentations();  // PmiPresentations.cpp
  void IndexPresentations();
  // The shapes of the plain shape aspects that the callouts presenting `item` are associated with: where
  // its presentation points.
  std::vector<TopoDS_Shape> PresentedShapes(const Handle(Standard_Transient) & item) const;

  Model& model_;
  Entities entities_;
  Handle(XCAFDoc_DimTolTool) tool_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  double unitScale_ = 1;  // the PMI's length unit in millimetres

  std::map<int, TDF_Label> labels_;                            // XDE label of a dimension or tolerance
  std::map<std::string, std::vector<TDF_Label>> datumLabels_;  // XDE labels of a datum or target, by key
  std::set<const Standard_Transient*> owned_;                  // what semantic items stand for
  std::map<const Standard_Transient*, std::vector<Handle(Standard_Transient)>>
      presents_;  // callout -> definitions
  std::vector<std::pair<const Standard_Transient*, const Standard_Transient*>> related_;  // callouts
  std::vector<Item> datums_, targets_, frames_, dimensions_, tolerances_, texts_;

 private:
  void Units();
  void XdeLabels();
};

}  // namespace qelstep::detail
