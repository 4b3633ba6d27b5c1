/*
 * Implements a rest as a duration chunk whose height lies in one word, m_word, holding a staff
 * selector and a staff position. Extents, hit rectangles, the drag handle and drawing are all
 * computed from that word and the duration code. Edits first offer an operation to the transaction
 * and, if none is taken, change the model directly. The direct functions at the end serve stems as
 * well as rests, and the insert and delete paths here fall back on them.
 */
#include "score/model/RestChunk.h"

#include <algorithm>

#include "base/ClassCast.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/UndoTransaction.h"

namespace {

// The duration parameters a pasted copy takes over (recorded as the copy's own changes by
// the operations once they exist; set directly meanwhile).
void CopyDurationParams(const CDurationChunk& from, CDurationChunk& to) {
  to.SetDots(from.GetDots());
  to.SetProperty(CDurationChunk::kOrderKey, from.GetOrderKey());
  to.SetFermata(from.GetFermata());
  to.SetFermataTempoPercent(from.GetFermataTempoPercent());
}

// Recorded when a step records, else set directly.
void ClearFermata(CDurationChunk& chunk, CUndoTransaction* transaction) {
  // An open step is not enough: without a registered factory the fermata is cleared directly.
  if (score_model::HasOpenStep(transaction) && GetChunkOperationFactory())
    chunk.SetFermataUndoable(transaction, 0);
  else
    chunk.SetFermata(0);
}
constexpr uint32_t kStepDeleteArticulation = 44042;
constexpr uint32_t kStepDeleteRest = 44047;
}  // namespace

CRestChunk::CRestChunk(uint32_t id, int32_t durationCode, int32_t dots) : CDurationChunk(kTag, id, durationCode, dots) {}

void CRestChunk::GlyphExtent(int32_t code, int32_t* lower, int32_t* upper) {
  static constexpr int32_t kLower[10] = {0, -2, 0, 0, -2, -2, -3, -3, -3, -5};
  static constexpr int32_t kUpper[10] = {0, 2, 2, 2, 3, 2, 2, 4, 4, 4};
  // Entry 0 of the tables is never read: code 0 is treated as 1, and code 12 as 9.
  code = std::clamp(code, 1, 9);
  *lower = kLower[code];
  *upper = kUpper[code];
}

int32_t CRestChunk::GetGlyphWidth(int32_t code) {
  // In quarter head widths, so 8 is two heads wide and 4 is one. Codes outside 1 to 9 get half a
  // head.
  if (code == 2 || code == 3) return 8;
  if (code >= 4 && code <= 6) return 4;
  if (code == 1 || (code >= 7 && code <= 9)) return 6;
  return 2;
}

void CRestChunk::ReadBody(RuzStreamReader& reader) {
  CDurationChunk::ReadBody(reader);
  // Follows the base body, in the order WriteBody writes it. Clamping here keeps an out-of-range
  // stored word from reaching the layout.
  m_word = CNoteChunk::ClampWord(reader.ReadU32());
}

void CRestChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CDurationChunk::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_word);
}

int32_t CRestChunk::GetUpperY(bool) const {
  int32_t lower = 0, upper = 0;
  GlyphExtent(GetDurationCode(), &lower, &upper);
  // One staff step is 256 units. With the default word 0x88004 and code 4, whose upper extent is
  // 3, the result is 0x88007 * 256 = 0x8800700; GetLowerY gives 0x8800200 for the same rest.
  return (static_cast<int32_t>(m_word) + upper) * 256;
}

int32_t CRestChunk::GetLowerY(bool) const {
  int32_t lower = 0, upper = 0;
  GlyphExtent(GetDurationCode(), &lower, &upper);
  return (static_cast<int32_t>(m_word) + lower) * 256;
}

bool CRestChunk::IsInGraceEvent() const {
  const CVerticalEventChunk* event = GetVerticalEvent();
  return event && event->IsGrace();
}
// These three flags are not stored; each is read from the selector part of the word.
bool CRestChunk::IsUpFlagSet() const { return CNoteChunk::Selector(m_word) == CNoteChunk::kStaffAbove; }
bool CRestChunk::IsFlag2Set() const { return CNoteChunk::Selector(m_word) == CNoteChunk::kStaffBelow; }
bool CRestChunk::IsFlag3Set() const { return CNoteChunk::Selector(m_word) == CNoteChunk::kOwnStaff; }

void CRestChunk::SetPositionWord(uint32_t word) {
  m_word = CNoteChunk::ClampWord(word);
  // The extents depend on the word, so the event must be laid out again. A rest without an event
  // only stores the value.
  if (CVerticalEventChunk* event = GetVerticalEvent()) event->Relayout();
}

void CRestChunk::SetBasePitchUndoable(CUndoTransaction* transaction, uint32_t word) {
  // The direct setter runs only when no operation was added, so the change is not applied twice.
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.RestBasePitch(*this, word); }))
    return;
  SetPositionWord(word);
}

void CRestChunk::MovePositionUndoable(CUndoTransaction* transaction, int32_t stepDelta) {
  // Only the staff position is shifted; the selector bits are set aside and put back unchanged.
  const uint32_t selector = m_word & CNoteChunk::kSelectorMask;
  const int32_t position = CNoteChunk::StaffPosition(m_word) + stepDelta;
  SetBasePitchUndoable(transaction, selector | static_cast<uint32_t>(position));
}

void CRestChunk::AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                             std::vector<int32_t>& list) {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return;
  // Width of one note head in integer arithmetic: a unit of 16 gives 18. The horizontal offset and
  // the glyph width count quarters of it, so a code 5 rest is 18 wide and a code 2 rest 36.
  const int32_t w = unit * 9 / 8;
  int32_t left = event->GetX() + xOffset + w * GetHorizontalOffset() / 4;
  // Code 2 is two heads wide; alone in its event it moves left by one head, half its width.
  if (GetDurationCode() == 2 && event->CountVoices() == 1) left -= w;
  const int32_t right = left + w * GetGlyphWidth(GetDurationCode()) / 4;
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, left, GetLowerY(false), right, GetUpperY(false), left);
  list.push_back(index);
  // Widens the rectangle of the whole line to take in the rest, unless there is none or it is the
  // rest's own.
  if (CHitRect* line = pool.Get(lineRectIndex); line && lineRectIndex != index) {
    line->left = std::min(line->left, left);
    line->right = std::max(line->right, right);
    line->low = std::min(line->low, GetLowerY(false));
    line->high = std::max(line->high, GetUpperY(false));
  }
  // The sign of the fermata picks the side: negative above, positive below. Its rectangle covers
  // two to six steps beyond the glyph (512 to 1536 units), and its flag lets Draw and
  // DeleteUndoable tell it from the rest itself.
  if (GetFermata() < 0) {
    const int32_t above = pool.NewRect();
    pool.Get(above)->Set(this, left, GetUpperY(false) + 512, right, GetUpperY(false) + 1536, left);
    pool.Get(above)->flags |= CStemChunk::kMarksAbove;
    list.push_back(above);
  } else if (GetFermata() > 0) {
    const int32_t below = pool.NewRect();
    pool.Get(below)->Set(this, left, GetLowerY(false) - 1536, right, GetLowerY(false) - 512, left);
    pool.Get(below)->flags |= CStemChunk::kMarksBelow;
    list.push_back(below);
  }
}

void CRestChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  const int32_t index = pool.NewHandle();
  // The handle sits at the middle of the rectangle, at the height of the word rather than of the
  // glyph's edges. The final 6 is the kind DragEdit accepts.
  pool.Get(index)->Set((rect.left + rect.right) / 2, static_cast<int32_t>(m_word) * 256, 0, this, 6);
  handleList.push_back(index);
}

void CRestChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  // Reverses the scaling by 256: a y of 0x8800480 gives the word 0x88004. The quotient replaces
  // the whole word, selector included, unlike in MovePositionUndoable.
  if (dragState.kind == 6) SetBasePitchUndoable(transaction, static_cast<uint32_t>(y / 256));
}

void CRestChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  // The fermata is drawn along with the rest's main rectangle, so its own rectangle is skipped to
  // avoid drawing it twice.
  if (!rect || (rect->flags & (CStemChunk::kMarksAbove | CStemChunk::kMarksBelow))) return;
  const int32_t code = GetDurationCode();
  painter.BeginObject(flags, GetVoice(), 0);
  const auto word = static_cast<int32_t>(m_word);
  painter.DrawRestAt(rect->value, code, word);
  if (GetDots() != 0) {
    // The dots sit one step above the word for codes up to 6 and three steps above for higher
    // ones: code 7 at 0x88004 puts them at 0x88007.
    const int32_t position = word + (code <= 6 ? 1 : 3);
    const int32_t unit = rect->GetUnitSize();
    int32_t dx;
    // The gap before the dots depends on the glyph. With a unit of 16 it is 12 for code 2, 8 for
    // code 5, 0 for code 7 and 4 for code 8.
    if (code >= 1 && code <= 3) dx = unit * 3 / 4;
    else if (code >= 4 && code <= 6) dx = unit / 2;
    else if (code == 7) dx = 0;
    else if (code == 8 || code == 9) dx = unit / 4;
    else dx = unit;
    painter.DrawDurationGlyphs(rect->right + dx, GetDots(), 1, &position);
  }
  // Both heights are turned back into staff steps and lie three steps outside the glyph.
  if (GetFermata() != 0)
    painter.DrawArticulations(rect->value, GetUpperY(false) / 256 + 3, GetLowerY(false) / 256 - 3, nullptr,
                              GetFermata());
  painter.EndObject(1);
}

bool CRestChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  // With a fermata flag in extra, only the fermata goes and the rest stays.
  if (extra & (CStemChunk::kMarksAbove | CStemChunk::kMarksBelow)) {
    if (transaction) transaction->Begin(kStepDeleteArticulation);
    ClearFermata(*this, transaction);
    if (transaction) transaction->End();
    return true;
  }
  if (transaction) transaction->Begin(kStepDeleteRest);
  // The direct path detaches the rest with its delete flag set, so nothing after this may touch a
  // member; the result is kept in a local.
  const bool result =
      score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemDel(*this); }) ||
      DoDeleteStem(this);
  if (transaction) transaction->End();
  return result;
}

int32_t CRestChunk::GetToolId() const {
  const int32_t code = GetDurationCode();
  // Codes 1 to 9 map to tools 16422 to 16430, the range MatchesToolFilter treats as rest tools.
  return code >= 1 && code <= 9 ? 16421 + code : 16403;
}

int32_t CRestChunk::GetAttributeToolId1(const CHitRect*) const {
  const int32_t dots = GetDots();
  // Any dot count other than 0 and 2 reports the single tool 16432.
  return dots == 0 ? 0 : (dots == 2 ? 16433 : 16432);
}

bool CRestChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  if (mode & 1) return true;
  const bool restTool = toolId >= 16422 && toolId <= 16430;
  const bool dotTool = toolId == 16432 || toolId == 16433;
  // The tests are ordered: 0x40 counts only when 0x10 is clear, and the last line only when both
  // are. Under 0x10 a rest tool matches only if it differs from the rest's present one, and a dot
  // tool only while there is room for another dot.
  if (toolFlags & 0x10) {
    if (restTool) return toolId != GetToolId();
    if (dotTool) return GetDots() < kMaxDots;
    return toolId == 16439 || (toolId >= 16498 && toolId <= 16503) || toolId == 16561 ||
           ((toolFlags & 0x10000) && toolId == 0);
  }
  // Here the dot tools need existing dots, and 16439 needs a fermata.
  if (toolFlags & 0x40) {
    if (toolId == 0 || restTool) return true;
    if (dotTool) return GetDots() > 0;
    return toolId == 16439 && GetFermata() != 0;
  }
  return (toolFlags & (0x100 | 0x400 | 0x100000)) != 0;
}

void CRestChunk::CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
                        CPasteAssociationsMap*, int32_t) {
  CRestChunk* copy = CreateRestUndoable(transaction, target, slot, GetDurationCode());
  // No rest was made, for example because the slot is taken, so there is nothing to fill in.
  if (!copy) return;
  CopyDurationParams(*this, *copy);
  copy->SetPositionWord(m_word);
}

CRestChunk* CreateRestUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                               int32_t durationCode) {
  if (!event) return nullptr;
  // The id is chosen beforehand so that the rest made by a recorded operation can be found again
  // in the event.
  const uint32_t id = score_model::NewChunkId(transaction, event->GetMeasure());
  if (score_model::AddChunkOperation(
          transaction, [&](IChunkOperationFactory& f) { return f.StemIns(*event, slot, CRestChunk::kTag, durationCode, id); }))
    return dynamic_cast<CRestChunk*>(event->FindChildById(id));
  return dynamic_cast<CRestChunk*>(DoInsertDurationChunk(event, slot, CRestChunk::kTag, durationCode, id));
}

// ---- Direct paths ------------------------------------------------------------------------------------

CDurationChunk* DoInsertDurationChunk(CVerticalEventChunk* event, int32_t slot, uint32_t tag, int32_t durationCode,
                                      uint32_t id) {
  if (!event) return nullptr;
  if (slot < 0 || slot >= CVerticalEventChunk::kVoiceSlots) slot = event->GetFirstFreeSlot();
  // A valid but occupied slot fails rather than moving on to another one; a negative slot here
  // means that none was free.
  if (slot < 0 || !event->IsVoiceSlotFree(slot)) return nullptr;
  CScoreObject* object = ScoreOperationCatalogue::CreateChunk(tag, id, durationCode);
  // An object that is not a duration chunk is still owned here and must be deleted.
  auto* chunk = ClassCast<CDurationChunk, CStemChunk>(object);
  if (!chunk) {
    delete object;
    return nullptr;
  }
  // The voice is set before the event is, so that SetVerticalEvent already sees the slot the chunk
  // is meant for.
  chunk->SetVoiceRaw(slot);
  if (!chunk->SetVerticalEvent(event)) {
    delete chunk;
    return nullptr;
  }
  return chunk;
}

bool DoDeleteStem(CDurationChunk* chunk) {
  if (!chunk) return false;
  // The true argument asks for deletion, so callers must not use the pointer afterwards.
  chunk->DetachFromVerticalEvent(true);
  return true;
}

void DoSetStemHeight(CDurationChunk* stem, int32_t length) {
  // Rests have no stem length and are ignored.
  auto* s = dynamic_cast<CStemChunk*>(stem);
  if (!s) return;
  s->SetStoredLength(length);
  s->RecalcNoteExtents();
}

void DoSetStemParam(CDurationChunk* chunk, int32_t index, int32_t value) {
  if (chunk) chunk->SetProperty(index, value);
}

void DoSetDurationChunkVoice(CDurationChunk* chunk, int32_t voice) {
  if (!chunk || voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots) return;
  // The event makes the move, because it keeps the voice slots; a chunk without an event keeps its
  // voice.
  if (CVerticalEventChunk* event = chunk->GetVerticalEvent()) event->MoveVoice(chunk, voice, chunk->GetVoice());
}
