// The document's compact form, finding a connection in it, and stating it in a model.
#include "document/Document.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "QELDataVersion.h"
#include "document/DocumentInternal.h"
#include "io/Progress.h"
#include "qelhost/Model.h"

namespace qelapp {

// ---- Texts ---------------------------------------------------------------------------------------------

namespace documentinternal {

// Copies whole runs of plain bytes and stops only at those JSON wants escaped. For a"b the quote
// at 1 sends out the run "a" and then its escape, the next run starts at 2, and the final append
// after the loop sends "b".
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // the start of the run of bytes taken as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As unsigned, bytes from 0x80 up compare above 0x20 and pass unchanged, so UTF-8 text is kept
    // as it is. A signed char would make them negative and send them to the escapes.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // The run after the last escape, or the whole text when nothing needed one.
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  AppendJsonString(quoted, text);
  return quoted;
}

}  // namespace documentinternal

using documentinternal::Quoted;

// The table is indexed by the member's numeric value, so its order must follow the enumeration: a
// member added in one place must be added at the same place in the other. Code 0 has the empty
// name, as has a code past the end.
const char* MemberName(Member member) {
  static constexpr const char* kNames[] = {"",
                                           "format",
                                           "version",
                                           "description",
                                           "origin",
                                           "display",
                                           "products",
                                           "geometry",
                                           "connections",
                                           "file",
                                           "sha256",
                                           "mesh",
                                           "id",
                                           "parts",
                                           "generated",
                                           "annotation",
                                           "kind",
                                           "name",
                                           "kinds",
                                           "alias",
                                           "part",
                                           "connectionAggregate",
                                           "otherObjects",
                                           "aggregates",
                                           "elements",
                                           "annotations",
                                           "jointType",
                                           "references",
                                           "children",
                                           "DimensionType",
                                           "ToleranceType",
                                           "TTRS",
                                           "shown",
                                           "unit"};
  const auto code = static_cast<std::size_t>(member);
  return code < std::size(kNames) ? kNames[code] : "";
}

// Packs the members into one 64-bit word, six bits each, the first in the lowest bits. Codes 12
// and then 17 give 12 + 17 * 64 = 1100. Ten slots take 60 bits, and a code must stay below 64 or
// it would run into the next slot. A member appended twice takes two slots.
void MemberOrder::Append(Member member) {
  const int size = Size();
  if (size == kCapacity) throw std::logic_error("an object of the format has at most ten members");
  bits_ |= static_cast<std::uint64_t>(member) << (6 * size);
}

// Stops as soon as the bits left are all zero, which finds the end only because no appended member
// has code 0.
bool MemberOrder::Has(Member member) const {
  for (std::uint64_t bits = bits_; bits != 0; bits >>= 6) {
    if ((bits & 0x3F) == static_cast<std::uint64_t>(member)) return true;
  }
  return false;
}

// Counts the slots up to the last one that is not zero: 1100 shifts to 17 and then to 0, so the
// size is 2. A member with code 0 would not be counted, and the next Append would write over its
// slot.
int MemberOrder::Size() const {
  int size = 0;
  for (std::uint64_t bits = bits_; bits != 0; bits >>= 6) ++size;
  return size;
}

// Gives back an offset and a length rather than a pointer, so a Text stays good when the store
// grows and moves. A string_view into the store does not, and must not be held across a call.
// Equal texts are not shared: each call appends its own copy.
Text Document::Keep(std::string_view text) {
  // Checked before the casts: offset and length are both within the sum, so neither loses bits in
  // 32.
  if (store.size() + text.size() > UINT32_MAX) throw std::length_error("the document's texts exceed 4 GiB");
  const Text kept{static_cast<std::uint32_t>(store.size()), static_cast<std::uint32_t>(text.size())};
  store.append(text);
  return kept;
}

// The role picks the array that the index counts in, so the same index means different objects
// under different roles. Connections have no id of their own here and are known by name. Apart
// from the kNoIndex of Other, an index must be within its array: nothing checks it.
std::string_view Document::IdOf(Ref ref) const {
  switch (ref.role) {
    case Role::Product:
      return View(products[ref.index].id);
    case Role::Part:
      return View(parts[ref.index].id);
    case Role::Geometry:
      return View(geometry[ref.index].id);
    case Role::Connection:
      return View(connections[ref.index].name);
    case Role::Aggregate:
      return View(aggregates[ref.index].id);
    case Role::Element:
      return View(elements[ref.index].id);
    case Role::Annotation:
      return View(annotations[ref.index].id);
    case Role::Other:
      return ref.index == kNoIndex ? std::string_view() : View(texts[ref.index]);
  }
  return {};
}

// ---- Connections ---------------------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The folder a document is in, with links resolved as far as it exists.
fs::path FolderOf(const std::string& documentPath) {
  std::error_code error;
  // Made absolute first, since a bare "doc.json" has no parent path.
  const fs::path folder = fs::absolute(documentPath, error).parent_path();
  const fs::path resolved = fs::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : resolved;
}

}  // namespace

// Names `file` as seen from the document's folder. Without links, /a/m/p.stp for the document
// /a/x/doc.json becomes ../m/p.stp. Links are resolved on both sides, so that one folder reached
// by two paths counts as one.
std::string FileNameFrom(const std::string& documentPath, const std::string& file) {
  std::error_code error;
  fs::path target = fs::weakly_canonical(fs::absolute(file, error), error);
  if (error) target = fs::absolute(file).lexically_normal();
  const fs::path relative = target.lexically_relative(FolderOf(documentPath));
  // The relative path is empty when none can be formed, as between two different roots; the
  // absolute name is used then.
  return relative.empty() ? target.string() : relative.string();
}

// Works out the names the document's files need when it is saved at `toPath`; a name left unset
// stays as it is. The mesh doc.glb of /a/doc.json, saved as /b/doc.json, becomes ../a/doc.glb.
// Nothing is copied or moved on disk.
FileNames MovedTo(const Document& document, const std::string& toPath) {
  FileNames names;
  // A document without a path has no folder its relative names could start from.
  if (document.path.empty()) return names;
  const fs::path from = FolderOf(document.path);
  if (from == FolderOf(toPath)) return names;  // the names stay as they were written
  auto rebased = [&](Text name) -> std::optional<std::string> {
    const fs::path file = document.String(name);
    // An absolute name holds from any folder, and an empty one names no file.
    if (name.size == 0 || file.is_absolute()) return std::nullopt;
    return FileNameFrom(toPath, (from / file).string());
  };
  names.originFile = rebased(document.origin.file);
  names.mesh = rebased(document.display.mesh);
  return names;
}

// An empty name picks the first connection. Otherwise the match is exact, and the first of several
// equal names wins. The index returned is always valid, since both an empty list and an unknown
// name throw.
std::size_t FindConnection(const Document& document, const std::string& name) {
  if (document.connections.empty()) throw DocumentError("/connections", "the document has no connection");
  if (name.empty()) return 0;
  for (std::size_t i = 0; i < document.connections.size(); ++i) {
    if (document.View(document.connections[i].name) == name) return i;
  }
  std::string names;
  for (const Connection& connection : document.connections)
    names += (names.empty() ? "" : ", ") + Quoted(document.View(connection.name));
  throw DocumentError("/connections",
                      "no connection named " + Quoted(name) + " (the document has " + names + ")");
}

// ---- Building ------------------------------------------------------------------------------------------

namespace {

// For lists whose roles are all alike: the span covers entries of `indexes`, and each is a
// position in the array of `role`. The overload below reads `refs` instead, where each entry
// brings its own role, as the children of an aggregate need.
std::vector<std::string> Ids(const Document& document, Span span, const std::vector<std::uint32_t>& indexes,
                             Role role) {
  std::vector<std::string> ids;
  ids.reserve(span.size);
  for (std::uint32_t i = span.begin; i < span.end(); ++i) ids.emplace_back(document.IdOf({role, indexes[i]}));
  return ids;
}

std::vector<std::string> Ids(const Document& document, Span span) {
  std::vector<std::string> ids;
  ids.reserve(span.size);
  for (std::uint32_t i = span.begin; i < span.end(); ++i) ids.emplace_back(document.IdOf(document.refs[i]));
  return ids;
}

// Each product after its father and the parts of a product after every product under it, as a walk of the
// tree makes them; with a stack of the lists being walked rather than by recursion.
void BuildProducts(const Document& document, qelhost::Model& model) {
  struct Level {
    Span list;
    std::uint32_t next;
    std::uint32_t owner;  // kNoIndex: the document
  };
  auto parts = [&](std::uint32_t owner) {
    const Product& product = document.products[owner];
    const std::string id = document.String(product.id);
    for (std::uint32_t i = product.parts.begin; i < product.parts.end(); ++i)
      model.Part(document.String(document.parts[i].id)).In(id);
  };
  // For a product A that holds B and C, the calls make A, B, the parts of B, C, the parts of C,
  // and last the parts of A.
  std::vector<Level> levels{{document.topProducts, 0, kNoIndex}};
  while (!levels.empty()) {
    // Good only until the vector changes: the pop and the push below both end its use, which is
    // why the owner is copied before the pop.
    Level& level = levels.back();
    // The list is walked to its end, so everything under its owner has been made and the owner's
    // own parts are due. The top list has no owner and so no parts.
    if (level.next == level.list.size) {
      const std::uint32_t owner = level.owner;
      levels.pop_back();
      if (owner != kNoIndex) parts(owner);
      continue;
    }
    const std::uint32_t index = document.indexes[level.list.begin + level.next++];
    auto& builder = model.Product(document.String(document.products[index].id));
    if (level.owner != kNoIndex) builder.In(document.String(document.products[level.owner].id));
    // Asks whether the member was given, not whether the list holds anything. An empty list is
    // pushed too, and its product gets its parts when that level is popped on the next turn.
    if (document.products[index].members.Has(Member::products)) {
      levels.push_back({document.products[index].products, 0, index});  // `level` is no more
      continue;
    }
    parts(index);
  }
}

// The aggregates, each before the aggregates it holds: a child given to an aggregate then holds nothing
// yet, so that the model's check that no aggregate would contain itself costs nothing.
std::vector<std::uint32_t> AggregatesFromTheTop(const Document& document) {
  // For each aggregate, the number of child entries that name it and are not yet dealt with. One
  // held by two aggregates starts at 2 and waits for both.
  std::vector<std::uint32_t> parents(document.aggregates.size(), 0);
  for (const Aggregate& aggregate : document.aggregates) {
    for (std::uint32_t i = aggregate.children.begin; i < aggregate.children.end(); ++i) {
      if (document.refs[i].role == Role::Aggregate) ++parents[document.refs[i].index];
    }
  }
  std::vector<std::uint32_t> order;
  order.reserve(document.aggregates.size());
  for (std::uint32_t a = 0; a < document.aggregates.size(); ++a) {
    if (parents[a] == 0) order.push_back(a);
  }
  // `order` is also the queue: it grows while it is walked, so it is read by index and its size
  // asked again on each turn.
  for (std::size_t next = 0; next < order.size(); ++next) {
    const Aggregate& aggregate = document.aggregates[order[next]];
    for (std::uint32_t i = aggregate.children.begin; i < aggregate.children.end(); ++i) {
      const Ref child = document.refs[i];
      // With A holding B and C, and B holding C, the counts start at 0, 1 and 2. A brings B to 0
      // and C to 1, then B brings C to 0, which gives the order A, B, C.
      if (child.role == Role::Aggregate && --parents[child.index] == 0) order.push_back(child.index);
    }
  }
  return order;  // the document has no cycle: every aggregate is in it
}

}  // namespace

// How many objects ahead BuildModel announces an id to the model: about the objects made while one fetch
// from memory is under way.
constexpr std::size_t kPrefetchAhead = 16;

// Announces the id of `items[at + kPrefetchAhead]` when it comes before `end`.
template <class Item>
void PrefetchAhead(const qelhost::Model& model, const Document& document, const std::vector<Item>& items,
                   std::size_t at, std::size_t end) {
  // The last 16 positions announce nothing. With an end of 20, positions 0 to 3 announce 16 to 19.
  if (at + kPrefetchAhead < end) model.Prefetch(document.View(items[at + kPrefetchAhead].id));
}

// Makes the objects in the order their links need: products and parts, geometry, elements and bare
// aggregates, the aggregates' children, and last the connections with their annotations. The
// document must have passed its checks, since indexes are followed here without a test and a cycle
// among aggregates would leave some without their children.
void BuildModel(const Document& document, qelhost::Model& model, Progress* progress) {
  // Used when the caller passes no progress, so that the loops need no null test at each step.
  Progress none;
  Progress& shown = progress ? *progress : none;
  shown.Phase("building the model", document.geometry.size() + document.elements.size() +
                                        document.aggregates.size() + document.annotations.size());
  // Runs over the same four kinds that make up the total. Products and parts are not counted, and
  // an aggregate counts once, when its children are set rather than when it is first made.
  std::uint64_t done = 0;
  // The index of ids grows once, not by rehashing a table of millions of entries several times.
  model.Reserve(document.products.size() + document.parts.size() + document.geometry.size() +
                document.elements.size() + document.aggregates.size() + document.connections.size() +
                document.annotations.size());
  BuildProducts(document, model);
  // Geometry first: an element made before the geometry it points at would get a plane of its own.
  const auto& geometryKinds = qelhost::model::GeometryKindNames();
  for (std::size_t g = 0; g < document.geometry.size(); ++g) {
    const Geometry& geometry = document.geometry[g];
    PrefetchAhead(model, document, document.geometry, g, document.geometry.size());
    auto& builder = model.Geometry(document.String(geometry.id));
    std::vector<std::string> kinds;
    kinds.reserve(geometry.kinds.size);
    for (std::uint32_t i = geometry.kinds.begin; i < geometry.kinds.end(); ++i)
      kinds.push_back(geometryKinds[document.geometryKinds[i]]);
    builder.Kinds(kinds);
    // The member list tells a member that was given from one left out, so an alias that is given
    // but empty is still passed on.
    if (geometry.members.Has(Member::alias)) builder.Alias(document.String(geometry.alias));
    if (geometry.members.Has(Member::part)) builder.In(document.String(document.parts[geometry.part].id));
    shown.Advance(++done);
  }
  // Every element and aggregate of every connection before any child list: children may be declared later.
  for (const Connection& connection : document.connections) {
    // A connection's elements lie side by side in the document's array, so the span's positions
    // index it directly, without `indexes` between.
    for (std::uint32_t e = connection.elements.begin; e < connection.elements.end(); ++e) {
      const Element& element = document.elements[e];
      PrefetchAhead(model, document, document.elements, e, connection.elements.end());
      auto& builder = model.Element(document.String(element.id));
      if (element.members.Has(Member::jointType)) builder.Joint(element.jointType);
      builder.Refs(Ids(document, element.references, document.indexes, Role::Geometry));
      shown.Advance(++done);
    }
    for (std::uint32_t a = connection.aggregates.begin; a < connection.aggregates.end(); ++a) {
      const Aggregate& aggregate = document.aggregates[a];
      auto& builder = model.Aggregate(document.String(aggregate.id));
      if (aggregate.members.Has(Member::jointType)) builder.Joint(aggregate.jointType);
    }
  }
  for (std::uint32_t a : AggregatesFromTheTop(document)) {
    const Aggregate& aggregate = document.aggregates[a];
    // The same id is asked for a second time here, now to give the children, because every id a
    // child list can name has been declared by now.
    model.Aggregate(document.String(aggregate.id)).Children(Ids(document, aggregate.children));
    shown.Advance(++done);
  }
  const auto& annotationKinds = qelhost::model::AnnotationKinds();
  for (const Connection& connection : document.connections) {
    auto& builder = model.Connection(document.String(connection.name));
    builder.Products(Ids(document, connection.products));
    // kNoIndex means the connection names no aggregate of its own, and the call is then left out.
    if (connection.connectionAggregate != kNoIndex)
      builder.ConnectionAggregate(document.String(document.aggregates[connection.connectionAggregate].id));
    for (std::uint32_t i = connection.otherObjects.begin; i < connection.otherObjects.end(); ++i)
      builder.Other(document.String(document.texts[i]));
    for (std::uint32_t n = connection.annotations.begin; n < connection.annotations.end(); ++n) {
      const Annotation& annotation = document.annotations[n];
      PrefetchAhead(model, document, document.annotations, n, connection.annotations.end());
      const MemberOrder& members = annotation.members;
      auto& made = model.Annotation(document.String(annotation.id), annotationKinds[annotation.kind]);
      // Every annotation has its "Name" attribute, empty when the document gives none, so that a rename
      // has somewhere to go.
      made.Name(members.Has(Member::name) ? document.String(annotation.name) : std::string());
      if (members.Has(Member::alias)) made.Alias(document.String(annotation.alias));
      if (members.Has(Member::DimensionType)) made.Int("DimensionType", annotation.dimensionType);
      if (members.Has(Member::ToleranceType)) made.Int("ToleranceType", annotation.toleranceType);
      // An annotation without a version of its own gets the current one.
      made.Version(members.Has(Member::version) ? annotation.version : QELTTRSCurrentVersion);
      // A TTRS left out sets no attribute at all, unlike one given as null. The form as written in
      // the document is kept, so a list with one id stays a list and does not become a single
      // object.
      if (members.Has(Member::TTRS)) {
        switch (annotation.ttrsForm) {
          case TtrsForm::Array:
            made.List("TTRS", Ids(document, annotation.ttrs, document.indexes, Role::Aggregate));
            break;
          case TtrsForm::Id:
            // This form has a single entry, at the start of the span.
            made.Object("TTRS",
                        document.String(document.aggregates[document.indexes[annotation.ttrs.begin]].id));
            break;
          case TtrsForm::Null:
            // The attribute is made with its type but no value, which keeps a null TTRS apart from
            // an absent one.
            made.Get()->SetAttribute("TTRS", qelhost::model::AttributeType::Object);
            break;
        }
      }
      // Two levels of spans: `shown` covers entries of `paths`, and each of those covers entries
      // of `refs`. A list given empty is still passed on, as no paths.
      if (members.Has(Member::shown)) {
        std::vector<std::vector<std::string>> paths;
        paths.reserve(annotation.shown.size);
        for (std::uint32_t p = annotation.shown.begin; p < annotation.shown.end(); ++p)
          paths.push_back(Ids(document, document.paths[p]));
        made.Shown(paths);
      }
      shown.Advance(++done);
    }
  }
}

}  // namespace qelapp
