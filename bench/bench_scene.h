// What the benchmarks share: connections of N annotations with 8 geometry elements each, the host's
// connection command opened on them with the module loaded by name, and floors made of the same host
// calls without the module in between.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QELCollections.h"
#include "QELDialog.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/Model.h"

class QELHSO;
class QELPathElement;
class QELFrmEditor;

namespace qelapp {
struct Document;
}

namespace bench {

inline constexpr int kElementsPerAnnotation = 8;
inline constexpr int kLinesPerAnnotation = 1 + kElementsPerAnnotation;
inline constexpr const char* kConnection = "C1";

// Points the host at this build's module and resources (unless the caller chose others), loads the
// module, warms the host's call records up and takes the number of objects alive afterwards as the
// balance every benchmark must return to. False, with a message, when the module cannot be loaded.
bool PrepareProcess(std::string* error);
std::size_t BaselineLiveObjects();

// A connection of `annotations` annotations, each linked through its "TTRS" attribute to one aggregate
// of `elements` elements; the kinds cycle through the annotation kind table.
std::unique_ptr<qelhost::Model> BuildModel(int annotations, int elements = kElementsPerAnnotation);
std::string AnnotationId(int index);

// Writes a buffer twice the size of the last-level cache, so that the part timed next finds the model and
// the page in memory rather than in the caches, whatever the size of the connection.
void EmptyCaches();

// How a timed part starts: with the caches as the set-up left them (at 100 annotations the whole model and
// page are still in them, at 10,000 they are not), or emptied, so that every size starts alike.
enum class Caches { AsLeft, Emptied };

class Stopwatch {
 public:
  explicit Stopwatch(Caches caches = Caches::AsLeft) {
    if (caches == Caches::Emptied) EmptyCaches();
    start_ = std::chrono::steady_clock::now();
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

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

  // Opens the command; false, with a message, when it did not start or the page does not show every line.
  bool Start(std::string* error);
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
  int annotations_;
  int elements_;
  std::shared_ptr<const qelapp::Document> document_;
  std::unique_ptr<qelhost::Model> model_;
  std::vector<int> firstLines_;  // the line of each annotation, then the number of lines
  qelhost::ConnectionCommand* command_ = nullptr;
};

// ---- Floors: the host calls of a gesture made directly ---------------------------------------------

// A list of four columns outside any dialog, with the same row mirrors as the page (one reference per
// non-null entry).
class FloorList {
 public:
  FloorList();
  ~FloorList();
  FloorList(const FloorList&) = delete;
  FloorList& operator=(const FloorList&) = delete;

  // Lists the connection as the page does: iteration, name, version, the "TTRS" walk, element naming
  // and the four cells of every line, without the kind-icon table.
  void Fill(QELIMCXConnection* connection);
  // The lines of one group from `line` on, taken out bottom up, as the page's removal does.
  void RemoveGroupAt(int line, int groupSize);

  QELDlgMultiList* List() const { return list_; }
  QELBaseUnknown* AnnotationAt(int line) const;
  QELIMSXBase* ElementAt(int line) const;

 private:
  QELDlgMultiList* list_;
  QELRawCollPV lineTPS_;
  QELListPtrQELIMSXBase lineMSX_;
};

// The paths one selection puts into a highlight set, each holding one reference.
class FloorHighlight {
 public:
  FloorHighlight() = default;
  ~FloorHighlight();
  FloorHighlight(const FloorHighlight&) = delete;
  FloorHighlight& operator=(const FloorHighlight&) = delete;

  // For every line selected in the rows' list (read from the list, count first): the annotation's own
  // paths (for a geometry line, the group's annotation, found by reading the name column up the list to
  // the nearest named line, each line read once per selection), its elements (all of them for an
  // annotation line), and the path of each geometric reference. The root path and the highlight set are
  // asked of the editor.
  void Add(const FloorList& rows, QELFrmEditor* editor);
  // Takes every path out of the editor's set, in the order added, and gives back their references.
  void Clear(QELFrmEditor* editor);
  std::size_t Size() const { return paths_.size(); }

 private:
  std::vector<QELPathElement*> paths_;
};

// ---- Reporting ---------------------------------------------------------------------------------------

// Sets the per-item counters: "<unit>s" (the count), "ns_per_<unit>", and when a floor was timed,
// "floor_ns_per_<unit>" and "vs_floor" (gesture over floor). Times are totals over all iterations.
void ReportPerItem(benchmark::State& state, const char* unit, double items, double seconds,
                   double floorSeconds = 0);
// Sets the per-gesture counters of a gesture of its own size, timed `gestures` times per iteration:
// "us_per_gesture" (the headline), and when a floor was timed, "floor_us_per_gesture" and "vs_floor".
void ReportPerGesture(benchmark::State& state, double gestures, double seconds, double floorSeconds = 0);
// Fails the benchmark when objects are left alive or released once too often. Drops the journal.
bool CheckBalanced(benchmark::State& state);

// The host calls that take one annotation and its aggregate out of the connection, as Remove and OK do.
void RemoveDirectly(QELBaseUnknown* annotation, QELIMCXConnection* connection);

}  // namespace bench
