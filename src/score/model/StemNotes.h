#pragma once
// The notes on the staff stems of a measure, event by event and voice by voice.
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"

template <class Fn>
void ForEachStemNote(IChunkMeasure& measure, Fn&& fn) {
  for (CMeasureChunk* c = measure.FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = measure.FindNextChunk(c, CVerticalEventChunk::kTag)) {
    auto* event = static_cast<CVerticalEventChunk*>(c);
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr;
      if (!stem) continue;
      for (CNoteChunk* n : stem->GetNotes()) fn(n);
    }
  }
}
