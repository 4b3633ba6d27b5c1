#include "score/spanning/SpanningStaffServices.h"

#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"

namespace {

// The first and the last chunk a slur, an ottava or a tuplet covers; false for other kinds
// and for a mark that covers nothing.
bool CoveredEnds(const CLongChunkData& mark, const CDurationChunk*& first, const CDurationChunk*& last) {
  if (const auto* slur = dynamic_cast<const CSlurChunkData*>(&mark)) {
    const auto& stems = slur->GetCoveredStems();
    if (stems.empty()) return false;
    first = stems.front();
    last = stems.back();
    return true;
  }
  if (const auto* ottava = dynamic_cast<const CAll8ChunkData*>(&mark)) {
    const auto& stems = ottava->GetMembers();
    if (stems.empty()) return false;
    first = stems.front();
    last = stems.back();
    return true;
  }
  if (const auto* tuplet = dynamic_cast<const CTupletChunkData*>(&mark)) {
    first = tuplet->GetFirstMember();
    last = tuplet->GetLastMember();
    return first && last;
  }
  return false;
}

// Where the anchor belongs: next to the covered chunk's event when both stand in the
// measure; false when the anchor stays.
bool SnapTarget(const CLongChunkEnd* anchor, const CDurationChunk* chunk, const CMeasure& measure, int32_t side,
                int32_t& position) {
  if (!anchor || !chunk || anchor->GetMeasure() != static_cast<const IChunkMeasure*>(&measure)) return false;
  const CVerticalEventChunk* event = chunk->GetVerticalEvent();
  if (!event || event->GetMeasure() != static_cast<const IChunkMeasure*>(&measure)) return false;
  position = event->GetPosition() + side;
  return position != anchor->GetPosition();
}

}  // namespace

void CSpanningStaffServices::UpdateSpanningMarks(CStaff& staff) {
  // Rebuilding may not change the list, but a copy keeps the walk safe either way.
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks)
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) {
      mark->RebuildChunks();
      mark->UpdateChunkExtents();
    }
}

void CSpanningStaffServices::RefreshTrillsAndTuplets(CStaff& staff) {
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks) {
    if (auto* trill = dynamic_cast<CTrillChunkData*>(object))
      trill->AlignAfterRecognition();
    else if (auto* tuplet = dynamic_cast<CTupletChunkData*>(object))
      tuplet->AlignToBeams();
  }
}

namespace {
// The staff's marks, walked on a copy (a mark may leave the list).
template <class Visit>
void ForEachMark(const CStaff& staff, Visit visit) {
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks)
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) visit(*mark);
}
}  // namespace

void CSpanningStaffServices::UpdateSpanningMarkExtents(CStaff& staff) {
  ForEachMark(staff, [](CLongChunkData& mark) { mark.UpdateChunkExtents(); });
}

void CSpanningStaffServices::UpdateSpanningMarksMidi(CStaff& staff) {
  ForEachMark(staff, [](CLongChunkData& mark) { mark.UpdateMidiGroup(); });
}

void CSpanningStaffServices::MoveSpanningMarksToEnds(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) { mark.MoveToEndsStaff(transaction); });
}

void CSpanningStaffServices::RebuildSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) {
    mark.RebuildChunks();
    if (!mark.IsComplete()) mark.DeleteUndoable(transaction, 0);
  });
}

void CSpanningStaffServices::DeleteUnusableSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) {
  ForEachMark(staff, [&](CLongChunkData& mark) {
    if (!mark.IsUsable()) mark.DeleteUndoable(transaction, 0);
  });
}

void CSpanningStaffServices::MoveSpanningMark(CScoreObject& object, CStaff& to) {
  if (auto* mark = dynamic_cast<CLongChunkData*>(&object)) mark->SetStaffLink(&to);
}

bool CSpanningStaffServices::DeleteSpanningMarkUndoable(CScoreObject& object, CUndoTransaction* transaction) {
  auto* mark = dynamic_cast<CLongChunkData*>(&object);
  return mark && mark->DeleteUndoable(transaction, 0);
}

void CSpanningStaffServices::SnapSpanAnchorsUndoable(CMeasure& measure, CUndoTransaction* transaction) {
  CStaff* staff = measure.GetStaff();
  if (!staff) return;
  // The marks still know what they covered before the chunks moved; the anchors follow
  // those chunks, and only then does each mark collect what it covers again.
  const std::vector<CScoreObject*> marks = staff->GetSpanningMarks();
  for (CScoreObject* object : marks) {
    auto* mark = dynamic_cast<CLongChunkData*>(object);
    if (!mark) continue;
    const CDurationChunk* first = nullptr;
    const CDurationChunk* last = nullptr;
    if (!CoveredEnds(*mark, first, last)) continue;
    bool moved = false;
    int32_t position = 0;
    if (CLongChunkEnd* start = mark->GetStartAnchor(); SnapTarget(start, first, measure, -1, position)) {
      start->SetPositionUndoable(transaction, position);
      moved = true;
    }
    if (CLongChunkEnd* end = mark->GetEndAnchor(); SnapTarget(end, last, measure, +1, position)) {
      end->SetPositionUndoable(transaction, position);
      moved = true;
    }
    if (moved) mark->RebuildChunks();
  }
}

void CSpanningStaffServices::PasteSpanningMark(CScoreObject& object, CStaff& target, CUndoTransaction* transaction,
                                               CPasteAssociationsMap* associations, int32_t, int32_t value) {
  auto* mark = dynamic_cast<CLongChunkData*>(&object);
  if (!mark || !associations) return;
  if (CLongChunkData* copy = mark->PasteCopy(&target, transaction, *associations, value)) {
    associations->AddObject(mark->GetObjectId(), copy);
    copy->UpdateChunkExtents();
  }
}

void InstallSpanningStaffServices() {
  static CSpanningStaffServices services;
  if (!GetStaffServices()) SetStaffServices(&services);
  InstallTabRhythmMarks();
}
