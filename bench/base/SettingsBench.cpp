// Throughput of the settings getters that recognition and drawing code call in inner loops.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/PropertiesOwner.h"

namespace {

// A store shaped like the application's: a few hundred items in each set. The profile is a
// private temporary file so the benchmark never touches the user's settings.
IPropertiesOwner& Store() {
  static IPropertiesOwner* owner = [] {
    char dir[] = "/tmp/cantorelle-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("CANTORELLE_PROFILE", (std::string(dir) + "/Cantorelle.ini").c_str(), 1);
    auto* o = new IPropertiesOwner;
    o->CreatePreferenceSet(false);
    o->BeginPage(1);
    o->BeginGroup(2, 0, 0, 1, 1);
    for (UINT id = 1; id < 400; ++id) o->AddInt(id * 3, false, static_cast<int>(id));
    o->AddString(5000, false, "Liberation Serif", false);
    o->CreateInternalSet(false);
    for (UINT id = 1; id < 400; ++id) o->AddInt(id * 3, false, static_cast<int>(id));
    std::filesystem::remove_all(dir);
    return o;
  }();
  return *owner;
}

void BM_GetPrefInt(benchmark::State& state) {
  IPropertiesOwner& o = Store();
  for (auto _ : state) benchmark::DoNotOptimize(o.GetPrefInt(600));
}
BENCHMARK(BM_GetPrefInt)->ThreadRange(1, 4);

void BM_GetInt(benchmark::State& state) {
  IPropertiesOwner& o = Store();
  for (auto _ : state) benchmark::DoNotOptimize(o.GetInt(600));
}
BENCHMARK(BM_GetInt)->ThreadRange(1, 4);

void BM_GetIntUndefined(benchmark::State& state) {
  IPropertiesOwner& o = Store();
  for (auto _ : state) benchmark::DoNotOptimize(o.GetInt(601));
}
BENCHMARK(BM_GetIntUndefined);

void BM_GetPrefString(benchmark::State& state) {
  IPropertiesOwner& o = Store();
  for (auto _ : state) benchmark::DoNotOptimize(o.GetPrefString(5000));
}
BENCHMARK(BM_GetPrefString);

}  // namespace
