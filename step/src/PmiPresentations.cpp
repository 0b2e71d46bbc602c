// Presentations: a draughting callout that the file associates with a semantic item (or with a callout
// that is) belongs to that item and is not listed again; the others are notes, with their text when the
// file gives one (a 'semantic text', or a property of descriptive text), else graphic annotations by name.
#include <StepAP242_DraughtingModelItemAssociation.hxx>
#include <StepRepr_DescriptiveRepresentationItem.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_PropertyDefinitionRepresentation.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_ShapeAspect.hxx>
#include <StepVisual_DraughtingCallout.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>

#include "Mapping.h"
#include "Pmi.h"

namespace qelstep::detail {

namespace {

// A text's symbols written by name, "#{diameter}85": the symbol ("Ø85"); a name the table lacks stays.
std::string WithSymbols(std::string text) {
  for (std::size_t at = text.find("#{"); at != std::string::npos; at = text.find("#{", at + 1)) {
    const std::size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    if (const MarkRow* symbol = FindMark(kTextSymbols, text.substr(at + 2, end - at - 2)))
      text.replace(at, end + 1 - at, symbol->mark);
  }
  return text;
}

// The lines of a property's text, joined: the descriptive representation items of its representations
// ("" when they hold none).
std::string NoteText(const Entities& entities, const Handle(StepRepr_PropertyDefinition) & property) {
  std::string text;
  for (const auto& representation : entities.SharingOf<StepRepr_PropertyDefinitionRepresentation>(property)) {
    const Handle(StepRepr_Representation) lines = representation->UsedRepresentation();
    if (lines.IsNull() || lines->Items().IsNull()) continue;
    for (int i = 1; i <= lines->NbItems(); ++i) {
      const auto line = Handle(StepRepr_DescriptiveRepresentationItem)::DownCast(lines->ItemsValue(i));
      if (line.IsNull()) continue;
      // One line of the name: the text's own line breaks and runs of blanks become one blank.
      for (const char c : Text(line->Description())) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
          text += c;
        else if (!text.empty() && text.back() != ' ')
          text += ' ';
      }
      if (!text.empty() && text.back() != ' ') text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return WithSymbols(text);
}

// A property that a callout presents is a note when it is text: a 'semantic text' in the CAx-IF practices,
// or a property of another name whose representation is descriptive text (CTC-01's, of no name).
bool IsNote(const Entities& entities, const Handle(Standard_Transient) & definition) {
  const auto property = Handle(StepRepr_PropertyDefinition)::DownCast(definition);
  return !property.IsNull() &&
         (Text(property->Name()) == "semantic text" || !NoteText(entities, property).empty());
}

}  // namespace

void Collector::IndexPresentations() {
  const Handle(StepData_StepModel)& step = model_.step;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = step->Value(i);
    if (const auto association = Handle(StepAP242_DraughtingModelItemAssociation)::DownCast(entity);
        !association.IsNull()) {
      if (association->IdentifiedItem().IsNull()) continue;
      for (int k = 1; k <= association->NbIdentifiedItem(); ++k)
        presents_[association->IdentifiedItemValue(k).get()].push_back(association->Definition().Value());
    } else if (const auto placeholder =
                   Entities::RecordOf(entity, "DRAUGHTING_MODEL_ITEM_ASSOCIATION_WITH_PLACEHOLDER")) {
      // (name, description, definition, used representation, identified item, annotation placeholder)
      for (const Handle(Standard_Transient) & callout : placeholder->Entities(5))
        presents_[callout.get()].push_back(placeholder->Entity(3));
    } else if (const auto relation = Entities::RecordOf(entity, "DRAUGHTING_CALLOUT_RELATIONSHIP")) {
      related_.emplace_back(relation->Entity(3).get(), relation->Entity(4).get());
    }
  }
}

std::vector<TopoDS_Shape> Collector::PresentedShapes(const Handle(Standard_Transient) & item) const {
  std::vector<TopoDS_Shape> shapes;
  for (const auto& [callout, definitions] : presents_) {
    if (std::find(definitions.begin(), definitions.end(), item) == definitions.end()) continue;
    for (const Handle(Standard_Transient) & definition : definitions)
      if (definition != item && definition->IsInstance(STANDARD_TYPE(StepRepr_ShapeAspect)))
        for (const TopoDS_Shape& shape : ShapesOf(definition)) AddUnique(shapes, shape);
  }
  return shapes;
}

void Collector::Presentations() {
  const Handle(StepData_StepModel)& step = model_.step;
  // A callout that presents a semantic text is that note, whatever it is related to.
  std::set<const Standard_Transient*> ownedCallouts, notes;
  for (const auto& [callout, definitions] : presents_)
    for (const Handle(Standard_Transient) & definition : definitions) {
      if (owned_.count(definition.get())) ownedCallouts.insert(callout);
      if (IsNote(entities_, definition)) notes.insert(callout);
    }
  for (const Standard_Transient* note : notes) ownedCallouts.erase(note);
  // A callout related to one that belongs to an item belongs to it too.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [relating, relatedCallout] : related_)
      for (const Standard_Transient* one : {relating, relatedCallout})
        if (const Standard_Transient* other = one == relating ? relatedCallout : relating;
            ownedCallouts.count(one) && !notes.count(other) && ownedCallouts.insert(other).second)
          grew = true;
  }

  for (int i = 1; i <= step->NbEntities(); ++i) {
    const auto callout = Handle(StepVisual_DraughtingCallout)::DownCast(step->Value(i));
    if (callout.IsNull() || ownedCallouts.count(callout.get())) continue;
    Item item;
    item.cls = ItemClass::Text;
    item.kind = kText;
    item.entity = entities_.Number(callout);
    item.entities.push_back(item.entity);
    item.key = "#" + std::to_string(item.entity);
    item.entityName = Text(callout->Name());
    std::string text;
    std::vector<TopoDS_Shape> geometry;
    for (const Handle(Standard_Transient) & definition : presents_[callout.get()]) {
      if (const auto property = Handle(StepRepr_PropertyDefinition)::DownCast(definition);
          !property.IsNull()) {
        if (IsNote(entities_, property)) text = NoteText(entities_, property);
        if (const auto aspect = property->Definition().ShapeAspect(); !aspect.IsNull())
          for (const TopoDS_Shape& shape : ShapesOf(aspect)) AddUnique(geometry, shape);
      } else if (definition->IsKind(STANDARD_TYPE(StepRepr_ShapeAspect))) {
        for (const TopoDS_Shape& shape : ShapesOf(definition)) AddUnique(geometry, shape);
      }
    }
    if (!text.empty()) {
      item.what = "note";
      item.name = item.drafted = text;
    } else {
      item.what = "graphic annotation";
      item.name = item.drafted = item.entityName.empty() ? "note" : item.entityName;
      item.note = "graphic only";
    }
    if (!geometry.empty()) item.features.push_back(std::move(geometry));
    texts_.push_back(std::move(item));
  }
}

}  // namespace qelstep::detail
