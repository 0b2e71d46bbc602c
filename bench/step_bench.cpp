// The STEP path on each NIST AP242 model, each beside OpenCASCADE's own work on the same file in the same
// iteration: the import without meshes beside OpenCASCADE's read and transfer (goal: at most 1.3 times
// it), the tessellation and glTF file alone, and the export (two annotations removed, one renamed) beside
// OpenCASCADE's read, transfer and write of the model (goal: at most 1.5 times it). Each reports its time,
// the floor's (`floor_ms`) and their ratio (`vs_floor`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "qelstep/Step.h"

namespace {

const char* const kModels[] = {"nist_ctc_01_asme1_ap242.stp", "nist_ctc_02_asme1_ap242.stp",
                               "nist_ftc_06_asme1_ap242-e1.stp", "nist_ftc_08_asme1_ap242-e1.stp",
                               "nist_ftc_10_asme1_ap242-e2.stp"};

std::string Model(const benchmark::State& state) {
  return std::string(QEL_BENCH_SOURCE_DIR) + "/tests/data/nist/" + kModels[state.range(0)];
}

template <typename Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, double seconds, double floorSeconds) {
  state.SetLabel(kModels[state.range(0)]);
  state.counters["floor_ms"] =
      benchmark::Counter(1000 * floorSeconds / static_cast<double>(state.iterations()));
  state.counters["vs_floor"] = seconds / floorSeconds;
}

// The import without meshes: the read, the PMI items, the document.
void BM_StepImport(benchmark::State& state) {
  const std::string model = Model(state);
  double seconds = 0, floor = 0;
  for (auto _ : state) {
    floor += Seconds([&] { benchmark::DoNotOptimize(qelstep::ReadWithOpenCascade(model)); });
    const double own = Seconds([&] { benchmark::DoNotOptimize(qelstep::Import(model, {}).document.size()); });
    state.SetIterationTime(own);
    seconds += own;
  }
  Report(state, seconds, floor);
}
BENCHMARK(BM_StepImport)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The tessellation and the glTF file alone, as the import measures them.
void BM_StepMesh(benchmark::State& state) {
  const std::string model = Model(state);
  qelstep::ImportOptions options;
  options.meshFile = "model.glb";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const qelstep::ImportResult result = qelstep::Import(model, options);
    state.SetIterationTime(result.meshSeconds);
    bytes = result.mesh.size();
  }
  state.SetLabel(kModels[state.range(0)]);
  state.counters["glb_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StepMesh)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The export of the document less its first dimension and first tolerance, its last tolerance renamed.
void BM_StepExport(benchmark::State& state) {
  const std::string model = Model(state);
  qelstep::Json document = qelstep::Import(model, {}).document;
  auto& annotations = document["connections"][0]["annotations"];
  std::size_t last = 0;
  for (std::size_t i = 0; i < annotations.size(); ++i)
    if (annotations[i]["origin"].get<std::string>().starts_with("tolerance")) last = i;
  annotations[last]["name"] = "Renamed ⌖ x'); é";
  for (const char* kind : {"dimension", "tolerance"})
    for (std::size_t i = 0; i < annotations.size(); ++i)
      if (annotations[i]["origin"].get<std::string>().starts_with(kind)) {
        annotations.erase(i);
        break;
      }
  double seconds = 0, floor = 0;
  std::size_t bytes = 0, floorBytes = 0;
  for (auto _ : state) {
    floor += Seconds([&] { floorBytes = qelstep::ReadAndWriteWithOpenCascade(model); });
    const double own = Seconds([&] { bytes = qelstep::Export(document, model).step.size(); });
    state.SetIterationTime(own);
    seconds += own;
  }
  Report(state, seconds, floor);
  state.counters["step_bytes"] = static_cast<double>(bytes);
  state.counters["floor_bytes"] = static_cast<double>(floorBytes);
}
BENCHMARK(BM_StepExport)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
