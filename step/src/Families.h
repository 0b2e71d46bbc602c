// Families of AP242 entities by their type names, as a record of the file states them (every type of a
// complex instance counts): what export must know of a record to decide what may go with a removed item,
// which lists may lose a member, and where a renamed item's text is written.
#pragma once

#include <span>
#include <string_view>

namespace qelstep::detail {

using Types = std::span<const std::string_view>;

// geometric_tolerance and its subtypes (the kinds, with datum references, with modifiers, …).
bool IsTolerance(Types types);
// dimensional_size and its subtypes (angular_size, dimensional_size_with_path, …).
bool IsDimensionalSize(Types types);
// dimensional_location and its subtypes (angular_location, directed_dimensional_location, …).
bool IsDimensionalLocation(Types types);
bool IsDatum(Types types);
bool IsDatumFeature(Types types);
// datum_target and placed_datum_target_feature.
bool IsDatumTarget(Types types);
bool IsDatumSystem(Types types);
// The parts of a datum reference frame: compartments, elements, common datums.
bool IsDatumReference(Types types);

// The items of semantic PMI: tolerances, dimensions, datums, datum features, targets, datum systems.
bool IsSemantic(Types types);
// A relationship a datum target holds to its datum (feature_for_datum_target_relationship).
bool IsTargetRelationship(Types types);
// draughting_callout and its subtypes: the presentation of a PMI item or a note.
bool IsCallout(Types types);
// draughting_model_item_association and its subtypes: a presentation tied to what it presents.
bool IsPresentationAssociation(Types types);
bool IsCharacteristicRepresentation(Types types);  // dimensional_characteristic_representation

// Whether the lists of such a record are part of its meaning (a datum system's compartments, in order),
// so that it cannot lose a member and stay what it was.
bool HasFixedLists(Types types);

// The product structure, its shape and its geometry, contexts and units: what PMI refers to but never
// owns, which goes with no removed annotation.
bool IsStructural(Types types);

}  // namespace qelstep::detail
