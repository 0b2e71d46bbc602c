// The server's time per gesture — request to the new page state, over HTTP on the loopback — beside the
// same gesture carried out by a session as `qelhost replay` carries it out (the floor), at 100, 1,000 and
// 10,000 annotations (8 elements each: 9 lines an annotation).
//
//   build/bench/bin/serve_bench [--benchmark_filter=Serve]
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>

#include "document/Document.h"
#include "document/Generator.h"
#include "serve/Server.h"
#include "session/Journal.h"
#include "session/Session.h"

namespace {

std::map<int, std::string>& Documents() {
  static std::map<int, std::string> paths;
  return paths;
}

std::string DocumentOf(int annotations) {
  auto& path = Documents()[annotations];
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            ("qel-serve-bench-" + std::to_string(::getpid()) + "-" + std::to_string(annotations) + ".json"))
               .string();
    std::ofstream(path, std::ios::binary) << qelapp::Serialize(qelapp::GenerateDocument(annotations, 8));
  }
  return path;
}

// Two annotation lines far apart: selecting one then the other changes the selection and the highlight
// each time, as a person clicking through the list does.
std::pair<int, int> TwoLines(int annotations) {
  return {0, (annotations / 2) * 9};
}

void Replay(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  std::ostringstream transcript;
  qelapp::SessionOptions options;
  options.view = qelapp::PageView::Changes;
  qelapp::Session session(qelapp::LoadDocument(DocumentOf(annotations)), options, transcript);
  session.Start();
  const auto [first, second] = TwoLines(annotations);
  const qelapp::Gesture a = *qelapp::ParseGesture("select " + std::to_string(first));
  const qelapp::Gesture b = *qelapp::ParseGesture("select " + std::to_string(second));
  bool flip = false;
  for (auto _ : state) {
    session.Execute(flip ? b : a);
    flip = !flip;
    transcript.str("");
  }
}

// A server on the generated document, running in a thread of its own, and a client of it.
struct Served {
  explicit Served(int annotations)
      : server(qelapp::LoadDocument(DocumentOf(annotations)), {}, {}, log),
        running((server.Start(), std::async(std::launch::async, [this] { server.Run(); }))),
        client("127.0.0.1", server.Port()),
        token{{"X-QEL-Token", server.Token()}} {}
  ~Served() {
    server.Stop();
    running.get();
  }
  std::ostringstream log;
  qelapp::PageServer server;
  std::future<void> running;
  httplib::Client client;
  httplib::Headers token;
};

void Serve(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  Served served(annotations);
  httplib::Client& client = served.client;
  const httplib::Headers& token = served.token;
  std::ostringstream& log = served.log;
  const auto [first, second] = TwoLines(annotations);
  const std::string a = "{\"gesture\": \"select " + std::to_string(first) + "\"}";
  const std::string b = "{\"gesture\": \"select " + std::to_string(second) + "\"}";
  bool flip = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const httplib::Result result = client.Post("/api/gesture", token, flip ? b : a, "application/json");
    if (!result || result->status != 200) {
      state.SkipWithError("the gesture was refused");
      break;
    }
    bytes = result->body.size();
    flip = !flip;
    log.str("");
  }
  state.counters["state_bytes"] = static_cast<double>(bytes);
}

// The lines a page shows after a scroll: 60 of them from the middle of the list.
void ServeLines(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  Served served(annotations);
  const std::string path = "/api/lines?from=" + std::to_string(annotations * 9 / 2) + "&count=60";
  for (auto _ : state) {
    const httplib::Result result = served.client.Get(path.c_str(), served.token);
    if (!result || result->status != 200) {
      state.SkipWithError("the lines were refused");
      break;
    }
  }
}

}  // namespace

BENCHMARK(Replay)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The server's work is done on other threads than the one that times it: wall-clock time.
BENCHMARK(Serve)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ServeLines)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The module and its texts from this build unless the environment says otherwise.
  ::setenv("QEL_MODULE_PATH", QEL_BENCH_MODULE_DIR, 0);
  ::setenv("QEL_RESOURCE_PATH", QEL_BENCH_RESOURCE_DIR, 0);
  ::unsetenv("TPSMCXEditionPanelGenerate");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [annotations, path] : Documents()) std::filesystem::remove(path);
  return 0;
}
