#pragma once
// Parts of plain music for the clipboard and measure-edit tests: every bar shown, with a
// clef, a chord and a rest; slurs between bars; what a bar holds, read back.
#include <cstdint>
#include <set>
#include <vector>

#include "ScoreFixture.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"

namespace undo_test {

class MusicPartFixture : public ScoreUndoFixture {
 protected:
  void SetUp() override {
    score_tree::RegisterRecords();
    RegisterSpanningClasses();
    SetStaffServices(&services);
  }
  void TearDown() override { SetStaffServices(nullptr); }

  // A part of `staves` staves and `bars` bars, every bar shown and holding a treble clef, a
  // chord at 2000 (a note one step higher on each lower staff) and a rest at 20000.
  CPart* MusicPart(int32_t staves, int32_t bars, uint32_t pitch = 32770, uint32_t perBar = 0) {
    CPart* part = AddPart(staves, bars);
    CSystemManager* grid = part->GetSystemManager();
    for (CSystem* column : grid->GetSystems()) {
      const uint32_t bar = uint32_t(grid->IndexOfSystem(column));
      column->GetLeftBarline()->SetPart(part);
      column->GetRightBarline()->SetPart(part);
      for (int32_t s = 0; s < staves; ++s) {
        CMeasure* m = column->GetMeasure(s);
        m->SetVisibleRaw(true);
        auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
        clef->SetPositionRaw(0);
        m->AddChunk(clef);
        CStemChunk* stem = AddStem(AddEvent(m, 2000));
        stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (pitch + uint32_t(s) + bar * perBar)));
        auto* rest = new CRestChunk(++document.counter, 4);
        int32_t voice = -1;
        AddEvent(m, 20000)->AddVoice(rest, voice);
      }
    }
    grid->RebuildContextChains();
    return part;
  }
  CSlurChunkData* Slur(CStaff* staff, CMeasure* from, int32_t fromPos, CMeasure* to, int32_t toPos) {
    auto* mark = new CSlurChunkData(++document.counter);
    mark->SetStaff(staff);
    spanning::CreateAnchor(nullptr, *mark, *from, mark->GetStartAnchorTag(), ++document.counter, fromPos);
    spanning::CreateAnchor(nullptr, *mark, *to, mark->GetEndAnchorTag(), ++document.counter, toPos);
    mark->SetVoice(0);
    mark->RebuildChunks();
    return mark;
  }
  static int32_t Events(const CMeasure* m) { return m->CountVerticalEvents(); }
  // The pitch codes of the bar's notes, in chunk order.
  static std::vector<uint32_t> Pitches(const CMeasure* m) {
    std::vector<uint32_t> pitches;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t v = 0; v < 4; ++v)
          if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(v)))
            for (CNoteChunk* note : stem->GetNotes()) pitches.push_back(note->GetPitchWord() & 0xffff);
    return pitches;
  }
  // Positions of the bar's vertical events.
  static std::vector<int32_t> EventPositions(const CMeasure* m) {
    std::vector<int32_t> positions;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (chunk->GetTag() == CVerticalEventChunk::kTag) positions.push_back(chunk->GetPosition());
    return positions;
  }
  static std::set<uint32_t> Ids(CPart* part) {
    CScoreObjectList list;
    part->CollectInto(list);
    std::set<uint32_t> ids;
    for (CScoreObject* object : list) ids.insert(object->GetObjectId());
    return ids;
  }
  void MarkBars(CPart* part, std::initializer_list<int32_t> columns) {
    for (int32_t c : columns)
      for (CMeasure* m : part->GetSystemManager()->GetSystem(c)->GetMeasures()) m->Mark();
  }

  CSpanningStaffServices services;
};

}  // namespace undo_test
