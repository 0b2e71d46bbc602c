// The page's gestures through the host's connection command with the module loaded by name: at 100, 1,000
// and 10,000 annotations of 8 elements (900 to 90,000 lines), at about 20,000 lines for 1, 8, 100 and
// 1,000 elements per annotation, and with the host's call bookkeeping off, on, and journalling. Only the
// gesture is timed (manual time): building the model, opening the command and tearing down are not. Each
// benchmark also times its floor, the same gesture on the command started with the floor's page (the
// host calls the page must make, floor_page.h), and reports the ratio.
// Gestures over the whole page report per line; gestures of their own size report per gesture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "QELAnnotation.h"
#include "QELConnection.h"
#include "QELHighlight.h"
#include "QELPathElement.h"
#include "allocation_counter.h"
#include "bench_scene.h"
#include "floor_calls.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace bench {
namespace {

// The connection's size: annotations, and geometry elements per annotation.
struct Shape {
  int annotations;
  int elements = kElementsPerAnnotation;
};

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

// Gives the module's command back and opens the command again with the floor's page.
bool StartedFloor(benchmark::State& state, Scene& scene) {
  scene.ReleaseCommand();
  std::string error;
  return scene.StartFloor(&error) || Fail(state, "the floor did not start: " + error);
}

// Gives the command back, with it the module's highlight: the floor then starts from an empty set.
bool Closed(benchmark::State& state, Scene& scene) {
  scene.ReleaseCommand();
  return scene.Model().HighlightedPaths().empty() || Fail(state, "the highlight outlived the command");
}

// ---- Listing -----------------------------------------------------------------------------------------

void Listing(benchmark::State& state, Shape shape, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  double bytes = 0;
  double floorBytes = 0;
  int lines = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      lines = scene.Lines();
      const std::int64_t before = LiveBytes();
      Stopwatch watch(caches);
      std::string error;
      const bool started = scene.Start(&error);
      const double elapsed = watch.Seconds();
      if (!started && !Fail(state, "the command did not start: " + error)) break;
      bytes += static_cast<double>(LiveBytes() - before);
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      scene.ReleaseCommand();
      qelhost::EndTransaction();
      const std::int64_t floorBefore = LiveBytes();
      Stopwatch floorWatch(caches);
      const bool floorStarted = scene.StartFloor(&error);
      floorSeconds += floorWatch.Seconds();
      floorBytes += static_cast<double>(LiveBytes() - floorBefore);
      if (!floorStarted && !Fail(state, "the floor did not start: " + error)) break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", lines, seconds, floorSeconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && lines > 0) {
    state.counters["bytes_per_line"] = bytes / (iterations * lines);
    state.counters["floor_bytes_per_line"] = floorBytes / (iterations * lines);
  }
}

// ---- Selection with the highlight rebuilt ------------------------------------------------------------

void SelectAll(benchmark::State& state, Shape shape, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  double bytes = 0;  // what the highlight of every line holds (host and module)
  int lines = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      lines = scene.Lines();
      const std::vector<int> all = AllLines(scene.Lines());
      const std::int64_t before = LiveBytes();
      Stopwatch watch(caches);
      const bool selected = static_cast<bool>(qelhost::SelectLines(scene.List(), all));
      const double elapsed = watch.Seconds();
      bytes += static_cast<double>(LiveBytes() - before);
      const std::size_t shown = scene.Model().HighlightedPaths().size();
      if (!selected && !Fail(state, "the selection was refused")) break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      if (!Closed(state, scene)) break;

      if (!StartedFloor(state, scene)) break;
      Stopwatch floorWatch(caches);
      qelhost::SelectLines(scene.List(), all);
      floorSeconds += floorWatch.Seconds();
      if (scene.Model().HighlightedPaths().size() != shown &&
          !Fail(state, "the floor highlights other paths"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", lines, seconds, floorSeconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && lines > 0) state.counters["bytes_per_line"] = bytes / (iterations * lines);
}

// Clicks a series of single lines one after the other (annotation and geometry lines in turn); each
// click clears the previous highlight and builds the new one.
void SelectOne(benchmark::State& state, Shape shape) {
  constexpr int kClicks = 50;
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      qelhost::SelectLines(scene.List(), {0});
      std::vector<int> clicks;
      for (int click = 0; click < kClicks; ++click)
        clicks.push_back(scene.AnnotationLine(click * shape.annotations / kClicks) +
                         click % scene.LinesPerAnnotation());
      Stopwatch watch;
      for (int line : clicks) qelhost::SelectLines(scene.List(), {line});
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      if (!Closed(state, scene)) break;

      if (!StartedFloor(state, scene)) break;
      qelhost::SelectLines(scene.List(), {0});
      Stopwatch floorWatch;
      for (int line : clicks) qelhost::SelectLines(scene.List(), {line});
      floorSeconds += floorWatch.Seconds();
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerGesture(state, kClicks, seconds, floorSeconds);
}

// ---- Removal from the list ---------------------------------------------------------------------------

enum class Where { Top, Middle, Bottom };

void RemoveOneGroup(benchmark::State& state, Shape shape, Where where) {
  double seconds = 0;
  double floorSeconds = 0;
  const int index = where == Where::Top      ? 0
                    : where == Where::Middle ? shape.annotations / 2
                                             : shape.annotations - 1;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      const int line = scene.AnnotationLine(index);
      Stopwatch watch;
      const bool removed = scene.RemoveFromMenu(line);
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != scene.Lines() - scene.LinesPerAnnotation()) &&
          !Fail(state, "the group did not leave the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;

      if (!StartedFloor(state, scene)) break;
      Stopwatch floorWatch;
      const bool floorRemoved = scene.RemoveFromMenu(line);
      floorSeconds += floorWatch.Seconds();
      if ((!floorRemoved || scene.List()->GetLineCount() != scene.Lines() - scene.LinesPerAnnotation()) &&
          !Fail(state, "the floor did not take the group out"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerGesture(state, 1, seconds, floorSeconds);
  state.counters["lines_per_gesture"] = shape.elements + 1;
}

// Every line of several adjacent groups in the middle of the list selected at once (highlight shown), then
// Remove from the menu on the first of them: the highlight is cleared and the groups leave the list.
void RemoveAdjacentGroups(benchmark::State& state, Shape shape) {
  const int groups = std::min(10, shape.annotations);
  const int firstGroup = (shape.annotations - groups) / 2;
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      const int first = scene.AnnotationLine(firstGroup);
      std::vector<int> chosen;
      for (int line = first; line < first + groups * scene.LinesPerAnnotation(); ++line)
        chosen.push_back(line);
      qelhost::SelectLines(scene.List(), chosen);
      Stopwatch watch;
      const bool removed = scene.RemoveFromMenu(first);
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != scene.Lines() - static_cast<int>(chosen.size())) &&
          !Fail(state, "the groups did not leave the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      if (!Closed(state, scene)) break;

      if (!StartedFloor(state, scene)) break;
      qelhost::SelectLines(scene.List(), chosen);
      Stopwatch floorWatch;
      const bool floorRemoved = scene.RemoveFromMenu(first);
      floorSeconds += floorWatch.Seconds();
      if ((!floorRemoved ||
           scene.List()->GetLineCount() != scene.Lines() - static_cast<int>(chosen.size())) &&
          !Fail(state, "the floor did not take the groups out"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerGesture(state, 1, seconds, floorSeconds);
  state.counters["groups_per_gesture"] = groups;
  state.counters["lines_per_gesture"] = groups * (shape.elements + 1);
}

// Every line selected (highlight shown), then Remove from the menu: the highlight is cleared and every
// group leaves the list.
void RemoveAll(benchmark::State& state, Shape shape, Caches caches) {
  double seconds = 0;
  double floorSeconds = 0;
  int lines = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      lines = scene.Lines();
      const std::vector<int> all = AllLines(scene.Lines());
      qelhost::SelectLines(scene.List(), all);
      Stopwatch watch(caches);
      const bool removed = scene.RemoveFromMenu(0);
      const double elapsed = watch.Seconds();
      if ((!removed || scene.List()->GetLineCount() != 0) && !Fail(state, "lines are left in the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      if (!Closed(state, scene)) break;

      if (!StartedFloor(state, scene)) break;
      qelhost::SelectLines(scene.List(), all);
      Stopwatch floorWatch(caches);
      const bool floorRemoved = scene.RemoveFromMenu(0);
      floorSeconds += floorWatch.Seconds();
      if ((!floorRemoved || scene.List()->GetLineCount() != 0) &&
          !Fail(state, "the floor left lines in the list"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", lines, seconds, floorSeconds);
}

// ---- OK: the removal from the model, and the save ----------------------------------------------------

// Removes every tenth annotation from the list in one gesture.
bool RemoveEveryTenth(benchmark::State& state, Scene& scene, std::vector<int>& removed) {
  std::vector<int> lines;
  for (int index = 0; index < scene.Annotations(); index += 10) {
    removed.push_back(index);
    lines.push_back(scene.AnnotationLine(index));
  }
  if (!qelhost::SelectLines(scene.List(), lines) || !scene.RemoveFromMenu(lines.front()))
    return Fail(state, "the annotations did not leave the list");
  return true;
}

// Every annotation of `removed` left its owner, and its aggregate with every element was deleted.
bool TakenOut(Scene& scene, const std::vector<int>& removed) {
  const std::size_t expected = removed.size() * (1 + static_cast<std::size_t>(scene.ElementsPerAnnotation()));
  if (scene.Model().Deletions().size() != expected || !scene.Model().RefusedDeletions().empty()) return false;
  return std::none_of(removed.begin(), removed.end(), [&scene](int index) {
    return scene.Model().IsOwned(scene.IdOf(index)) || !scene.Model().IsDeleted(scene.AggregateIdOf(index));
  });
}

// OK after every tenth annotation left the list, then the document saved as the program saves it after
// OK: what the user waits for is both. Cancel on the same state is timed beside it (it also ends the
// command), and the floor is OK on the floor's page, which takes the annotations out of the model.
void OKAfterRemoving(benchmark::State& state, Shape shape, Caches caches) {
  double okSeconds = 0;
  double saveSeconds = 0;
  double cancelSeconds = 0;
  double floorSeconds = 0;
  int removedCount = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements, Source::Document);
      if (!Started(state, scene)) break;
      std::vector<int> removed;
      if (!RemoveEveryTenth(state, scene, removed)) break;
      removedCount = static_cast<int>(removed.size());
      Stopwatch watch(caches);
      const bool taken = scene.Command().OK();
      const double elapsed = watch.Seconds();
      Stopwatch saveWatch;
      const std::string saved = scene.Save();
      const double saving = saveWatch.Seconds();
      if ((!taken || !TakenOut(scene, removed)) && !Fail(state, "OK did not remove the annotations")) break;
      if (saved.find("\"" + scene.IdOf(removed.back()) + "\"") != std::string::npos &&
          !Fail(state, "the saved document still holds a removed annotation"))
        break;
      state.SetIterationTime(elapsed + saving);
      okSeconds += elapsed;
      saveSeconds += saving;
    }
    {
      Scene scene(shape.annotations, shape.elements, Source::Document);
      if (!Started(state, scene)) break;
      std::vector<int> removed;
      if (!RemoveEveryTenth(state, scene, removed)) break;
      Stopwatch watch(caches);
      scene.Command().Cancel();
      cancelSeconds += watch.Seconds();
      scene.ReleaseCommand();
    }
    {
      Scene scene(shape.annotations, shape.elements, Source::Document);
      if (!StartedFloor(state, scene)) break;
      std::vector<int> removed;
      if (!RemoveEveryTenth(state, scene, removed)) break;
      Stopwatch floorWatch(caches);
      const bool taken = scene.Command().OK();
      floorSeconds += floorWatch.Seconds();
      if ((!taken || !TakenOut(scene, removed)) && !Fail(state, "the floor did not remove the annotations"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0 || removedCount <= 0) return;
  // The headline: OK and its save, per gesture. Per removed annotation: OK's own time against its floor.
  ReportPerGesture(state, 1, okSeconds + saveSeconds);
  ReportPerItem(state, "removed", removedCount, okSeconds, floorSeconds);
  state.counters["ok_ms"] = okSeconds * 1e3 / iterations;
  state.counters["save_ms"] = saveSeconds * 1e3 / iterations;
  state.counters["cancel_ms"] = cancelSeconds * 1e3 / iterations;
}

// Every tenth annotation selected, then Remove from the menu: the groups leave the list one by one from
// the bottom up, each from the middle of the list.
void RemoveEveryTenthGroup(benchmark::State& state, Shape shape) {
  double seconds = 0;
  int removedCount = 0;
  int lines = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      lines = scene.Lines();
      std::vector<int> chosen;
      for (int index = 0; index < shape.annotations; index += 10)
        chosen.push_back(scene.AnnotationLine(index));
      removedCount = static_cast<int>(chosen.size());
      qelhost::SelectLines(scene.List(), chosen);
      Stopwatch watch;
      const bool removed = scene.RemoveFromMenu(chosen.front());
      const double elapsed = watch.Seconds();
      if ((!removed ||
           scene.List()->GetLineCount() != scene.Lines() - removedCount * scene.LinesPerAnnotation()) &&
          !Fail(state, "the groups did not leave the list"))
        break;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "line", lines, seconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && removedCount > 0)
    state.counters["ns_per_removed_per_line"] = seconds * 1e9 / (iterations * removedCount * lines);
}

// ---- Renaming in place -------------------------------------------------------------------------------

void Rename(benchmark::State& state, Shape shape) {
  constexpr int kRenames = 50;
  double seconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      QELDlgMultiList* list = scene.List();
      std::vector<int> renamed;
      double iterationSeconds = 0;
      for (int rename = 0; rename < kRenames; ++rename)
        renamed.push_back(rename * shape.annotations / kRenames);
      for (int index : renamed) {
        qelhost::SelectLines(list, {scene.AnnotationLine(index)});
        Stopwatch watch;
        const bool done = qelhost::Activate(list, 2) && qelhost::CommitCellEdit(list, "Renamed");
        iterationSeconds += watch.Seconds();
        if (!done) Fail(state, "the name cell could not be edited");
      }
      if (scene.Model().AttrString(scene.IdOf(renamed.back()), "Name") != "Renamed" &&
          !Fail(state, "the annotation kept its name"))
        break;
      state.SetIterationTime(iterationSeconds);
      seconds += iterationSeconds;

      if (!StartedFloor(state, scene)) break;
      for (int index : renamed) {
        qelhost::SelectLines(scene.List(), {scene.AnnotationLine(index)});
        Stopwatch floorWatch;
        const bool done =
            qelhost::Activate(scene.List(), 2) && qelhost::CommitCellEdit(scene.List(), "Again");
        floorSeconds += floorWatch.Seconds();
        if (!done) Fail(state, "the floor's name cell could not be edited");
      }
      if (scene.Model().AttrString(scene.IdOf(renamed.back()), "Name") != "Again" &&
          !Fail(state, "the floor kept the annotation's name"))
        break;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerGesture(state, kRenames, seconds, floorSeconds);
}

// ---- Activation of many selected annotation lines ----------------------------------------------------

// One edit notification per selected annotation line, each carrying every chosen annotation: the cost
// grows with the square of the selection.
void ActivateManySelected(benchmark::State& state, Shape shape) {
  double seconds = 0;
  for (auto _ : state) {
    {
      Scene scene(shape.annotations, shape.elements);
      if (!Started(state, scene)) break;
      std::vector<int> lines;
      for (int index = 0; index < shape.annotations; ++index) lines.push_back(scene.AnnotationLine(index));
      qelhost::SelectLines(scene.List(), lines);
      Stopwatch watch;
      qelhost::Activate(scene.List(), 1);
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (!CheckBalanced(state)) break;
  }
  ReportPerItem(state, "selected", shape.annotations, seconds);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0)
    state.counters["ns_per_selected_squared"] =
        seconds * 1e9 / (iterations * static_cast<double>(shape.annotations) * shape.annotations);
}

// ---- The floor's calls against the gesture's ---------------------------------------------------------

// A gesture and its floor journalled once each (floor_calls.h): the check fails unless the floor makes
// the very calls of the gesture, every operation the same number of times, reference counting included.
void FloorHostCalls(benchmark::State& state, FloorGesture gesture, int elements) {
  for (auto _ : state) {
    const FloorCalls calls = CompareFloorCalls(gesture, 20, elements);
    if (!CheckBalanced(state)) break;
    state.counters["gesture_calls"] = static_cast<double>(calls.GestureCount());
    state.counters["floor_calls"] = static_cast<double>(calls.FloorCount());
    state.counters["kinds"] = static_cast<double>(calls.gesture.size());
    state.counters["kinds_counted_alike"] = calls.SameKinds();
    if (!calls.error.empty()) {
      Fail(state, calls.error);
      break;
    }
    if (const std::string differences = calls.Differences(); !differences.empty()) {
      Fail(state, "the floor's calls differ from the gesture's (operation gesture/floor): " + differences);
      break;
    }
  }
}

// ---- Registration ------------------------------------------------------------------------------------

using Body = void (*)(benchmark::State&, Shape, Caches);

void Register(const std::string& name, Body body, Shape shape, int iterations, Caches caches) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [body, shape, caches](benchmark::State& state) { body(state, shape, caches); })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// How the host keeps its call records while a gesture runs.
enum class Books { Off, Counted, Journalled };

// Runs `body` with the host's bookkeeping as `books` says, then as it was.
template <Body body, Books books>
void WithBooks(benchmark::State& state, Shape shape, Caches caches) {
  qelhost::SetCallBookkeeping(books != Books::Off);
  if (books == Books::Journalled) qelhost::StartJournal();
  body(state, shape, caches);
  qelhost::StopJournal();
  qelhost::ClearJournal();
  qelhost::SetCallBookkeeping(true);
}

}  // namespace

void RegisterGestureBenchmarks() {
  struct Size {
    int annotations;
    int iterations;
  };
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
       [](benchmark::State& state, Shape shape, Caches) { SelectOne(state, shape); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/top",
       [](benchmark::State& state, Shape shape, Caches) { RemoveOneGroup(state, shape, Where::Top); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/middle",
       [](benchmark::State& state, Shape shape, Caches) { RemoveOneGroup(state, shape, Where::Middle); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveGroup/bottom",
       [](benchmark::State& state, Shape shape, Caches) { RemoveOneGroup(state, shape, Where::Bottom); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveAdjacentGroups",
       [](benchmark::State& state, Shape shape, Caches) { RemoveAdjacentGroups(state, shape); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"RemoveAll", &RemoveAll, {{100, 50}, {1000, 10}, {10000, 2}}, true},
      {"RemoveEveryTenth",
       [](benchmark::State& state, Shape shape, Caches) { RemoveEveryTenthGroup(state, shape); },
       {{100, 50}, {1000, 10}, {10000, 2}},
       false},
      {"OKAfterRemovingATenth", &OKAfterRemoving, {{100, 50}, {1000, 10}, {10000, 4}}, true},
      {"Rename",
       [](benchmark::State& state, Shape shape, Caches) { Rename(state, shape); },
       {{100, 50}, {1000, 10}, {10000, 1}},
       false},
      {"ActivateAllAnnotationLines",
       [](benchmark::State& state, Shape shape, Caches) { ActivateManySelected(state, shape); },
       {{100, 50}, {1000, 10}, {10000, 1}},
       false},
  };
  const auto add = [](const Entry& entry, const std::string& name, Caches caches) {
    for (const Size& size : entry.sizes)
      Register("Gesture/" + name + "/" + std::to_string(size.annotations), entry.body,
               Shape{size.annotations}, size.iterations, caches);
  };
  for (const Entry& entry : entries) add(entry, entry.name, Caches::AsLeft);
  for (const Entry& entry : entries)
    if (entry.alsoCold) add(entry, std::string(entry.name) + "/cold", Caches::Emptied);

  // The main gestures at about 20,000 lines, for 1, 8, 100 and 1,000 elements per annotation.
  constexpr int kLines = 20000;
  struct ByK {
    const char* name;
    Body body;
    int iterations;
  };
  static const ByK byK[] = {
      {"Listing", &Listing, 5},
      {"RemoveGroup/middle",
       [](benchmark::State& state, Shape shape, Caches) { RemoveOneGroup(state, shape, Where::Middle); }, 5},
      {"RemoveAdjacentGroups",
       [](benchmark::State& state, Shape shape, Caches) { RemoveAdjacentGroups(state, shape); }, 5},
      {"RemoveAll", &RemoveAll, 5},
      {"OKAfterRemovingATenth", &OKAfterRemoving, 5},
  };
  for (const ByK& entry : byK)
    for (int elements : {1, 8, 100, 1000})
      Register(std::string("ByK/") + entry.name + "/" + std::to_string(elements), entry.body,
               Shape{std::max(1, kLines / (elements + 1)), elements}, entry.iterations, Caches::AsLeft);

  // The same gestures with the host's call bookkeeping off, on (counting every call, as always) and
  // journalling every call, at 1,000 annotations.
  struct Kept {
    const char* name;
    Body off;
    Body counted;
    Body journalled;
  };
  static const Kept kept[] = {
      {"Listing", &WithBooks<&Listing, Books::Off>, &WithBooks<&Listing, Books::Counted>,
       &WithBooks<&Listing, Books::Journalled>},
      {"SelectAll", &WithBooks<&SelectAll, Books::Off>, &WithBooks<&SelectAll, Books::Counted>,
       &WithBooks<&SelectAll, Books::Journalled>},
      {"RemoveAll", &WithBooks<&RemoveAll, Books::Off>, &WithBooks<&RemoveAll, Books::Counted>,
       &WithBooks<&RemoveAll, Books::Journalled>},
      {"OKAfterRemovingATenth", &WithBooks<&OKAfterRemoving, Books::Off>,
       &WithBooks<&OKAfterRemoving, Books::Counted>, &WithBooks<&OKAfterRemoving, Books::Journalled>},
  };
  for (const Kept& entry : kept) {
    const std::string name = std::string("Bookkeeping/") + entry.name + "/";
    Register(name + "off", entry.off, Shape{1000}, 10, Caches::AsLeft);
    Register(name + "counted", entry.counted, Shape{1000}, 10, Caches::AsLeft);
    Register(name + "journalled", entry.journalled, Shape{1000}, 5, Caches::AsLeft);
  }

  // Every floor makes the host calls its gesture makes.
  for (FloorGesture gesture : FloorGestures())
    for (int elements : {1, 8, 100})
      benchmark::RegisterBenchmark(
          ("Check/HostCalls/" + std::string(NameOf(gesture)) + "/" + std::to_string(elements)).c_str(),
          [gesture, elements](benchmark::State& state) { FloorHostCalls(state, gesture, elements); })
          ->Iterations(1);
}

}  // namespace bench
