// Classifying boxes of a page with the musical-symbols net, on one core.
#include "recog/nets/Duzirir.h"
#include "recog/nets/NetCatalog.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

struct Box {
  int x, y, w, h;
};

// A page of ink blobs and 10,000 boxes of the sizes symbol candidates have (8 to 80 pixels).
struct Fixture {
  duzirir::ImagePtr page{new duzirir::Image(2480, 3508, 255)};
  std::vector<Box> boxes;
  Fixture() {
    std::mt19937 rng(1);
    for (int i = 0; i < 40000; ++i) {
      const int x = rng() % 2470, y = rng() % 3498, r = 1 + rng() % 6;
      for (int yy = y; yy < y + r; ++yy)
        for (int xx = x; xx < x + r; ++xx) page->At(xx, yy) = 0;
    }
    for (int i = 0; i < 10000; ++i) {
      const int w = 8 + rng() % 73, h = 8 + rng() % 73;
      boxes.push_back({static_cast<int>(rng() % (2480 - w)), static_cast<int>(rng() % (3508 - h)), w, h});
    }
  }
};

// The built-in table when the build has one; otherwise a table of the same shape (the speed
// does not depend on the weight values).
class BenchNet : public duzirir::MusicalSymbolsNet {
 public:
  BenchNet() {
    if (MusicalSymbolsNet::GetWeights()) return;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    table_ = {6, 13, 13, 5, 5, 1, 29, 29, 0};
    for (int i = 0; i < 156; ++i) table_.push_back(d(rng));
    for (float v : {50, 5, 5, 5, 5, 6, 13, 13, 0}) table_.push_back(v);
    for (int i = 0; i < 7550; ++i) table_.push_back(d(rng));
    for (float v : {100, 1250, 0}) table_.push_back(v);
    for (int i = 0; i < 125100; ++i) table_.push_back(d(rng));
    for (float v : {70, 100, 0}) table_.push_back(v);
    for (int i = 0; i < 7070; ++i) table_.push_back(d(rng));
  }
  int GetWeightCount() const override {
    return table_.empty() ? MusicalSymbolsNet::GetWeightCount() : static_cast<int>(table_.size());
  }
  const float* GetWeights() const override { return table_.empty() ? MusicalSymbolsNet::GetWeights() : table_.data(); }

 private:
  std::vector<float> table_;
};

void BM_ClassifyMusicalSymbols(benchmark::State& state) {
  static Fixture f;
  BenchNet net;
  net.Load();
  duzirir::SymbolData r;
  for (auto _ : state) {
    for (const Box& b : f.boxes) {
      net.ClassifyBest(*f.page, b.x, b.y, b.w, b.h, r);
      benchmark::DoNotOptimize(r.label);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(f.boxes.size()));
  state.counters["boxes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * f.boxes.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassifyMusicalSymbols)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parsing one table of the musical-symbols net's size (the work done once per process).
void BM_ParseTable(benchmark::State& state) {
  BenchNet net;
  for (auto _ : state) {
    auto parsed = duzirir::ParseWeightTable(net.GetWeights(), net.GetWeightCount());
    benchmark::DoNotOptimize(parsed.get());
  }
}
BENCHMARK(BM_ParseTable)->Unit(benchmark::kMillisecond);

// Loading the nets of one engine, as each page recognition does.
void BM_LoadNets(benchmark::State& state) {
  for (auto _ : state) {
    duzirir::Duzirir engine;
    engine.LoadNets();
    benchmark::DoNotOptimize(&engine);
  }
}
BENCHMARK(BM_LoadNets)->Unit(benchmark::kMillisecond);

}  // namespace
