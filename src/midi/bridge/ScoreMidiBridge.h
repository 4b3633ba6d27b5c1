#pragma once
#include <cstdint>
#include <string>

// The bridge object the MIDI model and the chunks reach the score-to-MIDI conversion through.
#include "midi/model/ModelSeams.h"
#include "score/model/ScoreModelSeams.h"

class CScoreMidiBridge : public IMidiScoreBridge, public IChunkMidiBridge {
 public:
  // IMidiScoreBridge
  void RefreshEventFromScore(CMidiTrackEvent* event) override;
  void EnableScoreMidiSync() override;
  void BuildMidiFromScoreOrClear(IScoreSongPartner* score, CMidi* song) override;
  bool IsNativeSoundsPlayerActive() const override;

  // IChunkMidiBridge
  void AttachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure) override;
  void DetachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure, bool deleteEvents) override;
  void ReleaseNote(CNoteBaseChunk& note) override;
  void QueueUpdate(CMidiMeasure& midiMeasure) override;
  void ApplyKey(CMidiMeasure& midiMeasure, int32_t key) override;
  void ClearKey(CMidiMeasure& midiMeasure) override;
  IChunkNoteGroup* CreateFermataGroup(CDurationChunk& chunk, CMidiMeasure& midiMeasure) override;
  IChunkNoteGroup* CreateVelocityGroup(CDurationChunk& chunk) override;
  // Accents, "sf", "sfz", marcato, staccato, tenuto, mordents, tremolo and turn.
  IChunkNoteGroup* CreateArticulationGroup(CDurationChunk& chunk, int32_t kind) override;
  // Slurs (the other performing marks once they exist).
  IChunkNoteGroup* CreateSpanningGroup(CScoreObject& mark) override;
  void RefreshLyric(CVerticalEventChunk& event, CMidiMeasure& midiMeasure) override;
  void RefreshArpeggio(CArpeggioChunk& arpeggio) override;
  void ReleaseArpeggio(CArpeggioChunk& arpeggio) override;
};

// Whether the VST instrument player plays now (the songs then lock their instruments);
// without a query, never.
void SetNativeSoundsPlayerQuery(bool (*query)());

// Installs the application's bridge (and the conversion tables) for the MIDI model and the
// chunks. Idempotent.
void InstallScoreMidiBridge();
class CLyricSyllable;
class CMidiLyricText;
class CVerticalEventChunk;
// The lyric event text of a syllable: "_" is empty; a word's last syllable keeps its
// separator (normally a blank), syllables inside a word ('-', '_') carry none.
std::string LyricEventText(const CLyricSyllable& syllable);
// Builds or refreshes the lyric event of the event's verse; an empty syllable removes an
// existing event (through the measure, so queue and player forget it) and gives null.
CMidiLyricText* BuildLyricEvent(CVerticalEventChunk* event, int32_t verse, CMidiMeasure* midiMeasure,
                                CMidiLyricText* lyric);
// Builds the MIDI partners of a chunk's notes (a stem's notes) in the MIDI measure.
void BuildChunkNotes(CMeasureChunk* chunk, CMidiMeasure* midiMeasure);
