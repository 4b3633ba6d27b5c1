// Tuplets found by rhythm: a beam whose chunks (with the rests the pattern asks around it)
// spell the pattern gets a tuplet over them.
#include <algorithm>
#include <string>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"

namespace {

// The first character of a two-character code tells rests apart.
bool IsRestCode(char c) { return c >= 'a' && c <= 'z'; }

// Rest codes at the start (or end) of the pattern.
size_t CountRestPairs(const std::string& pattern, bool leading) {
  // The count is in codes of two characters, not in characters. For a pattern shaped like x1Y1Y1
  // the leading count stops at the first Y and gives 1, while the trailing count meets a Y at once
  // and gives 0.
  const size_t pairs = pattern.size() / 2;
  size_t n = 0;
  while (n < pairs && IsRestCode(pattern[2 * (leading ? n : pairs - 1 - n)])) ++n;
  return n;
}

// The chunks from first to last along the voice; empty when the walk leaves the bar, when
// a chunk already belongs to a tuplet, or when it grows past the pattern's length.
std::vector<CDurationChunk*> ChunksBetween(const CStaff& staff, CDurationChunk* first, CDurationChunk* last,
                                           int32_t voice, size_t limit) {
  std::vector<CDurationChunk*> chunks;
  for (CDurationChunk* chunk = first; chunk; chunk = staff.FindNextVoiceChunk(chunk, voice)) {
    // The length test stands before the push, so the result never outgrows the limit.
    if (chunk->GetMeasure() != first->GetMeasure() || chunk->GetTupletAt(0) || chunks.size() >= limit) return {};
    chunks.push_back(chunk);
    if (chunk == last) return chunks;
  }
  return {};
}

}  // namespace

// Each beam's span is widened by the rests at the pattern's ends, spelt out and compared with the
// whole pattern. Returns the number of tuplets made; kind and value reach ChangeData as the actual
// and normal counts.
int32_t CSpanningStaffServices::ApplyTupletPatternUndoable(CStaff& staff, CUndoTransaction* transaction,
                                                           const std::string& pattern, int32_t kind, int32_t value,
                                                           const std::string& text) {
  const size_t leading = CountRestPairs(pattern, true);
  const size_t trailing = CountRestPairs(pattern, false);
  const size_t pairs = pattern.size() / 2;
  int32_t made = 0;
  // Tuplets made here join the staff's list: the beams are walked on a copy.
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks) {
    auto* beam = dynamic_cast<CBeamChunkData*>(object);
    if (!beam || beam->GetStems().empty()) continue;
    CDurationChunk* first = beam->GetStems().front();
    CDurationChunk* last = beam->GetStems().back();
    IChunkMeasure* bar = first->GetMeasure();
    // Both anchors are made in one bar, so a beam that crosses a barline is passed over.
    if (!bar || last->GetMeasure() != bar) continue;
    const int32_t voice = first->GetVoice();
    // Finding fewer rests than asked for only stops the widening; the count and the spelling below
    // decide about the beam.
    for (size_t i = 0; i < leading; ++i) {
      CDurationChunk* before = staff.FindPrevVoiceChunk(first, voice);
      if (!before || !before->IsRest() || before->GetMeasure() != bar) break;
      first = before;
    }
    for (size_t i = 0; i < trailing; ++i) {
      CDurationChunk* after = staff.FindNextVoiceChunk(last, voice);
      if (!after || !after->IsRest() || after->GetMeasure() != bar) break;
      last = after;
    }
    const std::vector<CDurationChunk*> chunks = ChunksBetween(staff, first, last, voice, pairs);
    if (chunks.size() != pairs) continue;
    std::string spelt;
    for (const CDurationChunk* chunk : chunks) spelt += CStaff::TupletPatternCode(*chunk);
    if (spelt != pattern) continue;
    auto* measure = dynamic_cast<CMeasure*>(bar);
    const CVerticalEventChunk* firstEvent = first->GetOwnerEvent();
    const CVerticalEventChunk* lastEvent = last->GetOwnerEvent();
    if (!measure || !firstEvent || !lastEvent) continue;
    std::atomic<uint32_t>* ids = staff.GetIdCounter();
    auto* tuplet = dynamic_cast<CTupletChunkData*>(
        spanning::CreateMark(transaction, staff, CTupletChunkData::kTag, spanning::NewId(transaction, ids), 0));
    if (!tuplet) continue;
    // The anchors stand one position outside the first and last events but within the bar: events
    // at 0 and 480 give a start anchor at 0, not -1, and an end anchor at 481 if the bar reaches
    // that far.
    spanning::CreateAnchor(transaction, *tuplet, *measure, tuplet->GetStartAnchorTag(), spanning::NewId(transaction, ids),
                           std::max(firstEvent->GetPosition() - 1, 0));
    spanning::CreateAnchor(transaction, *tuplet, *measure, tuplet->GetEndAnchorTag(), spanning::NewId(transaction, ids),
                           std::min(lastEvent->GetPosition() + 1, CMeasure::kBarEnd));
    spanning::ChangeVoice(transaction, *tuplet, voice);
    // ChangeData does nothing without an open undo step, so the values are then set directly.
    if (!tuplet->ChangeData(transaction, kind, value, text)) tuplet->SetData(kind, value, text);
    ++made;
  }
  if (made == 0) return 0;
  // The list is fetched again to include the new tuplets, and extents are updated before the
  // pieces are rebuilt.
  for (CScoreObject* object : std::vector<CScoreObject*>(staff.GetSpanningMarks()))
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) {
      mark->UpdateChunkExtents();
      mark->RebuildChunks();
    }
  return made;
}
