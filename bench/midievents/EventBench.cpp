// Encoding and decoding cost of MIDI events: the work behind writing a track and behind
// every GetData of a meta or system-exclusive event.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "midi/events/MidiEvents.h"

namespace {

void BM_WriteNotes(benchmark::State& state) {
  std::vector<std::unique_ptr<CMidiNote>> notes;
  // The remainders keep the values within 36 to 95 and 64 to 126, inside MIDI's 7-bit data range
  // however many notes are asked for.
  for (int i = 0; i < state.range(0); ++i)
    notes.push_back(std::make_unique<CMidiNote>(i + 1, 36 + i % 60, 64 + i % 63, i * 10, 10));
  for (auto _ : state) {
    CMidiByteStream stream;
    for (const auto& note : notes) {
      stream.WriteVarLen(10);
      note->WriteToStream(stream, 0);
      stream.WriteVarLen(0);
      note->WriteEndToStream(stream, 0);
    }
    benchmark::DoNotOptimize(stream.GetPosition());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteNotes)->Arg(1000)->Arg(100000);

void BM_ReadVarLen(benchmark::State& state) {
  CMidiByteStream out;
  // The values run from 0 to 99,999 * 97 = 9,699,903, so encodings of one, two, three and four
  // bytes all occur.
  for (uint32_t i = 0; i < 100000; ++i) out.WriteVarLen(i * 97);
  std::vector<uint8_t> bytes = out.ToVector();
  // Cut to the length written: the loop below reads until ReadVarLen fails, so bytes past the last
  // value would be decoded as well.
  bytes.resize(static_cast<size_t>(out.GetPosition()));
  for (auto _ : state) {
    CMidiByteStream in(bytes);
    // The sum exceeds 32 bits and wraps, which is well defined for unsigned numbers; it only keeps
    // the reads from being optimised away.
    uint32_t value = 0, sum = 0;
    while (in.ReadVarLen(value)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ReadVarLen);

void BM_MetaGetData(benchmark::State& state) {
  CMidiMetaText text(1, kMetaText);
  text.SetText(std::string(static_cast<size_t>(state.range(0)), 'x'));
  for (auto _ : state) {
    // A new vector on each pass, so the cost of allocating its storage is part of the measured
    // time.
    std::vector<uint8_t> data;
    text.GetData(data);
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_MetaGetData)->Arg(16)->Arg(4096);

}  // namespace
