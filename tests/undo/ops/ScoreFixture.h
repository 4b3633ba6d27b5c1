#pragma once
// The score the byte round trips edit: two parts (two staves and one staff, four bars each),
// chords of three notes, rests, a clef inside a bar and a key change in the third bar.
#include "UndoFixture.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/TreeOperations.h"

namespace undo_test {

class RichScoreFixture : public ScoreUndoFixture {
 protected:
  void BuildScore() {
    parts[0] = AddPart(2, 4);
    parts[1] = AddPart(1, 4);
    for (CPart* part : parts) {
      CSystemManager* grid = part->GetSystemManager();
      for (int32_t s = 0; s < grid->GetStaffCount(); ++s)
        for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
          CMeasure* m = MeasureAt(part, c, s);
          auto* clef = new CClefChunk(++document.counter, s == 1 ? CClefChunk::kBass : CClefChunk::kTreble);
          clef->SetPositionRaw(0);
          m->AddChunk(clef);
          CVerticalEventChunk* chord = AddEvent(m, 2000);
          CStemChunk* stem = AddStem(chord);
          stem->SetStoredLength(7 + c);  // stems and rests of their own, so undo must restore them
          stem->SetProperty(CDurationChunk::kDots, c % 2);
          for (uint32_t step : {2u, 4u, 6u})
            stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + step)));
          CVerticalEventChunk* pause = AddEvent(m, 20000);
          auto* rest = new CRestChunk(++document.counter, 4);
          int32_t voice = -1;
          pause->AddVoice(rest, voice);
          rest->SetPositionWord(rest->GetPositionWord() + 0x100 * uint32_t(c));
        }
    }
    // A clef inside the second bar of the first staff, a key change in the third bar.
    midClef = new CClefChunk(++document.counter, CClefChunk::kBass);
    midClef->SetPositionRaw(12000);
    MeasureAt(parts[0], 1, 0)->AddChunk(midClef);
    midKey = DoInsertKeySignature(MeasureAt(parts[0], 2, 0), ++document.counter);
    DoChangeKeySignature(midKey, 3, CKeySignatureChunk::kSharps, false);
    // The second part in 4/4 with a change to 3/8 in its third bar.
    CSystemManager* second = parts[1]->GetSystemManager();
    DoSetTimeSignature(DoInsertTimeSignatureRun(second->GetSystem(0), ++document.counter), 4, 4, false);
    midTime = DoInsertTimeSignatureRun(second->GetSystem(2), ++document.counter);
    DoSetTimeSignature(midTime, 3, 8, true);
    // As a loaded score stands: every bar's notes read with the clef and key in force.
    for (CPart* part : parts) part->GetSystemManager()->RebuildContextChains();
  }
  CStemChunk* FirstStem(CMeasure* m) {
    for (CMeasureChunk* c : m->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(c))
        for (int32_t v = 0; v < 4; ++v)
          if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v))) return s;
    return nullptr;
  }
  CRestChunk* FirstRest(CMeasure* m) {
    for (CMeasureChunk* c : m->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(c))
        for (int32_t v = 0; v < 4; ++v)
          if (auto* r = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(v))) return r;
    return nullptr;
  }

  CPart* parts[2] = {};
  CClefChunk* midClef = nullptr;
  CKeySignatureChunk* midKey = nullptr;
  CTimeSignatureChunk* midTime = nullptr;
};

}  // namespace undo_test
