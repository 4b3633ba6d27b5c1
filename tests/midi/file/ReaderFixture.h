#pragma once
// A song of a stand-in document for the MIDI file reader's tests, and ways to look at what
// the reader built.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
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

// The song's events as the measures list them, one line per event (object id, status,
// subtype, notated and played time), measure after measure, track after track.
inline std::string EventOrder(const CMidi& song) {
  std::string out;
  char line[96];
  for (int p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int t = 0; t < part->GetTrackCount(); ++t) {
      int bar = 0;
      for (CMidiMeasure* m = part->GetTrack(static_cast<size_t>(t))->GetFirstMeasure(); m; m = m->GetNext(), ++bar) {
        std::snprintf(line, sizeof line, "part %d track %d bar %d\n", p, t, bar);
        out += line;
        for (const CMidiTrackEvent* e : m->GetEvents()) {
          std::snprintf(line, sizeof line, "%d %02X %d %d %d\n", e->GetObjectId(), e->GetStatus(), e->GetSubType(),
                        e->GetTime(), e->GetPlayedTime());
          out += line;
        }
      }
    }
  }
  return out;
}

// Reads the same bytes with measures keeping their order (the reader's way) and with the
// plain per-event insertion, and returns both orders.
template <class Read>
std::pair<std::string, std::string> BothOrders(Read read) {
  std::string kept, plain;
  {
    ReaderSong s;
    if (!read(s.song.get())) return {"failed", ""};
    kept = EventOrder(*s.song);
  }
  CMidiMeasure::SetKeepOrder(false);
  {
    ReaderSong s;
    const bool ok = read(s.song.get());
    plain = ok ? EventOrder(*s.song) : "failed";
  }
  CMidiMeasure::SetKeepOrder(true);
  return {kept, plain};
}

}  // namespace cant::test
