// Datums with their features, datum targets with their shape, size and geometry, and the reference frames
// (datum systems) tolerances name, common datums ("A-B") included.
#include <StepDimTol_Datum.hxx>
#include <StepDimTol_DatumReference.hxx>
#include <StepDimTol_DatumReferenceCompartment.hxx>
#include <StepDimTol_DatumReferenceElement.hxx>
#include <StepDimTol_DatumReferenceModifier.hxx>
#include <StepDimTol_DatumSystem.hxx>
#include <StepDimTol_DatumTarget.hxx>
#include <StepDimTol_HArray1OfDatumReferenceCompartment.hxx>
#include <StepDimTol_HArray1OfDatumReferenceElement.hxx>
#include <StepDimTol_HArray1OfDatumReferenceModifier.hxx>
#include <StepDimTol_PlacedDatumTargetFeature.hxx>
#include <StepDimTol_SimpleDatumReferenceModifierMember.hxx>
#include <StepRepr_FeatureForDatumTargetRelationship.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepRepr_ShapeAspectRelationship.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>

#include "Mapping.h"
#include "Pmi.h"

namespace qelstep::detail {

namespace {

// A null datum gives "?", so a frame that refers to one still shows a box for it.
std::string Letter(const Handle(StepDimTol_Datum) & datum) {
  return datum.IsNull() ? std::string("?") : Text(datum->Identification());
}

// StepDimTol_SimpleDatumReferenceModifier, in its order.
std::string ModifierName(StepDimTol_SimpleDatumReferenceModifier modifier) {
  // Indexed by the enum's numeric value, so the rows must keep the enum's order. The spelling
  // matters too: Modifiers looks these names up in kDatumModifiers.
  static const char* const names[] = {"ANY_CROSS_SECTION",
                                      "ANY_LONGITUDINAL_SECTION",
                                      "BASIC",
                                      "CONTACTING_FEATURE",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_U",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_V",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_W",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_X",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_Y",
                                      "DEGREE_OF_FREEDOM_CONSTRAINT_Z",
                                      "DISTANCE_VARIABLE",
                                      "FREE_STATE",
                                      "LEAST_MATERIAL_REQUIREMENT",
                                      "LINE",
                                      "MAJOR_DIAMETER",
                                      "MAXIMUM_MATERIAL_REQUIREMENT",
                                      "MINOR_DIAMETER",
                                      "ORIENTATION",
                                      "PITCH_DIAMETER",
                                      "PLANE",
                                      "POINT",
                                      "TRANSLATION"};
  const auto index = static_cast<std::size_t>(modifier);
  // A value beyond the table gives an empty name, not a read outside it. A negative one becomes a
  // huge size_t in the cast and ends the same way.
  return index < std::size(names) ? names[index] : "";
}

// Serves both a whole compartment and one element of a common datum, as both are general datum
// references. Marks are joined in the file's order with nothing between them, and a modifier
// without a row in kDatumModifiers adds nothing.
std::string Modifiers(const Handle(StepDimTol_GeneralDatumReference) & reference) {
  std::string text;
  if (reference.IsNull() || !reference->HasModifiers()) return text;
  for (int i = 1; i <= reference->NbModifiers(); ++i) {
    const Handle(StepDimTol_SimpleDatumReferenceModifierMember) simple =
        reference->ModifiersValue(i).SimpleDatumReferenceModifierMember();
    // The select can also hold a modifier with a value. The handle is null then, and the modifier
    // leaves no mark.
    if (simple.IsNull()) continue;
    if (const MarkRow* mark = FindMark(kDatumModifiers, ModifierName(simple->Value()))) text += mark->mark;
  }
  return text;
}

// A compartment's letters: one datum, or a common datum "A-B" (each with its own modifiers), then the
// compartment's modifiers.
std::string Compartment(const Handle(StepDimTol_GeneralDatumReference) & compartment,
                        std::vector<std::string>* letters) {
  std::string text;
  // The base is a select, either one datum or a list of elements. With neither, only the
  // compartment's modifiers are returned. The handle itself must not be null, which FrameText
  // checks before the call.
  const StepDimTol_DatumOrCommonDatum base = compartment->Base();
  if (!base.Datum().IsNull()) {
    text = Letter(base.Datum());
    if (letters) letters->push_back(text);
  } else if (const auto common = base.CommonDatumList(); !common.IsNull()) {
    for (int i = common->Lower(); i <= common->Upper(); ++i) {
      const Handle(StepDimTol_DatumReferenceElement)& element = common->Value(i);
      if (element.IsNull()) continue;
      const std::string letter = element->Base().Datum().IsNull() ? "?" : Letter(element->Base().Datum());
      // Bare letters go here, without modifiers, because ReferenceFrames compares them with the
      // keys in datums_.
      if (letters) letters->push_back(letter);
      // The hyphen is written only once something stands before it: A without modifiers, then B
      // with Ⓜ, gives "A", then "A-BⓂ".
      text += (text.empty() ? "" : "-") + letter + Modifiers(element);
    }
  }
  return text + Modifiers(compartment);
}

}  // namespace

// The first reference decides the form. If it is a datum system, its compartments make the whole
// text and later references are not read; otherwise the list is taken as single datum references.
// Letters are appended to `letters`, which is not cleared first.
std::string Collector::FrameText(const std::vector<Handle(Standard_Transient)>& references,
                                 std::vector<std::string>* letters) const {
  std::string text = "|";
  if (references.empty()) return text;
  if (const auto system = Handle(StepDimTol_DatumSystem)::DownCast(references.front()); !system.IsNull()) {
    // Null compartments are passed over, so they leave no empty box between two bars.
    if (!system->Constituents().IsNull())
      for (int i = 1; i <= system->NbConstituents(); ++i)
        if (!system->ConstituentsValue(i).IsNull())
          text += Compartment(system->ConstituentsValue(i), letters) + "|";
    return text;
  }
  // AP214: datum references, by precedence.
  std::vector<Handle(StepDimTol_DatumReference)> ordered;
  for (const Handle(Standard_Transient) & reference : references)
    if (auto typed = Handle(StepDimTol_DatumReference)::DownCast(reference); !typed.IsNull())
      ordered.push_back(typed);
  // References of equal precedence keep the order they were given in. B with precedence 2 followed
  // by A with precedence 1 comes out as "|A|B|".
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a->Precedence() < b->Precedence(); });
  for (const auto& reference : ordered) {
    const std::string letter = Letter(reference->ReferencedDatum());
    if (letters) letters->push_back(letter);
    text += letter + "|";
  }
  return text;
}

// Works in three passes: the datums with their features, the targets with their sizes and
// geometry, then the notes of datums left without geometry. It must run before ReferenceFrames,
// which takes its features from datums_ and targets_.
void Collector::Datums() {
  const Handle(StepData_StepModel)& step = model_.step;
  // Finds the item of a letter or adds it, so several DATUM entities with one letter share an
  // item. The reference points into datums_ and may dangle after the next call that adds an item,
  // so don't keep it across calls.
  auto datumItem = [&](const std::string& letter) -> Item& {
    for (Item& item : datums_)
      if (item.key == letter) return item;
    Item item;
    item.cls = ItemClass::Datum;
    item.what = "datum";
    item.kind = kDatum;
    item.key = item.name = item.drafted = letter;
    item.labels = datumLabels_[letter];
    // One empty feature is added at once: the code below calls features.front() unchecked and
    // gathers all the datum's shapes there.
    item.features.emplace_back();
    datums_.push_back(std::move(item));
    return datums_.back();
  };

  for (int i = 1; i <= step->NbEntities(); ++i) {
    const auto datum = Handle(StepDimTol_Datum)::DownCast(step->Value(i));
    if (datum.IsNull()) continue;
    Item& item = datumItem(Letter(datum));
    // Zero means no DATUM entity has claimed the item yet. The first one gives its number and
    // name; later ones with the same letter are only added to `entities`.
    if (item.entity == 0) {
      item.entity = entities_.Number(datum);
      item.entityName = Text(datum->Name());
    }
    item.entities.push_back(entities_.Number(datum));
    Own(datum);
    // Its features: the shape aspects related to it, SHAPE_ASPECT_RELATIONSHIP(…, feature, datum), whatever
    // their form (a datum feature, a composite one, a complex instance); targets are read below.
    for (const auto& relation : entities_.SharingOf<StepRepr_ShapeAspectRelationship>(datum)) {
      const Handle(StepRepr_ShapeAspect) feature = relation->RelatingShapeAspect();
      if (relation->RelatedShapeAspect() != datum || feature.IsNull() ||
          feature->IsKind(STANDARD_TYPE(StepDimTol_DatumTarget)) ||
          relation->IsKind(STANDARD_TYPE(StepRepr_FeatureForDatumTargetRelationship)))
        continue;
      Own(feature);
      std::vector<TopoDS_Shape> shapes = ShapesOf(feature);
      // A datum feature the file ties to no geometry itself: where its symbol points, the shape aspects its
      // callout is associated with (CTC-02's D, whose symbol's callout names its face).
      if (shapes.empty()) shapes = PresentedShapes(feature);
      // A shape reached through several relations, or through several entities of the same letter,
      // is kept once.
      for (const TopoDS_Shape& shape : shapes) AddUnique(item.features.front(), shape);
    }
  }

  for (int i = 1; i <= step->NbEntities(); ++i) {
    const auto target = Handle(StepDimTol_DatumTarget)::DownCast(step->Value(i));
    if (target.IsNull()) continue;
    Handle(StepDimTol_Datum) datum;
    // Here the target is the relating end and the datum the related one. If several relations name
    // a datum, the last one counts.
    for (const auto& relation : entities_.SharingOf<StepRepr_ShapeAspectRelationship>(target))
      if (relation->RelatingShapeAspect() == target)
        if (auto related = Handle(StepDimTol_Datum)::DownCast(relation->RelatedShapeAspect());
            !related.IsNull())
          datum = related;
    Item item;
    item.cls = ItemClass::Target;
    item.what = "datum target";
    item.kind = kTarget;
    item.entity = entities_.Number(target);
    item.entities.push_back(item.entity);
    item.entityName = Text(target->Name());
    const std::string letter = datum.IsNull() ? Text(target->Name()) : Letter(datum);
    // Letter and target number together, "A" and "1" giving "A1". ReferenceFrames relies on this
    // form to find a datum's targets.
    item.key = letter + Text(target->TargetId());
    item.labels = datumLabels_[item.key];
    Own(target);
    // Its shape and size: the description, and the parameters of a placed target ('target diameter', …).
    const std::string shape = Text(target->Description());
    const MarkRow* mark = FindMark(kTargetShapes, shape);
    // Keyed by parameter name, with values already formatted as text. If a name occurs twice, the
    // later value replaces the earlier.
    std::map<std::string, std::string> sizes;
    for (const auto& property : entities_.SharingOf<StepRepr_PropertyDefinition>(target))
      for (const auto& definition : entities_.SharingOf<StepShape_ShapeDefinitionRepresentation>(property)) {
        const Handle(StepRepr_Representation) parameters = definition->UsedRepresentation();
        if (parameters.IsNull() || parameters->Items().IsNull()) continue;
        for (int k = 1; k <= parameters->NbItems(); ++k)
          if (const std::optional<Measure> measure = MeasureOf(parameters->ItemsValue(k)))
            sizes[Text(parameters->ItemsValue(k)->Name())] = Value(*measure);
      }
    std::string text = item.key;
    // A shape known to kTargetShapes is written as its mark, any other as the file's own
    // description.
    if (mark || !shape.empty()) text += std::string(" ") + (mark ? mark->mark : shape.c_str());
    if (sizes.count("target diameter")) text += " Ø" + sizes["target diameter"];
    // Length and width are written as a pair, a length alone by itself. Key "A1" with length "10"
    // and width "5" ends in "10 × 5".
    if (sizes.count("target length") && sizes.count("target width"))
      text += " " + sizes["target length"] + " × " + sizes["target width"];
    else if (sizes.count("target length"))
      text += " " + sizes["target length"];
    item.name = item.drafted = text;
    // Its geometry: what the file ties to the target itself, and the feature it lies on.
    std::vector<TopoDS_Shape> geometry = ShapesOf(target);
    // The ends are the other way round from the datum's relation above: the target is the related
    // end, and the feature it lies on is the relating one.
    for (const auto& relation : entities_.SharingOf<StepRepr_FeatureForDatumTargetRelationship>(target))
      if (relation->RelatedShapeAspect() == target)
        for (const TopoDS_Shape& on : ShapesOf(relation->RelatingShapeAspect())) AddUnique(geometry, on);
    // Without geometry `features` stays empty, unlike a new datum's, so readers must test it
    // before calling front().
    if (!geometry.empty()) item.features.push_back(std::move(geometry));
    if (!datum.IsNull()) datumItem(letter);  // a datum established by its targets
    targets_.push_back(std::move(item));
  }

  for (Item& item : datums_) {
    if (!item.features.front().empty()) continue;
    // Dropping the empty placeholder matters to ReferenceFrames, which takes an empty `features`
    // as the sign to use the targets' geometry.
    item.features.clear();
    bool hasTargets = false;
    for (const Item& target : targets_) hasTargets = hasTargets || target.key.rfind(item.key, 0) == 0;
    item.note = hasTargets ? "established by its targets" : "no geometry in the file";
  }
  // Keys compare as text, so "A10" sorts before "A2".
  auto byKey = [](const Item& a, const Item& b) { return a.key < b.key; };
  std::stable_sort(datums_.begin(), datums_.end(), byKey);
  std::stable_sort(targets_.begin(), targets_.end(), byKey);
}

void Collector::ReferenceFrames() {
  const Handle(StepData_StepModel)& step = model_.step;
  for (int i = 1; i <= step->NbEntities(); ++i) {
    const auto system = Handle(StepDimTol_DatumSystem)::DownCast(step->Value(i));
    if (system.IsNull()) continue;
    std::vector<std::string> letters;
    const std::string text = FrameText({Handle(Standard_Transient)(system)}, &letters);
    Own(system);
    // Systems that read the same share one item. A repeated one only adds its entity number, and
    // frames stay in the order they first appear.
    auto known =
        std::find_if(frames_.begin(), frames_.end(), [&](const Item& item) { return item.key == text; });
    if (known != frames_.end()) {
      known->entities.push_back(entities_.Number(system));
      continue;
    }
    Item item;
    item.cls = ItemClass::ReferenceFrame;
    item.what = "reference frame";
    item.kind = kReferenceFrame;
    item.key = item.name = item.drafted = text;
    item.entities.push_back(entities_.Number(system));
    // Features follow the order of the letters in the frame, and each letter of a common datum
    // such as "A-B" brings its own.
    for (const std::string& letter : letters) {
      for (const Item& datum : datums_) {
        if (datum.key != letter) continue;
        for (const auto& feature : datum.features) item.features.push_back(feature);
        if (!datum.features.empty()) continue;
        // A datum set up by targets: the frame reaches the targets' geometry.
        std::vector<TopoDS_Shape> targets;
        // The digit test keeps "A" from claiming targets of a datum "AB": "A1" passes, "AB1" does
        // not. A key no longer than the letter is harmless, since indexing a string at its size
        // yields a null character. The cast is needed because isdigit is undefined for negative
        // char values.
        for (const Item& target : targets_)
          if (target.key.rfind(letter, 0) == 0 &&
              std::isdigit(static_cast<unsigned char>(target.key[letter.size()])) && !target.features.empty())
            for (const TopoDS_Shape& shape : target.features.front()) AddUnique(targets, shape);
        // The shapes of all the letter's targets go in as a single feature, since together they
        // stand for one datum.
        if (!targets.empty()) item.features.push_back(std::move(targets));
      }
    }
    frames_.push_back(std::move(item));
  }
}

}  // namespace qelstep::detail
