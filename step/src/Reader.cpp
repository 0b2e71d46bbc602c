// Reading a STEP file with XDE, refusing what cannot be read whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <HeaderSection_FileDescription.hxx>
#include <HeaderSection_FileSchema.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_HArray1OfHAsciiString.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XSControl_TransferReader.hxx>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "Model.h"
#include "Occt.h"
#include "Renames.h"

namespace qelstep::detail {

std::string About(const Model& model, const std::string& message) {
  return model.path + ": " + message;
}

Model::~Model() {
  // The document is null when reading was refused before one was created, for example for an
  // unresolved reference; the Model is then destroyed during the throw and there is nothing to
  // close.
  if (doc.IsNull()) return;
  // The GD&T labels are tied to their shapes and to each other by graph nodes that hold each other; only
  // forgetting them breaks those cycles, which closing the document leaves behind.
  doc->Main().Root().ForgetAllAttributes(true);
  if (doc->CanClose() == CDM_CCS_OK) XCAFApp_Application::GetApplication()->Close(doc);
}

// Gives the file's number for the entity a shape was transferred from, or 0 when none is found. It
// needs session, which ReadModel sets once the text has been read.
int Model::EntityOf(const TopoDS_Shape& shape) const {
  const Handle(Standard_Transient) entity = session->TransferReader()->EntityFromShapeResult(shape, 1);
  return entity.IsNull() ? 0 : Number(entity);
}

// The reverse of EntityOf. The result is a null shape both for a number the file does not have and
// for an entity that gave no shape, so callers have to test IsNull().
TopoDS_Shape Model::ShapeOf(int number) const {
  const Handle(Standard_Transient) entity = Entity(number);
  if (entity.IsNull()) return {};
  return TransferBRep::ShapeResult(session->TransferReader()->TransientProcess(), entity);
}

// A number that is not in the file gives a null handle.
Handle(Standard_Transient) Model::Entity(int number) const {
  // Entity numbers are the file's own; the model numbers its entities from 1 in the file's order.
  if (index_.empty()) {
    // Built on first use and then kept, so step must not change afterwards. With entities #10 and
    // #20 the index holds 10→1 and 20→2, and Entity(20) returns step->Value(2). The first call
    // writes index_ although the method is const, so it must not run at the same time as another.
    for (int i = 1; i <= step->NbEntities(); ++i) index_.emplace(step->IdentLabel(step->Value(i)), i);
  }
  auto it = index_.find(number);
  return it == index_.end() ? Handle(Standard_Transient)() : step->Value(it->second);
}

int Model::Number(const Handle(Standard_Transient) & entity) const {
  return entity.IsNull() ? 0 : step->IdentLabel(entity);
}

namespace {

std::string ReadBytes(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from passing to a program started by another thread while the
  // file is being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw StepError(Failure::Unreadable, path + ": cannot open it: " + std::strerror(errno));
  // The check is made on the open descriptor and not on the path, so it concerns the very file
  // that is read. A directory can be opened read-only and is turned away here.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw StepError(Failure::Unreadable, path + ": not a regular file");
  }
  std::string bytes;
  // Only a hint that saves reallocations. The loop reads until read returns 0, so a file whose
  // size changes meanwhile is taken at the length actually read.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before any data arrived, which is no error, so it is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first because close may set errno itself, and the message would then give the wrong
      // cause.
      const int code = errno;
      ::close(fd);
      throw StepError(Failure::Unreadable, path + ": cannot read it: " + std::strerror(code));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool IsStepText(const std::string& bytes) {
  // Skips a UTF-8 byte order mark. A text shorter than three bytes simply compares unequal.
  std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  // When only blanks were found, i equals the size, which compare accepts as a position; the empty
  // remainder then differs and the result is false.
  return bytes.compare(i, 13, "ISO-10303-21;") == 0;
}

// The format a FILE_SCHEMA identifier names, or "" for a schema this importer does not read.
std::string FormatOf(std::string schema) {
  // schema is a copy, so the search ignores case while model.schema keeps the file's spelling for
  // messages.
  for (char& c : schema) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (schema.find("AP242") != std::string::npos || schema.find("MANAGED_MODEL_BASED_3D") != std::string::npos)
    return "STEP AP242";
  if (schema.find("AUTOMOTIVE_DESIGN") != std::string::npos || schema.find("AP214") != std::string::npos)
    return "STEP AP214";
  if (schema.find("CONFIG_CONTROL_DESIGN") != std::string::npos || schema.find("AP203") != std::string::npos)
    return "STEP AP203";
  return "";
}

// Why OpenCASCADE could not transfer a model it read, when it does not say: its transfer fails when it
// makes no shape, the model holding no product with a shape representation it can read.
constexpr const char* kNothingTransferred =
    "OpenCASCADE found no shape to transfer in it (no product with a shape representation it can read)";

// The reader's own words for why the text could not be read, else `fallback`.
std::string Reason(const std::vector<std::string>& messages, const std::string& fallback) {
  // All messages are searched for the parser's own wording before the first one is used as it
  // stands. The 19 is the length of "Undefined Parsing: ", so "x Undefined Parsing: abc" gives
  // "abc".
  for (const std::string& message : messages) {
    const std::size_t parsing = message.find("Undefined Parsing: ");
    if (parsing != std::string::npos) return message.substr(parsing + 19);
  }
  return messages.empty() ? fallback : messages.front();
}

// "Unresolved Reference, Ent.Id.#21 Param.n0 4 (Id.#999999)" becomes "#21 refers to #999999, which is not
// in the file".
void RefuseUnresolved(const Model& model) {
  // Needs model.session, and runs before the transfer so that a file with dangling references is
  // refused instead of being transferred in part.
  Interface_CheckIterator checks = model.session->ModelCheckList();
  std::vector<std::string> unresolved;
  for (checks.Start(); checks.More(); checks.Next()) {
    const Handle(Interface_Check)& check = checks.Value();
    for (int i = 1; i <= check->NbFails(); ++i) {
      const std::string text = check->CFail(i);
      // Other failures in the check list are passed over; they do not refuse the file here.
      if (text.find("Unresolved Reference") == std::string::npos) continue;
      const std::size_t from = text.find("Ent.Id.");
      const std::size_t to = text.find("(Id.");
      if (from != std::string::npos && to != std::string::npos) {
        // Skips the 7 characters of "Ent.Id." and stops at the next blank, which leaves "#21" in
        // the example above. The target likewise skips the 4 characters of "(Id." and stops at the
        // bracket.
        const std::string entity = text.substr(from + 7, text.find(' ', from) - from - 7);
        const std::string target = text.substr(to + 4, text.find(')', to) - to - 4);
        unresolved.push_back(entity + " refers to " + target + ", which is not in the file");
      } else {
        // A message in another layout is passed on whole, so the file is still refused.
        unresolved.push_back(text);
      }
    }
  }
  if (unresolved.empty()) return;
  std::string message = unresolved.front();
  // Three unresolved references give the first one followed by " (and 2 more)".
  if (unresolved.size() > 1) message += " (and " + std::to_string(unresolved.size() - 1) + " more)";
  throw StepError(Failure::Corrupt, About(model, message));
}

void ReadHeader(Model& model) {
  const Handle(HeaderSection_FileSchema) schema = Handle(HeaderSection_FileSchema)::DownCast(
      model.step->HeaderEntity(STANDARD_TYPE(HeaderSection_FileSchema)));
  // Only the first identifier counts. If the header has none, schema stays empty, FormatOf finds
  // no format for it and the file is refused.
  if (!schema.IsNull() && schema->NbSchemaIdentifiers() > 0 && !schema->SchemaIdentifiersValue(1).IsNull())
    model.schema = schema->SchemaIdentifiersValue(1)->ToCString();
  model.format = FormatOf(model.schema);
  if (model.format.empty())
    throw StepError(Failure::Corrupt,
                    About(model, "its schema \"" + model.schema + "\" is not STEP AP203, AP214 or AP242"));
}

}  // namespace

// Works from cheap checks to costly ones: bytes, first line, records, then the OpenCASCADE read
// and transfer. Each stage throws StepError on refusal, so a Model that is returned has passed
// them all; one left half-built is destroyed by its unique_ptr.
std::unique_ptr<Model> ReadModel(const std::string& path, const Progress& progress) {
  auto model = std::make_unique<Model>();
  model->path = path;
  model->bytes = ReadBytes(path);
  if (!IsStepText(model->bytes))
    throw StepError(Failure::NotStep, path + ": not a STEP file (it does not begin with \"ISO-10303-21;\")");
  // What OpenCASCADE's reader cannot take safely is refused before it reads.
  try {
    model->records = std::make_unique<Records>(model->bytes);
  } catch (const RecordError& error) {
    throw StepError(Failure::Corrupt, path + ": " + error.what());
  }
  model->renamed = RenamedRoots(*model->records);

  // Started after the file and its records have been read, so readSeconds covers only the
  // OpenCASCADE part.
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the guarded call and before the reader exists, so messages from both reading
  // and transfer are there for Reason when either fails.
  MessageCapture capture;
  Guarded(path, [&] {
    STEPCAFControl_Reader reader;
    reader.SetGDTMode(true);
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(false);
    reader.SetPropsMode(false);
    reader.SetSHUOMode(false);
    reader.SetViewMode(false);
    // Reads from the bytes already checked, not from the file again, so a change on disk cannot
    // slip in between. The path only serves as the stream's name.
    std::istringstream stream(model->bytes);
    const IFSelect_ReturnStatus status = reader.ChangeReader().ReadStream(path.c_str(), stream);
    // progress may be an empty function. Reading counts as the first 0.3 and the transfer as the
    // stretch up to 0.9.
    if (progress) progress(0.3);
    if (status == IFSelect_RetVoid) throw StepError(Failure::Corrupt, path + ": the file holds no entities");
    if (status != IFSelect_RetDone)
      throw StepError(Failure::Corrupt, path + ": " + Reason(capture.Messages(), "the reader refused it"));
    // The reader is local to this lambda, so the handles are kept here for EntityOf, ShapeOf and
    // Number to use after it is gone.
    model->session = reader.Reader().WS();
    model->step = reader.ChangeReader().StepModel();
    RefuseUnresolved(*model);
    ReadHeader(*model);

    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", model->doc);
    Handle(ProgressForward) indicator = new ProgressForward(progress, 0.3, 0.9);
    if (!reader.Transfer(model->doc, indicator->Start()))
      throw StepError(Failure::Corrupt, path + ": " + Reason(capture.Messages(), kNothingTransferred));
  });
  model->readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return model;
}

}  // namespace qelstep::detail

namespace qelstep {

// Reads a file with plain OpenCASCADE, without the checks of ReadModel, and returns a count of
// GD&T labels, or -1 when reading or transfer fails. Zero therefore means a file that was read but
// gave no such labels.
int ReadWithOpenCascade(const std::string& path) {
  detail::MessageCapture capture;
  STEPCAFControl_Reader reader;
  reader.SetGDTMode(true);
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
  Handle(TDocStd_Document) doc;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
  if (!reader.Transfer(doc)) return -1;
  TDF_LabelSequence labels;
  XCAFDoc_DocumentTool::DimTolTool(doc->Main())->GetDimTolLabels(labels);
  // Counts the direct children of the tool's base label, of whatever kind. It has to be taken
  // before Close, since the labels belong to the document.
  const int count = XCAFDoc_DocumentTool::DimTolTool(doc->Main())->BaseLabel().NbChildren();
  XCAFApp_Application::GetApplication()->Close(doc);
  return count;
}

}  // namespace qelstep
