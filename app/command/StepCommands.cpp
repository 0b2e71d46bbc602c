// `qelhost import` and `qelhost export`: the STEP library's import and export as commands, their reports and
// their exit codes.
#include "command/StepCommands.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "command/Arguments.h"
#include "document/Document.h"
#include "io/AtomicFile.h"
#include "io/Progress.h"
#include "qelstep/Step.h"

namespace qelapp {

namespace fs = std::filesystem;

const char* ImportHelp() {
  return "usage: qelhost import MODEL.stp [--out DOC.json] [--connection NAME] [--force]\n"
         "\n"
         "Reads a STEP AP242 model with semantic PMI and writes a connection document of its datums,\n"
         "datum targets, reference frames, dimensions and tolerances (DOC, by default MODEL with the\n"
         "extension .json), with the model's meshes beside it (DOC with the extension .glb). Prints one\n"
         "line per PMI item: what it became, or why it was skipped.\n"
         "\n"
         "  --out DOC.json     the document to write\n"
         "  --connection NAME  the name of the document's connection (default: MODEL's name)\n"
         "  --force            replace DOC.json or its mesh even when write-protected (mode kept)\n"
         "\n"
         "Exit codes: 0 done, 64 wrong usage, 65 not a STEP file or a STEP file that cannot be read,\n"
         "66 MODEL cannot be read, 73 the document or the mesh cannot be written, 79 no semantic PMI.\n";
}

const char* ExportHelp() {
  return "usage: qelhost export DOC --step OUT.stp [--force]\n"
         "\n"
         "Writes the STEP model DOC was imported from into OUT.stp as it was read, without the annotations\n"
         "DOC no longer has (and what only they used) and with the names DOC gives them. Prints, once\n"
         "OUT.stp is written, per PMI item whether it was written unchanged, renamed, removed, or kept\n"
         "because what stays needs it. --force replaces OUT.stp even when it is write-protected.\n"
         "\n"
         "Exit codes: 0 done, 64 wrong usage, 65 DOC is not a document made from a STEP file (or its model\n"
         "changed since), or an item DOC keeps cannot be written (nothing is written), 66 DOC or its model\n"
         "cannot be read, 73 OUT.stp cannot be written.\n";
}

namespace {

int ExitCode(const qelstep::StepError& error) {
  switch (error.Kind()) {
    case qelstep::Failure::Unreadable:
      return kExitBadJournal;  // 66: an input file cannot be read
    case qelstep::Failure::NoSemanticPmi:
      return kExitNoSemanticPmi;
    case qelstep::Failure::NotStep:
    case qelstep::Failure::Corrupt:
    case qelstep::Failure::NotImported:
      return kExitBadDocument;
  }
  return kExitInternal;
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

void PrintItems(const std::vector<qelstep::ItemReport>& items, const std::string& summary) {
  for (const qelstep::ItemReport& item : items)
    std::cout << "  " << item.item << ": " << item.outcome << "\n";
  std::cout << summary << "\n";
}

struct Stage {
  double until;  // the share of the whole work at which the stage ends
  const char* name;
  bool measured;  // whether the library tells how far the stage got
};
constexpr Stage kImportStages[] = {
    {0.3, "reading", false}, {0.9, "transferring", true}, {1.0, "meshing", false}};
constexpr Stage kExportStages[] = {
    {0.3, "reading", false}, {0.7, "writing", false}, {1.0, "checking the written file", false}};

// The library's share of the work on the progress line: the stage it is in, and how far that got.
template <std::size_t N>
qelstep::Progress ProgressOn(Progress& line, const Stage (&stages)[N]) {
  return [&line, &stages, stage = N](double share) mutable {
    std::size_t now = 0;
    while (now + 1 < N && share >= stages[now].until) ++now;
    if (now != stage) line.Phase(stages[now].name, stages[now].measured ? 100 : 0);
    stage = now;
    const double from = now == 0 ? 0.0 : stages[now - 1].until;
    line.Advance(static_cast<std::uint64_t>(100 * (share - from) / (stages[now].until - from)));
  };
}

// The STEP file the document's origin names, or nullopt (with `problem` set).
std::optional<std::string> StepOf(const Document& document, std::string& problem) {
  if (!document.members.Has(Member::origin) || !document.View(document.origin.format).starts_with("STEP") ||
      document.origin.file.size == 0) {
    problem = document.path + ": the document was not made from a STEP file (it has no STEP origin)";
    return std::nullopt;
  }
  const fs::path file = document.String(document.origin.file);
  return file.is_absolute() ? file.string() : (fs::path(FolderOf(document.path)) / file).string();
}

// StepOf, with the reason told on standard error when the document has no STEP model.
std::optional<std::string> ReportedStepOf(const Document& document) {
  std::string problem;
  std::optional<std::string> model = StepOf(document, problem);
  if (!model) std::cerr << "qelhost: " << problem << "\n";
  return model;
}

int WriteStep(const Document& document, const std::string& model, const std::string& stepOut) {
  qelstep::ExportResult result;
  Progress line = Progress::OnTerminal("writing " + stepOut);
  try {
    // The library reads the annotations' names and origins from the document's JSON.
    result = qelstep::Export(Json::parse(Serialize(document)), model, ProgressOn(line, kExportStages));
  } catch (const qelstep::StepError& error) {
    line.Finish();
    std::cerr << "qelhost: " << error.what() << "\n";
    return ExitCode(error);
  }
  line.Finish();
  // An item the document keeps that the file cannot hold: nothing is written rather than a file without it.
  if (result.notWritten > 0) {
    std::cerr << "qelhost: " << stepOut << " not written: " << result.notWritten
              << (result.notWritten == 1 ? " item" : " items") << " of the document cannot be written\n";
    for (const qelstep::ItemReport& item : result.items)
      if (item.outcome.starts_with("not written"))
        std::cerr << "  " << item.item << ": " << item.outcome << "\n";
    return kExitBadDocument;
  }
  // The report says what the file holds: it comes once the file is there.
  std::string error;
  std::string note;
  if (!WriteFileAtomically(stepOut, result.step, &error, &note)) {
    std::cerr << "qelhost: " << stepOut << " not written: " << error << "\n";
    return kExitCannotWrite;
  }
  PrintItems(result.items, result.summary);
  if (!note.empty()) std::cerr << "qelhost: warning: " << note << "\n";
  std::cout << "wrote " << stepOut << " (" << result.step.size() << " bytes)\n";
  return 0;
}

}  // namespace

int RunImport(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"out", "connection"}, {"force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ImportHelp());
  }
  if (parsed.help) {
    std::cout << ImportHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  if (parsed.operands.size() != 1) return Usage("import needs one STEP file", ImportHelp());
  const std::string model = parsed.operands[0];
  const std::string given = Value(parsed, "out").value_or("");
  const std::string out = given.empty() ? fs::path(model).replace_extension(".json").string() : given;
  const std::string mesh = fs::path(out).replace_extension(".glb").string();
  // Either written over the model would destroy what is imported; an --out ending in .glb is its own mesh.
  if (std::optional<std::string> clash = Clash(
          {{given.empty() ? "the document" : "--out", out}, {"the mesh", mesh}}, {{"the model", model}}))
    return Usage(*clash, ImportHelp());

  qelstep::ImportOptions options;
  options.connection = Value(parsed, "connection").value_or("");
  options.originFile = FileNameFrom(out, model);
  options.meshFile = fs::path(mesh).filename().string();
  Progress line = Progress::OnTerminal("importing " + model);
  options.progress = ProgressOn(line, kImportStages);
  qelstep::ImportResult result;
  try {
    result = qelstep::Import(model, options);
  } catch (const qelstep::StepError& error) {
    line.Finish();
    std::cerr << "qelhost: " << error.what() << "\n";
    return ExitCode(error);
  }
  line.Finish();
  const std::string text = Serialize(result.document);
  try {
    // The program's own checker has the last word on what the importer made.
    ParseDocument(text, out);
  } catch (const DocumentError& error) {
    std::cerr << "qelhost: internal error: the imported document is not valid: " << Describe(error) << "\n";
    return kExitInternal;
  }
  std::cout << model << " (" << result.document["origin"]["format"].get<std::string>() << "):\n";
  PrintItems(result.items, result.summary);

  std::string error;
  std::string note;
  if (!WriteFileAtomically(mesh, result.mesh, &error, &note)) {
    std::cerr << "qelhost: " << mesh << " not written: " << error << "\n";
    return kExitCannotWrite;
  }
  if (!note.empty()) std::cerr << "qelhost: warning: " << note << "\n";
  if (!WriteFileAtomically(out, text, &error, &note)) {
    ::unlink(mesh.c_str());  // a mesh without its document is of no use
    std::cerr << "qelhost: " << out << " not written: " << error << "\n";
    return kExitCannotWrite;
  }
  if (!note.empty()) std::cerr << "qelhost: warning: " << note << "\n";
  std::cout << "wrote " << out << " and " << mesh << "\n";
  return 0;
}

int RunExport(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"step"}, {"force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ExportHelp());
  }
  if (parsed.help) {
    std::cout << ExportHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  const std::string step = Value(parsed, "step").value_or("");
  if (parsed.operands.size() != 1 || step.empty())
    return Usage("export needs one document and --step OUT.stp", ExportHelp());
  const std::string& documentPath = parsed.operands[0];
  if (std::optional<std::string> clash = Clash({{"--step", step}}, {{"the document", documentPath}}))
    return Usage(*clash, ExportHelp());
  int code = 0;
  const std::optional<Document> document = Load(documentPath, std::cerr, code);
  if (!document) return code;
  const std::optional<std::string> model = ReportedStepOf(*document);
  if (!model) return kExitBadDocument;
  // Written over its own model, the document would name a model it was not made from.
  if (std::optional<std::string> clash = Clash({{"--step", step}}, {{"the document's model", *model}}))
    return Usage(*clash, ExportHelp());
  return WriteStep(*document, *model, step);
}

std::optional<std::string> StepModelOf(const std::string& documentPath, std::string& problem) {
  problem.clear();
  try {
    return StepOf(LoadDocument(documentPath), problem);
  } catch (const DocumentError&) {
    return std::nullopt;  // the session reports it
  }
}

int ExportSavedDocument(const std::string& documentPath, const std::string& stepPath) {
  int code = 0;
  const std::optional<Document> document = Load(documentPath, std::cerr, code);
  if (!document) return code;
  const std::optional<std::string> model = ReportedStepOf(*document);
  if (!model) return kExitBadDocument;
  return WriteStep(*document, *model, stepPath);
}

}  // namespace qelapp
