#include "Model.h"

namespace qelstep {

ExportResult Export(const Json&, const std::string& stepPath, const Progress&) {
  throw StepError(Failure::NotImported, stepPath + ": not written yet");
}

}  // namespace qelstep
