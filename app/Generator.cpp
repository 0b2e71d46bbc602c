/*
 * Builds a synthetic connection document of a chosen size entirely in memory, by counting and
 * taking remainders, with nothing random in it. One pass over the annotations fills four lists, of
 * geometry, elements, aggregates and annotations, which refer to one another by ids built from the
 * annotation's number. The lists join the document at the end, once the references between them
 * are complete.
 */
#include "Generator.h"

#include "QELDataVersion.h"
#include "qelhost/Model.h"

namespace qelapp {

Json GenerateDocument(int annotations, int elementsPerAnnotation) {
  const auto& kinds = qelhost::model::AnnotationKinds();
  const auto& geometryKinds = qelhost::model::GeometryKindNames();
  Json document;
  document["format"] = kDocumentFormat;
  document["version"] = kDocumentVersion;
  document["description"] = "A generated connection of " + std::to_string(annotations) +
                            " annotations with " + std::to_string(elementsPerAnnotation) +
                            " geometry elements each.";
  document["products"] =
      Json::array({{{"id", "Assembly"},
                    {"products", Json::array({
                                     {{"id", "Housing"}, {"parts", {{{"id", "HousingBody"}}}}},
                                     {{"id", "Shaft"}, {"parts", {{{"id", "ShaftBody"}}}}},
                                 })}}});
  Json geometry = Json::array();
  Json elements = Json::array();
  Json aggregates = Json::array();
  Json list = Json::array();
  // Counts elements across all annotations and does not restart with `k`, so the cycles below run
  // on: with one element each, a1.e1 has count 0 and goes to HousingBody, a2.e1 has count 1 and
  // goes to ShaftBody.
  long counter = 0;
  for (int i = 1; i <= annotations; ++i) {
    const std::string tag = "a" + std::to_string(i);
    Json children = Json::array();
    for (int k = 1; k <= elementsPerAnnotation; ++k, ++counter) {
      const std::string element = tag + ".e" + std::to_string(k);
      // Named after its element, the geometry is the one the element would otherwise be given.
      const std::string geometryId = element + ".geo";
      Json object = {{"id", geometryId},
                     {"kinds", {geometryKinds[static_cast<std::size_t>(counter) % geometryKinds.size()]}},
                     {"part", counter % 2 == 0 ? "HousingBody" : "ShaftBody"}};
      // Counts 0, 3 and 6 get the aliases Face 1, Face 4 and Face 7; counts in between have no
      // alias key at all.
      if (counter % 3 == 0) object["alias"] = "Face " + std::to_string(counter + 1);
      geometry.push_back(std::move(object));
      elements.push_back({{"id", element}, {"jointType", 1 + counter % 6}, {"references", {geometryId}}});
      children.push_back(element);
    }
    const std::string aggregate = tag + ".agg";
    // `i` starts at 1, so a1.agg has joint type 2 and a6.agg wraps round to 1.
    aggregates.push_back({{"id", aggregate}, {"jointType", 1 + i % 6}, {"children", children}});
    const std::string& kind = kinds[static_cast<std::size_t>(i - 1) % kinds.size()];
    Json annotation = {{"id", tag}, {"kind", kind}, {"name", "TPS " + std::to_string(i)}};
    if (kind == "MCXTPSDimension") annotation["DimensionType"] = 1 + i % 6;
    if (kind == "MCXTPSToleranceWithDRF" || kind == "MCXTPSToleranceWithoutDRF")
      annotation["ToleranceType"] = i % 21;
    // Annotations 50, 100 and so on are one version behind, so a document of 50 or more holds both
    // versions.
    annotation["version"] = i % 50 == 0 ? QELTTRSCurrentVersion - 1 : QELTTRSCurrentVersion;
    annotation["TTRS"] = Json::array({aggregate});
    list.push_back(std::move(annotation));
  }
  // Added outside the loop and without children, so that the connectionAggregate id below resolves
  // even with zero annotations.
  aggregates.push_back({{"id", "mcx"}, {"jointType", 3}, {"children", Json::array()}});
  document["geometry"] = std::move(geometry);
  document["connections"] = Json::array({{{"name", "Generated"},
                                          {"products", {"Housing", "Shaft"}},
                                          {"connectionAggregate", "mcx"},
                                          {"elements", std::move(elements)},
                                          {"aggregates", std::move(aggregates)},
                                          {"annotations", std::move(list)}}});
  return document;
}

}  // namespace qelapp
