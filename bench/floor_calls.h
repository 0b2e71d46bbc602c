// The check that a floor makes the host calls of its gesture: both journalled once, every call counted by
// operation, reference counting included.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// The gestures that have a floor, as the benchmarks time them.
enum class FloorGesture {
  Listing,
  SelectAll,
  SelectOne,
  RemoveGroup,
  RemoveAdjacentGroups,
  RemoveAll,
  OK,
  Rename
};
const char* NameOf(FloorGesture gesture);
std::vector<FloorGesture> FloorGestures();

// How many calls of each host operation a gesture and its floor made.
struct FloorCalls {
  std::map<std::string, int> gesture;
  std::map<std::string, int> floor;
  std::string error;  // the gesture or the floor could not be carried out

  long GestureCount() const;
  long FloorCount() const;
  // Each operation made a different number of times, "operation gesture/floor", one a line; "" when the
  // floor makes the very calls of the gesture.
  std::string Differences() const;
  // Operations the gesture and the floor make the same number of times.
  int SameKinds() const;
};

class Scene;

// The lines a gesture starts from (selected before it, or chosen by it), on `scene`.
std::vector<int> GestureSelection(FloorGesture gesture, const Scene& scene);
// What is done before the gesture on a started scene (lines selected, annotations removed before OK).
bool PrepareGesture(FloorGesture gesture, Scene& scene);
// The gesture as the benchmarks time it, on the module's page or on the floor's (Listing starts the
// command itself).
bool CarryOut(FloorGesture gesture, Scene& scene, bool floor, std::string* error);

// The gesture, once through the module and once as its floor, on a connection of `annotations`
// annotations with `elements` elements each, with the journal on around the parts the benchmark times.
FloorCalls CompareFloorCalls(FloorGesture gesture, int annotations, int elements);

}  // namespace bench
