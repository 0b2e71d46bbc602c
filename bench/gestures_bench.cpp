// The page's gestures at 100, 1,000 and 10,000 annotations (900 to 90,000 lines), through the host's
// connection command with the module loaded by name. Only the gesture is timed (manual time): building
// the model, opening the command and tearing down are not. Each benchmark also times its floor, the
// host calls of the gesture made directly, and reports the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELHighlight.h"
#include "QELPathElement.h"
#include "allocation_counter.h"
#include "bench_scene.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Testing.h"

namespace bench {
namespace {

std::vector<int> AllLines(int lines) {
  std::vector<int> all(static_cast<std::size_t>(lines));
  for (int line = 0; line < lines; ++line) all[static_cast<std::size_t>(line)] = line;
  return all;
}

bool Fail(benchmark::State& state, const std::string& message) {
  state.SkipWithError(message.c_str());
  return false;
}

bool Started(benchmark::State& state, Scene& scene) {
  std::string error;
  return scene.Start(&error) || Fail(state, "the command did not start: " + error);
}

QELIMCXConnection* ConnectionOf(Scene& scene) {
  return scene.Model().ConnectionObject(kConnection);
}

// ---- Listing -----------------------------------------------------------------------------------------

void Listing(benchmark::State& state, int annotations, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  double bytes = 0;
  double floorBytes = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      const std::int64_t before = LiveBytes();
      Stopwatch watch(caches);
      std::string error;
      const bool started = scene.Start(&error);
      const double elapsed = watch.Seconds();
      if (!started && !Fail(state, "the command did not start: " + error)) break;
      bytes += static_cast<double>(LiveBytes() - before);
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      FloorList floor;
      const std::int64_t floorBefore = LiveBytes();
      Stopwatch floorWatch(caches);
      floor.Fill(ConnectionOf(scene));
      floorSeconds += floorWatch.Seconds();
      floorBytes += static_cast<double>(LiveBytes() - floorBefore);
      if (floor.List()->GetLineCount() != scene.Lines() && !Fail(state, "the floor lists other lines")) break;
    }
    if (!CheckBalanced(state)) break;
  }
  const double lines = annotations * kLinesPerAnnotation;
  ReportPerItem(state, "line", lines, seconds, floorSeconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0) {
    state.counters["bytes_per_line"] = bytes / (iterations * lines);
    state.counters["floor_bytes_per_line"] = floorBytes / (iterations * lines);
  }
}

// ---- Selection with the highlight rebuilt ------------------------------------------------------------

void SelectAll(benchmark::State& state, int annotations, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      const std::vector<int> all = AllLines(scene.Lines());
      Stopwatch watch(caches);
      const bool selected = static_cast<bool>(qelhost::SelectLines(scene.List(), all));
      const double elapsed = watch.Seconds();
      if (!selected && !Fail(state, "the selection was refused")) break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      FloorList rows;
      rows.Fill(ConnectionOf(scene));
      QELHSO* hso = ::new QELHSO;
      {
        FloorHighlight floor;
        Stopwatch floorWatch(caches);
        rows.List()->ReplaceSelection(all.data(), static_cast<int>(all.size()));
        floor.Add(rows, all, scene.Model().Editor()->GetRootPath(), hso);
        floorSeconds += floorWatch.Seconds();
      }
      hso->Release();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds, floorSeconds);
}

// Clicks a series of single lines one after the other (annotation and geometry lines in turn); each
// click clears the previous highlight and builds the new one.
void SelectOne(benchmark::State& state, int annotations) {
  constexpr int kClicks = 50;
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      qelhost::SelectLines(scene.List(), {0});
      std::vector<int> clicks;
      for (int click = 0; click < kClicks; ++click)
        clicks.push_back(Scene::AnnotationLine(click * annotations / kClicks) + click % kLinesPerAnnotation);
      Stopwatch watch;
      for (int line : clicks) qelhost::SelectLines(scene.List(), {line});
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      FloorList rows;
      rows.Fill(ConnectionOf(scene));
      QELHSO* hso = ::new QELHSO;
      {
        FloorHighlight floor;
        Stopwatch floorWatch;
        for (int line : clicks) {
          floor.Clear(hso);
          rows.List()->ReplaceSelection(&line, 1);
          floor.Add(rows, {line}, scene.Model().Editor()->GetRootPath(), hso);
        }
        floorSeconds += floorWatch.Seconds();
        floor.Clear(hso);
      }
      hso->Release();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds / kClicks, floorSeconds / kClicks);
  state.counters["us_per_click"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * kClicks);
}

// ---- Removal from the list ---------------------------------------------------------------------------

enum class Where { Top, Middle, Bottom };

void RemoveOneGroup(benchmark::State& state, int annotations, Where where) {
  double seconds = 0;
  double floorSeconds = 0;
  const int index = where == Where::Top ? 0 : where == Where::Middle ? annotations / 2 : annotations - 1;
  const int line = Scene::AnnotationLine(index);
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      Stopwatch watch;
      const bool removed = scene.RemoveFromMenu(line);
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != scene.Lines() - kLinesPerAnnotation) &&
          !Fail(state, "the group did not leave the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      FloorList rows;
      rows.Fill(ConnectionOf(scene));
      Stopwatch floorWatch;
      rows.List()->SetContextualLine(line);
      rows.RemoveGroupAt(line, kLinesPerAnnotation);
      floorSeconds += floorWatch.Seconds();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds, floorSeconds);
  state.counters["us_per_gesture"] = seconds * 1e6 / static_cast<double>(state.iterations());
}

// Every line selected (highlight shown), then Remove from the menu: the highlight is cleared and every
// group leaves the list.
void RemoveAll(benchmark::State& state, int annotations, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      const std::vector<int> all = AllLines(scene.Lines());
      qelhost::SelectLines(scene.List(), all);
      Stopwatch watch(caches);
      const bool removed = scene.RemoveFromMenu(0);
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != 0) && !Fail(state, "lines are left in the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      FloorList rows;
      rows.Fill(ConnectionOf(scene));
      QELHSO* hso = ::new QELHSO;
      {
        FloorHighlight floor;
        floor.Add(rows, all, scene.Model().Editor()->GetRootPath(), hso);
        Stopwatch floorWatch(caches);
        floor.Clear(hso);
        for (int index = annotations - 1; index >= 0; --index)
          rows.RemoveGroupAt(Scene::AnnotationLine(index), kLinesPerAnnotation);
        floorSeconds += floorWatch.Seconds();
      }
      hso->Release();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds, floorSeconds);
}

// ---- OK: the removal from the model ------------------------------------------------------------------

// Removes every tenth annotation from the list in one gesture.
bool RemoveEveryTenth(benchmark::State& state, Scene& scene, std::vector<int>& removed) {
  std::vector<int> lines;
  for (int index = 0; index < scene.Annotations(); index += 10) {
    removed.push_back(index);
    lines.push_back(Scene::AnnotationLine(index));
  }
  if (!qelhost::SelectLines(scene.List(), lines) || !scene.RemoveFromMenu(lines.front()))
    return Fail(state, "the annotations did not leave the list");
  return true;
}

// Every annotation of `removed` left its owner, and its aggregate with every element was deleted.
bool TakenOut(Scene& scene, const std::vector<int>& removed) {
  const std::size_t expected = removed.size() * (1 + kElementsPerAnnotation);
  if (scene.Model().Deletions().size() != expected || !scene.Model().RefusedDeletions().empty()) return false;
  return std::none_of(removed.begin(), removed.end(), [&scene](int index) {
    return scene.Model().IsOwned(AnnotationId(index)) ||
           !scene.Model().IsDeleted("agg" + AnnotationId(index));
  });
}

// OK after every tenth annotation left the list. OK also ends the command, as Cancel does: what OK costs
// beyond Cancel on the same state is the removal from the model.
void OKAfterRemoving(benchmark::State& state, int annotations, Caches caches) {
  double okSeconds = 0;
  double cancelSeconds = 0;
  double floorSeconds = 0;
  int removedCount = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      std::vector<int> removed;
      if (!RemoveEveryTenth(state, scene, removed)) break;
      removedCount = static_cast<int>(removed.size());
      Stopwatch watch(caches);
      const bool taken = scene.Command().OK();
      const double elapsed = watch.Seconds();
      if ((!taken || !TakenOut(scene, removed)) && !Fail(state, "OK did not remove the annotations")) break;
      state.SetIterationTime(elapsed);
      okSeconds += elapsed;
    }
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      std::vector<int> removed;
      if (!RemoveEveryTenth(state, scene, removed)) break;
      Stopwatch watch(caches);
      scene.Command().Cancel();
      cancelSeconds += watch.Seconds();
      scene.ReleaseCommand();

      std::vector<QELBaseUnknown*> targets;
      for (int index : removed) targets.push_back(scene.Model().Find(AnnotationId(index)));
      for (QELBaseUnknown* target : targets) target->AddRef();
      Stopwatch floorWatch(caches);
      for (QELBaseUnknown* target : targets) RemoveDirectly(target, ConnectionOf(scene));
      // OK ends the transaction that frees the removed annotations: so does the floor.
      for (QELBaseUnknown* target : targets) target->Release();
      floorSeconds += floorWatch.Seconds();
      if (!TakenOut(scene, removed) && !Fail(state, "the floor did not remove the annotations")) break;
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0 || removedCount <= 0) return;
  ReportPerItem(state, "removed", removedCount, okSeconds - cancelSeconds, floorSeconds);
  state.counters["ok_ms"] = okSeconds * 1e3 / iterations;
  state.counters["cancel_ms"] = cancelSeconds * 1e3 / iterations;
}

// Every tenth annotation selected, then Remove from the menu: the groups leave the list one by one from
// the bottom up, each from the middle of the list.
void RemoveEveryTenthGroup(benchmark::State& state, int annotations) {
  double seconds = 0;
  int removedCount = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      std::vector<int> lines;
      for (int index = 0; index < annotations; index += 10) lines.push_back(Scene::AnnotationLine(index));
      removedCount = static_cast<int>(lines.size());
      qelhost::SelectLines(scene.List(), lines);
      Stopwatch watch;
      const bool removed = scene.RemoveFromMenu(lines.front());
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != scene.Lines() - removedCount * kLinesPerAnnotation) &&
          !Fail(state, "the groups did not leave the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && removedCount > 0)
    state.counters["ns_per_removed_per_line"] =
        seconds * 1e9 / (iterations * removedCount * annotations * kLinesPerAnnotation);
}

// ---- Renaming in place -------------------------------------------------------------------------------

void Rename(benchmark::State& state, int annotations) {
  constexpr int kRenames = 50;
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      QELDlgMultiList* list = scene.List();
      std::vector<int> renamed;
      double iterationSeconds = 0;
      for (int rename = 0; rename < kRenames; ++rename) renamed.push_back(rename * annotations / kRenames);
      for (int index : renamed) {
        qelhost::SelectLines(list, {Scene::AnnotationLine(index)});
        Stopwatch watch;
        const bool done = qelhost::Activate(list, 2) && qelhost::CommitCellEdit(list, "Renamed");
        iterationSeconds += watch.Seconds();
        if (!done) Fail(state, "the name cell could not be edited");
      }
      if (scene.Model().AttrString(AnnotationId(renamed.back()), "Name") != "Renamed" &&
          !Fail(state, "the annotation kept its name"))
        break;
      state.SetIterationTime(iterationSeconds);
      seconds += iterationSeconds;

      FloorList rows;
      rows.Fill(ConnectionOf(scene));
      Stopwatch floorWatch;
      for (int index : renamed) {
        const int line = Scene::AnnotationLine(index);
        rows.List()->EditCell(line, 2, 1);
        rows.List()->ApplyCellEdit("Again");
        QELUnicodeString text;
        rows.List()->GetColumnItem(2, text, line);
        QELISpecAttrAccess_var access(rows.AnnotationAt(line));
        if (QELISpecAttrKey* key = access->LookupKey("Name")) {
          access->WriteString(key, text, 0);
          key->Release();
        }
        rows.List()->CloseCellEdit();
      }
      floorSeconds += floorWatch.Seconds();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", annotations * kLinesPerAnnotation, seconds / kRenames,
                floorSeconds / kRenames);
  state.counters["us_per_rename"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * kRenames);
}

// ---- Activation of many selected annotation lines ----------------------------------------------------

// One edit notification per selected annotation line, each carrying every chosen annotation: the cost
// grows with the square of the selection.
void ActivateManySelected(benchmark::State& state, int annotations) {
  double seconds = 0;
  for (auto _ : state) {
    {
      Scene scene(annotations);
      if (!Started(state, scene)) break;
      std::vector<int> lines;
      for (int index = 0; index < annotations; ++index) lines.push_back(Scene::AnnotationLine(index));
      qelhost::SelectLines(scene.List(), lines);
      Stopwatch watch;
      qelhost::Activate(scene.List(), 1);
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "selected", annotations, seconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0)
    state.counters["ns_per_selected_squared"] =
        seconds * 1e9 / (iterations * static_cast<double>(annotations) * annotations);
}

}  // namespace

void RegisterGestureBenchmarks() {
  struct Size {
    int annotations;
    int iterations;
  };
  using Body = void (*)(benchmark::State&, int, Caches);
  struct Entry {
    const char* name;
    Body body;
    Size sizes[3];
    bool alsoCold;  // registered a second time as "<name>/cold", with the caches emptied before each timed
                    // part
  };
  static const Entry entries[] = {
      {"Listing", &Listing, {{100, 50}, {1000, 10}, {10000, 3}}, true},
      {"SelectAll", &SelectAll, {{100, 50}, {1000, 10}, {10000, 2}}, true},
      {"SelectOne",
       [](benchmark::State& state, int annotations, Caches) { SelectOne(state, annotations); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/top",
       [](benchmark::State& state, int annotations, Caches) {
         RemoveOneGroup(state, annotations, Where::Top);
       },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/middle",
       [](benchmark::State& state, int annotations, Caches) {
         RemoveOneGroup(state, annotations, Where::Middle);
       },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/bottom",
       [](benchmark::State& state, int annotations, Caches) {
         RemoveOneGroup(state, annotations, Where::Bottom);
       },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveAll", &RemoveAll, {{100, 50}, {1000, 10}, {10000, 2}}, true},
      {"RemoveEveryTenth",
       [](benchmark::State& state, int annotations, Caches) { RemoveEveryTenthGroup(state, annotations); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"OKAfterRemovingATenth", &OKAfterRemoving, {{100, 50}, {1000, 10}, {10000, 4}}, true},
      {"Rename",
       [](benchmark::State& state, int annotations, Caches) { Rename(state, annotations); },
       {{100, 50}, {1000, 10}, {10000, 1}},
       false},
      {"ActivateAllAnnotationLines",
       [](benchmark::State& state, int annotations, Caches) { ActivateManySelected(state, annotations); },
       {{100, 50}, {1000, 10}, {10000, 1}},
       false},
  };
  const auto add = [](const Entry& entry, const std::string& name, Caches caches) {
    for (const Size& size : entry.sizes) {
      const Body body = entry.body;
      const int annotations = size.annotations;
      benchmark::RegisterBenchmark(
          ("Gesture/" + name + "/" + std::to_string(annotations)).c_str(),
          [body, annotations, caches](benchmark::State& state) { body(state, annotations, caches); })
          ->Iterations(size.iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  };
  for (const Entry& entry : entries) add(entry, entry.name, Caches::AsLeft);
  for (const Entry& entry : entries)
    if (entry.alsoCold) add(entry, std::string(entry.name) + "/cold", Caches::Emptied);
}

}  // namespace bench
