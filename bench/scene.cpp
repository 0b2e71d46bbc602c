// The scene: the model of a connection and the connection command opened on it.
#include "scene.h"

#include "QELDataVersion.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "floor_page.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"

namespace bench {

std::string AnnotationId(int index) {
  return "T" + std::to_string(index);
}

// Both loops and the modulo choices below depend only on the index, so the same arguments give the
// same ids, kinds and values.
std::unique_ptr<qelhost::Model> BuildModel(int annotations, int elements) {
  auto model = std::make_unique<qelhost::Model>();
  model->Connection(kConnection).Products({"Housing", "Shaft"});
  const std::vector<std::string>& kinds = qelhost::model::AnnotationKinds();
  for (int index = 0; index < annotations; ++index) {
    const std::string id = AnnotationId(index);
    // For index 0 with two elements the text becomes "aggT0 [eT0_0, eT0_1]"; the id before the
    // bracket must stay the one given to Aggregate below.
    std::string ttrs = "agg" + id + " [";
    for (int element = 0; element < elements; ++element)
      ttrs += (element ? ", e" : "e") + id + "_" + std::to_string(element);
    ttrs += "]";
    const std::string& kind = kinds[static_cast<std::size_t>(index) % kinds.size()];
    auto& annotation = model->Annotation(id, kind).Name("TPS " + std::to_string(index)).Ttrs(ttrs);
    // The remainder keeps the value within 1 to 6: index 5 gives 6 and index 6 starts again at 1.
    if (kind == "MCXTPSDimension") annotation.Int("DimensionType", 1 + index % 6);
    if (kind == "MCXTPSToleranceWithDRF" || kind == "MCXTPSToleranceWithoutDRF")
      annotation.Int("ToleranceType", index % 21);
    model->Aggregate("agg" + id).Joint(1 + index % 6);
  }
  return model;
}

// ---- Scene -------------------------------------------------------------------------------------------

Scene::Scene(int annotations, int elements, Source source) : annotations_(annotations), elements_(elements) {
  // One entry per annotation plus a closing total, which Lines() reads from the back; the table is
  // filled here only and does not follow later edits of the model.
  firstLines_.reserve(static_cast<std::size_t>(annotations) + 1);
  firstLines_.push_back(0);
  if (source == Source::Builder) {
    model_ = BuildModel(annotations, elements);
    for (int index = 0; index < annotations; ++index)
      firstLines_.push_back(firstLines_.back() + elements + 1);
    return;
  }
  document_ = std::make_shared<const qelapp::Document>(qelapp::GenerateDocument(annotations, elements));
  model_ = std::make_unique<qelhost::Model>();
  qelapp::BuildModel(*document_, *model_);
  for (const qelapp::Annotation& annotation : document_->annotations) {
    // An outdated annotation advances the count by one line only: current, outdated, current with
    // 8 elements gives 0, 9, 10, 19.
    const bool outdated = annotation.version < QELTTRSCurrentVersion;
    firstLines_.push_back(firstLines_.back() + (outdated ? 1 : elements + 1));
  }
}

QELIMCXConnection* Scene::Connection() {
  // A null document_ marks a scene from the builder; the id methods below make the same test.
  return model_->ConnectionObject(document_ ? "Generated" : kConnection);
}

std::string Scene::IdOf(int index) const {
  // Index 0 is "a1" in a generated document but "T0" from the builder.
  return document_ ? "a" + std::to_string(index + 1) : AnnotationId(index);
}

std::string Scene::AggregateIdOf(int index) const {
  return document_ ? IdOf(index) + ".agg" : "agg" + IdOf(index);
}

std::string Scene::Save() const {
  if (!document_) return {};
  return qelapp::Serialize(qelapp::UpdatedDocument(*document_, *model_));
}

// The command goes first, while the model it was started on still exists; the explicit reset
// destroys the model before the transaction ends, which member destruction would do only
// afterwards.
Scene::~Scene() {
  ReleaseCommand();
  model_.reset();
  qelhost::EndTransaction();
}

bool Scene::Start(std::string* error) {
  return Start(error, "QELDfcMCXCmd", "QELETPSMCXEditionDlg");
}

bool Scene::StartFloor(std::string* error) {
  return Start(error, "", FloorImplementation());
}

// Releasing any earlier command first lets a scene be started repeatedly. After a failure command_
// stays held until the next start, ReleaseCommand or the destructor.
bool Scene::Start(std::string* error, const char* moduleName, const char* implementation) {
  ReleaseCommand();
  command_ = ::new qelhost::ConnectionCommand(model_->Editor());
  qelhost::ConnectionCommand::Options options;
  options.moduleName = moduleName;
  options.implementation = implementation;
  if (!command_->Start(Connection(), options, error)) return false;
  QELDlgMultiList* list = List();
  if (!list || list->GetLineCount() != Lines()) {
    if (error)
      *error = "the page shows " + std::to_string(list ? list->GetLineCount() : 0) + " lines, not the " +
               std::to_string(Lines()) + " of the connection";
    return false;
  }
  return true;
}

// Clearing the pointer makes a second call do nothing; Command() must not be used until another
// start.
void Scene::ReleaseCommand() {
  if (command_) command_->Release();
  command_ = nullptr;
}

QELDlgMultiList* Scene::List() const {
  if (!command_ || !command_->GetWindow()) return nullptr;
  return dynamic_cast<QELDlgMultiList*>(qelhost::FindDialog(command_->GetWindow(), "TPSList"));
}

bool Scene::RemoveFromMenu(int line) {
  QELDlgMultiList* list = List();
  return qelhost::OpenContextualMenu(list, line) && qelhost::ClickMenuItem(list, "TPSMCXEditionRemove");
}

}  // namespace bench
