// What the model's objects cost once stated, in bytes of heap each (the model's index, registry and
// builders included), shaped as a generated document states them: a geometry of one kind in a part, a
// third of them with an alias; an element with its one geometric reference; an annotation with its name,
// version and a list-valued TTRS of one aggregate (and, for a few kinds, an integer attribute); the
// aggregate of eight elements. Also the whole model of a generated document per listed line. Only the
// building is timed; the bytes are counted by the benchmark program's allocator.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_scene.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "qelhost/Model.h"

namespace bench {
namespace {

constexpr int kElements = 8;  // per annotation, as the generated documents have them

std::string Tag(int i) {
  return "a" + std::to_string(i);
}
std::string ElementId(int i, int k) {
  return Tag(i) + ".e" + std::to_string(k);
}

void Geometries(qelhost::Model& model, int annotations) {
  const auto& kinds = qelhost::model::GeometryKindNames();
  std::size_t counter = 0;
  for (int i = 1; i <= annotations; ++i) {
    for (int k = 1; k <= kElements; ++k, ++counter) {
      auto& geometry = model.Geometry(ElementId(i, k) + ".geo");
      geometry.Kinds({kinds[counter % kinds.size()]}).In(counter % 2 == 0 ? "HousingBody" : "ShaftBody");
      if (counter % 3 == 0) geometry.Alias("Face " + std::to_string(counter + 1));
    }
  }
}

void Elements(qelhost::Model& model, int annotations) {
  std::size_t counter = 0;
  for (int i = 1; i <= annotations; ++i) {
    for (int k = 1; k <= kElements; ++k, ++counter) {
      const std::string id = ElementId(i, k);
      model.Element(id).Joint(static_cast<int>(1 + counter % 6)).Refs({id + ".geo"});
    }
  }
}

void Aggregates(qelhost::Model& model, int annotations) {
  std::vector<std::string> children(kElements);
  for (int i = 1; i <= annotations; ++i) {
    for (int k = 1; k <= kElements; ++k) children[static_cast<std::size_t>(k - 1)] = ElementId(i, k);
    model.Aggregate(Tag(i) + ".agg").Joint(1 + i % 6).Children(children);
  }
}

void Annotations(qelhost::Model& model, int annotations) {
  const auto& kinds = qelhost::model::AnnotationKinds();
  model.Connection("C1").Products({"Housing", "Shaft"});
  for (int i = 1; i <= annotations; ++i) {
    const std::string& kind = kinds[static_cast<std::size_t>(i - 1) % kinds.size()];
    auto& annotation = model.Annotation(Tag(i), kind).Name("TPS " + std::to_string(i));
    if (kind == "MCXTPSDimension") annotation.Int("DimensionType", 1 + i % 6);
    if (kind == "MCXTPSToleranceWithDRF" || kind == "MCXTPSToleranceWithoutDRF")
      annotation.Int("ToleranceType", i % 21);
    annotation.Version(QELTTRSCurrentVersion).List("TTRS", {Tag(i) + ".agg"});
  }
}

enum class Kind { Geometry, Element, Aggregate, Annotation };

// The bytes of the objects of `kind` alone: the model is stated in its order, each kind measured as it is
// added.
void ObjectBytes(benchmark::State& state, Kind kind) {
  const int annotations = static_cast<int>(state.range(0));
  double bytes = 0;
  for (auto _ : state) {
    {
      qelhost::Model model;
      model.Reserve(static_cast<std::size_t>(annotations) * (2 * kElements + 2) + 16);
      model.Part("HousingBody");
      model.Part("ShaftBody");
      std::int64_t before = LiveBytes();
      Stopwatch watch;
      Geometries(model, annotations);
      double seconds = watch.Seconds();
      std::int64_t kept = LiveBytes() - before;
      if (kind != Kind::Geometry) {
        before = LiveBytes();
        watch = Stopwatch();
        Elements(model, annotations);
        seconds = watch.Seconds();
        kept = LiveBytes() - before;
      }
      if (kind == Kind::Aggregate || kind == Kind::Annotation) {
        before = LiveBytes();
        watch = Stopwatch();
        Aggregates(model, annotations);
        seconds = watch.Seconds();
        kept = LiveBytes() - before;
      }
      if (kind == Kind::Annotation) {
        before = LiveBytes();
        watch = Stopwatch();
        Annotations(model, annotations);
        seconds = watch.Seconds();
        kept = LiveBytes() - before;
      }
      state.SetIterationTime(seconds);
      bytes += static_cast<double>(kept);
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0) return;
  const double objects =
      static_cast<double>(annotations) * (kind == Kind::Geometry || kind == Kind::Element ? kElements : 1);
  state.counters["bytes_each"] = bytes / (iterations * objects);
}

// The model of a generated document, per listed line (9 an annotation, as the page lists them).
void ModelBytes(benchmark::State& state) {
  const int annotations = static_cast<int>(state.range(0));
  const qelapp::Document document = qelapp::GenerateDocument(annotations, kElements);
  double bytes = 0;
  for (auto _ : state) {
    {
      const std::int64_t before = LiveBytes();
      qelhost::Model model;
      Stopwatch watch;
      qelapp::BuildModel(document, model);
      state.SetIterationTime(watch.Seconds());
      bytes += static_cast<double>(LiveBytes() - before);
    }
    if (!CheckBalanced(state)) break;
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations <= 0) return;
  state.counters["bytes_per_annotation"] = bytes / (iterations * annotations);
  state.counters["bytes_per_line"] = bytes / (iterations * annotations * (1 + kElements));
}

}  // namespace

void RegisterModelBenchmarks() {
  const std::pair<const char*, Kind> kinds[] = {{"Geometry", Kind::Geometry},
                                                {"ElementWithReference", Kind::Element},
                                                {"Aggregate", Kind::Aggregate},
                                                {"Annotation", Kind::Annotation}};
  for (const auto& [name, kind] : kinds) {
    benchmark::RegisterBenchmark((std::string("Model/Bytes/") + name).c_str(),
                                 [kind = kind](benchmark::State& state) { ObjectBytes(state, kind); })
        ->Arg(100000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Model/Bytes/Document", ModelBytes)
      ->Arg(10000)
      ->Arg(100000)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
