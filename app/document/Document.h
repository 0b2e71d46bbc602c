// Connection documents: JSON files that state an assembly, its connections and their annotations.
//
// A document is read once (simdjson), checked and kept in a compact form of its own: its texts in one
// store, each object a small record, every reference resolved to the object it names, and the order each
// object's members were written in. Saving writes that form back as `qelhost` writes JSON (2-space indent,
// UTF-8 as it is), with the edits the session made to the model: a document written that way and saved
// without an edit comes back byte for byte.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/InputFile.h"

namespace qelhost {
class Model;
}

namespace qelapp {

class Progress;

using Json = nlohmann::ordered_json;

// Exit codes, after the BSD sysexits.
inline constexpr int kExitUsage = 64;
inline constexpr int kExitBadDocument = 65;
inline constexpr int kExitBadJournal = 66;
inline constexpr int kExitNoModule = 69;
inline constexpr int kExitInternal = 70;
inline constexpr int kExitCannotWrite = 73;

inline constexpr const char* kDocumentFormat = "qelhost-connection-document";
inline constexpr int kDocumentVersion = 1;
// How deep arrays and objects may nest (about 500 nested products), and aggregates within aggregates,
// where real assemblies go a few dozen deep. Deeper documents are refused as they are read: the module
// deletes an aggregate's tree by recursion, and a saved level costs two more spaces on each of its lines.
inline constexpr std::size_t kMaxNesting = 1000;

// A document that cannot be used: `where` is "file:line:column" for text that is no JSON (or a duplicate
// member), else the JSON pointer of the offending value ("" for the whole document).
class DocumentError : public std::runtime_error {
 public:
  DocumentError(std::string where, const std::string& message)
      : std::runtime_error(message), where_(std::move(where)) {}
  const std::string& Where() const { return where_; }

 private:
  std::string where_;
};

// ---- The document's form -------------------------------------------------------------------------------

// A text of the document, in its store of texts.
struct Text {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// A run of items in one of the document's lists.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
  std::uint32_t end() const { return begin + size; }
};

// The members any object of the format may have.
enum class Member : std::uint8_t {
  format = 1,
  version,
  description,
  origin,
  display,
  products,
  geometry,
  connections,
  file,
  sha256,
  mesh,
  id,
  parts,
  generated,
  annotation,
  kind,
  name,
  kinds,
  alias,
  part,
  connectionAggregate,
  otherObjects,
  aggregates,
  elements,
  annotations,
  jointType,
  references,
  children,
  DimensionType,
  ToleranceType,
  TTRS,
  shown,
  unit,
};
const char* MemberName(Member member);

// The members of one object in the order they were written (no object of the format has more than ten).
class MemberOrder {
 public:
  static constexpr int kCapacity = 10;
  void Append(Member member);
  bool Has(Member member) const;
  int Size() const;
  Member At(int position) const { return static_cast<Member>((bits_ >> (6 * position)) & 0x3F); }

 private:
  std::uint64_t bits_ = 0;  // 6 bits a member, the first lowest; 0 ends
};

// What an object of the document is, for references and messages.
enum class Role : std::uint8_t { Product, Part, Geometry, Connection, Aggregate, Element, Annotation, Other };

// An object of the document: its role and its place in the list of its role.
struct Ref {
  Role role = Role::Other;
  std::uint32_t index = 0;
};
inline constexpr std::uint32_t kNoIndex = UINT32_MAX;

struct Origin {                     // the file the document was made from
  Text file, format, sha256, unit;  // unit: the unit the file gives PMI lengths in ("mm", "inch")
  MemberOrder members;
};

struct Display {
  Text mesh;
  MemberOrder members;
};

struct GeneratedDimension {  // a dimension generated into a part
  Text annotation, name;
  std::uint8_t kind = 0;  // in qelhost::model::AnnotationKinds()
  MemberOrder members;
};

struct Product {
  Text id, origin;
  Span products;  // in Document::indexes: indexes of `products`
  Span parts;     // in `parts`
  std::uint32_t parent = kNoIndex;
  std::uint32_t position = 0;  // in its parent's list
  MemberOrder members;
};

struct Part {
  Text id, origin;
  Span generated;  // in `generated`
  std::uint32_t product = 0;
  MemberOrder members;
};

struct Geometry {
  Text id, alias, origin;
  Span kinds;  // in `geometryKinds`
  std::uint32_t part = kNoIndex;
  MemberOrder members;
};

struct Element {
  Text id;
  int jointType = 0;
  Span references;  // in `indexes`: indexes of `geometry`
  MemberOrder members;
};

struct Aggregate {
  Text id;
  int jointType = 0;
  Span children;  // in `refs`: aggregates and elements
  MemberOrder members;
};

// "TTRS": an id, an array of ids or null.
enum class TtrsForm : std::uint8_t { Id, Array, Null };

struct Annotation {
  Text id, name, alias, origin;
  std::uint8_t kind = 0;  // in qelhost::model::AnnotationKinds()
  TtrsForm ttrsForm = TtrsForm::Null;
  int dimensionType = 0, toleranceType = 0, version = 0;
  Span ttrs;   // in `indexes`: indexes of `aggregates`
  Span shown;  // in `paths`
  MemberOrder members;
};

struct Connection {
  Text name;
  Span products;                                 // in `refs`: products and parts
  std::uint32_t connectionAggregate = kNoIndex;  // kNoIndex: null (or absent)
  Span otherObjects;                             // in `texts`
  Span elements, aggregates, annotations;        // runs of the document's lists
  MemberOrder members;
};

struct Document {
  std::string path;          // where it was read from ("" when made in memory)
  std::size_t textSize = 0;  // the size of the text it was read from
  // The file as it was read (nullopt when made in memory): a save over it checks that it is still that file.
  std::optional<FileStamp> stamp;

  MemberOrder members;
  Text description;
  Origin origin;
  Display display;
  Span topProducts;  // in `indexes`: indexes of `products`

  std::vector<Product> products;
  std::vector<Part> parts;
  std::vector<Geometry> geometry;
  std::vector<Connection> connections;
  std::vector<Element> elements;
  std::vector<Aggregate> aggregates;
  std::vector<Annotation> annotations;

  std::vector<GeneratedDimension> generated;
  std::vector<std::uint32_t> indexes;
  std::vector<Ref> refs;
  // The paths of "shown", each a run of `refs`; an item of role Other and index kNoIndex is "".
  std::vector<Span> paths;
  std::vector<Text> texts;                  // other objects' ids
  std::vector<std::uint8_t> geometryKinds;  // in qelhost::model::GeometryKindNames()

  std::string store;  // every text of the document, one after the other

  std::string_view View(Text text) const { return {store.data() + text.offset, text.size}; }
  std::string String(Text text) const { return std::string(View(text)); }
  // Keeps `text` in the store.
  Text Keep(std::string_view text);
  // The id of an object (the name of a connection).
  std::string_view IdOf(Ref ref) const;
};

// ---- Reading, stating, saving --------------------------------------------------------------------------

// Parses and checks the text; throws DocumentError. `path` names the text in messages. Long work shows
// on `progress` when given.
Document ParseDocument(const std::string& text, const std::string& path, Progress* progress = nullptr);
// Reads, parses and checks the file; throws DocumentError (an unreadable file has an empty `where`).
Document LoadDocument(const std::string& path, Progress* progress = nullptr);

// The index of the connection named `name` ("" for the first one); throws DocumentError when there is none.
std::size_t FindConnection(const Document& document, const std::string& name);

// States the whole document in `model`, which must be new.
void BuildModel(const Document& document, qelhost::Model& model, Progress* progress = nullptr);

// The names a document gives the files it names ("origin.file", "display.mesh") where it is saved, when
// they are not the ones it was read with (nullopt: as written).
struct FileNames {
  std::optional<std::string> originFile, mesh;
};

// The document as it stands after the session changed `model`: names, removed annotations, "TTRS" values,
// deleted aggregates and elements, and the dimensions generated into parts; saved with `names`. A view of
// both; Serialize writes it.
class UpdatedDocument {
 public:
  UpdatedDocument(const Document& document, const qelhost::Model& model, FileNames names = {})
      : document_(document), model_(model), names_(std::move(names)) {}
  const Document& Original() const { return document_; }
  const qelhost::Model& Model() const { return model_; }
  const FileNames& Names() const { return names_; }

 private:
  const Document& document_;
  const qelhost::Model& model_;
  FileNames names_;
};

// How a document at `documentPath` names `file`: relative to the document's folder when it can be, else
// absolute.
std::string FileNameFrom(const std::string& documentPath, const std::string& file);

// The names the document must give the files it names ("origin.file", "display.mesh") when it is saved at
// `toPath`, to name the same files relative to its folder: relative names rebased onto that folder.
FileNames MovedTo(const Document& document, const std::string& toPath);

// 2-space indent, UTF-8 kept as it is, trailing newline.
std::string Serialize(const Document& document);
std::string Serialize(const UpdatedDocument& document, Progress* progress = nullptr);
std::string Serialize(const Json& json);

// Takes the next piece of a text being written; false stops the writing.
using TextSink = std::function<bool(std::string_view piece)>;
inline constexpr std::size_t kSavePiece = std::size_t{4} << 20;
// Writes the bytes Serialize returns into `sink` in pieces of about `piece` bytes, so that a large document
// is never whole in memory. False when the sink stopped it.
bool Serialize(const UpdatedDocument& document, const TextSink& sink, Progress* progress = nullptr,
               std::size_t piece = kSavePiece);

// A human-readable "where: message" line for an error.
std::string Describe(const DocumentError& error);

}  // namespace qelapp
