// The whole MIDI file reader over arbitrary bytes, building the MIDI model: a failure must
// leave the song empty, and no input may crash, leak or hang it, or take longer than two
// seconds and a little more for each object of the model it made.
#include <atomic>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/ModelSeams.h"

namespace {

class FuzzDocument : public IMidiDocument {
 public:
  FuzzDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return nullptr; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  std::atomic<uint32_t> counter{1};
  CMidiInstrumentList instruments;
};

// Reads the bytes into a song of its own; returns whether the processor time it took stayed
// within the budget.
bool ReadWithinBudget(const uint8_t* data, size_t size) {
  const std::clock_t start = std::clock();
  FuzzDocument document;
  {
    auto song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
    CMidiFileReader reader("");
    if (!reader.ReadBytes(song.get(), data, size) && song->GetPartCount() != 0) std::abort();
  }
  document.instruments.DeleteAll();
  const std::clock_t budget = 2 * CLOCKS_PER_SEC + std::clock_t(document.counter.load()) * CLOCKS_PER_SEC / 100000;
  return std::clock() - start <= budget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No input may keep the reader busy: two seconds of the processor's time is far beyond
  // any real song, even under the sanitizers. Processor time, not the wall clock: on a busy
  // machine the wall clock counts the waits for a core too. A song the reader's bounds let
  // through may hold up to two million pieces, and building each takes some microseconds
  // under the sanitizers (about 8 on a loaded machine): each object made adds 10 to the
  // budget, so that a large song read in linear time passes and work that grows faster than
  // the song still shows. On a loaded machine the processor time of a process can count more
  // than its own work (an input of 0.2 s once went over 2.4 s): an input over its budget is
  // read again, and only one over it twice is reported.
  if (!ReadWithinBudget(data, size) && !ReadWithinBudget(data, size)) std::abort();
  return 0;
}
