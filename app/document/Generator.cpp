/*
 * Builds a whole document in memory as flat arrays that refer to one another by position. A
 * reference to several things is a pair of start and count into a shared array, so the start is
 * taken from that array's current size just before its entries are appended. Work goes bottom up:
 * the products and parts first, then for each annotation its geometry and elements, the aggregate
 * over them and the annotation itself, and last the connection that spans them all. No randomness
 * is used, so the same two counts give the same content as long as the kind tables stay the same.
 */
#include "document/Generator.h"

#include <string>

#include "QELDataVersion.h"
#include "qelhost/Model.h"

namespace qelapp {

namespace {

// Keeps the order of the braces, so the order written at a call is the order in the result.
MemberOrder Members(std::initializer_list<Member> members) {
  MemberOrder order;
  for (Member member : members) order.Append(member);
  return order;
}

}  // namespace

Document GenerateDocument(int annotations, int elementsPerAnnotation) {
  const auto& kinds = qelhost::model::AnnotationKinds();
  const std::size_t geometryKinds = qelhost::model::GeometryKindNames().size();
  // Both counts must be zero or more, since a negative int would become a huge size_t here and
  // break the reserves below.
  const auto count = static_cast<std::size_t>(annotations);
  const auto perAnnotation = static_cast<std::size_t>(elementsPerAnnotation);
  Document document;
  document.members = Members({Member::format, Member::version, Member::description, Member::products,
                              Member::geometry, Member::connections});
  document.description =
      document.Keep("A generated connection of " + std::to_string(annotations) + " annotations with " +
                    std::to_string(elementsPerAnnotation) + " geometry elements each.");

  // Assembly, holding Housing and Shaft, each with its body.
  document.topProducts = {0, 1};
  // Entry 0 is the range of topProducts and entries 1 and 2 are the range of assembly.products, so
  // these three must stay first.
  document.indexes = {0, 1, 2};
  Product assembly;
  assembly.id = document.Keep("Assembly");
  assembly.products = {1, 2};
  assembly.members = Members({Member::id, Member::products});
  document.products.push_back(assembly);
  for (std::uint32_t i = 0; i < 2; ++i) {
    Product product;
    product.id = document.Keep(i == 0 ? "Housing" : "Shaft");
    product.parts = {i, 1};
    product.parent = 0;
    product.position = i;
    product.members = Members({Member::id, Member::parts});
    document.products.push_back(product);
    Part part;
    part.id = document.Keep(i == 0 ? "HousingBody" : "ShaftBody");
    // Product 0 is the assembly, so part 0 belongs to product 1 and part 1 to product 2.
    part.product = i + 1;
    part.members = Members({Member::id});
    document.parts.push_back(part);
  }

  document.geometry.reserve(count * perAnnotation);
  document.elements.reserve(count * perAnnotation);
  document.aggregates.reserve(count + 1);
  document.annotations.reserve(count);
  const MemberOrder geometryMembers = Members({Member::id, Member::kinds, Member::part});
  const MemberOrder aliasedGeometryMembers =
      Members({Member::id, Member::kinds, Member::part, Member::alias});
  const MemberOrder elementMembers = Members({Member::id, Member::jointType, Member::references});
  const MemberOrder aggregateMembers = Members({Member::id, Member::jointType, Member::children});
  // Runs on across annotations instead of restarting. With two elements each, a2.e2 has counter 3:
  // part 1, joint type 4 and the alias "Face 4".
  std::size_t counter = 0;
  for (int i = 1; i <= annotations; ++i) {
    const std::string tag = "a" + std::to_string(i);
    Aggregate aggregate;
    // The size grows with each element below. Its refs must lie side by side, so nothing else may
    // be added to refs until the inner loop ends.
    aggregate.children = {static_cast<std::uint32_t>(document.refs.size()), 0};
    for (int k = 1; k <= elementsPerAnnotation; ++k, ++counter) {
      const std::string element = tag + ".e" + std::to_string(k);
      // Named after its element, the geometry is the one the element would otherwise be given.
      Geometry geometry;
      geometry.id = document.Keep(element + ".geo");
      geometry.kinds = {static_cast<std::uint32_t>(document.geometryKinds.size()), 1};
      document.geometryKinds.push_back(static_cast<std::uint8_t>(counter % geometryKinds));
      geometry.part = counter % 2 == 0 ? 0 : 1;
      geometry.members = geometryMembers;
      if (counter % 3 == 0) {
        geometry.alias = document.Keep("Face " + std::to_string(counter + 1));
        geometry.members = aliasedGeometryMembers;
      }
      document.geometry.push_back(geometry);

      Element made;
      made.id = document.Keep(element);
      made.jointType = static_cast<int>(1 + counter % 6);
      made.references = {static_cast<std::uint32_t>(document.indexes.size()), 1};
      // The geometry is already stored, so its index is size minus one; the ref below takes the
      // plain size because its element is stored only after it.
      document.indexes.push_back(static_cast<std::uint32_t>(document.geometry.size() - 1));
      made.members = elementMembers;
      document.refs.push_back({Role::Element, static_cast<std::uint32_t>(document.elements.size())});
      ++aggregate.children.size;
      document.elements.push_back(made);
    }
    aggregate.id = document.Keep(tag + ".agg");
    aggregate.jointType = 1 + i % 6;
    aggregate.members = aggregateMembers;
    document.aggregates.push_back(aggregate);

    Annotation annotation;
    annotation.id = document.Keep(tag);
    annotation.kind = static_cast<std::uint8_t>(static_cast<std::size_t>(i - 1) % kinds.size());
    annotation.name = document.Keep("TPS " + std::to_string(i));
    // The list names the fields filled in for this annotation, so a type is appended only in the
    // branch that sets it.
    MemberOrder members = Members({Member::id, Member::kind, Member::name});
    const std::string& kind = kinds[annotation.kind];
    if (kind == "MCXTPSDimension") {
      annotation.dimensionType = 1 + i % 6;
      members.Append(Member::DimensionType);
    }
    if (kind == "MCXTPSToleranceWithDRF" || kind == "MCXTPSToleranceWithoutDRF") {
      annotation.toleranceType = i % 21;
      members.Append(Member::ToleranceType);
    }
    annotation.version = i % 50 == 0 ? QELTTRSCurrentVersion - 1 : QELTTRSCurrentVersion;
    members.Append(Member::version);
    annotation.ttrsForm = TtrsForm::Array;
    // Geometry and aggregate indexes share one array. With two elements each, the first
    // annotation's geometry takes entries 3 and 4, and this range is {5, 1}, where entry 5 holds
    // aggregate 0.
    annotation.ttrs = {static_cast<std::uint32_t>(document.indexes.size()), 1};
    document.indexes.push_back(static_cast<std::uint32_t>(document.aggregates.size() - 1));
    members.Append(Member::TTRS);
    annotation.members = members;
    document.annotations.push_back(annotation);
  }
  // Comes after the aggregates of the annotations and has no children; connectionAggregate relies
  // on it being the last one.
  Aggregate mcx;
  mcx.id = document.Keep("mcx");
  mcx.jointType = 3;
  mcx.children = {static_cast<std::uint32_t>(document.refs.size()), 0};
  mcx.members = aggregateMembers;
  document.aggregates.push_back(mcx);

  Connection connection;
  connection.name = document.Keep("Generated");
  connection.products = {static_cast<std::uint32_t>(document.refs.size()), 2};
  document.refs.push_back({Role::Product, 1});
  document.refs.push_back({Role::Product, 2});
  connection.connectionAggregate = static_cast<std::uint32_t>(document.aggregates.size() - 1);
  // These ranges cover the full arrays from 0, so they are taken once nothing more will be added.
  connection.elements = {0, static_cast<std::uint32_t>(document.elements.size())};
  connection.aggregates = {0, static_cast<std::uint32_t>(document.aggregates.size())};
  connection.annotations = {0, static_cast<std::uint32_t>(document.annotations.size())};
  connection.members = Members({Member::name, Member::products, Member::connectionAggregate, Member::elements,
                                Member::aggregates, Member::annotations});
  document.connections.push_back(connection);
  return document;
}

}  // namespace qelapp
