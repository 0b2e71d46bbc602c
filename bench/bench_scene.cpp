// The process's preparation, cold caches and the counters the benchmarks report.
#include "bench_scene.h"

#include <cstdlib>

#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace bench {
namespace {

std::size_t baselineLiveObjects = 0;

}  // namespace

// ---- Process -----------------------------------------------------------------------------------------

bool PrepareProcess(std::string* error) {
  ::setenv("QEL_MODULE_PATH", QEL_BENCH_MODULE_DIR, 0);
  ::setenv("QEL_RESOURCE_PATH", QEL_BENCH_RESOURCE_DIR, 0);
  if (!qelhost::LoadModule("QELDfcMCXCmd", error)) return false;
  {
    // The first run of the command makes the metaclasses, catalogs and states that live on.
    Scene scene(2);
    // The Scene is destroyed at the end of this block, so its model and command are gone before
    // the baseline is counted.
    if (!scene.Start(error)) return false;
  }
  qelhost::EndTransaction();
  // The record of fallible calls grows to its cap once; later runs reuse its storage.
  for (int call = 0; call < (1 << 20) + 1; ++call) qelhost::HostCall("Bench::WarmUp");
  qelhost::ResetTestState();
  // Counted last, after the transaction has ended and the test state is reset: objects still alive
  // now are taken as permanent.
  baselineLiveObjects = qelhost::LiveObjectCount();
  return true;
}

std::size_t BaselineLiveObjects() {
  return baselineLiveObjects;
}

void EmptyCaches() {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  constexpr std::size_t kLine = 64;
  // Taken from malloc, not operator new, so that the live-byte counts of the benchmarks do not see it.
  static auto* buffer = static_cast<unsigned char*>(std::malloc(kBytes));
  // The buffer is allocated on the first call and kept. One write per 64-byte line over 64 MiB
  // makes 1,048,576 writes, which push older data out of caches smaller than the buffer. If malloc
  // failed, the pointer stays null and later calls do nothing either.
  if (!buffer) return;
  for (std::size_t offset = 0; offset < kBytes; offset += kLine) ++buffer[offset];
  benchmark::DoNotOptimize(buffer);
  benchmark::ClobberMemory();
}

// ---- Reporting ---------------------------------------------------------------------------------------

void ReportPerItem(benchmark::State& state, const char* unit, double items, double seconds,
                   double floorSeconds) {
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0 || items <= 0) return;
  const std::string name(unit);
  state.counters[name + "s"] = items;
  // `seconds` covers the whole run, not one iteration: 2 s for 10 iterations of 1000 items is
  // 200,000 ns per item. With a floor of 0.5 s, vs_floor is 4.
  state.counters["ns_per_" + name] = seconds * 1e9 / (iterations * items);
  if (floorSeconds > 0) {
    state.counters["floor_ns_per_" + name] = floorSeconds * 1e9 / (iterations * items);
    state.counters["vs_floor"] = seconds / floorSeconds;
  }
}

void ReportPerGesture(benchmark::State& state, double gestures, double seconds, double floorSeconds) {
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0 || gestures <= 0) return;
  // By the same rule, 0.3 s for 100 iterations of 3 gestures is 1000 microseconds per gesture.
  state.counters["us_per_gesture"] = seconds * 1e6 / (iterations * gestures);
  if (floorSeconds > 0) {
    state.counters["floor_us_per_gesture"] = floorSeconds * 1e6 / (iterations * gestures);
    state.counters["vs_floor"] = seconds / floorSeconds;
  }
}

bool CheckBalanced(benchmark::State& state) {
  // An iteration run with the journal on leaves its entries: the next starts without them.
  qelhost::ClearJournal();
  // The same step preceded the baseline count, so the two numbers are taken in the same state.
  qelhost::EndTransaction();
  const std::size_t alive = qelhost::LiveObjectCount();
  const std::size_t overReleases = qelhost::OverReleases().size();
  if (alive == BaselineLiveObjects() && overReleases == 0) return true;
  const std::string message = "reference accounting unbalanced: " + std::to_string(alive) +
                              " objects alive (expected " + std::to_string(BaselineLiveObjects()) + "), " +
                              std::to_string(overReleases) + " over-release(s)";
  // SkipWithError marks the benchmark as failed but does not leave it; the false result tells the
  // caller to stop.
  state.SkipWithError(message.c_str());
  return false;
}

}  // namespace bench
