// Writing and reading back 100,000 small records, against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "files/RuzStream.h"

namespace {

constexpr int kRecords = 100000;
constexpr uint32_t kTag = ruz::MakeTag("note");

// One small record: header, two numbers, a short text and an id list.
void WriteRecords(RuzStreamWriter& w) {
  static const std::vector<uint32_t> ids{1, 2};
  for (int i = 0; i < kRecords; ++i) {
    w.BeginRecord(kTag, static_cast<uint32_t>(i + 1));
    w.WriteU32(0x08800000u + static_cast<uint32_t>(i));
    w.WriteU16(static_cast<uint16_t>(i));
    w.WriteStdString("Allegro");
    w.WriteIdList(ids);
    w.EndRecord();
  }
}

uint64_t ReadRecords(RuzStreamReader& r) {
  uint64_t sum = 0;
  std::vector<uint32_t> ids;
  while (!r.AtEnd()) {
    const int32_t start = r.Position();
    sum += r.ReadU32();
    const uint16_t length = r.ReadU16();
    sum += r.ReadU32();
    sum += r.ReadU32();
    sum += r.ReadU16();
    sum += r.ReadStdString().size();
    sum += static_cast<uint64_t>(r.ReadIdList(ids));
    r.Seek(start + length);
  }
  return sum;
}

size_t StreamBytes() {
  RuzStreamWriter w;
  WriteRecords(w);
  return w.Length();
}

void BM_WriteAndReadRecords(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    RuzStreamWriter w;
    WriteRecords(w);
    auto r = RuzStreamReader::FromWriter(w);
    benchmark::DoNotOptimize(ReadRecords(*r));
    bytes = w.Length();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteAndReadRecords)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  for (auto _ : state) {
    RuzStreamWriter w;
    WriteRecords(w);
    benchmark::DoNotOptimize(w.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * StreamBytes()));
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
  RuzStreamWriter w;
  WriteRecords(w);
  for (auto _ : state) {
    RuzStreamReader r(w.Data(), w.Length());
    benchmark::DoNotOptimize(ReadRecords(r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.Length()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The same number of bytes copied out and back with memcpy: the floor the stream is
// measured against.
void BM_MemcpySameBytes(benchmark::State& state) {
  const size_t n = StreamBytes();
  std::vector<uint8_t> src(n, 0x5A), mid(n), back(n);
  for (auto _ : state) {
    std::memcpy(mid.data(), src.data(), n);
    std::memcpy(back.data(), mid.data(), n);
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
