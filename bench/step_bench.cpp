// The import of NIST CTC-02 beside OpenCASCADE's own read and transfer of the same file (the floor), in the
// same run; the tessellation and glTF file timed apart.
#include <benchmark/benchmark.h>

#include <string>

#include "qelstep/Step.h"

namespace {

std::string Ctc02() {
  return std::string(QEL_BENCH_SOURCE_DIR) + "/tests/data/nist/nist_ctc_02_asme1_ap242.stp";
}

// The floor: STEPCAFControl_Reader's ReadFile and Transfer with GD&T on.
void BM_StepFloorOpenCascadeRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qelstep::ReadWithOpenCascade(Ctc02()));
}
BENCHMARK(BM_StepFloorOpenCascadeRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The import without meshes: the same read, the PMI items, the document.
void BM_StepImport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qelstep::Import(Ctc02(), {}).document.size());
}
BENCHMARK(BM_StepImport)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The tessellation and the glTF file alone, as the import measures them.
void BM_StepMesh(benchmark::State& state) {
  qelstep::ImportOptions options;
  options.meshFile = "ctc02.glb";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const qelstep::ImportResult result = qelstep::Import(Ctc02(), options);
    state.SetIterationTime(result.meshSeconds);
    bytes = result.mesh.size();
  }
  state.counters["glb_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StepMesh)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace
