#pragma once
// Loads a score file and gives a song its MIDI form, as the score document does: shared by
// the offline harness and the tests that play a saved score.
#include <memory>
#include <string>

#include "base/RuzStream.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/model/Midi.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace cant::bench {

// The classes of every record a score file holds.
inline void RegisterScoreFileClasses() {
  score_tree::RegisterRecords();
  RegisterPartRecord();
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
}

inline std::unique_ptr<CScore> LoadScoreInto(const std::string& path, CMidi* song) {
  RegisterScoreFileClasses();
  // The staves rebuild their marks when they finish loading: what the marks cover is then
  // known when the MIDI form is built.
  InstallBridgeStaffServices();
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  auto score = std::make_unique<CScore>();
  RuzStreamReader reader(path);
  if (!reader.LoadFile() || !score->LoadRuz(nullptr, reader)) return nullptr;
  score->SetMidi(song);
  if (!BuildMidiFromScore(score.get(), song)) return nullptr;
  for (CPart* part : score->GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) grid->ComputeVerticalTimes();
  song->FlushPendingUpdates(true);
  return score;
}

}  // namespace cant::bench
