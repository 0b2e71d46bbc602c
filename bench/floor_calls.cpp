// Each gesture with a floor, journalled through the module and as its floor, the same way the benchmarks
// time them.
#include "floor_calls.h"

#include <algorithm>
#include <functional>

#include "QELAnnotation.h"
#include "floor_page.h"
#include "floors.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"
#include "scene.h"

namespace bench {
namespace {

// Runs `part` with an empty journal and counts its entries by operation. What `part` returned goes
// into `done`, so the calls of a failed part are still counted. The journal is cleared again at
// the end, so that its entries do not outlive the count.
std::map<std::string, int> Journalled(const std::function<bool()>& part, bool& done) {
  qelhost::ClearJournal();
  qelhost::StartJournal();
  done = part();
  qelhost::StopJournal();
  std::map<std::string, int> calls;
  for (const qelhost::JournalEntry& entry : qelhost::Journal()) ++calls[entry.operation];
  qelhost::ClearJournal();
  return calls;
}

// For 3 lines the result is {0, 1, 2}; for 0 lines it is empty.
std::vector<int> AllLines(int lines) {
  std::vector<int> all(static_cast<std::size_t>(lines));
  for (int line = 0; line < lines; ++line) all[static_cast<std::size_t>(line)] = line;
  return all;
}

}  // namespace

// OK bears the longer name because PrepareGesture removes every tenth annotation before it. The
// `?` after the switch is reached only by a value outside the enumeration.
const char* NameOf(FloorGesture gesture) {
  switch (gesture) {
    case FloorGesture::Listing:
      return "Listing";
    case FloorGesture::SelectAll:
      return "SelectAll";
    case FloorGesture::SelectOne:
      return "SelectOne";
    case FloorGesture::RemoveGroup:
      return "RemoveGroup";
    case FloorGesture::RemoveAdjacentGroups:
      return "RemoveAdjacentGroups";
    case FloorGesture::RemoveAll:
      return "RemoveAll";
    case FloorGesture::OK:
      return "OKAfterRemovingATenth";
    case FloorGesture::Rename:
      return "Rename";
  }
  return "?";
}

// Kept by hand in the order of the enumeration: a gesture added there is not visited by callers of
// this list until it is added here too.
std::vector<FloorGesture> FloorGestures() {
  return {FloorGesture::Listing,
          FloorGesture::SelectAll,
          FloorGesture::SelectOne,
          FloorGesture::RemoveGroup,
          FloorGesture::RemoveAdjacentGroups,
          FloorGesture::RemoveAll,
          FloorGesture::OK,
          FloorGesture::Rename};
}

// Counts calls, not kinds: 3 calls of one operation and 2 of another give 5.
long FloorCalls::GestureCount() const {
  long count = 0;
  for (const auto& [operation, calls] : gesture) count += calls;
  return count;
}

long FloorCalls::FloorCount() const {
  long count = 0;
  for (const auto& [operation, calls] : floor) count += calls;
  return count;
}

// An operation found on one side only keeps a zero on the other. With A 3 and B 1 in the gesture
// and A 3 and C 2 in the floor, the text has the lines `B 1/0` and `C 0/2`, in the map's
// alphabetical order.
std::string FloorCalls::Differences() const {
  std::map<std::string, std::pair<int, int>> both;
  for (const auto& [operation, calls] : gesture) both[operation].first = calls;
  for (const auto& [operation, calls] : floor) both[operation].second = calls;
  std::string text;
  for (const auto& [operation, calls] : both)
    if (calls.first != calls.second)
      text += operation + " " + std::to_string(calls.first) + "/" + std::to_string(calls.second) + "\n";
  return text;
}

// An operation missing from one side does not count: in the example of Differences only A matches,
// so the result is 1.
int FloorCalls::SameKinds() const {
  int same = 0;
  for (const auto& [operation, calls] : gesture) {
    const auto found = floor.find(operation);
    if (found != floor.end() && found->second == calls) ++same;
  }
  return same;
}

namespace {

// The lines every tenth annotation starts, from the first.
std::vector<int> EveryTenthAnnotationLine(const Scene& scene) {
  std::vector<int> lines;
  // 25 annotations give the lines of annotations 0, 10 and 20; fewer than ten still give the first
  // one.
  for (int index = 0; index < scene.Annotations(); index += 10) lines.push_back(scene.AnnotationLine(index));
  return lines;
}

}  // namespace

std::vector<int> GestureSelection(FloorGesture gesture, const Scene& scene) {
  // Integer division: 1,000 annotations give number 500, and a single one gives number 0.
  const int middle = scene.Annotations() / 2;
  switch (gesture) {
    case FloorGesture::SelectAll:
    case FloorGesture::RemoveAll:
      return AllLines(scene.Lines());
    case FloorGesture::RemoveAdjacentGroups: {
      // Ten neighbouring groups around the middle, or all of them when there are fewer. With 100
      // annotations the first is number (100 - 10) / 2 = 45 and the last 54; at 9 lines a group
      // that makes 90 consecutive lines.
      const int groups = std::min(10, scene.Annotations());
      const int first = scene.AnnotationLine((scene.Annotations() - groups) / 2);
      std::vector<int> lines;
      for (int line = first; line < first + groups * scene.LinesPerAnnotation(); ++line)
        lines.push_back(line);
      return lines;
    }
    case FloorGesture::OK:
      return EveryTenthAnnotationLine(scene);
    case FloorGesture::Rename:
      return {scene.AnnotationLine(middle)};
    case FloorGesture::SelectOne:
    case FloorGesture::Listing:
    case FloorGesture::RemoveGroup:
      return {0};
  }
  return {};
}

bool PrepareGesture(FloorGesture gesture, Scene& scene) {
  // Listing is the start of the command itself, so nothing is there to select beforehand.
  if (gesture == FloorGesture::Listing) return true;
  const std::vector<int> lines = GestureSelection(gesture, scene);
  if (gesture == FloorGesture::RemoveGroup) return true;
  if (!qelhost::SelectLines(scene.List(), lines)) return false;
  // Leaves removals waiting for OK to carry out. The first selected line takes the menu, so the
  // scene needs at least one annotation.
  if (gesture == FloorGesture::OK) return scene.RemoveFromMenu(lines.front());
  return true;
}

// Returns whether the gesture succeeded; `error` is filled only by Listing, through the start of
// the command.
bool CarryOut(FloorGesture gesture, Scene& scene, bool floor, std::string* error) {
  const int middle = scene.Annotations() / 2;
  switch (gesture) {
    case FloorGesture::Listing:
      return floor ? scene.StartFloor(error) : scene.Start(error);
    case FloorGesture::SelectAll:
      return static_cast<bool>(qelhost::SelectLines(scene.List(), GestureSelection(gesture, scene)));
    case FloorGesture::SelectOne:
      // First an annotation's line, then the line below it, which belongs to an element when the
      // annotation has any, so both ways of answering a selection are run. A failed first
      // selection skips the second.
      return qelhost::SelectLines(scene.List(), {scene.AnnotationLine(middle)}) &&
             qelhost::SelectLines(scene.List(), {scene.AnnotationLine(middle) + 1});
    case FloorGesture::RemoveGroup:
      return scene.RemoveFromMenu(scene.AnnotationLine(middle));
    case FloorGesture::RemoveAdjacentGroups:
    case FloorGesture::RemoveAll:
      // The menu opens on a line that PrepareGesture has already selected, so the removal applies
      // to the whole selection and adds no line to it.
      return scene.RemoveFromMenu(GestureSelection(gesture, scene).front());
    case FloorGesture::OK:
      return scene.Command().OK();
    case FloorGesture::Rename:
      return qelhost::Activate(scene.List(), 2) &&
             qelhost::CommitCellEdit(scene.List(), floor ? "Again" : "Renamed");
  }
  return false;
}

FloorCalls CompareFloorCalls(FloorGesture gesture, int annotations, int elements) {
  FloorCalls calls;
  // Only OK works on a scene made from a document; the other gestures use the builder's.
  const Source source = gesture == FloorGesture::OK ? Source::Document : Source::Builder;
  {
    // What the first run of a gesture in the process looks up once (metaclasses, catalogs, the floor's
    // registration) is looked up before the journal.
    for (bool floor : {false, true}) {
      // 20 annotations are enough for each selection: ten adjacent groups from number 5 to 14, and
      // numbers 0 and 10 for OK.
      Scene warm(20, elements, source);
      std::string error;
      if (!(floor ? warm.StartFloor(&error) : warm.Start(&error)) || !PrepareGesture(gesture, warm) ||
          !CarryOut(gesture, warm, floor, &error))
        calls.error = std::string("the warm-up failed") + (floor ? " on the floor: " : ": ") + error;
    }
  }
  // Carries out the deletions that the warm-up scenes put off to the end of the transaction, so
  // that they do not fall into the first journal.
  qelhost::EndTransaction();
  for (bool floor : {false, true}) {
    Scene scene(annotations, elements, source);
    std::string error;
    bool done = false;
    // For Listing the scene stays unstarted here, because CarryOut starts it with the journal on.
    if (gesture != FloorGesture::Listing) {
      if (!(floor ? scene.StartFloor(&error) : scene.Start(&error)) || !PrepareGesture(gesture, scene)) {
        calls.error = "the scene could not be prepared: " + error;
        return calls;
      }
    }
    (floor ? calls.floor : calls.gesture) =
        Journalled([&] { return CarryOut(gesture, scene, floor, &error); }, done);
    // An earlier message, such as one from the warm-up, is kept, since it names the first thing
    // that failed.
    if (!done && calls.error.empty())
      calls.error = std::string(floor ? "the floor" : "the gesture") + " failed: " + error;
  }
  qelhost::EndTransaction();
  return calls;
}

}  // namespace bench
