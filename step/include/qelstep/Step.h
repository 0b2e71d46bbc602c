// STEP AP242 models with semantic PMI in, connection documents and meshes out, and the model written back
// from an edited document. The only library of the project that links OpenCASCADE; its interface names no
// OpenCASCADE type.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelstep {

using Json = nlohmann::ordered_json;

// Why a model could not be used.
enum class Failure {
  Unreadable,  // the file cannot be opened or read
  NotStep,     // the file is no ISO 10303-21 text
  Corrupt,  // a STEP file that cannot be read whole: cut short, bad syntax, references to nothing, a schema
            // the reader does not know, or a model the reader fails on
  NoSemanticPmi,  // a readable model without semantic PMI (AP203, AP214, or AP242 with graphic PMI only)
  NotImported,    // a document that was not made from a STEP file, or whose model changed since
};

class StepError : public std::runtime_error {
 public:
  StepError(Failure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  Failure Kind() const { return failure_; }

 private:
  Failure failure_;
};

// One line of the report: a PMI item of the model and what became of it.
struct ItemReport {
  std::string item;     // "#21 Position.1": the STEP entity and its name in the file
  std::string outcome;  // "MCXTPSToleranceWithDRF \"⌖ 0.75 |A|B|C|\" on 2 faces", or why it was skipped
  bool skipped = false;
};

// Reports progress: the share of the work done, from 0 to 1.
using Progress = std::function<void(double)>;

struct ImportOptions {
  std::string connection;  // the connection's name; "" for the file's name without its extension
  std::string originFile;  // how the document names the STEP file; "" for the path as given
  std::string meshFile;    // how the document names the mesh file; "" for no mesh
  Progress progress;
};

struct ImportResult {
  Json document;                  // a connection document
  std::string mesh;               // glTF 2.0 binary, when options.meshFile was given
  std::vector<ItemReport> items;  // one per PMI item of the model, in the file's order
  std::string summary;            // "25 PMI items: 12 dimensions, 6 tolerances, …; 0 skipped"
  double readSeconds = 0;         // OpenCASCADE's read and transfer of the file
  double meshSeconds = 0;         // tessellation and the glTF file
};

// Reads the STEP file at `path` and makes its connection document. Throws StepError.
ImportResult Import(const std::string& path, const ImportOptions& options);

struct ExportResult {
  std::string step;  // the STEP text: the model's own records, less the removed items, with the new names
  // Per item of the model (and annotation of the document the model's items do not list): written
  // unchanged, renamed, removed, kept because what stays needs it, or not written (and why).
  std::vector<ItemReport> items;
  std::string summary;          // "25 PMI items: 20 written unchanged, 1 renamed, 2 removed, …"
  std::size_t notWritten = 0;  // items the document keeps that the file cannot hold: `step` is then empty
};

// Writes the model the document was imported from (`stepPath`, the file its origin names) as it was read,
// without the annotations the document no longer has (and what only they used), and with the names it
// gives. `document` must be a document the program has checked. Throws StepError.
ExportResult Export(const Json& document, const std::string& stepPath, const Progress& progress = {});

// OpenCASCADE's own read and transfer of the file (GD&T mode on), and nothing else: the floor the
// importer's time is measured against. Returns the number of XDE dimension, tolerance and datum labels.
int ReadWithOpenCascade(const std::string& path);

// OpenCASCADE's own read and transfer of the file, then its own write of the model it read
// (STEPCAFControl_Writer, GD&T on) into a temporary file: the floor the export's time is measured
// against. Returns the size of what it wrote.
std::size_t ReadAndWriteWithOpenCascade(const std::string& path);

// OpenCASCADE's checker on the STEP file at `path`: each failure of its reader's check list, as
// "#N: message" (N the file's entity number), sorted. Throws StepError when the file cannot be read.
std::vector<std::string> CheckFailures(const std::string& path);

// The SHA-256 of the bytes, in lower-case hexadecimal.
std::string Sha256(const std::string& bytes);

}  // namespace qelstep
