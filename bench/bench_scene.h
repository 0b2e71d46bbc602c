// What the benchmarks share beside the scene and the floors: the process's preparation and balance, cold
// caches, the stopwatch and the counters reported.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "floors.h"
#include "scene.h"

namespace bench {

// Points the host at this build's module and resources (unless the caller chose others), loads the
// module, warms the host's call records up and takes the number of objects alive afterwards as the
// balance every benchmark must return to. False, with a message, when the module cannot be loaded.
bool PrepareProcess(std::string* error);
std::size_t BaselineLiveObjects();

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

}  // namespace bench
