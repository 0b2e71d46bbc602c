// The host's own structures at scale, called directly: none of them may turn a linear walk of the page
// into a quadratic one. Each reports the time per call at three sizes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELDialog.h"
#include "QELHighlight.h"
#include "QELPathElement.h"
#include "bench_scene.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace bench {
namespace {

QELDlgMultiList* MakeList(int lines) {
  auto* list = ::new QELDlgMultiList(nullptr, "HostList", 0);
  const QELUnicodeString titles[4];
  list->SetColumnTitles(4, titles);
  const QELUnicodeString text("cell");
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < 4; ++column) list->SetColumnItem(column, text, -1, 64);
  return list;
}

std::vector<int> Range(int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  for (int value = 0; value < count; ++value) values[static_cast<std::size_t>(value)] = value;
  return values;
}

void PerCall(benchmark::State& state, double seconds, double calls) {
  state.SetIterationTime(seconds);
  state.counters["calls"] = calls;
  state.counters["ns_per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every line selected; the page asks IsSelect for its contextual line.
void IsSelect(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  QELDlgMultiList* list = MakeList(lines);
  const std::vector<int> all = Range(lines);
  list->ReplaceSelection(all.data(), lines);
  for (auto _ : state) {
    Stopwatch watch;
    int selected = 0;
    for (int line = 0; line < lines; ++line) selected += list->IsSelect(line);
    benchmark::DoNotOptimize(selected);
    PerCall(state, watch.Seconds(), lines);
  }
  list->Release();
  CheckBalanced(state);
}

// Every line taken out: from the bottom with every line selected (the removal of all groups), and from
// the top without a selection.
void ClearLine(benchmark::State& state, bool fromBottom) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    QELDlgMultiList* list = MakeList(lines);
    const std::vector<int> all = Range(lines);
    if (fromBottom) list->ReplaceSelection(all.data(), lines);
    state.ResumeTiming();
    Stopwatch watch;
    for (int line = lines - 1; line >= 0; --line) list->ClearLine(fromBottom ? line : 0);
    const double seconds = watch.Seconds();
    state.PauseTiming();
    list->Release();
    state.ResumeTiming();
    PerCall(state, seconds, lines);
  }
  CheckBalanced(state);
}

// Every tenth group of 9 lines taken out, from the top down as the page takes out the chosen groups
// (sorted), with the first line of every group selected, beside the two pointer lists the page keeps a
// line (its row mirrors): each removal lands in the middle of all three. Per removed line, so that a flat
// figure over the sizes means O(log n) or better for one removal.
void RemoveSpreadGroups(benchmark::State& state) {
  constexpr int kGroup = 9;
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    QELDlgMultiList* list = MakeList(lines);
    std::vector<int> firsts;
    for (int line = 0; line < lines; line += kGroup) firsts.push_back(line);
    list->ReplaceSelection(firsts.data(), static_cast<int>(firsts.size()));
    QELRawCollPV rows;
    QELRawCollPV elements;
    for (int line = 0; line < lines; ++line) {
      rows.Append(list);
      elements.Append(nullptr);
    }
    state.ResumeTiming();
    Stopwatch watch;
    int removed = 0;
    for (int group = 0; group * kGroup < lines; group += 10) {
      // Earlier groups are gone: this one now starts lower by what was taken out.
      const int first = group * kGroup - removed;
      for (int line = 0; line < kGroup; ++line) {
        list->ClearLine(first);
        rows.RemovePosition(first + 1);
        elements.RemovePosition(first + 1);
      }
      removed += kGroup;
    }
    const double seconds = watch.Seconds();
    state.PauseTiming();
    if (list->GetLineCount() != lines - removed || rows.Size() != lines - removed)
      state.SkipWithError("the removals did not take what they should");
    list->Release();
    state.ResumeTiming();
    PerCall(state, seconds, removed);
  }
  CheckBalanced(state);
}

// Paths taken out of the highlight set in the order they were added, as a clear of the page does.
void RemovePath(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    QELHSO* hso = ::new QELHSO;
    std::vector<QELPathElement*> paths;
    for (int path = 0; path < count; ++path) {
      paths.push_back(::new QELPathElement);
      hso->AddPath(paths.back());
    }
    state.ResumeTiming();
    Stopwatch watch;
    for (QELPathElement* path : paths) hso->RemovePath(path);
    const double seconds = watch.Seconds();
    state.PauseTiming();
    for (QELPathElement* path : paths) path->Release();
    hso->Release();
    state.ResumeTiming();
    PerCall(state, seconds, count);
  }
  CheckBalanced(state);
}

// A list-valued attribute emptied value by value from position 1, as the removal of an annotation does.
void RemoveListItem(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      qelhost::Model model;
      std::vector<std::string> ids;
      for (int value = 0; value < count; ++value) {
        ids.push_back("v" + std::to_string(value));
        model.Object(ids.back());
      }
      model.Annotation("A", "MCXTPSDatum").List("Links", ids);
      QELISpecAttrAccess_var access(model.Find("A"));
      QELISpecAttrKey* key = access->LookupKey("Links");
      state.ResumeTiming();
      Stopwatch watch;
      for (QELBaseUnknown* value = access->ReadListItem(key, 1); value;
           value = access->ReadListItem(key, 1)) {
        access->RemoveListItem(key, QELBaseUnknown_var(value));
        value->Release();
      }
      const double seconds = watch.Seconds();
      state.PauseTiming();
      key->Release();
      PerCall(state, seconds, count);
    }
    state.ResumeTiming();
  }
  CheckBalanced(state);
}

// Objects made and destroyed while many others are alive: the registry of live objects.
void LiveObjectRegistry(benchmark::State& state) {
  const int alive = static_cast<int>(state.range(0));
  constexpr int kMade = 10000;
  std::vector<QELBaseUnknown*> others;
  for (int object = 0; object < alive; ++object) others.push_back(::new QELNotification(0));
  for (auto _ : state) {
    Stopwatch watch;
    for (int object = 0; object < kMade; ++object) {
      auto* made = ::new QELNotification(0);
      benchmark::DoNotOptimize(qelhost::LiveObjectCount());
      made->Release();
    }
    PerCall(state, watch.Seconds(), kMade);
  }
  for (QELBaseUnknown* object : others) object->Release();
  CheckBalanced(state);
}

// A tenth of a connection's annotations taken from it, spread over the whole connection.
void RemoveOwnedObject(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::unique_ptr<qelhost::Model> model = BuildModel(annotations);
      QELISpecObject_var owner(model->Find(kConnection));
      std::vector<QELISpecObject_var> removed;
      for (int index = 0; index < annotations; index += 10)
        removed.emplace_back(model->Find(AnnotationId(index)));
      state.ResumeTiming();
      Stopwatch watch;
      for (const QELISpecObject_var& annotation : removed) owner->RemoveOwnedObject(annotation, 0);
      const double seconds = watch.Seconds();
      state.PauseTiming();
      PerCall(state, seconds, static_cast<double>(removed.size()));
    }
    state.ResumeTiming();
  }
  CheckBalanced(state);
}

// A tenth of the aggregates deleted with their elements through the managers.
void DeleteAggregates(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::unique_ptr<qelhost::Model> model = BuildModel(annotations);
      QELIMCXManager* manager = nullptr;
      QELIMCXAssemblyManager* assemblyManager = nullptr;
      QELCreateMCXManager::CreateManager(&manager);
      QELCreateMCXAssemblyManager::CreateAssemblyManager(nullptr, &assemblyManager);
      std::vector<QELBaseUnknown*> aggregates;
      for (int index = 0; index < annotations; index += 10) {
        QELBaseUnknown* aggregate = model->Find("agg" + AnnotationId(index));
        aggregate->AddRef();
        aggregates.push_back(aggregate);
      }
      state.ResumeTiming();
      Stopwatch watch;
      for (QELBaseUnknown* object : aggregates) {
        QELVar<QELIMAXBase> aggregate(object);
        int count = 0;
        aggregate->GetChildCount(&count);
        for (int position = 1; position <= count; ++position) {
          QELBaseUnknown* child = nullptr;
          aggregate->GetChild(1, &child);
          QELVar<QELIMSXBase> element(child);
          QELIMSXAssemblyBase_var assembly(child);
          aggregate->RemoveChildElement(element.GetTyped());
          assemblyManager->DeleteAssemblyElement(assembly.GetTyped());
          child->Release();
        }
        manager->DeleteAggregate(aggregate.GetTyped());
      }
      const double seconds = watch.Seconds();
      state.PauseTiming();
      for (QELBaseUnknown* aggregate : aggregates) aggregate->Release();
      manager->Release();
      assemblyManager->Release();
      PerCall(state, seconds, static_cast<double>(aggregates.size()) * (1 + kElementsPerAnnotation));
    }
    state.ResumeTiming();
  }
  CheckBalanced(state);
}

}  // namespace

void RegisterHostStructureBenchmarks() {
  auto lines = [](benchmark::internal::Benchmark* b) {
    b->Arg(900)->Arg(9000)->Arg(90000)->UseManualTime()->Unit(benchmark::kMicrosecond);
  };
  auto annotations = [](benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Arg(10000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  benchmark::RegisterBenchmark("Host/IsSelect", &IsSelect)->Apply(lines);
  benchmark::RegisterBenchmark("Host/ClearLine/fromBottomAllSelected",
                               [](benchmark::State& state) { ClearLine(state, true); })
      ->Apply(lines)
      ->Iterations(3);
  benchmark::RegisterBenchmark("Host/ClearLine/fromTop",
                               [](benchmark::State& state) { ClearLine(state, false); })
      ->Apply(lines)
      ->Iterations(3);
  benchmark::RegisterBenchmark("Host/RemoveSpreadGroups", &RemoveSpreadGroups)
      ->Arg(9000)
      ->Arg(90000)
      ->Arg(900000)
      ->Iterations(2)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Host/HSORemovePath", &RemovePath)
      ->Arg(1700)
      ->Arg(17000)
      ->Arg(170000)
      ->Iterations(2)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Host/RemoveListItem", &RemoveListItem)
      ->Arg(100)
      ->Arg(1000)
      ->Arg(10000)
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Host/LiveObjectRegistry", &LiveObjectRegistry)
      ->Arg(1000)
      ->Arg(100000)
      ->Arg(1000000)
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Host/RemoveOwnedObject", &RemoveOwnedObject)->Apply(annotations);
  benchmark::RegisterBenchmark("Host/DeleteAggregateAndElements", &DeleteAggregates)->Apply(annotations);
}

}  // namespace bench
