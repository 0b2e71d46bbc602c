// Connection documents: JSON files that state an assembly, its connections and their annotations. A
// document is kept as the JSON it was read from, so that saving writes back exactly what was read plus the
// edits the session made to the model.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace qelhost {
class Model;
}

namespace qelapp {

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

// A document that cannot be used: `where` is "file:line:column" for text that is no JSON, else the JSON
// pointer of the offending value ("" for the whole document).
class DocumentError : public std::runtime_error {
 public:
  DocumentError(std::string where, const std::string& message)
      : std::runtime_error(message), where_(std::move(where)) {}
  const std::string& Where() const { return where_; }

 private:
  std::string where_;
};

struct Document {
  std::string path;  // where it was read from ("" when made in memory)
  Json json;
};

// Parses and checks the text; throws DocumentError. `path` names the text in messages.
Document ParseDocument(const std::string& text, const std::string& path);
// Reads, parses and checks the file; throws DocumentError (an unreadable file has an empty `where`).
Document LoadDocument(const std::string& path);

// The index of the connection named `name` ("" for the first one); throws DocumentError when there is none.
std::size_t FindConnection(const Document& document, const std::string& name);

// States the whole document in `model`, which must be new. The document must have been checked.
void BuildModel(const Document& document, qelhost::Model& model);

// The document as it stands after the session changed `model`: names, removed annotations, "TTRS" values,
// deleted aggregates and elements, and the dimensions generated into parts.
Json UpdatedDocument(const Document& document, const qelhost::Model& model);

// How a document at `documentPath` names `file`: relative to the document's folder when it can be, else
// absolute.
std::string FileNameFrom(const std::string& documentPath, const std::string& file);

// The document's names of other files ("origin.file", "display.mesh"), when relative, as a copy of it
// saved at `toPath` must write them to name the same files as the document at `fromPath` did.
void MoveFileNames(Json& json, const std::string& fromPath, const std::string& toPath);

// 2-space indent, UTF-8 kept as it is, trailing newline.
std::string Serialize(const Json& json);

// A human-readable "where: message" line for an error.
std::string Describe(const DocumentError& error);

}  // namespace qelapp
