// Selecting every line of the page, with the highlight rebuilt, for 1, 8, 100 and 1,000 geometry
// elements per annotation at about the same number of lines: the cost per line must not depend on how
// long the groups are. The group of each geometry line is found by the panel; a search up the list for
// every line would cost O(K) per line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QELDialog.h"
#include "bench_scene.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Model.h"

namespace bench {
namespace {

// A connection of `annotations` annotations, each with one aggregate of `elements` elements.
std::unique_ptr<qelhost::Model> GroupsOf(int annotations, int elements) {
  auto model = std::make_unique<qelhost::Model>();
  model->Connection(kConnection).Products({"Housing", "Shaft"});
  for (int index = 0; index < annotations; ++index) {
    const std::string id = AnnotationId(index);
    std::string ttrs = "agg" + id + " [";
    for (int element = 0; element < elements; ++element)
      ttrs += (element ? ", e" : "e") + id + "_" + std::to_string(element);
    model->Annotation(id, "MCXTPSDatum").Name("TPS " + std::to_string(index)).Ttrs(ttrs + "]");
  }
  return model;
}

void SelectAllByElementsPerAnnotation(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int targetLines = static_cast<int>(state.range(1));
  const int annotations = std::max(1, targetLines / (elements + 1));
  const int lines = annotations * (elements + 1);
  double seconds = 0;
  for (auto _ : state) {
    {
      std::unique_ptr<qelhost::Model> model = GroupsOf(annotations, elements);
      auto* command = ::new qelhost::ConnectionCommand(model->Editor());
      qelhost::ConnectionCommand::Options options;
      options.implementation = "QELETPSMCXEditionDlg";
      std::string error;
      if (!command->Start(model->ConnectionObject(kConnection), options, &error)) {
        state.SkipWithError(("the command did not start: " + error).c_str());
        command->Release();
        break;
      }
      auto* list = dynamic_cast<QELDlgMultiList*>(qelhost::FindDialog(command->GetWindow(), "TPSList"));
      std::vector<int> all(static_cast<std::size_t>(lines));
      for (int line = 0; line < lines; ++line) all[static_cast<std::size_t>(line)] = line;
      if (!list || list->GetLineCount() != lines) {
        state.SkipWithError("the page does not show every line");
        command->Release();
        break;
      }
      Stopwatch watch;
      const bool selected = static_cast<bool>(qelhost::SelectLines(list, all));
      const double elapsed = watch.Seconds();
      // Each group highlights its K elements and its annotation for its annotation line, and one element
      // and the annotation for each of its K geometry lines.
      const std::size_t expected = static_cast<std::size_t>(annotations) * (3 * elements + 1);
      if (!selected || model->HighlightedPaths().size() != expected) {
        state.SkipWithError("the selection did not highlight every line's geometry and annotation");
        command->Release();
        break;
      }
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      command->Release();
      qelhost::EndTransaction();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", lines, seconds);
  state.counters["elements_per_annotation"] = elements;
}

// About 20,000 lines (and 100,000 to see the total grow with the lines alone), K elements per annotation.
BENCHMARK(SelectAllByElementsPerAnnotation)
    ->ArgNames({"K", "lines"})
    ->Args({1, 20000})
    ->Args({8, 20000})
    ->Args({100, 20000})
    ->Args({1000, 20000})
    ->Args({1, 100000})
    ->Args({1000, 100000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
