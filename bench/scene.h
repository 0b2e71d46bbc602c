// The scene every benchmark and floor check runs on: a connection of N annotations with K geometry elements
// each, and the host's connection command opened on it with the module loaded by name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QELDialog.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/Model.h"

namespace qelapp {
struct Document;
}

namespace bench {

inline constexpr int kElementsPerAnnotation = 8;
inline constexpr int kLinesPerAnnotation = 1 + kElementsPerAnnotation;
inline constexpr const char* kConnection = "C1";

// A connection of `annotations` annotations, each linked through its "TTRS" attribute to one aggregate
// of `elements` elements; the kinds cycle through the annotation kind table.
std::unique_ptr<qelhost::Model> BuildModel(int annotations, int elements = kElementsPerAnnotation);
std::string AnnotationId(int index);

// Where a scene's model comes from: the model builder (connection "C1", annotations "T<i>"), or a
// generated document built into the model as the program loads one (connection "Generated", annotations
// "a<i+1>"), so that the document can be saved after the gesture as the program saves it after OK.
enum class Source { Builder, Document };

// One model with the connection command opened on it.
class Scene {
 public:
  explicit Scene(int annotations, int elements = kElementsPerAnnotation, Source source = Source::Builder);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Opens the command with the module's page, or with the floor's (floor_page.h); false, with a message,
  // when it did not start or the page does not show every line.
  bool Start(std::string* error);
  bool StartFloor(std::string* error);
  // Gives the command back; the model stays.
  void ReleaseCommand();

  qelhost::Model& Model() { return *model_; }
  qelhost::ConnectionCommand& Command() { return *command_; }
  QELDlgMultiList* List() const;
  QELIMCXConnection* Connection();
  int Annotations() const { return annotations_; }
  int ElementsPerAnnotation() const { return elements_; }
  // The lines of an annotation whose data is current (an outdated one shows its annotation line only).
  int LinesPerAnnotation() const { return elements_ + 1; }
  int Lines() const { return firstLines_.back(); }
  int AnnotationLine(int index) const { return firstLines_[static_cast<std::size_t>(index)]; }
  // The model ids of the annotation of index `index` (from 0) and of its aggregate.
  std::string IdOf(int index) const;
  std::string AggregateIdOf(int index) const;

  // The document written from the model as the program saves it (a scene built from a document only;
  // empty otherwise).
  std::string Save() const;

  // Contextual menu on `line`, then its item "TPSMCXEditionRemove".
  bool RemoveFromMenu(int line);

 private:
  bool Start(std::string* error, const char* moduleName, const char* implementation);

  int annotations_;
  int elements_;
  std::shared_ptr<const qelapp::Document> document_;
  std::unique_ptr<qelhost::Model> model_;
  std::vector<int> firstLines_;  // the line of each annotation, then the number of lines
  qelhost::ConnectionCommand* command_ = nullptr;
};

}  // namespace bench
