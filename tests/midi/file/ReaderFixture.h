#pragma once
// A song of a stand-in document for the MIDI file reader's tests, and ways to look at what
// the reader built.
#include <atomic>
#include <memory>
#include <vector>

#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"

namespace cant::test {

class ReaderDocument : public IMidiDocument {
 public:
  ReaderDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return nullptr; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  std::atomic<uint32_t> counter{100};
  CMidiInstrumentList instruments;
};

struct ReaderSong {
  ReaderSong() {
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
  }
  ~ReaderSong() {
    song.reset();
    document.instruments.DeleteAll();
  }
  ReaderDocument document;
  std::unique_ptr<CMidi> song;
};

template <class F>
void ForEachEvent(const CMidiTrack* track, F f) {
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents()) f(e);
}

// The sounding notes of a track: first pieces of their tie chains, in event order.
inline std::vector<CMidiNote*> NotesOf(const CMidiTrack* track) {
  std::vector<CMidiNote*> notes;
  ForEachEvent(track, [&](CMidiTrackEvent* e) {
    auto* n = dynamic_cast<CMidiNote*>(e);
    if (n && n->GetStatus() == 0x90 && !n->GetTiePrevious()) notes.push_back(n);
  });
  return notes;
}

template <class T>
std::vector<T*> EventsOf(const CMidiTrack* track) {
  std::vector<T*> out;
  ForEachEvent(track, [&](CMidiTrackEvent* e) {
    if (auto* t = dynamic_cast<T*>(e)) out.push_back(t);
  });
  return out;
}

// Sounding notes per track, over the song's parts in order.
inline std::vector<int> ModelNotesPerTrack(const CMidi& song) {
  std::vector<int> counts;
  for (int p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int t = 0; t < part->GetTrackCount(); ++t)
      counts.push_back(static_cast<int>(NotesOf(part->GetTrack(static_cast<size_t>(t))).size()));
  }
  return counts;
}

}  // namespace cant::test
