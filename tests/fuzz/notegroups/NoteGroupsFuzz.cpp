// Arbitrary bytes as a little score of one staff and three bars: the song's division and
// tempo, then stems with their duration, key, velocity, the sixteen articulation bytes and a
// fermata of any percent, then swing and a randomizer of any ranges and seed. The MIDI form is
// built and performed; every note must stay a real note inside the song, every tempo playable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/bridge/PerformanceStyles.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/OneStaffScore.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
  bool Left() const { return m_at < m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

constexpr int32_t kBars = 3;
constexpr int32_t kQuarter = 43008;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    InstallScoreMidiBridge();
    return true;
  }();
  (void)installed;
  Bytes in(data, size);
  cant::test::ScoreTestDocument document;
  CScore score;
  CPart* part = cant::test::AddOneStaffPart(score, document, kBars, 10000, true);
  CSystemManager* grid = part->GetSystemManager();
  const int32_t division = 1 + in.Next() * 8;
  score.SetDefaultTempo(4, 0, in.Next());  // 0 included
  // Up to twelve stems, four a bar at the quarters.
  for (int32_t i = 0; i < 12 && in.Left(); ++i) {
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(100 + 100 * (i % 4));
    grid->GetSystem(i / 4)->GetMeasure(0)->AddChunk(event);
    event->SetTime((i % 4) * kQuarter);
    auto* stem = new CStemChunk(++document.counter, 1 + in.Next() % 9);
    int32_t voice = -1;
    event->AddVoice(stem, voice);
    auto* note = new CNoteChunk(++document.counter);
    stem->AddNote(note);
    note->SetPitchFromMidiKey(in.Next() % 128, nullptr);
    note->SetVelocityRaw(static_cast<int8_t>(in.Next()));
    CStemArticulations marks;
    marks.Reset();
    for (uint8_t& b : marks.bytes) b = in.Next();
    stem->SetArticulations(marks);
    if (const uint8_t fermata = in.Next(); fermata & 1) {
      stem->SetFermata(-1);
      stem->SetFermataTempoPercent(static_cast<int8_t>(fermata));
    }
  }
  const uint8_t styles = in.Next();
  const int32_t timeRange = in.Next(), velocityRange = in.Next();
  const uint32_t seed = in.Next() | in.Next() << 8;

  CMidi song;
  song.AttachScore(&score);
  song.SetDivision(division);
  BuildMidiFromScore(&score, &song);
  if (styles & 1) song.AddStyle(new CStyleSwing());
  if (styles & 2) song.AddStyle(new CMidiRandomStyle(timeRange, velocityRange, seed));

  // Everything the player would take: notes inside the song with real velocities, tempos
  // that move time on.
  const CMidiPart* midiPart = song.GetPart(0);
  const int64_t end = midiPart && midiPart->GetLastSystem() ? midiPart->GetLastSystem()->GetEndTicks() : 0;
  for (int32_t t = 0; midiPart && t < midiPart->GetTrackCount(); ++t)
    for (CMidiMeasure* m = midiPart->GetTrack(size_t(t))->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents()) {
        if (auto* n = dynamic_cast<CMidiNote*>(e)) {
          if (n->GetDuration() < 0 || n->GetVelocity() < 0 || n->GetVelocity() > 127 || n->GetPitch() < 0 ||
              n->GetPitch() > 127 || n->GetAbsoluteTime() < 0 || n->GetAbsoluteTime() + int64_t{n->GetDuration()} > end)
            std::abort();
        } else if (auto* tempo = dynamic_cast<CMidiTempo*>(e); tempo && e->GetGroup()) {
          if (tempo->GetMicroseconds() <= 0 || tempo->GetMicroseconds() > 0xFFFFFF) std::abort();
        }
      }
  song.RemoveStyle(CMidiStyle::kSwing);
  song.RemoveStyle(CMidiStyle::kRandom);
  song.AttachScore(nullptr);
  SetScoreMidiSync(false);
  return 0;
}
