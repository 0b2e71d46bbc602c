/*
 * Turns the text of a JSON document into a checked tree, builds the host's model from it, and
 * later merges the model's state back into a copy of that tree. ParseDocument runs a Checker over
 * the parsed JSON before it returns, so BuildModel, FindConnection and UpdatedDocument read
 * members with at() and get() without checking shapes again. The checker collects ids and
 * references while it walks the tree, then resolves the references and looks for cycles. Problems
 * are thrown as DocumentError, with a JSON pointer or a file position that says where. The usual
 * order is LoadDocument, BuildModel, changes to the model, UpdatedDocument, then Serialize.
 */
#include "Document.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "InputFile.h"
#include "QELDataVersion.h"
#include "qelhost/Model.h"

namespace qelapp {

namespace {

// ---- JSON pointers -------------------------------------------------------------------------------------

std::string Escape(const std::string& token) {
  // JSON pointers use "/" as the separator and "~" as the escape sign, so both are replaced inside
  // a token: "a/b~c" becomes "a~1b~0c". Working character by character keeps the "~" of an added
  // "~1" from being escaped a second time.
  std::string escaped;
  for (char c : token) {
    if (c == '~')
      escaped += "~0";
    else if (c == '/')
      escaped += "~1";
    else
      escaped += c;
  }
  return escaped;
}

// An empty path stands for the document itself, so At("", "format") gives "/format".
std::string At(const std::string& path, const std::string& key) {
  return path + "/" + Escape(key);
}
// Array positions count from 0 and need no escaping: At("/geometry", 2) gives "/geometry/2".
std::string At(const std::string& path, std::size_t index) {
  return path + "/" + std::to_string(index);
}

// The checks below rely on this not returning: Required, for one, dereferences its iterator right
// after the call that reports a missing member.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw DocumentError(path, message);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The words carry their article so that they fit straight after "found" in a message. Fractional
// numbers have a case of their own because ExpectInt refuses them, and "expected an integer, found
// a number" would not tell the user why.
const char* TypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_float:
      return "a fractional number";
    default:
      return "a number";
  }
}

// ---- Shape checks --------------------------------------------------------------------------------------

void ExpectObject(const Json& value, const std::string& path, const std::set<std::string>& allowed) {
  // An unknown member is an error rather than something to skip, so a misspelt optional member is
  // reported instead of silently losing its effect. A new member of the format must therefore be
  // added to the matching `allowed` set.
  if (!value.is_object()) Fail(path, std::string("expected an object, found ") + TypeName(value));
  for (const auto& [key, member] : value.items()) {
    if (!allowed.count(key)) Fail(At(path, key), "unknown member " + Quoted(key));
  }
}

// The result refers into `object` and lives no longer than it does. A member whose value is null
// counts as present; the type check that follows in the caller decides whether null is acceptable.
const Json& Required(const Json& object, const std::string& path, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) Fail(path, std::string("missing required member \"") + key + "\"");
  return *it;
}

// Returns a reference to the string inside the JSON value, without a copy, so `value` must outlive
// its use. The checker's tables store their own copies.
const std::string& ExpectString(const Json& value, const std::string& path) {
  if (!value.is_string()) Fail(path, std::string("expected a string, found ") + TypeName(value));
  return value.get_ref<const std::string&>();
}

// Besides the type, this rules out "", which has meanings of its own elsewhere: the annotation
// itself in a "shown" path, and no father in BuildProducts.
const std::string& ExpectId(const Json& value, const std::string& path) {
  const std::string& id = ExpectString(value, path);
  if (id.empty()) Fail(path, "an id must not be empty");
  return id;
}

// The parser stores integers without a minus sign as unsigned, so these are compared before any
// narrowing: 2147483648 is refused here, where a plain cast could turn it into a negative number.
int ExpectInt(const Json& value, const std::string& path) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX))
      Fail(path, "the number is out of range");
    return static_cast<int>(value.get<std::uint64_t>());
  }
  // What gets past this test is a signed integer. 3.0 is refused although its value is whole,
  // because the parser stores it as a floating-point number.
  if (!value.is_number_integer()) Fail(path, std::string("expected an integer, found ") + TypeName(value));
  const std::int64_t number = value.get<std::int64_t>();
  if (number < INT_MIN || number > INT_MAX) Fail(path, "the number is out of range");
  return static_cast<int>(number);
}

const Json& ExpectArray(const Json& value, const std::string& path) {
  if (!value.is_array()) Fail(path, std::string("expected an array, found ") + TypeName(value));
  return value;
}

// Null means that the member is absent. A member that is present with the JSON value null gives a
// non-null pointer, so callers that accept null, as for "connectionAggregate" and "TTRS", must
// also test is_null().
const Json* Optional(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The same table of kinds serves UpdateParts when it splits the model's generated texts, so a kind
// accepted here can be recognised there.
bool IsAnnotationKind(const std::string& kind) {
  const auto& kinds = qelhost::model::AnnotationKinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool IsGeometryKind(const std::string& kind) {
  const auto& kinds = qelhost::model::GeometryKindNames();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// ---- Checking ------------------------------------------------------------------------------------------

enum class Role { Product, Part, Geometry, Connection, Aggregate, Element, Annotation, Other };

const char* RoleName(Role role) {
  switch (role) {
    case Role::Product:
      return "a product";
    case Role::Part:
      return "a part";
    case Role::Geometry:
      return "a geometry object";
    case Role::Connection:
      return "a connection";
    case Role::Aggregate:
      return "an aggregate";
    case Role::Element:
      return "a geometry element";
    case Role::Annotation:
      return "an annotation";
    case Role::Other:
      return "another object";
  }
  // Reached only with a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when a new role is added without its text.
  return "an object";
}

// What is known of an id once it has been read: the role that references to it are tested against,
// and where it stands, which the message about a duplicate quotes.
struct Declared {
  Role role;
  std::string path;
};

// A reference to check once every id is declared.
struct Reference {
  std::string id;
  std::string path;
  std::vector<Role> roles;  // empty: any declared object
  std::string what;         // "a product or a part", for the message
};

// Checks one document and stops at the first problem by throwing. The tables fill during the walk
// and are not cleared afterwards, so each document needs a new instance, as in ParseDocument.
class Checker {
 public:
  void Check(const Json& root) {
    ExpectObject(
        root, "",
        {"format", "version", "description", "origin", "display", "products", "geometry", "connections"});
    if (ExpectString(Required(root, "", "format"), "/format") != kDocumentFormat)
      Fail("/format", std::string("expected \"") + kDocumentFormat + "\"");
    if (ExpectInt(Required(root, "", "version"), "/version") != kDocumentVersion)
      Fail("/version",
           "unsupported version (this program reads version " + std::to_string(kDocumentVersion) + ")");
    if (const Json* description = Optional(root, "description")) ExpectString(*description, "/description");
    if (const Json* origin = Optional(root, "origin")) Origin(*origin, "/origin");
    if (const Json* display = Optional(root, "display")) Display(*display, "/display");
    if (const Json* products = Optional(root, "products")) Products(*products, "/products");
    if (const Json* geometry = Optional(root, "geometry")) {
      ExpectArray(*geometry, "/geometry");
      for (std::size_t i = 0; i < geometry->size(); ++i) Geometry((*geometry)[i], At("/geometry", i));
    }
    const Json& connections = ExpectArray(Required(root, "", "connections"), "/connections");
    for (std::size_t i = 0; i < connections.size(); ++i) Connection(connections[i], At("/connections", i));
    // References wait until here because an id may be used before the place that declares it, such
    // as an aggregate listing a child that comes later. Cycles must come after this loop: it takes
    // a child that is not an aggregate for a geometry element, which holds only once the roles
    // have been verified.
    for (const Reference& reference : references_) Resolve(reference);
    Cycles();
  }

 private:
  // Objects of all roles share one set of ids, so a part and an annotation cannot both be called
  // "X1". emplace leaves an existing entry untouched, which is why `it` still gives the path of
  // the first declaration.
  void Declare(const std::string& id, Role role, const std::string& path) {
    if (id == "Root") Fail(path, "the id \"Root\" is reserved for the document");
    auto [it, added] = ids_.emplace(id, Declared{role, path});
    if (!added) Fail(path, "duplicate id " + Quoted(id) + " (first declared at " + it->second.path + ")");
  }

  // `roles` lists the acceptable roles, of which one is enough, and `what` words the same choice
  // for the message. The path is that of the reference, not of the object it names, so an error
  // points at the place to correct.
  void Refer(const std::string& id, const std::string& path, std::vector<Role> roles, std::string what) {
    references_.push_back({id, path, std::move(roles), std::move(what)});
  }

  void Resolve(const Reference& reference) {
    auto it = ids_.find(reference.id);
    if (it == ids_.end()) Fail(reference.path, "no object " + Quoted(reference.id) + " in the document");
    // Existence was all that was asked for; the steps of a "shown" path are registered this way.
    if (reference.roles.empty()) return;
    if (std::find(reference.roles.begin(), reference.roles.end(), it->second.role) == reference.roles.end()) {
      Fail(reference.path,
           Quoted(reference.id) + " is " + RoleName(it->second.role) + ", not " + reference.what);
    }
  }

  // The file the document was made from; the program keeps it as it is.
  void Origin(const Json& origin, const std::string& path) {
    // Only "file" is required. The other two are tested for being strings, and the digest is
    // neither computed nor compared here.
    ExpectObject(origin, path, {"format", "file", "sha256"});
    ExpectString(Required(origin, path, "file"), At(path, "file"));
    for (const char* key : {"format", "sha256"}) {
      if (const Json* text = Optional(origin, key)) ExpectString(*text, At(path, key));
    }
  }

  // What a viewer shows of the model: the meshes, in a file beside the document.
  void Display(const Json& display, const std::string& path) {
    ExpectObject(display, path, {"mesh"});
    ExpectString(Required(display, path, "mesh"), At(path, "mesh"));
  }

  // Where an object came from in the file of the document's origin: text only the importer reads.
  void ItemOrigin(const Json& object, const std::string& path) {
    if (const Json* origin = Optional(object, "origin")) ExpectString(*origin, At(path, "origin"));
  }

  void Products(const Json& products, const std::string& path) {
    ExpectArray(products, path);
    for (std::size_t i = 0; i < products.size(); ++i) {
      // Paths grow with the nesting: the first part of the second child of the first product is
      // "/products/0/products/1/parts/0".
      const std::string at = At(path, i);
      ExpectObject(products[i], at, {"id", "origin", "products", "parts"});
      Declare(ExpectId(Required(products[i], at, "id"), At(at, "id")), Role::Product, At(at, "id"));
      ItemOrigin(products[i], at);
      // A child product has the same shape as a top-level one, so the function calls itself with
      // the longer path. Ids must be unique across all levels, since Declare is shared.
      if (const Json* children = Optional(products[i], "products")) Products(*children, At(at, "products"));
      if (const Json* parts = Optional(products[i], "parts")) {
        ExpectArray(*parts, At(at, "parts"));
        for (std::size_t j = 0; j < parts->size(); ++j) Part((*parts)[j], At(At(at, "parts"), j));
      }
    }
  }

  void Part(const Json& part, const std::string& path) {
    ExpectObject(part, path, {"id", "origin", "generated"});
    Declare(ExpectId(Required(part, path, "id"), At(path, "id")), Role::Part, At(path, "id"));
    ItemOrigin(part, path);
    if (const Json* generated = Optional(part, "generated")) {
      ExpectArray(*generated, At(path, "generated"));
      for (std::size_t i = 0; i < generated->size(); ++i) {
        const std::string at = At(At(path, "generated"), i);
        ExpectObject((*generated)[i], at, {"annotation", "kind", "name"});
        // The id is checked for its form but not passed to Refer, so an entry may name an
        // annotation that the document does not declare. That can happen after a save:
        // UpdatedDocument drops a removed annotation while the entries under "generated" stay.
        ExpectId(Required((*generated)[i], at, "annotation"), At(at, "annotation"));
        const std::string& kind = ExpectString(Required((*generated)[i], at, "kind"), At(at, "kind"));
        if (!IsAnnotationKind(kind)) Fail(At(at, "kind"), "unknown annotation kind " + Quoted(kind));
        ExpectString(Required((*generated)[i], at, "name"), At(at, "name"));
      }
    }
  }

  void Geometry(const Json& geometry, const std::string& path) {
    ExpectObject(geometry, path, {"id", "kinds", "alias", "part", "origin"});
    Declare(ExpectId(Required(geometry, path, "id"), At(path, "id")), Role::Geometry, At(path, "id"));
    ItemOrigin(geometry, path);
    const Json& kinds = ExpectArray(Required(geometry, path, "kinds"), At(path, "kinds"));
    // A geometry object without a kind would leave nothing to tell what it is, so an empty list is
    // refused as well as a missing one.
    if (kinds.empty()) Fail(At(path, "kinds"), "a geometry object has at least one kind");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const std::string& kind = ExpectString(kinds[i], At(At(path, "kinds"), i));
      if (!IsGeometryKind(kind)) Fail(At(At(path, "kinds"), i), "unknown geometry kind " + Quoted(kind));
    }
    if (const Json* alias = Optional(geometry, "alias")) ExpectString(*alias, At(path, "alias"));
    if (const Json* part = Optional(geometry, "part"))
      Refer(ExpectId(*part, At(path, "part")), At(path, "part"), {Role::Part}, "a part");
  }

  void Connection(const Json& connection, const std::string& path) {
    ExpectObject(
        connection, path,
        {"name", "products", "connectionAggregate", "otherObjects", "aggregates", "elements", "annotations"});
    // The name plays the part of an id: it must be unique among all objects of the document, which
    // lets FindConnection stop at its first match.
    Declare(ExpectId(Required(connection, path, "name"), At(path, "name")), Role::Connection,
            At(path, "name"));
    const Json& products = ExpectArray(Required(connection, path, "products"), At(path, "products"));
    for (std::size_t i = 0; i < products.size(); ++i) {
      const std::string at = At(At(path, "products"), i);
      Refer(ExpectId(products[i], at), at, {Role::Product, Role::Part}, "a product or a part");
    }
    // Null is accepted like an absent member, because UpdatedDocument writes null here once the
    // aggregate has been deleted, and the saved document must load again.
    if (const Json* aggregate = Optional(connection, "connectionAggregate");
        aggregate && !aggregate->is_null()) {
      const std::string at = At(path, "connectionAggregate");
      Refer(ExpectId(*aggregate, at), at, {Role::Aggregate}, "an aggregate");
    }
    // These entries are declarations, not references: an id listed here must be new to the
    // document, and from then on a "shown" path may name it.
    if (const Json* others = Optional(connection, "otherObjects")) {
      ExpectArray(*others, At(path, "otherObjects"));
      for (std::size_t i = 0; i < others->size(); ++i) {
        const std::string at = At(At(path, "otherObjects"), i);
        Declare(ExpectId((*others)[i], at), Role::Other, at);
      }
    }
    if (const Json* elements = Optional(connection, "elements")) {
      ExpectArray(*elements, At(path, "elements"));
      for (std::size_t i = 0; i < elements->size(); ++i) Element((*elements)[i], At(At(path, "elements"), i));
    }
    if (const Json* aggregates = Optional(connection, "aggregates")) {
      ExpectArray(*aggregates, At(path, "aggregates"));
      for (std::size_t i = 0; i < aggregates->size(); ++i)
        Aggregate((*aggregates)[i], At(At(path, "aggregates"), i));
    }
    if (const Json* annotations = Optional(connection, "annotations")) {
      ExpectArray(*annotations, At(path, "annotations"));
      for (std::size_t i = 0; i < annotations->size(); ++i)
        Annotation((*annotations)[i], At(At(path, "annotations"), i));
    }
  }

  void Element(const Json& element, const std::string& path) {
    ExpectObject(element, path, {"id", "jointType", "references"});
    Declare(ExpectId(Required(element, path, "id"), At(path, "id")), Role::Element, At(path, "id"));
    if (const Json* joint = Optional(element, "jointType")) ExpectInt(*joint, At(path, "jointType"));
    const Json& references = ExpectArray(Required(element, path, "references"), At(path, "references"));
    for (std::size_t i = 0; i < references.size(); ++i) {
      const std::string at = At(At(path, "references"), i);
      Refer(ExpectId(references[i], at), at, {Role::Geometry}, "a geometry object");
    }
  }

  void Aggregate(const Json& aggregate, const std::string& path) {
    ExpectObject(aggregate, path, {"id", "jointType", "children"});
    const std::string& id = ExpectId(Required(aggregate, path, "id"), At(path, "id"));
    Declare(id, Role::Aggregate, At(path, "id"));
    if (const Json* joint = Optional(aggregate, "jointType")) ExpectInt(*joint, At(path, "jointType"));
    // The lookup creates the entry even when the aggregate has no "children". Cycles depends on
    // that, since being a key of this table is what tells an aggregate from a geometry element.
    std::vector<std::pair<std::string, std::string>>& children = children_[id];
    if (const Json* list = Optional(aggregate, "children")) {
      ExpectArray(*list, At(path, "children"));
      for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = At(At(path, "children"), i);
        const std::string& child = ExpectId((*list)[i], at);
        // A child may belong to any connection of the document, as the test looks at its role and
        // not at its connection. The path is kept beside the id so that Cycles can point at the
        // entry that closes a loop.
        Refer(child, at, {Role::Aggregate, Role::Element}, "an aggregate or a geometry element");
        children.emplace_back(child, at);
      }
    }
    // An unordered_map has no fixed order of iteration. This list makes Cycles start from the
    // aggregates in document order, so which of several cycles is reported depends on the document
    // alone.
    order_.push_back(id);
  }

  void Annotation(const Json& annotation, const std::string& path) {
    ExpectObject(annotation, path,
                 {"id", "kind", "name", "alias", "DimensionType", "ToleranceType", "version", "TTRS", "shown",
                  "origin"});
    const std::string& id = ExpectId(Required(annotation, path, "id"), At(path, "id"));
    Declare(id, Role::Annotation, At(path, "id"));
    ItemOrigin(annotation, path);
    const std::string& kind = ExpectString(Required(annotation, path, "kind"), At(path, "kind"));
    if (!IsAnnotationKind(kind)) Fail(At(path, "kind"), "unknown annotation kind " + Quoted(kind));
    for (const char* key : {"name", "alias"}) {
      if (const Json* text = Optional(annotation, key)) ExpectString(*text, At(path, key));
    }
    for (const char* key : {"DimensionType", "ToleranceType", "version"}) {
      if (const Json* number = Optional(annotation, key)) ExpectInt(*number, At(path, key));
    }
    // Three forms are accepted: an array of aggregate ids, a single id, or null for no aggregate.
    // BuildModel makes a different attribute for each form, and UpdatedDocument keeps an array an
    // array and a single value single.
    if (const Json* ttrs = Optional(annotation, "TTRS")) {
      const std::string at = At(path, "TTRS");
      if (ttrs->is_array()) {
        for (std::size_t i = 0; i < ttrs->size(); ++i)
          Refer(ExpectId((*ttrs)[i], At(at, i)), At(at, i), {Role::Aggregate}, "an aggregate");
      } else if (ttrs->is_string()) {
        Refer(ExpectId(*ttrs, at), at, {Role::Aggregate}, "an aggregate");
      } else if (!ttrs->is_null()) {
        Fail(at, std::string("expected an aggregate id, an array of them or null, found ") + TypeName(*ttrs));
      }
    }
    // "shown" is a list of paths, each a list of ids, for example [["A1", "E1"], [""]]. Steps are
    // read with ExpectString and not ExpectId because an empty one is allowed.
    if (const Json* shown = Optional(annotation, "shown")) {
      const std::string at = At(path, "shown");
      ExpectArray(*shown, at);
      for (std::size_t i = 0; i < shown->size(); ++i) {
        ExpectArray((*shown)[i], At(at, i));
        for (std::size_t j = 0; j < (*shown)[i].size(); ++j) {
          const std::string step = At(At(at, i), j);
          const std::string& object = ExpectString((*shown)[i][j], step);
          // "" and the annotation's own id stand for the annotation itself.
          if (!object.empty() && object != id) Refer(object, step, {}, "");
        }
      }
    }
  }

  // An aggregate reached again while its own children are walked closes a cycle.
  void Cycles() {
    // An id not seen yet has state 0, which operator[] supplies on first access. Three states are
    // needed because an aggregate shared by two parents is legal: if A holds B and C and both hold
    // D, D is already 2 when C reaches it, so it is neither an error nor walked again.
    std::unordered_map<std::string, int> state;  // 1 walking, 2 done
    std::vector<std::string> trail;
    std::function<void(const std::string&)> walk = [&](const std::string& id) {
      state[id] = 1;
      trail.push_back(id);
      for (const auto& [child, at] : children_[id]) {
        if (!children_.count(child)) continue;  // a geometry element
        // The child is still being walked, so it is somewhere on the trail, and the cycle runs
        // from there to the end. With the trail A, B, C and C holding B, the message shows "B -> C
        // -> B" and leaves out A, which only leads to the loop.
        if (state[child] == 1) {
          std::string cycle;
          auto from = std::find(trail.begin(), trail.end(), child);
          for (auto it = from; it != trail.end(); ++it) cycle.append(*it).append(" -> ");
          Fail(at, "cycle among aggregates: " + cycle + child);
        }
        if (state[child] == 0) walk(child);
      }
      trail.pop_back();
      state[id] = 2;
    };
    // Each aggregate is tried as a start because a cycle need not be reachable from the first one.
    // Those finished by an earlier walk are skipped.
    for (const std::string& id : order_) {
      if (state[id] == 0) walk(id);
    }
  }

  std::unordered_map<std::string, Declared> ids_;
  std::vector<Reference> references_;
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> children_;
  std::vector<std::string> order_;
};

// The line and column (in characters, from 1) of a byte offset of the text.
std::pair<std::size_t, std::size_t> LineAndColumn(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  // A parser that fails at the end of the input can report a position past the last byte; it is
  // pulled back so that the loop stays inside the text.
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// The parser's own explanation, without its prefix and position.
std::string ParseMessage(const std::string& what) {
  const std::size_t column = what.find("column ");
  const std::size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
  if (colon != std::string::npos) return what.substr(colon + 2);
  const std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// ---- Building ------------------------------------------------------------------------------------------

std::vector<std::string> Strings(const Json* array) {
  std::vector<std::string> strings;
  // A null pointer gives an empty list, so the result of Optional can be passed straight in. The
  // items must be strings, which the checker has already established.
  if (!array) return strings;
  for (const Json& item : *array) strings.push_back(item.get<std::string>());
  return strings;
}

void BuildProducts(const Json& products, const std::string& father, qelhost::Model& model) {
  for (const Json& product : products) {
    const std::string id = product.at("id").get<std::string>();
    // The product is made before its children, so that the father exists when the recursive call
    // names it in In(). A top-level product gets an empty father, which cannot be mistaken for an
    // id because ids are never empty.
    auto& builder = model.Product(id);
    if (!father.empty()) builder.In(father);
    if (const Json* children = Optional(product, "products")) BuildProducts(*children, id, model);
    if (const Json* parts = Optional(product, "parts")) {
      for (const Json& part : *parts) model.Part(part.at("id").get<std::string>()).In(id);
    }
  }
}

}  // namespace

// ---- Loading -------------------------------------------------------------------------------------------

Document ParseDocument(const std::string& text, const std::string& path) {
  // `path` is not opened here; it is stored in the document and put in front of the positions of
  // syntax errors.
  Document document;
  document.path = path;
  try {
    document.json = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // The parser counts the byte it stopped on from 1.
    const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    const auto [line, column] = LineAndColumn(text, offset);
    throw DocumentError(path + ":" + std::to_string(line) + ":" + std::to_string(column),
                        "invalid JSON: " + ParseMessage(error.what()));
  } catch (const Json::exception& error) {
    // A number too large for a double: the parser names the token but not where it stands.
    const std::string what = ParseMessage(error.what());
    // The message quotes the token, as in "number overflow parsing '1e999'". The token is cut out
    // from between the quotes and searched for in the text to obtain a position; when that fails,
    // the error names the file alone.
    const std::size_t open = what.find('\'');
    const std::size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
    std::size_t at = std::string::npos;
    if (close != std::string::npos) at = text.find(what.substr(open + 1, close - open - 1));
    if (at == std::string::npos) throw DocumentError(path, "invalid JSON: " + what);
    const auto [line, column] = LineAndColumn(text, at);
    throw DocumentError(path + ":" + std::to_string(line) + ":" + std::to_string(column),
                        "invalid JSON: " + what);
  }
  // Errors from the checker leave with a bare JSON pointer such as "/format"; LoadDocument adds
  // the file name to them.
  Checker().Check(document.json);
  return document;
}

Document LoadDocument(const std::string& path) {
  std::string why;
  const std::optional<std::string> text = ReadInputFile(path, &why);
  if (!text) throw DocumentError("", "cannot read " + path + ": " + why);
  try {
    return ParseDocument(*text, path);
  } catch (const DocumentError& error) {
    // rfind with position 0 tests for a prefix. Syntax errors already start with the file and go
    // on unchanged, while "/format" becomes "model.json: /format" and an error about the root,
    // whose place is empty, gets the file name alone.
    if (error.Where().rfind(path + ":", 0) == 0) throw;
    throw DocumentError(error.Where().empty() ? path : path + ": " + error.Where(), error.what());
  }
}

std::string Describe(const DocumentError& error) {
  return error.Where().empty() ? std::string(error.what()) : error.Where() + ": " + error.what();
}

// Returns an index into the "connections" array. An empty name selects the first connection. The
// checker accepts an empty array, so that case is refused here, before index 0 could be returned
// for it.
std::size_t FindConnection(const Document& document, const std::string& name) {
  const Json& connections = document.json.at("connections");
  if (connections.empty()) throw DocumentError("/connections", "the document has no connection");
  if (name.empty()) return 0;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    if (connections[i].at("name").get<std::string>() == name) return i;
  }
  std::string names;
  for (const Json& connection : connections)
    names += (names.empty() ? "" : ", ") + Quoted(connection.at("name"));
  throw DocumentError("/connections",
                      "no connection named " + Quoted(name) + " (the document has " + names + ")");
}

// Needs a document that ParseDocument has accepted: the ids are used without a test that they
// exist. The stages run from what is referred to towards what refers to it, so their order
// matters.
void BuildModel(const Document& document, qelhost::Model& model) {
  const Json& root = document.json;
  // Products and their parts come before geometry, because a geometry object may name the part it
  // lies in.
  if (const Json* products = Optional(root, "products")) BuildProducts(*products, "", model);
  // Geometry first: an element made before the geometry it points at would get a plane of its own.
  if (const Json* geometries = Optional(root, "geometry")) {
    for (const Json& geometry : *geometries) {
      auto& builder = model.Geometry(geometry.at("id").get<std::string>());
      builder.Kinds(Strings(&geometry.at("kinds")));
      if (const Json* alias = Optional(geometry, "alias")) builder.Alias(alias->get<std::string>());
      if (const Json* part = Optional(geometry, "part")) builder.In(part->get<std::string>());
    }
  }
  const Json& connections = root.at("connections");
  // Every element and aggregate of every connection before any child list: children may be declared later.
  for (const Json& connection : connections) {
    if (const Json* elements = Optional(connection, "elements")) {
      for (const Json& element : *elements) {
        auto& builder = model.Element(element.at("id").get<std::string>());
        if (const Json* joint = Optional(element, "jointType")) builder.Joint(joint->get<int>());
        builder.Refs(Strings(&element.at("references")));
      }
    }
    if (const Json* aggregates = Optional(connection, "aggregates")) {
      for (const Json& aggregate : *aggregates) {
        auto& builder = model.Aggregate(aggregate.at("id").get<std::string>());
        if (const Json* joint = Optional(aggregate, "jointType")) builder.Joint(joint->get<int>());
      }
    }
  }
  // Asks again for the aggregates by id to give them their children, now that the previous pass
  // has made the elements and aggregates of all connections.
  for (const Json& connection : connections) {
    if (const Json* aggregates = Optional(connection, "aggregates")) {
      for (const Json& aggregate : *aggregates)
        model.Aggregate(aggregate.at("id").get<std::string>())
            .Children(Strings(Optional(aggregate, "children")));
    }
  }
  // The annotations come last because their "TTRS" may name an aggregate of another connection,
  // even one declared further down.
  for (const Json& connection : connections) {
    auto& builder = model.Connection(connection.at("name").get<std::string>());
    builder.Products(Strings(&connection.at("products")));
    if (const Json* aggregate = Optional(connection, "connectionAggregate");
        aggregate && !aggregate->is_null())
      builder.ConnectionAggregate(aggregate->get<std::string>());
    for (const std::string& other : Strings(Optional(connection, "otherObjects"))) builder.Other(other);
    const Json* annotations = Optional(connection, "annotations");
    if (!annotations) continue;
    for (const Json& annotation : *annotations) {
      const std::string id = annotation.at("id").get<std::string>();
      auto& made = model.Annotation(id, annotation.at("kind").get<std::string>());
      if (const Json* name = Optional(annotation, "name")) made.Name(name->get<std::string>());
      if (const Json* alias = Optional(annotation, "alias")) made.Alias(alias->get<std::string>());
      for (const char* key : {"DimensionType", "ToleranceType"}) {
        if (const Json* number = Optional(annotation, key)) made.Int(key, number->get<int>());
      }
      // A document that gives no version gets the current one; UpdatedDocument does not write that
      // default into the JSON.
      made.Version(annotation.value("version", QELTTRSCurrentVersion));
      // The form in the document selects the attribute: an array a list, a string a single object,
      // and null an attribute of type Object with no id given. Without the member no attribute is
      // set here.
      if (const Json* ttrs = Optional(annotation, "TTRS")) {
        if (ttrs->is_array())
          made.List("TTRS", Strings(ttrs));
        else if (ttrs->is_string())
          made.Object("TTRS", ttrs->get<std::string>());
        else
          made.Get()->SetAttribute("TTRS", qelhost::model::AttributeType::Object);
      }
      if (const Json* shown = Optional(annotation, "shown")) {
        std::vector<std::vector<std::string>> paths;
        for (const Json& path : *shown) paths.push_back(Strings(&path));
        made.Shown(paths);
      }
    }
  }
}

// ---- Saving --------------------------------------------------------------------------------------------

namespace {

// The ids of `values` that still stand for objects of the document. A deleted aggregate can still be held
// by an annotation that shared it with a removed one; naming it would give a document that cannot be read.
Json Surviving(const std::vector<std::string>& values, const qelhost::Model& model) {
  // The order of the remaining ids is kept. If nothing survives, the result is an empty array and
  // not null, and callers that need null convert it themselves.
  Json ids = Json::array();
  for (const std::string& value : values) {
    if (!model.IsDeleted(value)) ids.push_back(value);
  }
  return ids;
}

// Adds the member when it is missing, so a caller that must not introduce a member has to test for
// it first, as UpdatedDocument does for "children" and "name".
void SetIfChanged(Json& object, const char* key, Json value) {
  auto it = object.find(key);
  if (it == object.end() || *it != value) object[key] = std::move(value);
}

void UpdateParts(Json& products, const qelhost::Model& model) {
  for (Json& product : products) {
    if (Json* children = product.contains("products") ? &product["products"] : nullptr)
      UpdateParts(*children, model);
    if (!product.contains("parts")) continue;
    for (Json& part : product["parts"]) {
      // What the model generated is appended after the entries the document already had. Parts
      // with nothing new are skipped first, so they do not gain an empty "generated" member.
      const std::vector<std::string> generated = model.GeneratedIn(part.at("id").get<std::string>());
      if (generated.empty()) continue;
      Json& list = part["generated"];
      // operator[] has just created the member as null if the part had none, and it must become an
      // array before entries are added.
      if (list.is_null()) list = Json::array();
      for (const std::string& text : generated) {
        // The model records "annotation:kind:name"; the kind is one of the table.
        Json entry;
        std::size_t at = std::string::npos;
        std::string kind;
        for (const std::string& candidate : qelhost::model::AnnotationKinds()) {
          // The earliest match wins, so a name that itself contains a kind between colons does not
          // mislead the split. With kinds K and L, "a1:K:x:L:y" matches K at 2 and L at 6; K is
          // taken, which gives the annotation "a1" and, from position 2 + 1 + 2 = 5, the name
          // "x:L:y".
          const std::size_t found = text.find(":" + candidate + ":");
          if (found != std::string::npos && found < at) {
            at = found;
            kind = candidate;
          }
        }
        if (at == std::string::npos) {
          entry = {{"annotation", text}, {"kind", ""}, {"name", ""}};
        } else {
          entry = {{"annotation", text.substr(0, at)},
                   {"kind", kind},
                   {"name", text.substr(at + kind.size() + 2)}};
        }
        list.push_back(std::move(entry));
      }
    }
  }
}

}  // namespace

// Starts from the loaded JSON and not from the model, so members the model knows nothing of, such
// as "description" or "origin", are carried over.
Json UpdatedDocument(const Document& document, const qelhost::Model& model) {
  // Working on a copy leaves `document` as it was loaded. Calling this twice therefore does not
  // append the generated entries twice, because each call starts from the original lists.
  Json json = document.json;
  if (json.contains("products")) UpdateParts(json["products"], model);
  for (Json& connection : json["connections"]) {
    const std::string name = connection.at("name").get<std::string>();
    // Leaving the id in place would make the saved document unreadable, since the aggregate's
    // declaration is dropped below and the reference would no longer resolve.
    if (auto it = connection.find("connectionAggregate");
        it != connection.end() && it->is_string() && model.IsDeleted(it->get<std::string>())) {
      *it = nullptr;
    }
    if (auto it = connection.find("elements"); it != connection.end()) {
      // The survivors are moved into a new array in their old order, and that array then replaces
      // the one whose entries were moved out. The id is copied beforehand, so it stays valid after
      // the move.
      Json kept = Json::array();
      for (Json& element : *it) {
        const std::string id = element.at("id").get<std::string>();
        if (model.IsDeleted(id)) continue;
        SetIfChanged(element, "references", Json(model.ReferencesOf(id)));
        kept.push_back(std::move(element));
      }
      *it = std::move(kept);
    }
    if (auto it = connection.find("aggregates"); it != connection.end()) {
      Json kept = Json::array();
      for (Json& aggregate : *it) {
        const std::string id = aggregate.at("id").get<std::string>();
        if (model.IsDeleted(id)) continue;
        Json children = Surviving(model.ChildrenOf(id), model);
        // An aggregate that had no "children" member gets one only if it now has children, so an
        // untouched aggregate is written as it was read.
        if (aggregate.contains("children") || !children.empty())
          SetIfChanged(aggregate, "children", children);
        kept.push_back(std::move(aggregate));
      }
      *it = std::move(kept);
    }
    if (auto it = connection.find("annotations"); it != connection.end()) {
      // Annotations are kept by ownership rather than by IsDeleted: one that has been taken out of
      // the connection's content disappears from the document even if the model still has the
      // object.
      const std::vector<std::string> content = model.ContentOf(name);
      const std::set<std::string> owned(content.begin(), content.end());
      Json kept = Json::array();
      for (Json& annotation : *it) {
        const std::string id = annotation.at("id").get<std::string>();
        if (!owned.count(id)) continue;
        if (model.HasAttr(id, "Name") || annotation.contains("name"))
          SetIfChanged(annotation, "name", model.AttrString(id, "Name"));
        // Without a "TTRS" member in the document none is added. An array loses its deleted
        // aggregates, so ["G1", "G2"] becomes ["G1"] when G2 is gone, while a single value becomes
        // null when its aggregate is gone.
        if (auto ttrs = annotation.find("TTRS"); ttrs != annotation.end() && model.HasAttr(id, "TTRS")) {
          Json values = Surviving(model.AttrValues(id, "TTRS"), model);
          if (ttrs->is_array())
            SetIfChanged(annotation, "TTRS", values);
          else
            SetIfChanged(annotation, "TTRS", values.empty() ? Json(nullptr) : values[0]);
        }
        kept.push_back(std::move(annotation));
      }
      *it = std::move(kept);
    }
  }
  return json;
}

// Indents by two spaces and ends with a newline. With its default settings dump throws when a
// string is not valid UTF-8, so a caller should serialize before it touches the target file.
std::string Serialize(const Json& json) {
  return json.dump(2) + "\n";
}

}  // namespace qelapp
