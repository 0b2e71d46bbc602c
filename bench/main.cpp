// The benchmark program: prepares the host and the module, then runs Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_scene.h"

namespace bench {
// Each is defined in its own source file; benchmarks declared with the BENCHMARK macro register
// themselves and need no entry here.
void RegisterGestureBenchmarks();
void RegisterHostStructureBenchmarks();
void RegisterDocumentBenchmarks();
void RegisterModelBenchmarks();
}  // namespace bench

int main(int argc, char** argv) {
  std::string error;
  if (!bench::PrepareProcess(&error)) {
    std::fprintf(stderr, "qel_bench: %s\n", error.c_str());
    return 1;
  }
  // Registration must come before RunSpecifiedBenchmarks, which runs only what is registered by
  // then.
  bench::RegisterGestureBenchmarks();
  bench::RegisterHostStructureBenchmarks();
  bench::RegisterDocumentBenchmarks();
  bench::RegisterModelBenchmarks();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so anything left after the program name
  // ends the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
