// `qelhost import` and `qelhost export`: STEP AP242 models in and out, through the STEP library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelapp {

// The model has no semantic PMI (an AP203 or AP214 file, or graphic PMI only).
inline constexpr int kExitNoSemanticPmi = 79;

int RunImport(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);

const char* ImportHelp();
const char* ExportHelp();

// For `--step-out`: the STEP model the document at `documentPath` was made from, or nullopt with `problem`
// saying why it has none (left empty when the document cannot be loaded: the session reports that).
std::optional<std::string> StepModelOf(const std::string& documentPath, std::string& problem);
// Writes the model of the saved document at `documentPath` to `stepPath`; returns the exit code.
int ExportSavedDocument(const std::string& documentPath, const std::string& stepPath);

}  // namespace qelapp
