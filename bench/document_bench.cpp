// Connection documents as the program reads and writes them, at 1,000, 10,000 and 100,000 annotations
// (8 elements each: 9 listed lines an annotation), generated as `qelhost generate` writes them:
// - Load: reading and checking the file into the program's form, beside its floor measured in the same
//   iterations: reading the file and parsing it with simdjson into nothing. Also the bytes the loaded
//   document keeps, per listed line.
// - BuildModel: stating the loaded document in a new model.
// - Save: OK's save step, the document written from the model, unedited and after every annotation was
//   removed; and one annotation with 100,000 elements, all removed.
// Only the named step is timed (manual time).
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_scene.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace bench {
namespace {

// The constant false result lets callers write `return Fail(...)` in a bool function, or
// `!Fail(...)` as the last term of a condition, which then holds and leads to the `break` that a
// skipped benchmark needs.
bool Fail(benchmark::State& state, const std::string& message) {
  state.SkipWithError(message.c_str());
  return false;
}

// Generated documents, written once into the temporary folder and removed when the program ends.
class DocumentFiles {
 public:
  // The error code overload keeps a file that is already gone, or cannot be removed, from throwing
  // out of a destructor.
  ~DocumentFiles() {
    std::error_code ignored;
    for (const auto& [key, path] : paths_) std::filesystem::remove(path, ignored);
  }
  // Asking for a new size inserts an empty path, which marks the document as not written yet;
  // later calls with the same pair reuse the file. A std::map does not move its elements, so a
  // returned reference stays valid while other sizes are added.
  const std::string& Of(int annotations, int elements) {
    std::string& path = paths_[{annotations, elements}];
    if (path.empty()) {
      // The process id keeps two runs at the same time apart: process 42 with 1,000 annotations of
      // 8 elements writes `qel-document-bench-42-1000x8.json`.
      path = (std::filesystem::temp_directory_path() /
              ("qel-document-bench-" + std::to_string(::getpid()) + "-" + std::to_string(annotations) + "x" +
               std::to_string(elements) + ".json"))
                 .string();
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before any reader gets the path.
      std::ofstream(path, std::ios::binary)
          << qelapp::Serialize(qelapp::GenerateDocument(annotations, elements));
    }
    return path;
  }

 private:
  std::map<std::pair<int, int>, std::string> paths_;
};

// The function-local static generates nothing until a benchmark asks for a document, and its
// destructor at program exit removes the files.
DocumentFiles& Files() {
  static DocumentFiles files;
  return files;
}

// A file that cannot be opened gives an empty string rather than an error; in Load the parse of
// that text then fails and skips the benchmark.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The path is fetched before the loop, so generating and writing the document falls in no timed
// part.
void Load(benchmark::State& state, int annotations) {
  const std::string& path = Files().Of(annotations, kElementsPerAnnotation);
  double seconds = 0;
  double floorSeconds = 0;
  double keptBytes = 0;
  for (auto _ : state) {
    {
      // The floor's time ends before its text and parser are destroyed, and the block frees both
      // before the live bytes are read for the load.
      Stopwatch floorWatch;
      const std::string text = ReadFile(path);
      simdjson::dom::parser parser;
      simdjson::dom::element root;
      const simdjson::error_code error = parser.parse(text).get(root);
      // Without this the compiler could drop work whose result is never used.
      benchmark::DoNotOptimize(root);
      floorSeconds += floorWatch.Seconds();
      if (error != simdjson::SUCCESS && !Fail(state, "the floor could not parse the document")) break;
    }
    // Taken outside the stopwatch. The second reading comes while `document` is still alive, so
    // the difference is what the document keeps, with the temporaries of loading already freed.
    const std::int64_t before = LiveBytes();
    Stopwatch watch;
    const qelapp::Document document = qelapp::LoadDocument(path);
    const double elapsed = watch.Seconds();
    keptBytes += static_cast<double>(LiveBytes() - before);
    // With UseManualTime the library counts this value alone, so the floor run in the same
    // iteration does not enter the reported time.
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (document.annotations.size() != static_cast<std::size_t>(annotations) &&
        !Fail(state, "the document lost annotations"))
      break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0 || floorSeconds <= 0) return;
  // With 9 lines an annotation, 1,000 annotations make 9,000 lines; a total of 0.9 s over 10
  // iterations then reports 90 ms a load and 10 us a line.
  const double lines = static_cast<double>(annotations) * kLinesPerAnnotation;
  state.counters["load_ms"] = seconds * 1e3 / iterations;
  state.counters["floor_ms"] = floorSeconds * 1e3 / iterations;
  state.counters["x_floor"] = seconds / floorSeconds;
  state.counters["us_per_line"] = seconds * 1e6 / (iterations * lines);
  state.counters["kept_bytes_per_line"] = keptBytes / (iterations * lines);
}

// The document is loaded once and only read afterwards, so each iteration states the same content
// in a fresh model.
void BuildModel(benchmark::State& state, int annotations) {
  const qelapp::Document document = qelapp::LoadDocument(Files().Of(annotations, kElementsPerAnnotation));
  double seconds = 0;
  for (auto _ : state) {
    {
      // The inner block destroys the model before CheckBalanced counts the live objects; one still
      // standing would be reported as a leak.
      qelhost::Model model;
      Stopwatch watch;
      qelapp::BuildModel(document, model);
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0) return;
  state.counters["us_per_line"] = seconds * 1e6 / (iterations * annotations * kLinesPerAnnotation);
}

// Takes every annotation of the document out of the model, as OK does after Remove.
bool RemoveAll(benchmark::State& state, const qelapp::Document& document, qelhost::Model& model,
               int elements) {
  // Takes the first connection without a check, so the document must have at least one.
  QELIMCXConnection* connection = model.ConnectionObject(document.String(document.connections[0].name));
  std::vector<QELBaseUnknown*> targets;
  for (const qelapp::Annotation& annotation : document.annotations) {
    targets.push_back(model.Find(document.String(annotation.id)));
    // A reference of our own keeps each target valid through the whole removal pass, whatever the
    // removal of the ones before it releases. The references go back in a pass of their own once
    // all are removed.
    targets.back()->AddRef();
  }
  for (QELBaseUnknown* target : targets) RemoveDirectly(target, connection);
  for (QELBaseUnknown* target : targets) target->Release();
  // Each annotation counts for itself and its elements: 1,000 annotations of 8 elements must give
  // 9,000 deletions, and 1 annotation of 100,000 elements 100,001.
  const std::size_t expected = document.annotations.size() * (1 + static_cast<std::size_t>(elements));
  if (model.Deletions().size() == expected && model.RefusedDeletions().empty()) return true;
  return Fail(state, "the annotations were not removed");
}

void Save(benchmark::State& state, int annotations, int elements, bool removeAll) {
  const qelapp::Document document = qelapp::LoadDocument(Files().Of(annotations, elements));
  double seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    {
      qelhost::Model model;
      qelapp::BuildModel(document, model);
      // The removal comes before the stopwatch starts, so SaveAfterRemovingAll times the writing
      // and not the removing.
      if (removeAll && !RemoveAll(state, document, model, elements)) break;
      Stopwatch watch;
      // Both halves are timed: gathering the document from the model and turning it into text.
      const std::string saved = qelapp::Serialize(qelapp::UpdatedDocument(document, model));
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      bytes = saved.size();
      // An empty list is written on one line as `[]` and a filled one opens with a line break, so
      // this short search tells whether the annotations went or stayed, without parsing the text.
      if (saved.find(removeAll ? "\"annotations\": []" : "\"annotations\": [\n") == std::string::npos &&
          !Fail(state, "the saved document is not the one expected"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0) return;
  state.counters["save_ms"] = seconds * 1e3 / iterations;
  // For the single annotation with 100,000 elements this is the whole save: 50 ms gives 50,000 us
  // per annotation.
  state.counters["us_per_annotation"] = seconds * 1e6 / (iterations * annotations);
  state.counters["saved_bytes"] = static_cast<double>(bytes);
}

}  // namespace

// The lambdas copy `annotations`, since they run after this loop and its variable are gone.
void RegisterDocumentBenchmarks() {
  for (const int annotations : {1000, 10000, 100000}) {
    const std::string size = "/" + std::to_string(annotations);
    benchmark::RegisterBenchmark(("Document/Load" + size).c_str(),
                                 [=](benchmark::State& state) { Load(state, annotations); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Document/BuildModel" + size).c_str(),
                                 [=](benchmark::State& state) { BuildModel(state, annotations); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("Document/SaveUnedited" + size).c_str(),
        [=](benchmark::State& state) { Save(state, annotations, kElementsPerAnnotation, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("Document/SaveAfterRemovingAll" + size).c_str(),
        [=](benchmark::State& state) { Save(state, annotations, kElementsPerAnnotation, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Document/SaveAfterRemovingAll/1x100000elements",
                               [](benchmark::State& state) { Save(state, 1, 100000, true); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
