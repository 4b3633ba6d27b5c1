// Writing and reading back 100,000 small records, against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/RuzStream.h"

namespace {

// Each timed pass handles this many records of 36 bytes, 3,600,000 bytes in all.
constexpr int kRecords = 100000;
constexpr uint32_t kTag = ruz::MakeTag("note");

// One small record: header, two numbers, a short text and an id list.
void WriteRecords(RuzStreamWriter& w) {
  static const std::vector<uint32_t> ids{1, 2};
  for (int i = 0; i < kRecords; ++i) {
    w.BeginRecord(kTag, static_cast<uint32_t>(i + 1));
    w.WriteU32(0x08800000u + static_cast<uint32_t>(i));
    // The cast keeps the low 16 bits, so from record 65,536 on the value starts again at 0; the
    // last record, 99,999, stores 34,463.
    w.WriteU16(static_cast<uint16_t>(i));
    w.WriteStdString("Allegro");
    w.WriteIdList(ids);
    w.EndRecord();
  }
}

// Adds up what it reads and returns the sum, so that a caller can hand it to DoNotOptimize and the
// reads can't be dropped as unused. The order of the reads must match WriteRecords field for
// field.
uint64_t ReadRecords(RuzStreamReader& r) {
  uint64_t sum = 0;
  // Declared outside the loop so that one vector serves all records.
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
    // The length counts from the record's first byte, header included, so start plus length is the
    // next record's start, however many fields were read before it.
    r.Seek(start + length);
  }
  return sum;
}

// Writes the whole set of records just to learn its size, so call it outside a timed loop.
size_t StreamBytes() {
  RuzStreamWriter w;
  WriteRecords(w);
  return w.Length();
}

void BM_WriteAndReadRecords(benchmark::State& state) {
  // Kept outside the loop because the writer is gone when an iteration ends, while the byte count
  // is needed after the last one.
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
  // Written once before timing starts; it must outlive the loop, since the readers are built on
  // its data.
  RuzStreamWriter w;
  WriteRecords(w);
  for (auto _ : state) {
    // Reading runs to the end of the stream, so each iteration needs a new reader that starts at
    // the front.
    RuzStreamReader r(w.Data(), w.Length());
    benchmark::DoNotOptimize(ReadRecords(r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.Length()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The same records written, copied and read back by hand-written code on raw pointers: no
// bounds checks, no failure flags, one capacity check per record. Not a stream; it shows
// how close the checked stream is to what this record layout costs at all.
void BM_HandCodedSameRecords(benchmark::State& state) {
  // Tag 4, length 2, id 4, numbers 4 and 2, text 1 + 2 + 7, id list 2 + 4 + 4: 36 bytes. The fixed
  // offsets below depend on the seven letters of "Allegro" and on two ids.
  constexpr size_t kRecordSize = 36;
  size_t bytes = 0;
  for (auto _ : state) {
    size_t capacity = ruz::kInitialWriterCapacity, length = 0;
    auto* buffer = static_cast<uint8_t*>(std::malloc(capacity));
    for (int i = 0; i < kRecords; ++i) {
      if (length + kRecordSize >= capacity) {
        capacity *= 2;
        buffer = static_cast<uint8_t*>(std::realloc(buffer, capacity));
      }
      uint8_t* d = buffer + length;
      ruz::StoreBE32(d, kTag);
      ruz::StoreBE16(d + 4, kRecordSize);
      ruz::StoreBE32(d + 6, static_cast<uint32_t>(i + 1));
      ruz::StoreBE32(d + 10, 0x08800000u + static_cast<uint32_t>(i));
      ruz::StoreBE16(d + 14, static_cast<uint16_t>(i));
      d[16] = ruz::kCodeUtf8;
      ruz::StoreBE16(d + 17, 7);
      std::memcpy(d + 19, "Allegro", 7);
      ruz::StoreBE16(d + 26, 2);
      ruz::StoreBE32(d + 28, 1);
      ruz::StoreBE32(d + 32, 2);
      length += kRecordSize;
    }
    // Left uninitialised, as the memcpy fills every byte; zeroing it first would add a pass over
    // memory to the time.
    auto image = std::make_unique_for_overwrite<uint8_t[]>(length);
    std::memcpy(image.get(), buffer, length);
    std::free(buffer);
    uint64_t sum = 0;
    std::vector<uint32_t> ids;
    for (size_t position = 0; position < length;) {
      const uint8_t* s = image.get() + position;
      sum += ruz::LoadBE32(s);
      const uint16_t recordLength = ruz::LoadBE16(s + 4);
      sum += ruz::LoadBE32(s + 6) + ruz::LoadBE32(s + 10) + ruz::LoadBE16(s + 14);
      const uint16_t textLength = ruz::LoadBE16(s + 17);
      sum += std::string(reinterpret_cast<const char*>(s + 19), textLength).size();
      // The list follows the text: with 7 letters it starts at offset 26, where the writing loop
      // put the count.
      const uint8_t* list = s + 19 + textLength;
      const uint16_t count = ruz::LoadBE16(list);
      ids.resize(count);
      for (uint16_t k = 0; k < count; ++k) ids[k] = ruz::LoadBE32(list + 2 + 4 * k);
      sum += count;
      position += recordLength;
    }
    benchmark::DoNotOptimize(sum);
    bytes = length;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HandCodedSameRecords)->Unit(benchmark::kMillisecond);

// The same number of bytes copied out and back with memcpy: the floor the stream is
// measured against.
void BM_MemcpySameBytes(benchmark::State& state) {
  const size_t n = StreamBytes();
  // Filling all three buffers here touches their memory before the timing starts.
  std::vector<uint8_t> src(n, 0x5A), mid(n), back(n);
  for (auto _ : state) {
    std::memcpy(mid.data(), src.data(), n);
    std::memcpy(back.data(), mid.data(), n);
    benchmark::DoNotOptimize(back.data());
    // Makes the compiler treat the copied bytes as observed, so neither copy can be skipped.
    benchmark::ClobberMemory();
  }
  // Counts the bytes once per iteration although they are copied twice, just as the write-and-read
  // benchmarks count theirs once.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
